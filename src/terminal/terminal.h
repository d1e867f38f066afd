// Terminal mode: the key path from the keyboard to the active port, and the
// receive path of each port to the screen, the log and capture files, the
// running program's receive window and, with the relay on, the other port.
#pragma once

#include <cstdint>

namespace kv {

class System;

class Terminal {
 public:
  explicit Terminal(System& system) : system_(system) {}

  // A typed key: sent to the active port if key sending is on, shown if
  // local echo is on (Enter shows CR LF).
  void key_path(uint8_t key);
  // At most one received byte of port 0 (COM1) or 1 (COM2). True when a
  // byte was handled, so that the main loop knows the pass did something.
  bool receive_path(int port);

 private:
  // Steps of the receive path after the relay, for a received byte and for
  // the LF that LF after CR adds.
  void deliver(int port, uint8_t byte);
  void capture_write(int port, uint8_t byte, bool to_log, bool to_capture);
  bool program_running() const;

  System& system_;
};

}  // namespace kv
