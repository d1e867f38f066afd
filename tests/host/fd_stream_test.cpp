// The line backends' write queue: a burst goes to the peer in one write once
// it has stopped growing, and a burst as long as the one before is a new one.
#include "host/backends/fd_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// What the peer can read now, each read apart.
std::vector<size_t> peer_reads(int fd) {
  std::vector<size_t> reads;
  char buffer[8192];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return reads;
    reads.push_back(static_cast<size_t>(n));
  }
}

TEST(FdStream, ABurstGoesOutOnceItHasStoppedGrowing) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  host::FdStream stream;
  stream.reset(fds[0], true);
  uint8_t byte = 0;
  ASSERT_EQ(stream.read_byte(byte), host::FdStream::Read::kNothing);  // all input taken
  constexpr int64_t kGap = host::FdStream::kBurstGapUs;
  int64_t t = 1'000'000;
  auto put = [&](int n) {
    for (int i = 0; i < n; ++i) stream.put('a');
  };
  // Bursts of the same length in a row: each waits for its own gap.
  for (int burst = 0; burst < 3; ++burst) {
    SCOPED_TRACE(burst);
    put(300);
    ASSERT_TRUE(stream.service_output(t));
    EXPECT_TRUE(peer_reads(fds[1]).empty());
    ASSERT_TRUE(stream.service_output(t + kGap - 1));
    EXPECT_TRUE(peer_reads(fds[1]).empty());
    ASSERT_TRUE(stream.service_output(t + kGap));
    EXPECT_EQ(peer_reads(fds[1]), std::vector<size_t>{300});
    t += 2000;
  }
  // A burst that grows waits for the gap after its last byte.
  put(100);
  ASSERT_TRUE(stream.service_output(t));
  put(100);
  ASSERT_TRUE(stream.service_output(t += kGap - 1));
  ASSERT_TRUE(stream.service_output(t += kGap - 1));
  EXPECT_TRUE(peer_reads(fds[1]).empty());
  ASSERT_TRUE(stream.service_output(t += 1));
  EXPECT_EQ(peer_reads(fds[1]), std::vector<size_t>{200});
  close(fds[1]);
}

}  // namespace
