// The searches of the wait commands over a full receive window: a short
// prompt, and the worst patterns the data can make (a near-miss at every
// position), plain and with wildcards, searched whole as IFW does; and the
// run step of a waiting WWAITW with such a pattern while a byte a step
// comes in, which searches only what could end in the new byte.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "program/receive_window.h"
#include "program/wildcard.h"

namespace {

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

kv::ReceiveWindow full_window(char fill) {
  kv::ReceiveWindow window;
  for (size_t i = 0; i < kv::ReceiveWindow::kCapacity; ++i) window.feed(static_cast<uint8_t>(fill));
  return window;
}

void plain_prompt(benchmark::State& state) {
  kv::ReceiveWindow window;
  for (size_t i = 0; i < kv::ReceiveWindow::kCapacity; ++i)
    window.feed(static_cast<uint8_t>("some output from the host\r\n"[i % 27]));
  const std::string pattern = "login:";
  for (auto _ : state) benchmark::DoNotOptimize(kv::plain_contains(window.content(), bytes(pattern)));
}
BENCHMARK(plain_prompt);

void plain_near_misses(benchmark::State& state) {
  const kv::ReceiveWindow window = full_window('a');
  const std::string pattern = std::string(static_cast<size_t>(state.range(0)) - 1, 'a') + "b";
  for (auto _ : state) benchmark::DoNotOptimize(kv::plain_contains(window.content(), bytes(pattern)));
}
BENCHMARK(plain_near_misses)->Arg(8)->Arg(255);

void wildcard_prompt(benchmark::State& state) {
  kv::ReceiveWindow window;
  for (size_t i = 0; i < kv::ReceiveWindow::kCapacity; ++i)
    window.feed(static_cast<uint8_t>("status 12 of 99, OK\r\n"[i % 21]));
  const std::string pattern = "OK%%";
  for (auto _ : state)
    benchmark::DoNotOptimize(kv::wildcard_contains(window.content(), bytes(pattern)));
}
BENCHMARK(wildcard_prompt);

void wildcard_near_misses(benchmark::State& state) {
  const kv::ReceiveWindow window = full_window('5');
  const std::string pattern = std::string(static_cast<size_t>(state.range(0)) - 1, '%') + "&";
  for (auto _ : state)
    benchmark::DoNotOptimize(kv::wildcard_contains(window.content(), bytes(pattern)));
}
BENCHMARK(wildcard_near_misses)->Arg(8)->Arg(255);

struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
};

void wwaitw_step_near_misses(benchmark::State& state) {
  auto world = std::make_unique<World>();
  const std::string pattern = std::string(static_cast<size_t>(state.range(0)) - 1, '%') + "&";
  world->fs.add_file("/W.PRG", "WWAITW \"#255," + pattern + "\"\r\nEND \"0\"\r\nEND \"0\"\r\n");
  world->system.services.file_open("W.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0) {
    state.SkipWithError("the program did not load");
    return;
  }
  kv::ReceiveWindow& window = world->system.receive_windows[0];
  for (size_t i = 0; i < kv::ReceiveWindow::kCapacity; ++i) window.feed('5');
  kv::Interpreter& interpreter = world->system.interpreter;
  for (auto _ : state) {
    window.feed('5');
    interpreter.run_step();
  }
  if (interpreter.current_command == 0) state.SkipWithError("the wait ended");
}
BENCHMARK(wwaitw_step_near_misses)->Arg(8)->Arg(200);  // a line holds no more

void window_feed_full(benchmark::State& state) {
  kv::ReceiveWindow window = full_window('x');
  for (auto _ : state) window.feed('y');
}
BENCHMARK(window_feed_full);

}  // namespace

BENCHMARK_MAIN();
