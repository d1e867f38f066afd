// termios2 speaks the kernel's own termios layout, which the C library's
// <termios.h> would clash with, so this unit includes only the kernel's.
#include "host/backends/line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace host {

bool set_line_rate(int fd, uint32_t baud) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

uint32_t line_rate(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

}  // namespace host
