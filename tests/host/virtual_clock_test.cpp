// The virtual clock: it stands while nothing waits, a wait with nothing to
// read takes no real time and moves the clock by its timeout, and input that
// is there ends the wait without moving it.
#include "host/virtual_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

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

}  // namespace
