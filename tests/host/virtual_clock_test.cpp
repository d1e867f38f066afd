// The virtual clock: it stands while nothing waits, a wait with nothing to
// read takes no real time and moves the clock by its timeout, and input that
// is there ends the wait without moving it. And the host's clock's looks
// without a sleep.
#include "host/virtual_clock.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <array>

#include "host/clock.h"

namespace {

TEST(VirtualClock, WaitsJumpAndInputEndsThem) {
  host::VirtualClock clock;
  const int64_t start = clock.monotonic_us();
  const int64_t local = clock.local_epoch_us();
  EXPECT_EQ(clock.monotonic_us(), start);  // reading does not move it
  EXPECT_FALSE(clock.real_time());

  std::array<int, 2> pipe_fds{};
  ASSERT_EQ(::pipe(pipe_fds.data()), 0);
  const std::array<int, 1> fds = {pipe_fds[0]};
  EXPECT_EQ(clock.wait(fds, 200LL * 1000000), 0);  // 200 s, at once
  EXPECT_EQ(clock.monotonic_us(), start + 200LL * 1000000);
  EXPECT_EQ(clock.local_epoch_us(), local + 200LL * 1000000);
  clock.wait(fds, 0);
  EXPECT_EQ(clock.monotonic_us(), start + 200LL * 1000000 + host::VirtualClock::kLeastStepUs);

  ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
  const int64_t before = clock.monotonic_us();
  EXPECT_EQ(clock.wait(fds, 5000000), 1);
  EXPECT_EQ(clock.monotonic_us(), before);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Looks go on until a descriptor is readable or their time is over; where one
// processor runs everything the clock does not look at all.
TEST(RealClock, LooksUntilADescriptorIsReadable) {
  host::RealClock clock;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  std::array<int, 2> pipe_fds{};
  ASSERT_EQ(::pipe(pipe_fds.data()), 0);
  const std::array<int, 3> fds = {-1, pipe_fds[0], -1};
  std::array<uint8_t, 3> ready{};
  if (CPU_COUNT(&cpus) < 2) {
    EXPECT_EQ(clock.look_ready(fds, ready, 1000), -1);
  } else {
    const int64_t start = clock.monotonic_us();
    EXPECT_EQ(clock.look_ready(fds, ready, 300), 0);
    EXPECT_GE(clock.monotonic_us() - start, 300);
    EXPECT_EQ(ready, (std::array<uint8_t, 3>{}));
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    EXPECT_EQ(clock.look_ready(fds, ready, 10'000'000), 1);
    EXPECT_EQ(ready, (std::array<uint8_t, 3>{0, 1, 0}));
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
