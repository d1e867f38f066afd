// Command programs: loading (and checking) the largest program there can be,
// and run steps per second of a tight GOTO loop, untraced and traced.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "program/loader.h"
#include "program/program_store.h"
#include "program/tracer.h"

namespace {

struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
};

// 5,631 commands: every declaration there can be, then blocks of a label, a
// switch, a test, a jump and a search, which the check pass all resolves.
std::string named(std::string_view stem, int n) {
  std::string name(stem);
  name += std::to_string(n);
  return name;
}

std::string largest_program() {
  std::string s;
  int commands = 0;
  const auto line = [&s, &commands](std::string_view keyword, std::string_view operand) {
    s.append(keyword).append(" \"").append(operand).append("\"\r\n");
    ++commands;
  };
  for (int i = 1; i <= 192; ++i) line("MEM", named("Num", i));
  for (int i = 1; i <= 128; ++i) line("WMEM", named("Txt", i));
  for (int i = 1; i <= 32; ++i) line("TIMEM", named("Tim", i));
  for (int block = 0; commands + 5 <= kv::ProgramStore::kMaxCommands - 1; ++block) {
    const std::string label = named("L", block);
    line("LABEL", label);
    line("SWITCH", named("07,Num", block % 192 + 1));
    line("SWGOTO", "07");
    line("GOTO", label);
    line("STATUS", named("Txt", block % 128 + 1));
  }
  while (commands < kv::ProgramStore::kMaxCommands - 1) {
    s.append("RETURN\r\n");
    ++commands;
  }
  line("END", "0");
  return s;
}

void load_largest(benchmark::State& state, uint8_t mode) {
  auto world = std::make_unique<World>();
  const std::string program = largest_program();
  for (auto _ : state) {
    world->fs.add_file("/BIG.PRG", program);
    world->system.services.file_open("BIG.PRG", 0, kv::slot::kProgram);
    if (world->system.loader.load(mode, false) != 0) {
      state.SkipWithError("the program did not load");
      break;
    }
  }
  state.counters["commands"] = world->system.program_store.command_count;
  state.counters["bytes"] = world->system.program_store.size;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program.size()));
}

void BM_LoadLargestProgramChecked(benchmark::State& state) {
  load_largest(state, kv::load_mode::kQuiet);
}
BENCHMARK(BM_LoadLargestProgramChecked)->Unit(benchmark::kMillisecond);

void BM_LoadLargestProgramFast(benchmark::State& state) {
  load_largest(state, kv::load_mode::kFast);
}
BENCHMARK(BM_LoadLargestProgramFast)->Unit(benchmark::kMillisecond);

// The loop as it runs, and the same loop traced (--trace) into a sink that
// only counts: the cost of a trace line per step.
void run_goto_loop(benchmark::State& state, bool traced) {
  auto world = std::make_unique<World>();
  size_t traced_bytes = 0;
  kv::Tracer tracer(
      [](void* context, std::string_view line) { *static_cast<size_t*>(context) += line.size(); },
      &traced_bytes, 0);
  if (traced) world->system.interpreter.tracer = &tracer;
  world->fs.add_file("/LOOP.PRG", "LABEL \"TOP\"\r\nGOTO \"TOP\"\r\nEND \"0\"\r\n");
  world->system.services.file_open("LOOP.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0) {
    state.SkipWithError("the program did not load");
    return;
  }
  kv::Interpreter& interpreter = world->system.interpreter;
  for (auto _ : state) interpreter.run_step();
  if (!interpreter.running) state.SkipWithError("the loop stopped");
  if (traced && traced_bytes == 0) state.SkipWithError("nothing was traced");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
void BM_RunStepsGotoLoop(benchmark::State& state) { run_goto_loop(state, false); }
BENCHMARK(BM_RunStepsGotoLoop);
void BM_RunStepsGotoLoopTraced(benchmark::State& state) { run_goto_loop(state, true); }
BENCHMARK(BM_RunStepsGotoLoopTraced);

}  // namespace

BENCHMARK_MAIN();
