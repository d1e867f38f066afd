// put_char throughput: 16 MiB of text, escape sequences and Shift-JIS, as a
// mix and each kind alone, through the engine onto the virtual PC's cells.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "screen/display.h"

namespace {

// Builds a whole byte stream in memory before the timing, then sends it one byte at a time to
// Display::put_char. make_stream joins chunks from the append functions, all drawing on one
// generator, until the size is reached; run plays the result once per iteration. Nothing is reset
// between iterations, so a later pass starts from the screen and engine state the last one left.
constexpr size_t kStreamBytes = 16u << 20;

enum class Kind { kMix, kText, kEscapes, kShiftJis };

// A small fixed-seed generator, so every run sees the same bytes.
struct Lcg {
  uint32_t state = 12345;
  // The low bits of such a generator repeat after a few steps, the lowest just alternating, so
  // eight are dropped before callers take remainders.
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

void append(std::vector<uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

void append_text(std::vector<uint8_t>& out, Lcg& rng) {
  const size_t words = 4 + rng.next() % 12;
  for (size_t w = 0; w < words; ++w) {
    const size_t letters = 1 + rng.next() % 9;
    for (size_t l = 0; l < letters; ++l) out.push_back(static_cast<uint8_t>('a' + rng.next() % 26));
    out.push_back(' ');
  }
  append(out, rng.next() % 4 == 0 ? "\t" : "\r\n");
}

void append_escape(std::vector<uint8_t>& out, Lcg& rng) {
  // A hex escape swallows every hex digit after it, so the D of ESC D must be written \x44; M and
  // [ are no hex digits and can follow directly.
  static constexpr std::string_view kSequences[] = {
      "\x1b[31m",  "\x1b[0m",  "\x1b[1;37;44m", "\x1b[K",        "\x1b[12;40H",
      "\x1b[2A",   "\x1b[3C",  "\x1b[s",        "\x1b[u",        "\x1b[1K",
      "\x1b[5;1f", "\x1b[>5h", "\x1b[>5l",      "\x1b=\x28\x30",
      "\x1b\x44",  // ESC D
      "\x1bM",     "\x1b[L",   "\x1b[M",
  };
  append(out, kSequences[rng.next() % std::size(kSequences)]);
  // A full clear now and then, as a host's screen refresh would.
  if (rng.next() % 512 == 0) append(out, "\x1b[2J");
}

void append_shift_jis(std::vector<uint8_t>& out, Lcg& rng) {
  const size_t pairs = 2 + rng.next() % 10;
  for (size_t p = 0; p < pairs; ++p) {
    const uint32_t r = rng.next();
    // One draw gives both bytes: bit 0 picks the lead range, 81-9F or E0-EF, the bits above it the
    // lead, and r >> 8 the trail, 40-FB. With r = 0x1234 the pair is 86 52.
    out.push_back(
        static_cast<uint8_t>(r % 2 == 0 ? 0x81 + (r >> 1) % 0x1F : 0xE0 + (r >> 1) % 0x10));
    out.push_back(static_cast<uint8_t>(0x40 + (r >> 8) % 0xBC));
  }
  if (rng.next() % 3 == 0) append(out, "\r\n");
}

std::vector<uint8_t> make_stream(Kind kind) {
  std::vector<uint8_t> out;
  // The last chunk may overshoot the size. The longest is a text line of 15 * (9 + 1) + 2 = 152
  // bytes, so 256 spare bytes avoid a reallocation.
  out.reserve(kStreamBytes + 256);
  Lcg rng;
  while (out.size() < kStreamBytes) {
    const uint32_t pick = kind == Kind::kMix ? rng.next() % 10 : 0;
    if (kind == Kind::kText || (kind == Kind::kMix && pick < 6))
      append_text(out, rng);
    else if (kind == Kind::kEscapes || (kind == Kind::kMix && pick < 8))
      append_escape(out, rng);
    else
      append_shift_jis(out, rng);
  }
  // The cut can fall inside an escape sequence or a double-byte pair, which the first bytes of the
  // next iteration then follow.
  out.resize(kStreamBytes);
  return out;
}

void run(benchmark::State& state, Kind kind) {
  const std::vector<uint8_t> stream = make_stream(kind);
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  kv::System system(machine);
  kv::Display& display = system.display;
  // start_up is not called here, so the window is set by hand before the first byte.
  display.text_window = display.default_window;
  for (auto _ : state) {
    for (uint8_t b : stream) display.put_char(b);
    benchmark::DoNotOptimize(machine.video.changes());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
}

void BM_PutCharMix(benchmark::State& state) {
  run(state, Kind::kMix);
}
void BM_PutCharText(benchmark::State& state) {
  run(state, Kind::kText);
}
void BM_PutCharEscapes(benchmark::State& state) {
  run(state, Kind::kEscapes);
}
void BM_PutCharShiftJis(benchmark::State& state) {
  run(state, Kind::kShiftJis);
}

BENCHMARK(BM_PutCharMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutCharText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutCharEscapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutCharShiftJis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
