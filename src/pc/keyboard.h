// The BIOS keyboard buffer of the virtual PC: key events with character code
// and scan code, filled by the host's key decoder (or a test), read by the BIOS
// keyboard services.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

struct KeyEvent {
  uint8_t ascii = 0;  // character code; 0 (or E0h for grey keys) for extended keys
  uint8_t scan = 0;   // scan code
  bool operator==(const KeyEvent&) const = default;
};

// Scan codes the system maps (read_key's table) and the host produces.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
inline constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr uint8_t kAltH = 0x23;
inline constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
inline constexpr uint8_t kDown = 0x50, kPgDn = 0x51, kDel = 0x53;
inline constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;
}  // namespace scan

// The BIOS type-ahead buffer holds 15 keys; a key that finds it full is lost
// (the host side holds its own queue and only pushes when there is room).
class Keyboard {
 public:
  static constexpr size_t kCapacity = 15;

  bool available() const { return count_ > 0; }
  bool has_room() const { return count_ < kCapacity; }
  size_t size() const { return count_; }
  KeyEvent peek() const { return buffer_[head_]; }
  KeyEvent take();
  bool push(KeyEvent key);
  void clear() { head_ = count_ = 0; }

 private:
  std::array<KeyEvent, kCapacity> buffer_{};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace pc
