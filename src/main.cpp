// Entry point: options, wiring, nothing else.
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"

int main() {
  host::RealClock clock;
  host::PosixFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  return 0;
}
