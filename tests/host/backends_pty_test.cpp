// The pty backend: raw slave, format in its termios, data both ways, the
// link, and a peer that closes the slave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/backends/pty_line.h"
#include "support/backends_support.h"

namespace {

using backends_support::pump;
using backends_support::receive_until;
using backends_support::send;

// The pump gets no lines and serves only as a retry loop with a time limit. The descriptor must be
// non-blocking, or read() would hang instead of returning -1 while nothing is there. If time runs
// out, what came so far is returned and the caller's comparison fails on it.
std::string read_fd(int fd, size_t want) {
  std::string got;
  pump({}, [&] {
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= want;
  });
  return got;
}

TEST(BackendsPty, SlaveFollowsTheFormatAndCarriesDataBothWays) {
  std::string error;
  auto pty = host::PtyLine::open({}, error);
  ASSERT_TRUE(pty) << error;
  EXPECT_EQ(pty->describe(), "pty " + pty->slave_path());
  // O_NOCTTY keeps the slave from becoming the test's controlling terminal, and O_NONBLOCK is what
  // read_fd() relies on.
  const int slave = open(pty->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  // Linux ptys keep eight bits without parity whatever is asked; speed and
  // stop bits show.
  struct Case {
    // The first number is the UART divisor: 115200 / 48 = 2400, 115200 / 96 = 1200. The third sets
    // the stop bits, where 2 leaves CSTOPB clear and 4 sets it.
    host::LineFormat format;
    speed_t speed;
    bool two_stop;
  };
  const Case cases[] = {
      {{48, 7, 2, host::Parity::kEven}, B2400, false},
      {{1, 8, 4, host::Parity::kNone}, B115200, true},
      {{96, 8, 2, host::Parity::kOdd}, B1200, false},
  };
  for (const Case& c : cases) {
    pty->configure(c.format);
    termios t{};
    // The settings are read through the slave, as a program at the other end would see them.
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "raw";
  }
  pty->set_modem_control(true, true);
  EXPECT_TRUE(pty->modem_inputs().cts);
  send(*pty, "to the peer\r\n\xFF");
  pty->service(backends_support::now_us());
  // The 14 bytes are 11 of text, CR, LF and FFh. Their coming out unchanged shows that no newline
  // translation is applied on the way.
  EXPECT_EQ(read_fd(slave, 14), "to the peer\r\n\xFF");
  ASSERT_EQ(write(slave, "from it\r", 8), 8);
  std::string got;
  EXPECT_TRUE(receive_until(*pty, got, "from it\r"));
  EXPECT_EQ(got, "from it\r");
  close(slave);
}

TEST(BackendsPty, PeerClosingTheSlaveDropsCarrierUntilReopened) {
  std::string error;
  auto pty = host::PtyLine::open({}, error);
  ASSERT_TRUE(pty) << error;
  pty->set_modem_control(true, true);
  int slave = open(pty->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  // Carrier follows whether someone has the slave open, so it comes up without the peer sending
  // anything.
  EXPECT_TRUE(pump({pty.get()}, [&] { return pty->modem_inputs().dcd; }));
  close(slave);
  EXPECT_TRUE(pump({pty.get()}, [&] { return !pty->modem_inputs().dcd; }));
  EXPECT_EQ(pty->notice(), "nobody has the pty open: " + pty->slave_path());
  EXPECT_EQ(pty->fd(), -1) << "a hung-up master must not wake the poll";
  // With no descriptor to poll, the line can notice the new opener only by being serviced, which
  // the pump below does.
  slave = open(pty->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_TRUE(pump({pty.get()}, [&] { return pty->modem_inputs().dcd; }));
  EXPECT_TRUE(pty->notice().empty());
  close(slave);
}

TEST(BackendsPty, LinkPointsAtTheSlaveAndGoesWithTheLine) {
  char dir[] = "/tmp/korvetun-pty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyV0";
  // A link left behind points at nothing. The line has to replace it, as symlink() fails when the
  // name is already taken.
  ASSERT_EQ(symlink("/dev/stale-from-an-earlier-run", link.c_str()), 0);
  std::string error;
  std::string slave;
  {
    auto line = host::open_line_backend("pty:" + link, error);
    ASSERT_TRUE(line) << error;
    // The cast is valid because a text starting with "pty:" opens a PtyLine.
    auto* pty = static_cast<host::PtyLine*>(line.get());
    slave = pty->slave_path();
    char target[256] = {};
    // readlink() does not terminate what it writes. The zeroed buffer and the byte held back keep
    // the target a proper string.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(slave, target);
    EXPECT_EQ(line->describe(), "pty " + slave + " (linked at " + link + ")");
  }
  struct stat st {};
  // lstat() looks at the link itself. With stat(), a link left dangling would also fail and pass
  // for a removed one.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "link removed at close";
  // A plain file in the way is not clobbered.
  const int f = open(link.c_str(), O_CREAT | O_WRONLY, 0600);
  close(f);
  EXPECT_FALSE(host::open_line_backend("pty:" + link, error));
  EXPECT_EQ(error, "pty: link path exists and is not a symbolic link: " + link);
  // The test made this file itself, and rmdir() needs the directory empty.
  unlink(link.c_str());
  rmdir(dir);
}

}  // namespace
