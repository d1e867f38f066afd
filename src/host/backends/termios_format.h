// The UART's character format as termios flags, shared by the device and
// pty backends.
#pragma once

#include <termios.h>

#include "host/line_backend.h"

namespace host {

// The standard speed nearest to the format's baud rate.
speed_t termios_speed(const LineFormat& format);
// True when a standard speed code is the format's baud rate exactly.
bool has_standard_speed(const LineFormat& format);
// Sets speed, character size, parity and stop bits; leaves every other flag.
void apply_format(termios& t, const LineFormat& format);

}  // namespace host
