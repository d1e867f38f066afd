// The exec backend: a child's standard input and output on the line, its
// end as a lost peer, a restart on DTR, a child that floods, and its
// standard error held back for the end while the full screen is up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "host/backends/exec_line.h"
#include "host/exit_report.h"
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

// Starts the child (DTR and RTS up) and takes what it sends until it has
// ended and the line says so.
bool run_to_its_end(host::ExecLine& line, std::string& got) {
  line.set_modem_control(true, true);
  return pump({&line}, [&] {
    backends_support::drain(line, got);
    return !line.modem_inputs().dcd && line.notice().find("exit status") != std::string::npos;
  });
}

TEST(BackendsExec, ChildEndingIsAPeerLostAndDtrStartsItAgain) {
  std::string error;
  auto line = host::ExecLine::open("printf 'hello\\n'; exit 3", error);
  ASSERT_TRUE(line) << error;
  std::string got;
  EXPECT_TRUE(run_to_its_end(*line, got));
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

// What a child writes to its standard error while the report holds its
// messages comes out with them at the end, before them, and only the last
// kChildErrorsShown bytes of it; a report that writes at once holds nothing.
TEST(BackendsExec, AChildsStandardErrorWaitsWithTheReport) {
  EXPECT_EQ(host::ExitReport(true).child_errors_fd(), -1);
  host::ExitReport report(false);
  const int fd = report.child_errors_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(report.child_errors_fd(), fd);
  std::string error;
  auto line = host::ExecLine::open("echo to-the-line; echo to-stderr >&2", error, fd);
  ASSERT_TRUE(line) << error;
  std::string got;
  EXPECT_TRUE(run_to_its_end(*line, got));
  EXPECT_EQ(got, "to-the-line\n");
  report.add("a note");
  testing::internal::CaptureStderr();
  report.flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to-stderr\nkorvetun: a note\n");

  host::ExitReport long_report(false);
  const int long_fd = long_report.child_errors_fd();
  ASSERT_GE(long_fd, 0);
  const std::string lots = std::string(host::ExitReport::kChildErrorsShown, 'x') + "end\n";
  ASSERT_EQ(::write(long_fd, lots.data(), lots.size()), static_cast<ssize_t>(lots.size()));
  testing::internal::CaptureStderr();
  long_report.flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), lots.substr(4));
}

}  // namespace
