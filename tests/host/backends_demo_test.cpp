// The demo host: its login exchange and commands, the hang-up, and the
// conversation through a paced UART.
#include <gtest/gtest.h>

#include "host/backends/demo_host.h"
#include "pc/uart.h"
#include "serial/line_fixture.h"
#include "support/backends_support.h"
#include "support/rig.h"

namespace {

using backends_support::drain;
using backends_support::send;

// 2019-07-05 09:03:00, a Friday, local time.
constexpr int64_t kFriday = 1562317380;

std::string say(host::DemoHost& demo, std::string_view text) {
  send(demo, text);
  std::string out;
  drain(demo, out);
  return out;
}

TEST(BackendsDemo, LoginExchangeAndCommands) {
  host::DemoHost demo([] { return kFriday; });
  std::string out;
  drain(demo, out);
  EXPECT_EQ(out, "") << "nothing before DTR";
  EXPECT_FALSE(demo.modem_inputs().dcd);
  demo.set_modem_control(true, true);
  EXPECT_TRUE(demo.modem_inputs().dcd);
  drain(demo, out);
  EXPECT_NE(out.find("Log in as guest with the password guest.\r\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 7), "login: ");
  // The host echoes, and takes backspace; the password is not echoed.
  EXPECT_EQ(say(demo, "guesx\bt\r"), "guesx\b \bt\r\nPassword: ");
  EXPECT_EQ(say(demo, "wrong\r"), "\r\nLogin incorrect\r\n\r\nlogin: ");
  say(demo, "guest\r");
  EXPECT_EQ(say(demo, "guest\r"), "\r\nHello, guest. Type help for the commands.\r\nguest@demo> ");
  struct Case {
    const char* typed;
    const char* answer;
  };
  const Case cases[] = {
      {"echo hi there\r", "echo hi there\r\nhi there\r\nguest@demo> "},
      {"date\r", "date\r\nFri Jul  5 09:03:00 2019\r\nguest@demo> "},
      {"\r", "\r\nguest@demo> "},
      {"dir\r", "dir\r\nunknown command: dir (try help)\r\nguest@demo> "},
  };
  for (const Case& c : cases) EXPECT_EQ(say(demo, c.typed), c.answer) << c.typed;
  EXPECT_NE(say(demo, "help\r").find("  bye         says goodbye and hangs up\r\n"),
            std::string::npos);
  const std::string colours = say(demo, "colors\r");
  EXPECT_NE(colours.find("\x1b[31mred "), std::string::npos);
  EXPECT_NE(colours.find("\x1b[44m blue "), std::string::npos);
  EXPECT_NE(colours.find("\x93\xFA\x96\x7B\x8C\xEA"), std::string::npos);  // Shift-JIS 日本語
}

TEST(BackendsDemo, ByeHangsUpUntilDtrIsRaisedAgain) {
  host::DemoHost demo([] { return kFriday; });
  demo.set_modem_control(true, true);
  say(demo, "");
  say(demo, "guest\r");
  say(demo, "guest\r");
  send(demo, "bye\r");
  EXPECT_TRUE(demo.modem_inputs().dcd) << "carrier stays while the goodbye is on its way";
  std::string out;
  drain(demo, out);
  EXPECT_EQ(out, "bye\r\nGoodbye.\r\n");
  EXPECT_FALSE(demo.modem_inputs().dcd);
  EXPECT_FALSE(demo.notice().empty());
  EXPECT_EQ(say(demo, "help\r"), "");
  demo.set_modem_control(true, true);
  EXPECT_EQ(say(demo, ""), "") << "DTR must go down first";
  demo.set_modem_control(false, false);
  demo.set_modem_control(true, true);
  EXPECT_TRUE(demo.modem_inputs().dcd);
  EXPECT_TRUE(demo.notice().empty());
  EXPECT_NE(say(demo, "").find("Welcome to the demo host."), std::string::npos);
  // A dropped DTR in the middle of a session hangs up as well.
  say(demo, "guest\r");
  demo.set_modem_control(false, false);
  EXPECT_FALSE(demo.modem_inputs().dcd);
  EXPECT_EQ(say(demo, "guest\r"), "");
}

// Through COM1 at 9600 8N1: the echo of a typed character comes back two
// character times after it was written (one out, one back).
TEST(BackendsDemo, TalksThroughAPacedUart) {
  testing_support::Rig rig;
  pc::Machine& m = rig.machine;
  m.uarts[0].attach(std::make_unique<host::DemoHost>([] { return kFriday; }));
  m.out(pc::port::kCom1 + 4, 0x0B);
  std::string screen;
  auto read_for = [&](int64_t us) {
    const int64_t end = rig.clock.monotonic_us() + us;
    while (rig.clock.monotonic_us() < end) {
      m.wait_us(100);
      if ((m.in(pc::port::kCom1 + 5) & pc::lsr_bit::kDataReady) != 0)
        screen += static_cast<char>(m.in(pc::port::kCom1));
    }
  };
  read_for(400000);
  ASSERT_EQ(screen.substr(screen.size() - 7), "login: ");
  // The banner is paced: about 1.04 ms a byte.
  EXPECT_GT(static_cast<int64_t>(screen.size()) * 1041, 100000);
  screen.clear();
  m.out(pc::port::kCom1, 'g');
  read_for(2000);
  EXPECT_EQ(screen, "");
  read_for(200);
  EXPECT_EQ(screen, "g");
}

}  // namespace

namespace {

// The system's line cut (DISCNT, menu command E) drops DTR for about 1.1 s:
// the demo host hangs up if it had not, and answers again with its banner.
TEST(BackendsDemo, ALineCutThroughTheDriverCallsItAgain) {
  testing_support::Rig rig;
  rig.machine.uarts[0].attach(std::make_unique<host::DemoHost>([] { return kFriday; }));
  rig.system.line_settings.records[0] = kv::PortSettings{};
  kv::PortDriver& com1 = line_fixture::start_port(rig, 0, kv::PortSettings{});
  rig.machine.wait_us(300000);
  const std::string banner = line_fixture::take_received(com1);
  EXPECT_EQ(banner.substr(banner.size() - 7), "login: ");
  for (char c : std::string_view("guest\rguest\rbye\r")) com1.line_send(static_cast<uint8_t>(c));
  rig.machine.wait_us(200000);
  EXPECT_NE(line_fixture::take_received(com1).find("bye\r\nGoodbye.\r\n"), std::string::npos);
  EXPECT_EQ(rig.machine.in(pc::port::kCom1 + 6) & pc::msr_bit::kDcd, 0);
  com1.line_cut();
  rig.machine.wait_us(300000);
  EXPECT_NE(line_fixture::take_received(com1).find("Welcome to the demo host."), std::string::npos);
  EXPECT_NE(rig.machine.in(pc::port::kCom1 + 6) & pc::msr_bit::kDcd, 0);
}

}  // namespace
