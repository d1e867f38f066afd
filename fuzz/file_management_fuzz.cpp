// The file management commands on any operand text and any work string
// contents, checked or not, over a small disk that fills: nothing may
// overrun, the copy slots are closed after every command, and a directory
// entry text is "E" or a whole entry.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_operand.h"
#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "program/loader.h"

namespace {

constexpr int kRunSteps = 32;
// UPLD waits for the line to go quiet and is left out; BINDN and BINUP only
// start a transfer that no main loop carries on here.
constexpr std::array<const char*, 11> kKeywords = {
    "FILDEL", "FILREN", "FILCOPY", "FINDFF", "FINDNF", "DSKFREE",
    "BINDN",  "BINUP",  "FILSCLB", "RICSLBA", "RICSLBB"};

struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
  World() {
    clock.set_read_step_us(1000);
    system.services.beep_off = true;
    // A program that waits for typed keys (INPUTWM) gets none: it must end.
    console.keys_finished = true;
    fs.add_file("/A.TXT", "alpha\r\n");
    fs.add_file("/B.BIN", std::string(3000, 'b'));
    fs.add_file("/D/C.TXT", "");
    fs.add_file("/.H", "h");
    fs.set_capacity(fs.used() + 4096);
  }
};

const std::string kDeclarations = "WMEM \"WS1\"\r\nWMEM \"WS2\"\r\nWMEM \"ENT\"\r\n";
constexpr size_t kWs1 = 0, kWs2 = 1, kEntry = 2;

std::string line(const std::string& keyword, const std::string& operand) {
  return keyword + " \"" + operand + "\"\r\n";
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string keyword = kKeywords[data[0] % kKeywords.size()];
  const uint8_t mode = (data[0] & 0x80) != 0 ? kv::load_mode::kFast : kv::load_mode::kQuiet;
  size_t at = 0;
  const std::string operand = fuzz_support::operand_from_input(data, size, at);
  auto world = std::make_unique<World>();
  kv::System& system = world->system;
  const std::string program = kDeclarations + line("FINDFF", "*.*,ENT") + line(keyword, operand) +
                              line("FINDNF", "ENT") + line("END", "0");
  world->fs.add_file("/F.PRG", program);
  if (system.services.file_open("F.PRG", 0, kv::slot::kProgram) != 0) std::abort();
  if (system.loader.load(mode, false) != 0) return 0;
  // The rest is the content of WS1 and, split at its first space, of WS2.
  kv::Variables& vars = system.variables;
  const size_t rest = std::min<size_t>(size - at, kv::Variables::kWorkSize);
  std::copy_n(data + at, rest, vars.work(kWs1).begin());
  vars.set_length(kWs1, static_cast<uint16_t>(rest));
  std::copy_n(data + at, rest, vars.work(kWs2).begin());
  vars.set_length(kWs2, static_cast<uint16_t>(rest / 2));
  kv::Interpreter& in = system.interpreter;
  for (int i = 0; i < kRunSteps && in.running; ++i) {
    if (in.current_command == 0 &&
        system.program_store.command_at(in.program_counter) == kv::cmd::kEnd)
      break;
    in.run_step();
    require(system.services.slot_handle(kv::slot::kCopyTo) == 0);
    require(system.services.slot_handle(kv::slot::kCopyFrom) == 0);
    for (size_t slot = 0; slot < 3; ++slot) require(vars.length(slot) <= kv::Variables::kWorkSize);
    // Only DSKFREE puts anything else there.
    const size_t entry = vars.length(kEntry);
    if (in.program_counter > 3 && keyword != "DSKFREE")
      require(entry == 1 || (entry >= 37 && entry <= 80));
  }
  return 0;
}
