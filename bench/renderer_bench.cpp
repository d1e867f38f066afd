// The renderer bringing a terminal up to date: a whole new screen of mixed
// text, colours and Shift-JIS each frame, and a frame where one cell changed.
#include <benchmark/benchmark.h>

#include <string>

#include "host/cp932.h"
#include "host/renderer.h"
#include "pc/video.h"

namespace {

// Measures how long Renderer::frame takes and how much it writes for a full and for a minimal
// change. fill paints the whole screen from a generation number; the next number gives each row
// another attribute, so every cell differs from the frame before. Both benchmarks keep one
// renderer and one video across their frames.
void fill(pc::Video& video, int generation) {
  static const uint8_t kJapanese[] = {0x82, 0xA0, 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA};
  for (int r = 0; r < pc::kRows; ++r) {
    for (int c = 0; c < pc::kColumns; c += 2) {
      const int k = (r * pc::kColumns + c + generation) % 11;
      const uint8_t attr = static_cast<uint8_t>(0x07 + ((r + generation) % 8) * 0x10);
      if (k < 2) {
        // k = 0 takes bytes 0 and 1, k = 1 takes bytes 2 and 3; c is even, so a pair never
        // straddles two rows.
        video.put_cell(r, c, {kJapanese[(k * 2) % 8], attr});
        video.put_cell(r, c + 1, {kJapanese[(k * 2 + 1) % 8], attr});
      } else {
        video.put_cell(r, c, {static_cast<uint8_t>('A' + (k + generation) % 26), attr});
        video.put_cell(r, c + 1, {static_cast<uint8_t>('a' + k), attr});
      }
    }
  }
}

void BM_FullScreenRepaint(benchmark::State& state) {
  host::Cp932 cp932;
  host::Renderer renderer(cp932);
  pc::Video video;
  std::string out;
  int generation = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    fill(video, ++generation);
    out.clear();
    renderer.frame(video, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FullScreenRepaint);

void BM_OneCellChanged(benchmark::State& state) {
  host::Cp932 cp932;
  host::Renderer renderer(cp932);
  pc::Video video;
  fill(video, 0);
  std::string out;
  // The first full repaint is done before the loop, so it stays out of the timing.
  renderer.frame(video, out);
  int n = 0;
  for (auto _ : state) {
    // Successive values of n give different letters, 'b' first and 'a' again at 26, so each frame
    // has a real change to send.
    video.put_cell(12, 40, {static_cast<uint8_t>('a' + (++n % 26)), 0x07});
    out.clear();
    renderer.frame(video, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneCellChanged);

}  // namespace

BENCHMARK_MAIN();
