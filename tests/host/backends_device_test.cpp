// The device backend, on the slave side of a pseudo-terminal standing in
// for a serial device: raw mode, the format, marked bytes, the original
// settings put back, and the device going away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/backends/device_line.h"
#include "support/backends_support.h"
#include "support/rig.h"

namespace {

using backends_support::pump;
using backends_support::receive_until;
using backends_support::send;

struct FakeDevice {
  int master = -1;
  std::string path;
  FakeDevice() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
  }
  ~FakeDevice() {
    if (master >= 0) close(master);
  }
  termios settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
};

TEST(BackendsDevice, RawAtTheProgrammedSpeedAndPutBackOnClose) {
  FakeDevice dev;
  const termios before = dev.settings();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  std::string error;
  auto line = host::open_line_backend(dev.path, error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->describe(), "device " + dev.path);
  // The fake device is a pty's slave, which has no line rate: the UART
  // paces it at the programmed speed, as a real line would run (a real
  // device runs at its own).
  EXPECT_FALSE(line->own_speed());
  line->configure({12, 8, 2, host::Parity::kNone});
  termios t = dev.settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
  line->configure({3, 8, 4, host::Parity::kNone});
  t = dev.settings();
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  line->set_modem_control(true, true);
  // A pty slave has no modem lines: it reads as a three-wire cable.
  EXPECT_EQ(line->modem_inputs(), (host::ModemInputs{true, true, false, true}));
  // A byte FFh comes through whole despite the error marking.
  ASSERT_EQ(write(dev.master, "\xFFok", 3), 3);
  std::string got;
  EXPECT_TRUE(receive_until(*line, got, "ok"));
  EXPECT_EQ(got, "\xFFok");
  send(*line, "sent");
  std::string at_master;
  EXPECT_TRUE(pump({line.get()}, [&] {
    char buf[16];
    const ssize_t n = read(dev.master, buf, sizeof buf);
    if (n > 0) at_master.append(buf, static_cast<size_t>(n));
    return at_master == "sent";
  }));
  line.reset();
  t = dev.settings();
  EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
  EXPECT_EQ(t.c_lflag, before.c_lflag);
  EXPECT_EQ(t.c_iflag, before.c_iflag);
}

// Every byte value, FFh (which the kernel marks by doubling it) among them,
// over several reads: what the UART takes straight from the read-ahead and
// what receive() decodes come out whole and in order.
TEST(BackendsDevice, BytesTakenStraightAndMarkedOnesKeepTheirOrder) {
  FakeDevice dev;
  std::string error;
  auto line = host::open_line_backend(dev.path, error);
  ASSERT_TRUE(line) << error;
  line->configure({1, 8, 2, host::Parity::kNone});
  std::string sent;
  for (int round = 0; round < 12; ++round)
    for (int v = 0; v < 256; ++v) sent += static_cast<char>((v * 7 + round) & 0xFF);
  std::string got;
  for (size_t at = 0; at < sent.size(); at += 1000) {
    const std::string piece = sent.substr(at, 1000);
    ASSERT_EQ(write(dev.master, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    ASSERT_TRUE(pump({line.get()}, [&] {
      backends_support::drain(*line, got);
      return got.size() >= at + piece.size();
    })) << got.size();
  }
  EXPECT_EQ(got, sent);
  // FFh itself is left to receive(), which takes the mark and the byte together.
  ASSERT_EQ(write(dev.master, "a\xFF" "b", 3), 3);
  host::ReceivedByte b;
  ASSERT_TRUE(pump({line.get()}, [&] { return line->receive(b); }));
  EXPECT_EQ(b.value, 'a');
  uint8_t plain = 0;
  EXPECT_FALSE(line->take_plain(plain));
  ASSERT_TRUE(line->receive(b));
  EXPECT_EQ(b.value, 0xFF);
  EXPECT_EQ(b.errors, 0);
  ASSERT_TRUE(line->take_plain(plain));
  EXPECT_EQ(plain, 'b');
}

TEST(BackendsDevice, ADeviceThatGoesAwayWithoutReconnectingLeavesThePortWithoutAPeer) {
  auto dev = std::make_unique<FakeDevice>();
  std::string error;
  auto line = host::DeviceLine::open(dev->path, error, {.lock = true, .reconnect = false});
  ASSERT_TRUE(line) << error;
  line->set_modem_control(true, true);
  const std::string path = dev->path;
  dev.reset();  // the other end is gone: the slave hangs up
  std::string got;
  EXPECT_TRUE(pump({line.get()}, [&] {
    backends_support::drain(*line, got);
    return line->fd() < 0;
  }));
  EXPECT_EQ(line->notice().substr(0, 13 + path.size()), "device lost: " + path);
  EXPECT_EQ(line->modem_inputs(), host::ModemInputs{});
  EXPECT_TRUE(line->transmit('x'));
}

// A USB adapter pulled and plugged back: a link standing for its path goes
// to a pty that closes, then to a new one. The line finds it again within
// the second it looks, with the settings and modem lines the port had, and
// what the port sent meanwhile arrives there.
TEST(BackendsDevice, ADeviceThatComesBackIsReopenedWithTheSameSettings) {
  char dir[] = "/tmp/korvetun-back-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyUSB0";
  auto dev = std::make_unique<FakeDevice>();
  ASSERT_EQ(symlink(dev->path.c_str(), link.c_str()), 0);
  std::string error;
  auto line = host::DeviceLine::open(link, error);
  ASSERT_TRUE(line) << error;
  line->configure({3, 7, 4, host::Parity::kEven});
  line->set_modem_control(true, true);
  dev.reset();
  unlink(link.c_str());
  std::string got;
  ASSERT_TRUE(pump({line.get()}, [&] {
    backends_support::drain(*line, got);
    return line->fd() < 0;
  }));
  EXPECT_TRUE(line->notice().starts_with("device lost: " + link)) << line->notice();
  EXPECT_TRUE(line->notice().ends_with(" (looking for it again)")) << line->notice();
  EXPECT_TRUE(line->modem_inputs().cts) << "the transmitter must wait, not stall the port";
  EXPECT_FALSE(line->transmit('x')) << "held while the device is away";

  FakeDevice back;
  ASSERT_EQ(symlink(back.path.c_str(), link.c_str()), 0);
  const int64_t plugged = backends_support::now_us();
  ASSERT_TRUE(pump({line.get()}, [&] { return line->fd() >= 0; }, 5000));
  const int64_t took_ms = (backends_support::now_us() - plugged) / 1000;
  EXPECT_LE(took_ms, 2000);
  EXPECT_EQ(line->notice(), link + " back");
  const termios t = back.settings();
  // A pty keeps the speed and the stop bits; Linux holds its size at 8 bits
  // without parity whatever is asked.
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
  EXPECT_TRUE(line->transmit('x'));
  line->service(backends_support::now_us());
  char c = 0;
  backends_support::wait_readable(back.master, 2000);
  EXPECT_EQ(read(back.master, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  line->close();
  unlink(link.c_str());
  rmdir(dir);
}

}  // namespace

namespace {

// The process may end inside terminate(), past every destructor: the lines
// must have given back what they hold on the host by then.
TEST(BackendsDevice, EndingTheMachinePutsTheLinesBack) {
  FakeDevice dev;
  const termios before = dev.settings();
  char dir[] = "/tmp/korvetun-end-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyV1";
  testing_support::Rig rig;
  std::string error;
  auto device = host::open_line_backend(dev.path, error);
  ASSERT_TRUE(device) << error;
  auto pty = host::open_line_backend("pty:" + link, error);
  ASSERT_TRUE(pty) << error;
  rig.machine.uarts[0].attach(std::move(device));
  rig.machine.uarts[1].attach(std::move(pty));
  EXPECT_EQ(dev.settings().c_lflag & ICANON, 0u);
  struct stat st {};
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  rig.machine.terminate(0);
  EXPECT_EQ(dev.settings().c_lflag, before.c_lflag);
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  rmdir(dir);
}

}  // namespace
