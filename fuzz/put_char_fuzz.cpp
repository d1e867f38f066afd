// Random bytes through put_char under every window shape: the first bytes
// choose the text window, the modes and the starting cursor. Whatever the
// bytes, the engine must not crash and its cursor must stay on the screen.
#include <cstdint>
#include <cstdlib>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "screen/display.h"

namespace {

constexpr size_t kSetupBytes = 7;

void check_cursor(const kv::System& system) {
  uint8_t row = 0, column = 0;
  system.display.get_cursor(row, column);
  const pc::Video& video = system.pc.video;
  if (row >= pc::kRows || column >= pc::kColumns) std::abort();
  if (video.cursor_row() != row || video.cursor_column() != column) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSetupBytes) return 0;
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  kv::System system(machine);
  kv::Display& display = system.display;

  // Raw bytes: windows upside down, off the screen or one cell wide included.
  display.text_window = kv::TextWindow{data[0], data[1], data[2], data[3]};
  display.wrap_off = (data[4] & 0x01) != 0;
  display.reverse_high_bit = (data[4] & 0x02) != 0;
  system.services.beep_off = (data[4] & 0x04) == 0;  // a beep waits on the clock: keep it rare
  display.set_cursor(data[5], data[6]);
  check_cursor(system);

  for (size_t i = kSetupBytes; i < size; ++i) {
    display.put_char(data[i]);
    check_cursor(system);
  }
  // The primitives that read back what put_char left must cope with it too.
  uint8_t row = 0, column = 0;
  display.get_cursor(row, column);
  if (display.cell_kind(row, column) > 2) std::abort();
  display.erase_back();
  check_cursor(system);
  return 0;
}
