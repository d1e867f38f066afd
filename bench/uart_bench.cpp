// The virtual UART's costs: bytes per second through an unpaced line and a
// driver-shaped handler, the price of a service point with nothing to do,
// and the CPU an idle machine burns while a paced demo line is attached.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "host/backends/demo_host.h"
#include "host/backends/memory_line.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"

namespace {

struct Handler {
  pc::Machine* machine;
  int64_t received = 0;
  static void run(void* self) {
    auto* h = static_cast<Handler*>(self);
    pc::Machine& m = *h->machine;
    m.out(pc::port::kCom1 + 1, 0x00);
    if ((m.in(pc::port::kCom1 + 5) & 0x01) != 0) {
      m.in(pc::port::kCom1);
      ++h->received;
    }
    m.out(pc::port::kCom1 + 1, 0x01);
    m.out(pc::port::kPicCommand, 0x20);
  }
};

void set_up(pc::Machine& m, Handler& h) {
  m.set_vector(pc::kVectorCom1, pc::Vector{&Handler::run, &h, 0x1000, 0});
  m.out(pc::port::kCom1 + 4, 0x0B);
  m.out(pc::port::kCom1 + 1, 0x01);
  m.out(pc::port::kPicMask, static_cast<uint8_t>(m.in(pc::port::kPicMask) & ~0x10));
}

void BM_UnpacedReceive(benchmark::State& state) {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine m(clock, fs, console);
  auto line = std::make_unique<host::MemoryLine>();
  host::MemoryLine* peer = line.get();
  m.uarts[0].attach(std::move(line));
  m.set_unpaced(true);
  Handler h{&m};
  set_up(m, h);
  const std::string block(4096, 'x');
  for (auto _ : state) {
    peer->push(block);
    while (peer->pending() > 0) m.service();
  }
  state.SetBytesProcessed(h.received);
}
BENCHMARK(BM_UnpacedReceive);

void BM_IdleServicePoint(benchmark::State& state) {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine m(clock, fs, console);
  m.uarts[0].attach(std::make_unique<host::MemoryLine>());
  Handler h{&m};
  set_up(m, h);
  for (auto _ : state) m.service();
}
BENCHMARK(BM_IdleServicePoint);

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int64_t kBannerBytes = 143;

// One second of real time: the demo's banner arrives at the divisor's speed,
// then the machine idles with the line attached. Reports CPU seconds per second.
void BM_IdleCpuWithDemoLine(benchmark::State& state) {
  for (auto _ : state) {
    host::RealClock clock;
    host::MemoryFileSystem fs;
    host::NullConsole console;
    pc::Machine m(clock, fs, console);
    m.uarts[0].attach(std::make_unique<host::DemoHost>());
    Handler h{&m};
    set_up(m, h);
    const auto divisor = static_cast<uint16_t>(state.range(0));
    m.out(pc::port::kCom1 + 3, 0x83);
    m.out(pc::port::kCom1 + 0, static_cast<uint8_t>(divisor & 0xFF));
    m.out(pc::port::kCom1 + 1, static_cast<uint8_t>(divisor >> 8));
    m.out(pc::port::kCom1 + 3, 0x03);
    m.out(pc::port::kCom1 + 4, 0x00);  // the demo host answers DTR with its banner
    m.out(pc::port::kCom1 + 4, 0x0B);
    const double cpu0 = cpu_seconds();
    const int64_t start = clock.monotonic_us();
    const int64_t end = start + 1000000;
    int64_t banner_done = -1;
    while (clock.monotonic_us() < end) {
      m.idle(end - clock.monotonic_us());
      if (banner_done < 0 && h.received == kBannerBytes) banner_done = clock.monotonic_us() - start;
    }
    state.counters["cpu_per_s"] = cpu_seconds() - cpu0;
    state.counters["bytes"] = static_cast<double>(h.received);
    // 143 bytes take 149 ms on a real line at 9600 8N1, 12.4 ms at 115200.
    state.counters["banner_ms"] = static_cast<double>(banner_done) / 1000.0;
  }
}
BENCHMARK(BM_IdleCpuWithDemoLine)->Arg(12)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
