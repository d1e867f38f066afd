// The real and the manual clock.
#include "host/clock.h"

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace host {

int64_t RealClock::monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t RealClock::local_epoch_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The zone's offset is looked up once a second, not at every reading.
  if (ts.tv_sec != offset_second_) {
    offset_second_ = ts.tv_sec;
    offset_s_ = local_offset_s(ts.tv_sec);
  }
  return (static_cast<int64_t>(ts.tv_sec) + offset_s_) * 1000000 + ts.tv_nsec / 1000;
}

int64_t RealClock::local_offset_s(int64_t utc_epoch_s) {
  const time_t t = static_cast<time_t>(utc_epoch_s);
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

namespace {

// ppoll, so that a wait of some microseconds sleeps that long and no longer.
int poll_us(pollfd* polls, size_t n, int64_t timeout_us) {
  timespec ts{};
  if (timeout_us >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout_us / 1000000);
    ts.tv_nsec = static_cast<long>(timeout_us % 1000000) * 1000;
  }
  return ppoll(polls, n, timeout_us >= 0 ? &ts : nullptr, nullptr);
}

}  // namespace

RealClock::RealClock() {
  // The kernel may round a sleep up by this much; the default 50 us would
  // make short timed waits late.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  may_look_ = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

int RealClock::wait(std::span<const int> fds, int64_t timeout_us) {
  std::array<pollfd, 16> polls{};
  size_t n = 0;
  for (int fd : fds) {
    if (fd < 0 || n == polls.size()) continue;
    polls[n++] = pollfd{fd, POLLIN, 0};
  }
  const int r = poll_us(polls.data(), n, timeout_us);
  return r < 0 ? 0 : r;
}

int Clock::wait_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t timeout_us) {
  const int r = wait(fds, timeout_us);
  for (size_t i = 0; i < fds.size() && i < ready.size(); ++i) ready[i] = fds[i] >= 0 ? 1 : 0;
  return r;
}

int RealClock::wait_ready(std::span<const int> fds, std::span<uint8_t> ready,
                          int64_t timeout_us) {
  std::array<pollfd, 16> polls{};
  const size_t n = std::min(fds.size(), polls.size());
  // A negative descriptor is ignored by poll(2) and keeps its place.
  for (size_t i = 0; i < n; ++i) polls[i] = pollfd{fds[i], POLLIN, 0};
  const int r = poll_us(polls.data(), n, timeout_us);
  for (size_t i = 0; i < n && i < ready.size(); ++i)
    ready[i] = r > 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
  return r < 0 ? 0 : r;
}

int RealClock::look_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t max_us) {
  if (!may_look_) return -1;
  const int64_t until = monotonic_us() + max_us;
  for (;;) {
    const int r = wait_ready(fds, ready, 0);
    if (r > 0 || monotonic_us() >= until) return r;
  }
}

int ManualClock::wait(std::span<const int>, int64_t timeout_us) {
  ++waits_;
  monotonic_ += timeout_us >= 0 ? timeout_us : idle_step_us_;
  return 0;
}

}  // namespace host
