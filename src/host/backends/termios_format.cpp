// Character format to termios.
#include "host/backends/termios_format.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace host {

namespace {
// Maps the UART's settings to termios, choosing the nearest rate from a table where no exact one
// exists. apply_format() edits flags in the caller's structure and does not touch a device, so the
// caller has to put them into effect.
struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr std::array<Speed, 30> kSpeeds = {{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
}};
}  // namespace

speed_t termios_speed(const LineFormat& format) {
  const int64_t baud = format.baud();
  const Speed* best = &kSpeeds[0];
  // Only a strictly smaller distance replaces the best, so a tie goes to the slower rate: 28800 is
  // 9600 away from both 19200 and 38400 and gives B19200. The signed casts keep the differences
  // from wrapping.
  for (const Speed& s : kSpeeds)
    if (std::llabs(static_cast<int64_t>(s.baud) - baud) <
        std::llabs(static_cast<int64_t>(best->baud) - baud))
      best = &s;
  return best->code;
}

bool has_standard_speed(const LineFormat& format) {
  for (const Speed& s : kSpeeds)
    if (s.baud == format.baud()) return true;
  return false;
}

void apply_format(termios& t, const LineFormat& format) {
  cfsetispeed(&t, termios_speed(format));
  cfsetospeed(&t, termios_speed(format));
  // Cleared first because the size is a multi-bit field: on Linux, CS6 ORed onto an old CS7 would
  // read as CS8.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
  // Out-of-range sizes are clamped to keep the index within the table: 4 gives CS5 and 9 gives
  // CS8.
  t.c_cflag |= kSizes[(format.data_bits < 5 ? 5 : format.data_bits > 8 ? 8 : format.data_bits) - 5];
  switch (format.parity) {
    case Parity::kNone:
      break;
    case Parity::kOdd:
      t.c_cflag |= PARENB | PARODD;
      break;
    case Parity::kEven:
      t.c_cflag |= PARENB;
      break;
    case Parity::kMark:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::kSpace:
      t.c_cflag |= PARENB | CMSPAR;
      break;
  }
  // Counted in halves, so 2 is one stop bit; 3 and 4 both select CSTOPB.
  if (format.stop_half_bits > 2) t.c_cflag |= CSTOPB;
}

}  // namespace host
