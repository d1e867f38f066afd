// Run steps of the conversion and filter commands on full 256-byte work
// strings behind a full set of declarations, so that every step pays for the
// longest string and the last names a search finds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "program/loader.h"

namespace {

// Times single interpreter steps over small looping command programs. Each benchmark hands its
// loop body to run_loop, which wraps it in declarations, LABEL and GOTO, loads it into a fresh
// World, fills the source string and then calls run_step once per iteration. The result is an
// average over the commands of a round, so adding or dropping one shifts the figure.
struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  // Members are built in order of declaration: clock, fs and console must stand above machine, and
  // machine above system.
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
};

std::string line(std::string_view keyword, std::string_view operand) {
  std::string s(keyword);
  s.append(" \"").append(operand).append("\"\r\n");
  return s;
}

std::string program_with(const std::string& loop) {
  std::string s;
  for (int i = 1; i <= 192; ++i) s += line("MEM", "Num" + std::to_string(i));
  for (int i = 1; i <= 128; ++i) s += line("WMEM", "Txt" + std::to_string(i));
  return s + line("LABEL", "TOP") + loop + line("GOTO", "TOP") + line("END", "0");
}

// Txt128 holds 256 bytes of received-looking text for the loop to copy from.
void run_loop(benchmark::State& state, const std::string& loop) {
  auto world = std::make_unique<World>();
  world->fs.add_file("/LOOP.PRG", program_with(loop));
  // load() is given no file name, so the program has to be open in the program slot first.
  world->system.services.file_open("LOOP.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0) {
    state.SkipWithError("the program did not load");
    return;
  }
  // These 32 bytes fit eight times into 256 and contain the ',', '=' and ';' that the FILTE and
  // FILTC operands name.
  const std::string sample = "login: user=joe;\r\nTel: 03-1234\x07,";
  // Variables are counted from 0 here, so 127 is Txt128, the last WMEM declared.
  auto area = world->system.variables.work(127);
  for (size_t i = 0; i < area.size(); ++i) {
    area[i] = static_cast<uint8_t>(sample[i % sample.size()]);
  }
  world->system.variables.set_length(127, 256);
  kv::Interpreter& interpreter = world->system.interpreter;
  for (auto _ : state) interpreter.run_step();
  if (!interpreter.running) state.SkipWithError("the loop stopped");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// MOVWM copies Txt128 anew before each group of filters, so no round starts from text an earlier
// round has filtered.
void BM_StepsFilters(benchmark::State& state) {
  run_loop(state, line("MOVWM", "Txt127,,Txt128,") + line("FILTA", "Txt127") +
                      line("FILTE", "Txt127,',',' '") + line("FILTC", "Txt127,'=',';'") +
                      line("MOVWM", "Txt126,,Txt128,") + line("FILTF", "Txt126,#1,'-',B") +
                      line("FILTG", "Txt126,#3") + line("FILTD", "Txt126,#10,#200,Txt125") +
                      line("FILTB", "Txt125"));
}
BENCHMARK(BM_StepsFilters);

void BM_StepsTests(benchmark::State& state) {
  run_loop(state, line("MOVWM", "Txt127,,Txt128,") + line("TESTWM", "'%%%-%%%%',Txt127") +
                      line("FZCMP", "Txt127,#256") + line("TESTWM", "Txt124,Txt127") +
                      line("KNJCHK", "x"));
}
BENCHMARK(BM_StepsTests);

// The first command and three later ones all name Num192, so the order of the commands decides
// what values they meet.
void BM_StepsConversions(benchmark::State& state) {
  run_loop(state, line("CNVWN", "Txt128,Num192") + line("CNVNW", "Num192,Txt127,5") +
                      line("CNVWN", "Txt127,Num191,H") + line("CNVWW", "Num192,Num191,Txt126") +
                      line("MOVWM", "Txt125,,Txt128,") + line("WMBIN", "Txt125") +
                      line("BINWM", "Txt125") + line("BCNVCW", "Num192,Txt124") +
                      line("BCNVWC", "Txt124,Num190") + line("CNVCW", "Num190,Txt124,A,#256") +
                      line("CNVWC", "Txt124,Num189,#256,A"));
}
BENCHMARK(BM_StepsConversions);

}  // namespace

BENCHMARK_MAIN();
