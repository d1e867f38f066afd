// The user's keys as the PC keyboard gives them: terminal input (xterm,
// VT220 and Linux console sequences, UTF-8 text) decoded into BIOS key
// events with character code and scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "host/cp932.h"
#include "pc/keyboard.h"

namespace host {

// The key event of a typed ASCII byte (00h-7Fh) with the scan code a PC
// keyboard gives for it: Enter 0Dh, Backspace 08h (from 7Fh too), Tab,
// ESC, control keys by their letter.
pc::KeyEvent key_for_byte(uint8_t byte);
// An extended key (character code 0) by its scan code.
inline pc::KeyEvent extended_key(uint8_t scan) { return pc::KeyEvent{0x00, scan}; }
// The key events of text in UTF-8: ASCII bytes as typed keys, other
// characters as their Shift-JIS bytes with scan code 0. False when code
// page 932 lacks a character (which then gives no key).
bool keys_for_utf8(std::string_view utf8, Cp932& cp932, std::deque<pc::KeyEvent>& out);

class KeyDecoder {
 public:
  // A lone ESC is the ESC key once this long has passed without more bytes.
  static constexpr int64_t kEscTimeoutUs = 50000;

  explicit KeyDecoder(Cp932& cp932) : cp932_(cp932) {}

  // Decodes bytes that arrived at `now_us`.
  void feed(std::span<const uint8_t> bytes, int64_t now_us, std::deque<pc::KeyEvent>& out);
  // Ends a sequence that has waited past the timeout.
  void tick(int64_t now_us, std::deque<pc::KeyEvent>& out);
  // When tick() must next be called, -1 when nothing is pending.
  int64_t deadline_us() const;

 private:
  enum class State { kGround, kEsc, kCsi, kCsiBracket, kSs3, kUtf8 };
  void ground(uint8_t b, int64_t now_us, std::deque<pc::KeyEvent>& out);
  void csi_final(uint8_t final, std::deque<pc::KeyEvent>& out);
  void ss3_final(uint8_t final, std::deque<pc::KeyEvent>& out);

  Cp932& cp932_;
  State state_ = State::kGround;
  int64_t started_us_ = 0;
  std::string params_;    // CSI parameter and intermediate bytes
  bool overlong_ = false;  // a CSI sequence longer than any key's
  std::string utf8_;
  size_t utf8_needed_ = 0;
};

}  // namespace host
