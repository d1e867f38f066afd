// The real and the manual clock.
#include "host/clock.h"

#include <poll.h>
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

int RealClock::wait(std::span<const int> fds, int64_t timeout_us) {
  std::array<pollfd, 16> polls{};
  size_t n = 0;
  for (int fd : fds) {
    if (fd < 0 || n == polls.size()) continue;
    polls[n++] = pollfd{fd, POLLIN, 0};
  }
  int timeout_ms = -1;
  if (timeout_us >= 0) timeout_ms = static_cast<int>((timeout_us + 999) / 1000);
  const int r = poll(polls.data(), n, timeout_ms);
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
  int timeout_ms = -1;
  if (timeout_us >= 0) timeout_ms = static_cast<int>((timeout_us + 999) / 1000);
  const int r = poll(polls.data(), n, timeout_ms);
  for (size_t i = 0; i < n && i < ready.size(); ++i)
    ready[i] = r > 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
  return r < 0 ? 0 : r;
}

int ManualClock::wait(std::span<const int>, int64_t timeout_us) {
  ++waits_;
  monotonic_ += timeout_us >= 0 ? timeout_us : idle_step_us_;
  return 0;
}

}  // namespace host
