// The driver over pseudo-terminals: a device backend's termios follows what
// port_setup programs, and an unpaced line with hardware flow control
// delivers a large random stream complete and in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "host/line_backend.h"
#include "serial/line_fixture.h"
#include "support/backends_support.h"
#include "support/rig.h"

namespace {

using kv::PortSettings;
using line_fixture::start_port;
using testing_support::Rig;

// The master side of a pseudo-terminal whose slave stands for a device.
struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~PtyPair() {
    if (master >= 0) close(master);
  }
  termios settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
};

// Some kernels hold a pty at eight bits without parity whatever is asked.
bool pty_keeps_character_format() {
  PtyPair probe;
  const int slave = open(probe.slave.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios t{};
  tcgetattr(slave, &t);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  const bool kept = tcsetattr(slave, TCSANOW, &t) == 0 && tcgetattr(slave, &t) == 0 &&
                    (t.c_cflag & CSIZE) == CS7 && (t.c_cflag & PARENB) != 0;
  close(slave);
  return kept;
}

TEST(PortDriverPty, DeviceTermiosFollowsTheProgrammedSpeedAndFormat) {
  const bool whole_format = pty_keeps_character_format();
  if (!whole_format) printf("note: this kernel's ptys keep 8 bits, no parity; not checked\n");
  struct Case {
    PortSettings settings;
    speed_t speed;
    tcflag_t size;
    bool parity, odd, two_stop_bits;
  };
  const Case cases[] = {
      {{0x4C, 8, 0}, B9600, CS8, false, false, false},
      {{0x4C, 12, 0}, B115200, CS8, false, false, false},
      {{0x4C, 0, 0}, B115200, CS8, false, false, false},
      {{0x78, 5, 0}, B1200, CS7, true, false, false},  // 7E1
      {{0xD8, 10, 0}, B38400, CS7, true, true, true},  // 7O2
      {{0xCC, 3, 1}, B300, CS8, false, false, true},
      {{0x48, 11, 0}, B57600, CS7, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << int(c.settings.mode_byte) << " baud " << int(c.settings.baud_index));
    PtyPair device;
    ASSERT_FALSE(device.slave.empty());
    Rig rig;
    std::string error;
    auto line = host::open_line_backend(device.slave, error);
    ASSERT_TRUE(line) << error;
    rig.machine.uarts[0].attach(std::move(line));
    start_port(rig, 0, c.settings);
    const termios t = device.settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    if (c.parity) {
      EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    }
    if (whole_format) {
      EXPECT_EQ(t.c_cflag & CSIZE, c.size);
      EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    }
  }
}

uint64_t fnv1a(uint64_t hash, uint8_t byte) {
  return (hash ^ byte) * 0x100000001B3ULL;
}

TEST(PortDriverPty, SixteenMebibytesUnpacedWithHardwareFlowArriveWholeAndInOrder) {
  constexpr size_t kTotal = 16u << 20;
  std::vector<uint8_t> data(kTotal);
  std::mt19937_64 random(20190705);
  for (size_t i = 0; i < kTotal; i += 8) {
    const uint64_t r = random();
    for (size_t k = 0; k < 8; ++k) data[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  uint64_t sent_digest = 0xCBF29CE484222325ULL;
  for (uint8_t b : data) sent_digest = fnv1a(sent_digest, b);

  Rig rig;
  std::string error;
  auto line = host::open_line_backend("pty", error);
  ASSERT_TRUE(line) << error;
  const std::string described = line->describe();
  const std::string slave_path = described.substr(described.find('/'));
  rig.machine.uarts[0].attach(std::move(line));
  rig.machine.set_unpaced(true);
  kv::PortDriver& com1 = start_port(rig, 0, PortSettings{0x4C, 12, 1});

  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0) << slave_path;
  size_t written = 0, received = 0;
  uint64_t digest = 0xCBF29CE484222325ULL;
  int throttled = 0;
  // A guard against a hang only: a sanitizer build on a busy machine takes
  // most of a minute.
  const int64_t limit = backends_support::now_us() + 300 * 1000000LL;
  while (received < kTotal && backends_support::now_us() < limit) {
    if (written < kTotal) {
      const ssize_t n =
          write(slave, data.data() + written, std::min<size_t>(kTotal - written, 65536));
      if (n > 0) written += static_cast<size_t>(n);
    }
    // The main loop stops reading for a while (the ring fills and RTS goes
    // off), then takes one byte a pass, as terminal mode does.
    for (int pass = 0; pass < 1500; ++pass) rig.machine.service();
    if (com1.receive_throttled()) ++throttled;
    for (int pass = 0; pass < 4096; ++pass) {
      const uint16_t b = com1.line_receive();
      if (b != kv::kNoByte) {
        digest = fnv1a(digest, static_cast<uint8_t>(b));
        ++received;
      }
      rig.machine.service();
    }
  }
  close(slave);
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(digest, sent_digest);
  EXPECT_EQ(com1.receive_count(), 0);
  // The peer was held back by RTS, not by luck.
  EXPECT_GT(throttled, 100);
}

}  // namespace
