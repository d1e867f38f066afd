// The file commands of command programs, which read a byte at a time through
// DOS so that the read position always stands right after what was read:
// lines per second of a FILRDWM loop, a FILSC that reads a whole file without
// a match in one run step, and a BINRDWM copy loop in 256-byte blocks.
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

// Lines of 80 characters and CR LF.
std::string text_file(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(80, 'x');
    s += line + "\r\n";
  }
  return s;
}

std::unique_ptr<World> start(const std::string& data, const std::string& program,
                             benchmark::State& state) {
  auto world = std::make_unique<World>();
  world->fs.add_file("/DATA.TXT", data);
  world->fs.add_file("/BENCH.PRG", program);
  world->system.services.file_open("BENCH.PRG", 0, kv::slot::kProgram);
  if (world->system.loader.load(kv::load_mode::kQuiet, false) != 0) {
    state.SkipWithError("the program did not load");
  }
  return world;
}

// Run steps until the command at `index` is about to run again.
void run_round(World& world, uint16_t index) {
  kv::Interpreter& in = world.system.interpreter;
  do {
    in.run_step();
  } while (in.running && !(in.current_command == 0 && in.program_counter == index));
}

void BM_FilrdwmLines(benchmark::State& state) {
  // One line a round; at the end of the file the program rewinds.
  auto world = start(text_file(1000),
                     "WMEM \"BUF\"\r\nMEM \"LEN\"\r\nFILUPST \"DATA.TXT\"\r\nLABEL \"LOOP\"\r\n"
                     "FILRDWM \"BUF\"\r\nLENWM \"LEN,BUF\"\r\nIFM \"LEN,#0,A\"\r\nGOTO \"LOOP\"\r\n"
                     "MOVFP \"#0\"\r\nGOTO \"LOOP\"\r\nEND \"0\"\r\n",
                     state);
  for (auto _ : state) run_round(*world, 4);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 82);
}
BENCHMARK(BM_FilrdwmLines);

void BM_FilscWholeFileWithoutMatch(benchmark::State& state) {
  const std::string data = text_file(static_cast<int>(state.range(0)));
  auto world = start(data,
                     "WMEM \"BUF\"\r\nFILUPST \"DATA.TXT\"\r\nLABEL \"LOOP\"\r\n"
                     "FILSC \"BUF,not there\"\r\nMOVFP \"#0\"\r\nGOTO \"LOOP\"\r\nEND \"0\"\r\n",
                     state);
  for (auto _ : state) run_round(*world, 3);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FilscWholeFileWithoutMatch)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BinrdwmCopyBlocks(benchmark::State& state) {
  // A round reads and writes one block; at the end of the source both
  // files start again.
  auto world = start(std::string(1 << 20, 'b'),
                     "WMEM \"BUF\"\r\nMEM \"CNT\"\r\nLABEL \"OPEN\"\r\nFILDNSTB \"C,COPY.BIN\"\r\n"
                     "FILUPST \"DATA.TXT\"\r\nLABEL \"LOOP\"\r\nSETM \"CNT,#256\"\r\n"
                     "BINRDWM \"A,BUF,CNT\"\r\nIFM \"CNT,#0,E\"\r\nGOTO \"OPEN\"\r\n"
                     "BINWRTWM \"C,BUF,CNT\"\r\nGOTO \"LOOP\"\r\nEND \"0\"\r\n",
                     state);
  for (auto _ : state) run_round(*world, 6);
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_BinrdwmCopyBlocks);

}  // namespace

BENCHMARK_MAIN();
