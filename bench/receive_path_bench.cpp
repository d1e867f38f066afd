// Terminal mode's receive path as the main loop runs it: bytes per second
// from a line to the screen cells on an unpaced pseudo-terminal (and on a
// memory line, without the system calls), and the CPU the whole system uses
// while a paced 115200 baud line streams into it without a pause.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/system.h"
#include "host/backends/memory_line.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "host/line_backend.h"
#include "pc/machine.h"
#include "screen/display.h"
#include "terminal/receive_path.h"

namespace {

// Text lines with now and then a colour sequence, as a host's output looks.
std::vector<uint8_t> host_output(size_t bytes) {
  std::vector<uint8_t> out;
  uint32_t state = 12345;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  while (out.size() < bytes) {
    const size_t words = 4 + next() % 10;
    if (next() % 8 == 0) {
      const std::string colour = "\x1b[3" + std::to_string(next() % 8) + "m";
      out.insert(out.end(), colour.begin(), colour.end());
    }
    for (size_t w = 0; w < words; ++w) {
      const size_t letters = 1 + next() % 9;
      for (size_t l = 0; l < letters; ++l) out.push_back(static_cast<uint8_t>('a' + next() % 26));
      out.push_back(' ');
    }
    out.push_back('\r');
    out.push_back('\n');
  }
  out.resize(bytes);
  return out;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The system as start-up leaves it, COM1 on the given backend.
struct Station {
  explicit Station(host::Clock& clock, std::unique_ptr<host::LineBackend> line, bool unpaced,
                   kv::PortSettings settings)
      : machine(clock, fs, console), system(machine) {
    machine.uarts[0].attach(std::move(line));
    machine.set_unpaced(unpaced);
    for (int p = 0; p < 2; ++p) {
      kv::PortDriver& port = system.ports[p];
      port.port_install();
      port.clear_receive_ring();
      port.clear_transmit_ring();
      port.clear_flow_flags();
      port.allow_transmit();
      port.port_setup(p == 0 ? settings : kv::PortSettings{});
    }
    system.display.text_window = kv::TextWindow{0, 23, 0, 79};
  }

  // One main-loop pass without a program: the keyboard, then both receive
  // paths. True when a byte was handled.
  bool pass() {
    if (system.services.read_key() != 0) return true;
    const bool one = system.terminal.receive_path(0);
    const bool two = system.terminal.receive_path(1);
    return one || two;
  }

  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine;
  kv::System system;
};

constexpr kv::PortSettings kRtsCts115200{0x4C, 12, 1};
constexpr kv::PortSettings kPlain115200{0x4C, 12, 0};

std::string slave_of(const host::LineBackend& line) {
  const std::string d = line.describe();
  return d.substr(d.find('/'), d.find(' ', d.find('/')) - d.find('/'));
}

void BM_ReceivePathUnpacedPty(benchmark::State& state) {
  host::RealClock clock;
  std::string error;
  auto line = host::open_line_backend("pty", error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string slave_path = slave_of(*line);
  Station t(clock, std::move(line), true, kRtsCts115200);
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const std::vector<uint8_t> data = host_output(1u << 20);
  int64_t shown = 0;
  for (auto _ : state) {
    size_t written = 0;
    int64_t handled = 0;
    while (handled < static_cast<int64_t>(data.size())) {
      if (written < data.size()) {
        const ssize_t n = write(slave, data.data() + written, data.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
      }
      for (int i = 0; i < 1024; ++i)
        if (t.pass()) ++handled;
    }
    shown += handled;
  }
  close(slave);
  state.SetBytesProcessed(shown);
}
BENCHMARK(BM_ReceivePathUnpacedPty)->Unit(benchmark::kMillisecond);

// A memory line costs no system call; on the test clock every service point
// reads the clock, on the host's clock most share the last reading, as in
// the program itself.
template <typename ClockType>
void BM_ReceivePathUnpacedMemory(benchmark::State& state) {
  ClockType clock;
  auto line = std::make_unique<host::MemoryLine>();
  host::MemoryLine* peer = line.get();
  Station t(clock, std::move(line), true, kRtsCts115200);
  const std::vector<uint8_t> data = host_output(1u << 20);
  const std::string text(data.begin(), data.end());
  int64_t shown = 0;
  for (auto _ : state) {
    peer->push(text);
    int64_t handled = 0;
    while (handled < static_cast<int64_t>(data.size()))
      if (t.pass()) ++handled;
    shown += handled;
  }
  state.SetBytesProcessed(shown);
}
BENCHMARK_TEMPLATE(BM_ReceivePathUnpacedMemory, host::ManualClock)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReceivePathUnpacedMemory, host::RealClock)->Unit(benchmark::kMillisecond);

// Three seconds of a peer (a child process) writing into a pty paced at
// 115200 baud 8N1 as fast as the line takes it, while the main loop passes
// and idles as the application's does. Reports the CPU share of one core.
void BM_PacedLineCpu(benchmark::State& state) {
  for (auto _ : state) {
    host::RealClock clock;
    std::string error;
    auto line = host::open_line_backend("pty", error);
    if (!line) {
      state.SkipWithError(error.c_str());
      return;
    }
    const std::string slave_path = slave_of(*line);
    Station t(clock, std::move(line), false, kPlain115200);
    const pid_t writer = fork();
    if (writer == 0) {
      const int slave = open(slave_path.c_str(), O_WRONLY | O_NOCTTY);
      const std::vector<uint8_t> data = host_output(1u << 16);
      for (;;)
        if (write(slave, data.data(), data.size()) < 0) _exit(0);
    }
    // Let the pty fill before measuring.
    const int64_t warm = clock.monotonic_us() + 200000;
    while (clock.monotonic_us() < warm)
      if (!t.pass()) t.machine.idle(-1);
    const double cpu0 = cpu_seconds();
    const int64_t start = clock.monotonic_us();
    const int64_t end = start + 3000000;
    int64_t handled = 0;
    while (clock.monotonic_us() < end) {
      if (t.pass())
        ++handled;
      else
        t.machine.idle(end - clock.monotonic_us());
    }
    const double seconds = static_cast<double>(clock.monotonic_us() - start) / 1e6;
    state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu0) / seconds;
    state.counters["bytes_per_s"] = static_cast<double>(handled) / seconds;
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
}
BENCHMARK(BM_PacedLineCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
