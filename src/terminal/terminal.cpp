// The key path and the receive path of terminal mode.
#include "terminal/terminal.h"

#include <span>

#include "app/system.h"
#include "screen/display.h"

namespace kv {

namespace {

// Typed keys go through key_path to the active port and the screen, while received bytes go
// through deliver to the capture files, the running program's window and the screen. show_run does
// only the screen's share for a run of bytes and stops where deliver is needed. A capture file
// whose write fails is closed and its flag cleared, so later bytes pass it by.
constexpr uint8_t kCr = 0x0D, kLf = 0x0A;

}  // namespace

void Terminal::key_path(uint8_t key) {
  if (key_sending) line_send_active(key);
  if (local_echo) {
    system_.display.put_char(key);
    // The LF is for the screen alone; the port was sent just the CR.
    if (key == kCr) system_.display.put_char(kLf);
  }
}

void Terminal::line_send_active(uint8_t byte) {
  system_.ports[active_port == 0 ? 0 : 1].line_send(byte);
}

void Terminal::deliver(int port, uint8_t byte) {
  constexpr uint8_t kCaptures = capture_bit::kMenuLog | capture_bit::kProgramCapture;
  // A second turn happens only for a CR that brings an LF, and the LF fails the CR test, which
  // ends the loop.
  for (;;) {
    if ((capture_flags & kCaptures) != 0) capture(port, byte);
    const bool running = program_running();
    if (running) system_.receive_windows[port].feed(byte);
    // Capture and the program's window come before this return, so they also get zero bytes and
    // bytes of the inactive port.
    if (active_port != port || (running && display_off) || byte == 0x00) return;
    system_.display.put_char(byte);
    // The added LF goes everywhere the CR went, but not through the relay.
    if (byte != kCr || !lf_after_cr) return;
    byte = kLf;
  }
}

size_t Terminal::show_run(std::span<const uint8_t> bytes) {
  constexpr uint8_t kBell = 0x07;
  Display& display = system_.display;
  size_t taken = 0;
  while (taken < bytes.size()) {
    const size_t plain = display.show_plain(bytes.subspan(taken));
    if (plain != 0) {
      taken += plain;
      continue;
    }
    const uint8_t byte = bytes[taken];
    // The stopping byte is not counted in taken, so the caller still has it to deliver.
    if (byte == kBell || (byte == kCr && lf_after_cr)) break;
    if (byte != 0x00) display.put_char(byte);
    ++taken;
  }
  return taken;
}

void Terminal::capture(int port, uint8_t byte) {
  const uint8_t selection_bit = port == 0 ? capture_bit::kSelectA : capture_bit::kSelectB;
  // The log follows the active port, while program capture follows its selection bits whichever
  // port is active.
  const bool to_log = (capture_flags & capture_bit::kMenuLog) && active_port == port;
  const bool to_capture =
      (capture_flags & capture_bit::kProgramCapture) && (capture_selection & selection_bit);
  if (to_log || to_capture) capture_write(port, byte, to_log, to_capture);
}

void Terminal::capture_write(int port, uint8_t byte, bool to_log, bool to_capture) {
  Services& services = system_.services;
  const std::span<const uint8_t> data(&byte, 1);
  uint16_t count = 0;
  // A failed or empty write (a full disk) closes that file without a word.
  if (to_log && (services.file_write_behind(slot::kLog, data, count) != 0 || count == 0)) {
    services.file_close(slot::kLog);
    capture_flags &= static_cast<uint8_t>(~capture_bit::kMenuLog);
  }
  if (to_capture && capture_pause == 0) {
    const int file = port == 0 ? slot::kCaptureA : slot::kCaptureB;
    const uint8_t selection_bit = port == 0 ? capture_bit::kSelectA : capture_bit::kSelectB;
    // Cleared so that the zero test judges this write and not the log's.
    count = 0;
    if (services.file_write_behind(file, data, count) != 0 || count == 0) {
      services.file_close(file);
      capture_selection &= static_cast<uint8_t>(~selection_bit);
      // Capture as a whole ends only when neither port is selected; one failed file leaves the
      // other running.
      if ((capture_selection & (capture_bit::kSelectA | capture_bit::kSelectB)) == 0)
        capture_flags &= static_cast<uint8_t>(~capture_bit::kProgramCapture);
    }
  }
}

bool Terminal::program_running() const {
  return system_.interpreter.running;
}

}  // namespace kv
