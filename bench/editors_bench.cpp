// The line editor's cost per key and per sending pass: an editing step lends
// the field the focus and redraws the 80-cell edit line, a sending pass hands
// one byte to the key path; the 12-line editor's save of all twelve lines.
#include <benchmark/benchmark.h>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"

namespace {

struct World {
  World() {
    system.app.start_up();
    system.line_editor.open();
    for (int i = 0; i < 70; ++i) system.line_editor.key('a' + i % 26);
    for (int i = 0; i < 35; ++i) system.line_editor.key(kv::key::kLeft);
  }
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
};

// A character inserted in the middle of a 70-character line and taken back.
void BM_LineEditorKey(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    w.system.line_editor.key('x');
    w.system.line_editor.key(kv::key::kBackspace);
    benchmark::DoNotOptimize(w.machine.video.changes());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

// Main-loop passes sending the kept line again and again (Down); the key
// path sends nothing, so the pass's own cost is what is measured.
void BM_LineEditorSendingPass(benchmark::State& state) {
  World w;
  w.system.terminal.key_sending = false;
  for (auto _ : state) {
    if (!w.system.line_editor.sending()) w.system.line_editor.key(kv::key::kDown);
    w.system.app.pass();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SendEditorSave(benchmark::State& state) {
  World w;
  for (auto& line : w.system.send_editor.lines) {
    line.fill('s');
    line[57] = 0;
  }
  w.system.services.beep_off = true;
  for (auto _ : state) benchmark::DoNotOptimize(w.system.send_editor.save());
}

BENCHMARK(BM_LineEditorKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineEditorSendingPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendEditorSave)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
