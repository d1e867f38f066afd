// The terminal's receive path, inline for the main loop's passes: a look at
// a port with nothing waiting (most passes on the second port) costs a few
// instructions instead of a call with the delivery's frame.
#pragma once

#include <cstdint>

#include "app/system.h"
#include "terminal/terminal.h"

namespace kv {

inline bool Terminal::receive_path(int port) {
  const uint16_t received = system_.ports[port].line_receive();
  if (received == kNoByte) {
    if (system_.interpreter.running)
      system_.receive_windows[port].idle(system_.pc.dos_time().hundredths);
    return false;
  }
  const uint8_t byte = static_cast<uint8_t>(received);
  if (relay) system_.ports[1 - port].line_send(byte);
  deliver(port, byte);
  return true;
}

}  // namespace kv
