// The screen commands in a program loop: run steps of DISP with a colour
// sequence and a line end (the screen scrolls each time), of PRINTM and
// LOCATE with COLOR, and of a TIMINKEY that waits with no key.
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

std::unique_ptr<World> loaded(benchmark::State& state, const std::string& program) {
  auto world = std::make_unique<World>();
  world->fs.add_file("/B.PRG", program);
  world->system.services.file_open("B.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0) {
    state.SkipWithError("the program did not load");
    return nullptr;
  }
  return world;
}

// A loop of LABEL, the body and GOTO: every third step or so is the body.
void run_loop(benchmark::State& state, const std::string& declarations, const std::string& body,
              int body_steps, int64_t bytes_per_round) {
  auto world = loaded(state, declarations + "LABEL \"TOP\"\r\n" + body +
                                 "GOTO \"TOP\"\r\nEND \"0\"\r\n");
  if (!world) return;
  kv::Interpreter& interpreter = world->system.interpreter;
  const int steps = body_steps + 2;
  for (auto _ : state) {
    for (int i = 0; i < steps; ++i) interpreter.run_step();
  }
  if (!interpreter.running) state.SkipWithError("the loop stopped");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * body_steps);
  if (bytes_per_round > 0)
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes_per_round);
}

void BM_DispColouredLine(benchmark::State& state) {
  // 5 bytes of colour sequence, 72 characters, CR LF: 79 bytes to put_char.
  run_loop(state, "", "DISP \"#27_[32m" + std::string(72, 'x') + "#13_#10_\"\r\n", 1, 79);
}
BENCHMARK(BM_DispColouredLine);

void BM_PrintmNumber(benchmark::State& state) {
  run_loop(state, "MEM \"NUM\"\r\n", "ADDM \"NUM,#1\"\r\nPRINTM \"NUM;\"\r\n", 2, 0);
}
BENCHMARK(BM_PrintmNumber);

void BM_LocateAndColor(benchmark::State& state) {
  run_loop(state, "MEM \"ROW\"\r\n", "LOCATE \"ROW,#40\"\r\nCOLOR \"#25\"\r\n", 2, 0);
}
BENCHMARK(BM_LocateAndColor);

// A step of a waiting TIMINKEY: a clock read and a look at the key event.
void BM_TiminkeyWaitingStep(benchmark::State& state) {
  auto world = loaded(state, "WMEM \"KEY\"\r\nTIMINKEY \"KEY,255\"\r\nEND \"0\"\r\nEND \"0\"\r\n");
  if (!world) return;
  kv::Interpreter& interpreter = world->system.interpreter;
  interpreter.run_step();
  for (auto _ : state) interpreter.run_step();
  if (interpreter.current_command == 0) state.SkipWithError("the wait ended");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TiminkeyWaitingStep);

}  // namespace

BENCHMARK_MAIN();
