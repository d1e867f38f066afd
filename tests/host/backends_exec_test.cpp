// The exec backend: a child's standard input and output on the line, its
// end as a lost peer, a restart on DTR, and a child that floods.
#include <gtest/gtest.h>
#include <signal.h>

#include "host/backends/exec_line.h"
#include "pc/uart.h"
#include "support/backends_support.h"

namespace {

using backends_support::pump;
using backends_support::receive_until;
using backends_support::send;

TEST(BackendsExec, EchoesThroughAChild) {
  std::string error;
  auto line = host::open_line_backend("exec:cat", error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->describe(), "exec cat");
  line->set_modem_control(true, true);
  EXPECT_TRUE(line->modem_inputs().dcd);
  send(*line, "round trip\r");
  std::string got;
  EXPECT_TRUE(receive_until(*line, got, "round trip\r"));
  EXPECT_EQ(got, "round trip\r");
}

TEST(BackendsExec, ChildEndingIsAPeerLostAndDtrStartsItAgain) {
  std::string error;
  auto line = host::ExecLine::open("printf 'hello\\n'; exit 3", error);
  ASSERT_TRUE(line) << error;
  line->set_modem_control(true, true);
  std::string got;
  EXPECT_TRUE(pump({line.get()}, [&] {
    backends_support::drain(*line, got);
    return !line->modem_inputs().dcd && line->notice().find("exit status") != std::string::npos;
  }));
  EXPECT_EQ(got, "hello\n");
  EXPECT_EQ(line->notice(), "command ended (exit status 3) (raise DTR to try again)");
  EXPECT_EQ(line->fd(), -1);
  line->set_modem_control(false, false);
  line->set_modem_control(true, true);
  EXPECT_TRUE(line->modem_inputs().dcd);
  EXPECT_TRUE(line->notice().empty());
  got.clear();
  EXPECT_TRUE(receive_until(*line, got, "hello\n"));
}

// A child that writes without end: nothing is lost inside the UART, the
// host keeps the rest, and closing the line ends the child.
TEST(BackendsExec, AFloodingChildIsHeldBackAndEndedWithTheLine) {
  std::string error;
  auto exec = host::ExecLine::open("yes 0123456789 2>/dev/null", error);
  ASSERT_TRUE(exec) << error;
  const pid_t child = exec->child();
  host::ManualClock clock;
  pc::Uart uart(clock);
  uart.attach(std::move(exec));
  uart.set_unpaced(true);
  uart.write_register(pc::uart_register::kModemControl, 0x03);
  std::string got;
  const int64_t end = backends_support::now_us() + 5000000;
  while (got.size() < 20000 && backends_support::now_us() < end) {
    clock.advance_us(10);
    uart.service(clock.monotonic_us());
    if ((uart.read_register(pc::uart_register::kLineStatus) & pc::lsr_bit::kDataReady) != 0)
      got += static_cast<char>(uart.read_register(pc::uart_register::kData));
    else if (uart.fd() >= 0 && backends_support::wait_readable(uart.fd(), 5))
      uart.mark_readable();  // as the machine does after its poll
  }
  ASSERT_GE(got.size(), 20000u);
  for (size_t i = 0; i + 11 <= 20000; i += 11) ASSERT_EQ(got.substr(i, 11), "0123456789\n") << i;
  uart.attach(nullptr);
  EXPECT_NE(kill(child, 0), 0) << "the child went with its line";
}

}  // namespace

namespace {

TEST(BackendsExec, AChildThatClosedItsOutputButLingersIsEndedBeforeTheRestart) {
  std::string error;
  auto line = host::ExecLine::open("exec >&- <&-; sleep 30", error);
  ASSERT_TRUE(line) << error;
  const pid_t first = line->child();
  line->set_modem_control(true, true);
  host::ReceivedByte b;
  EXPECT_TRUE(pump({line.get()}, [&] {
    line->receive(b);
    return !line->modem_inputs().dcd;
  }));
  const int64_t t0 = backends_support::now_us();
  line->set_modem_control(false, false);
  line->set_modem_control(true, true);
  EXPECT_LT(backends_support::now_us() - t0, 1'000'000) << "the restart waited for the old child";
  EXPECT_NE(kill(first, 0), 0);
  EXPECT_NE(line->child(), first);
  EXPECT_TRUE(line->modem_inputs().dcd);
}

}  // namespace
