// Run steps of the variable and timer commands behind a full set of
// declarations: names resolved in place against names searched at every
// execution, work string copies and rotations, and calendar arithmetic.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "program/loader.h"

namespace {

struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
};

std::string line(std::string_view keyword, std::string_view operand) {
  std::string s(keyword);
  s.append(" \"").append(operand).append("\"\r\n");
  return s;
}

// Every declaration there can be, so that the names the loop uses are the
// last ones a search finds; then the loop.
std::string program_with(const std::string& loop) {
  std::string s;
  for (int i = 1; i <= 192; ++i) s += line("MEM", "Num" + std::to_string(i));
  for (int i = 1; i <= 128; ++i) s += line("WMEM", "Txt" + std::to_string(i));
  for (int i = 1; i <= 32; ++i) s += line("TIMEM", "Tim" + std::to_string(i));
  return s + line("LABEL", "TOP") + loop + line("GOTO", "TOP") + line("END", "0");
}

void run_loop(benchmark::State& state, const std::string& loop) {
  auto world = std::make_unique<World>();
  world->fs.add_file("/LOOP.PRG", program_with(loop));
  world->system.services.file_open("LOOP.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0) {
    state.SkipWithError("the program did not load");
    return;
  }
  kv::Interpreter& interpreter = world->system.interpreter;
  for (auto _ : state) interpreter.run_step();
  if (!interpreter.running) state.SkipWithError("the loop stopped");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StepsResolvedArithmetic(benchmark::State& state) {
  run_loop(state, line("ADDM", "Num192,#1") + line("MULM", "Num191,Num192") +
                      line("DIVM", "Num190,#3"));
}
BENCHMARK(BM_StepsResolvedArithmetic);

void BM_StepsSearchedArithmetic(benchmark::State& state) {
  run_loop(state, line("MEMXOR", "Num192,#1") + line("MEMSFT", "Num191,Num192,L") +
                      line("DIVM", "Num190,#3,Num189,Num188"));
}
BENCHMARK(BM_StepsSearchedArithmetic);

void BM_StepsWorkStrings(benchmark::State& state) {
  run_loop(state, line("MOVWM", "Txt128,,'some text to copy',") + line("MOVWM", "Txt127,,Txt128,") +
                      line("IFWM", "'copy',Txt127,<") + line("DVWM", "Txt127,#11,'x'") +
                      line("ADDWM", "Txt126,Txt127"));
}
BENCHMARK(BM_StepsWorkStrings);

void BM_StepsTimers(benchmark::State& state) {
  run_loop(state, line("SETTIME", "Tim31") + line("ADDTIME", "Tim32,#1,#1,#1") +
                      line("SUBTIME", "Tim31,Tim32,Num1") + line("CMPTIME", "Tim31,Tim32"));
}
BENCHMARK(BM_StepsTimers);

}  // namespace

BENCHMARK_MAIN();
