// System services: file operations on the fixed file slots over the DOS file
// services, the directory search, the busy-wait delay on the DOS clock and
// the speaker beep. Results follow the system's rule: 0 success, 1 failure.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace pc {
class Machine;
}

namespace kv {

struct SharedState;

inline constexpr int kFileSlots = 14;

// Codes read_key delivers beside plain characters.
namespace key {
inline constexpr uint8_t kMenu = 0x1C;  // F1, Ctrl+\, and the first code of F2..F10, Alt+H, PgUp, PgDn
inline constexpr uint8_t kUp = 0x0B, kDown = 0x0A, kLeft = 0x02, kRight = 0x0C, kHome = 0x1A;
inline constexpr uint8_t kDel = 0x1D;  // followed by "D"
inline constexpr uint8_t kPgUp = 0x15, kPgDn = 0x04;  // after the menu key
inline constexpr uint8_t kEsc = 0x1B, kEnter = 0x0D, kBackspace = 0x08, kTab = 0x09;
}  // namespace key

// The fixed roles of the file slots.
namespace slot {
inline constexpr int kProgram = 0, kLog = 1, kCaptureA = 2, kTransfer = 3, kEditor = 4;
inline constexpr int kReadA = 5, kReadB = 7, kReadC = 8, kCopyTo = 9, kCopyFrom = 10;
inline constexpr int kCaptureB = 11, kWriteC = 12, kWriteD = 13;
}  // namespace slot

class Services {
 public:
  Services(pc::Machine& pc, SharedState& shared) : pc_(pc), shared_(shared) {}

  // File slot table: DOS handles, 0 = closed.
  uint16_t slot_handle(int slot) const { return slots_[slot]; }

  int file_create(std::string_view name, uint8_t attributes, int slot);
  int file_open(std::string_view name, uint8_t access, int slot);  // 0 read, 1 write, 2 both
  int file_close(int slot);
  // Bytes read into `count` (0 at the end of the file and on failure).
  int file_read(int slot, std::span<uint8_t> buffer, uint16_t& count);
  // Bytes written into `count`; fewer than asked (a full disk) is a failure.
  int file_write(int slot, std::span<const uint8_t> data, uint16_t& count);
  // As file_write, for the log and capture files of the receive path: the
  // bytes may wait in DOS's write-behind block, and a full disk is reported
  // by a later write.
  int file_write_behind(int slot, std::span<const uint8_t> data, uint16_t& count);
  int file_delete(std::string_view name);
  int file_rename(std::string_view from, std::string_view to);
  // The DOS date and time of the file open on `slot`.
  int file_get_time(int slot, uint16_t& time, uint16_t& date);
  int file_set_time(int slot, uint16_t time, uint16_t date);
  // The new position into `position` (0 on failure).
  int file_seek(int slot, uint8_t method, int32_t offset, uint32_t& position);
  // Sets the transfer area to `area` and finds the first match; the name is
  // at offset 1Eh of the area.
  int find_first(std::string_view pattern, uint8_t attributes, std::span<uint8_t> area);
  int find_next();
  // Positions the file open on `slot` for appending: at its end, or on its
  // last byte when that is the end-of-file mark 1Ah, so that the next write
  // replaces it. A seek or read that fails closes the slot.
  int file_seek_append(int slot);
  // Writes the text up to its zero byte or the limit, then CR LF.
  int write_line_crlf(int slot, std::span<const uint8_t> text, size_t limit);

  // Waits until more than n hundredths of a second have passed by the DOS clock.
  void delay_hundredths(uint8_t n);
  // Waits this many ticks of the system clock (about 1/18.2 s each).
  void delay_ticks(uint32_t ticks);
  // A 1000 Hz tone of more than 6 hundredths, unless beep-off is set.
  void beep();

  // The keyboard as the whole system reads it: one 8-bit code, 0 = no key,
  // never waits. Function and cursor keys map to their codes; the second code
  // of a two-code key comes with the next call.
  uint8_t read_key();
  // Whether read_key could find a key without the host bringing one: a
  // second code waits, or a key does (or the console is held, which a
  // look at the keyboard releases).
  bool key_may_come() const;

  // The main loop's background step (transfer step, transmitter restart), for
  // the modal loops that must keep it going; the application sets it.
  void background_step() {
    if (background_hook_ != nullptr) background_hook_(background_context_);
  }
  void set_background_hook(void (*hook)(void*), void* context) {
    background_hook_ = hook;
    background_context_ = context;
  }
  // A turn of a modal loop that found nothing to do sleeps briefly instead of
  // spinning (the PC spun; we must not burn the host's CPU).
  void idle_turn();

  bool beep_off = false;

  // Text files read as DOS text (programs, "HPRI", "ED12", uploads): whether
  // --unix-text reads a lone LF as CR LF, and the host's hint about the
  // file open on `slot`, which ends its lines in LF alone.
  bool unix_text() const;
  void report_unix_text(int slot);

 private:
  pc::Machine& pc_;
  SharedState& shared_;
  std::array<uint16_t, kFileSlots> slots_{};
  void (*background_hook_)(void*) = nullptr;
  void* background_context_ = nullptr;
};

}  // namespace kv
