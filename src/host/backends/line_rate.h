// Any rate on a serial device through the Linux termios2 interface
// (BOTHER), for the rates that have no standard speed code.
#pragma once

#include <cstdint>

namespace host {

// Sets both directions of the device to `baud`; false (errno set) when the
// driver refuses the request.
bool set_line_rate(int fd, uint32_t baud);
// The output rate the driver reports it runs; 0 when it does not tell.
uint32_t line_rate(int fd);

}  // namespace host
