// The conversion, filter and test commands on any operand text and any work
// string contents, checked or not, and round trips that must give back what
// went in: number to text and back, bytes to binary digits and back, a
// number to bytes and back, a reversal done twice, a 32-bit value in decimal.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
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
#include "program/program_store.h"

namespace {

constexpr int kRunSteps = 64;
constexpr std::array<const char*, 20> kKeywords = {
    "CNVWN", "CNVNW", "CNVWW", "CNVWC", "CNVCW", "BCNVCW", "BCNVWC", "WMBIN", "BINWM", "FILTA",
    "FILTB", "FILTC", "FILTD", "FILTE", "FILTF", "FILTG",  "TESTWM", "FZCMP", "KNJBS", "KNJCHK"};

struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
  World() {
    clock.set_read_step_us(1000);
    system.services.beep_off = true;
  }
};

// Slots and variables in the order the declarations below give them.
constexpr size_t kWs1 = 0, kWs2 = 1, kText = 2;
constexpr size_t kNum = 0, kHigh = 1, kLow = 2, kResult = 3, kBack = 4;
const std::string kDeclarations =
    "WMEM \"WS1\"\r\nWMEM \"WS2\"\r\nWMEM \"TXT\"\r\n"
    "MEM \"NUM\"\r\nMEM \"HIG\"\r\nMEM \"LOW\"\r\nMEM \"RES\"\r\nMEM \"BAK\"\r\n";

std::string line(const std::string& keyword, const std::string& operand) {
  return keyword + " \"" + operand + "\"\r\n";
}

bool load(World& world, const std::string& text, uint8_t mode) {
  world.fs.add_file("/F.PRG", text);
  if (world.system.services.file_open("F.PRG", 0, kv::slot::kProgram) != 0) std::abort();
  return world.system.loader.load(mode, false) == 0;
}

// Steps until the next command is END (the variables still hold their
// values there) or the program stops.
void run_to_end(kv::System& system) {
  kv::Interpreter& in = system.interpreter;
  for (int i = 0; i < kRunSteps && in.running; ++i) {
    if (in.current_command == 0 &&
        system.program_store.command_at(in.program_counter) == kv::cmd::kEnd) {
      return;
    }
    in.run_step();
  }
}

void set_work(kv::Variables& vars, size_t slot, const uint8_t* data, size_t size) {
  const size_t n = std::min<size_t>(size, kv::Variables::kWorkSize);
  std::copy_n(data, n, vars.work(slot).begin());
  vars.set_length(slot, static_cast<uint16_t>(n));
}

void require(bool condition) {
  if (!condition) std::abort();
}

// One command of the family with an operand made of the input's bytes.
void one_command(const uint8_t* data, size_t size) {
  const std::string keyword = kKeywords[data[0] % kKeywords.size()];
  const uint8_t mode = (data[0] & 0x80) != 0 ? kv::load_mode::kFast : kv::load_mode::kQuiet;
  size_t at = 0;
  const std::string operand = fuzz_support::operand_from_input(data, size, at);
  auto world = std::make_unique<World>();
  kv::System& system = world->system;
  if (!load(*world, kDeclarations + line(keyword, operand) + line("END", "0"), mode)) return;
  kv::Variables& vars = system.variables;
  if (at + 2 <= size) {
    vars.numeric[kNum] = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
  }
  // The rest fills the area of WS1 (and TXT from its other end), the first
  // byte giving WS1's length.
  if (at < size) {
    const size_t length = data[at++];
    set_work(vars, kWs1, data + at, size - at);
    vars.set_length(kWs1, static_cast<uint16_t>(std::min(length, size - at)));
    std::string reversed(reinterpret_cast<const char*>(data + at), size - at);
    std::reverse(reversed.begin(), reversed.end());
    set_work(vars, kText, reinterpret_cast<const uint8_t*>(reversed.data()), reversed.size());
  }
  run_to_end(system);
  for (size_t slot = 0; slot < 3; ++slot) require(vars.length(slot) <= kv::Variables::kWorkSize);
}

// Conversions that must come back to where they started.
void round_trips(const uint8_t* data, size_t size) {
  if (size < 6) return;
  const uint16_t value = static_cast<uint16_t>(data[1] | (data[2] << 8));
  const uint16_t high = static_cast<uint16_t>(data[3] | (data[4] << 8));
  static constexpr std::array<const char*, 6> kTextForms = {"", ",H", ",2", ",3", ",4", ",5"};
  const std::string form = kTextForms[data[5] % kTextForms.size()];
  const unsigned position = 2 + data[0] % 255;  // 2..256, where "A" takes two bytes
  const std::string where = "#" + std::to_string(position);
  const std::string program =
      kDeclarations + line("CNVNW", "NUM,WS2" + form) +
      line("CNVWN", std::string("WS2,RES") + (form == ",H" ? ",H" : "")) + line("WMBIN", "WS1") +
      line("BINWM", "WS1") + line("CNVCW", "NUM,WS2,A," + where) +
      line("CNVWC", "WS2,BAK," + where + ",A") + line("FILTG", "TXT,#1") +
      line("FILTG", "TXT,#1") + line("CNVWW", "HIG,LOW,WS2") + line("END", "0");
  auto world = std::make_unique<World>();
  kv::System& system = world->system;
  if (!load(*world, program, kv::load_mode::kQuiet)) std::abort();
  kv::Variables& vars = system.variables;
  vars.numeric[kNum] = value;
  vars.numeric[kHigh] = high;
  vars.numeric[kLow] = value;
  const uint8_t* bytes = data + 6;
  const size_t count = std::min<size_t>(size - 6, 28);
  set_work(vars, kWs1, bytes, count);
  set_work(vars, kText, data + 6, size - 6);
  const std::string text_before(vars.content(kText).begin(), vars.content(kText).end());
  run_to_end(system);
  require(system.interpreter.running);
  require(vars.numeric[kResult] == value);
  require(vars.numeric[kBack] == value);
  // An empty string goes through as one zero byte.
  const std::string wanted = count == 0 ? std::string(1, '\0')
                                        : std::string(reinterpret_cast<const char*>(bytes), count);
  require(std::string(vars.content(kWs1).begin(), vars.content(kWs1).end()) == wanted);
  require(std::string(vars.content(kText).begin(), vars.content(kText).end()) == text_before);
  char decimal[16];
  std::snprintf(decimal, sizeof decimal, "%lu",
                static_cast<unsigned long>((static_cast<uint32_t>(high) << 16) | value));
  require(std::string(vars.content(kWs2).begin(), vars.content(kWs2).end()) == decimal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if ((data[0] & 0x60) == 0x60) {
    round_trips(data + 1, size - 1);
  } else {
    one_command(data, size);
  }
  return 0;
}
