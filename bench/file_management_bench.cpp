// The file management commands of command programs: a FILCOPY of a whole
// file in 1024-byte blocks in one run step, and a directory listed entry by
// entry with FINDFF and FINDNF until "E".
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

std::unique_ptr<World> start(const std::string& program, benchmark::State& state) {
  auto world = std::make_unique<World>();
  world->fs.add_file("/BENCH.PRG", program);
  world->system.services.file_open("BENCH.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0)
    state.SkipWithError("the program did not load");
  return world;
}

// Run steps until the command at `index` is about to run again. A first
// round before the timing brings the program to that command.
void run_round(World& world, uint16_t index) {
  kv::Interpreter& in = world.system.interpreter;
  do {
    in.run_step();
  } while (in.running && !(in.current_command == 0 && in.program_counter == index));
}

void BM_FilcopyWholeFile(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  auto world = start("LABEL \"LOOP\"\r\nFILCOPY \"DATA.BIN COPY.BIN\"\r\nGOTO \"LOOP\"\r\n"
                     "END \"0\"\r\n",
                     state);
  world->fs.add_file("/DATA.BIN", std::string(size, 'c'));
  run_round(*world, 1);
  for (auto _ : state) run_round(*world, 1);
  if (world->fs.contents("/COPY.BIN").size() != size) state.SkipWithError("no whole copy");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FilcopyWholeFile)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_FindffFindnfListing(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  auto world = start("WMEM \"ENT\"\r\nLABEL \"LOOP\"\r\nFINDFF \"*.TXT,ENT\"\r\nLABEL \"NEXT\"\r\n"
                     "FINDNF \"ENT\"\r\nIFWM \"'E',ENT,=\"\r\nGOTO \"LOOP\"\r\nGOTO \"NEXT\"\r\n"
                     "END \"0\"\r\n",
                     state);
  for (int i = 0; i < files; ++i)
    world->fs.add_file("/F" + std::to_string(i) + ".TXT", std::string(static_cast<size_t>(i), 'f'));
  run_round(*world, 2);
  for (auto _ : state) run_round(*world, 2);
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_FindffFindnfListing)->Arg(10)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
