// Terminal mode: the key path from the keyboard to the active port, and the
// receive path of each port to the screen, the log and capture files, the
// running program's receive window and, with the relay on, the other port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

class System;

// Capture flags and selection bits.
namespace capture_bit {
inline constexpr uint8_t kMenuLog = 0x01, kProgramCapture = 0x02;
inline constexpr uint8_t kSelectA = 0x01, kSelectB = 0x02;
}  // namespace capture_bit

class Terminal {
 public:
  explicit Terminal(System& system) : system_(system) {}

  // A typed key: sent to the active port if key sending is on, shown if
  // local echo is on (Enter shows CR LF).
  void key_path(uint8_t key);
  // At most one received byte of port 0 (COM1) or 1 (COM2). True when a
  // byte was handled, so that the main loop knows the pass did something.
  // Inline, in terminal/receive_path.h.
  inline bool receive_path(int port);
  // Whether a byte received on the port goes to the screen and perhaps the
  // menu log, and nowhere else: no program, relay or capture file takes it.
  bool only_shows_and_logs(int port) const {
    return active_port == port && !relay && (capture_flags & capture_bit::kProgramCapture) == 0 &&
           !program_running();
  }
  bool logging() const { return (capture_flags & capture_bit::kMenuLog) != 0; }
  // What the receive path does with each of these bytes on the screen, for
  // a port whose bytes only go there (and to the log), up to a byte whose
  // delivery would reach further (the bell, which waits, or a CR that
  // brings an LF); how many it took.
  size_t show_run(std::span<const uint8_t> bytes);
  // line_send on the active port.
  void line_send_active(uint8_t byte);

  uint8_t active_port = 0;      // 0 COM1, 1 COM2
  uint8_t receive_polling = 0;  // 0 both, 1 COM2 only, 2 COM1 only

  // Terminal options.
  bool local_echo = false;
  bool key_sending = true;
  bool lf_after_cr = false;
  bool relay = false;
  bool display_off = false;  // received data not shown while a program runs

  // The key event of the running program and the last typed key.
  bool key_event = false;
  uint8_t last_key = 0;

  // Capture state of the log file and the program's capture files.
  uint8_t capture_flags = 0;
  uint8_t capture_selection = 0;
  uint8_t capture_pause = 0;

 private:
  // Steps of the receive path after the relay, for a received byte and for
  // the LF that LF after CR adds. Kept out of receive_path, which then
  // costs a pass that finds nothing (most passes on the second port) a
  // few instructions instead of the display's saved registers.
  [[gnu::noinline]] void deliver(int port, uint8_t byte);
  // The log's and the capture files' share of a byte, out of the way of a
  // byte that is only shown.
  [[gnu::noinline]] void capture(int port, uint8_t byte);
  void capture_write(int port, uint8_t byte, bool to_log, bool to_capture);
  bool program_running() const;

  System& system_;
};

}  // namespace kv
