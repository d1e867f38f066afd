// The backends without a peer of their own: memory line, loop, none, the
// texts that choose a backend, and a flood through the UART.
#include <gtest/gtest.h>

#include "host/backends/loop_line.h"
#include "host/backends/memory_line.h"
#include "host/line_backend.h"
#include "pc/uart.h"
#include "support/backends_support.h"
#include "support/rig.h"

namespace {

using backends_support::drain;
using backends_support::send;

TEST(BackendsLocal, MemoryLineRecordsWhatTheUartDoes) {
  testing_support::Rig rig;
  pc::Machine& m = rig.machine;
  host::MemoryLine& line = rig.line(1);
  // Bit 7 of the line control register turns offsets 0 and 1 into the divisor latch. The divisor
  // 0x0030 is 48, and 115200 / 48 = 2400 baud.
  m.out(pc::port::kCom2 + 3, 0x80);
  m.out(pc::port::kCom2 + 0, 0x30);
  m.out(pc::port::kCom2 + 1, 0x00);
  // Bit 7 is clear again, so offset 0 is the data register once more when 'k' is written. The low
  // bits of 1Ah read 10 for seven bits, 0 for one stop bit and 11 for even parity.
  m.out(pc::port::kCom2 + 3, 0x1A);  // 2400 7E1
  EXPECT_EQ(line.format().baud(), 2400u);
  EXPECT_EQ(line.format().data_bits, 7);
  EXPECT_EQ(line.format().parity, host::Parity::kEven);
  m.out(pc::port::kCom2 + 4, 0x03);
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  m.out(pc::port::kCom2 + 4, 0x00);
  EXPECT_EQ(line.dtr_drops(), 1);
  m.out(pc::port::kCom2 + 4, 0x03);
  // 5Ah is the same format with bit 6, the break bit, added. Writing 1Ah again ends the break
  // before 'k' is sent.
  m.out(pc::port::kCom2 + 3, 0x5A);
  EXPECT_TRUE(line.breaking());
  m.out(pc::port::kCom2 + 3, 0x1A);
  m.out(pc::port::kCom2, 'k');
  line.push("in");
  // A 7E1 character takes ten bit times, about 4167 us at 2400 baud, so 20 ms is enough for 'k' to
  // leave and for both pushed bytes to come in.
  m.wait_us(20000);
  EXPECT_EQ(line.transmitted(), "k");
  EXPECT_EQ(line.pending(), 0u);  // one read, one held behind it
  EXPECT_EQ(m.in(pc::port::kCom2), 'i');
  m.wait_us(5000);
  EXPECT_EQ(m.in(pc::port::kCom2), 'n');
  line.set_modem_inputs({});
  m.service();
  // The high four bits hold the state of the modem inputs. The low four only flag changes and are
  // masked off, since dropping the inputs may set them.
  EXPECT_EQ(m.in(pc::port::kCom2 + 6) & 0xF0, 0);
}

TEST(BackendsLocal, LoopPlugEchoesAndWiresTheModemLines) {
  host::LoopLine loop;
  loop.set_modem_control(true, false);
  // DTR alone raises the second and fourth inputs, RTS alone the first. The third stays low both
  // times.
  EXPECT_EQ(loop.modem_inputs(), (host::ModemInputs{false, true, false, true}));
  loop.set_modem_control(false, true);
  EXPECT_EQ(loop.modem_inputs(), (host::ModemInputs{true, false, false, false}));
  send(loop, "abc");
  // A break arrives as one zero byte with an error flag, which the loop below marks with '!'.
  // Ending the break adds nothing.
  loop.set_break(true);
  loop.set_break(false);
  std::string got;
  host::ReceivedByte b;
  while (loop.receive(b)) {
    got += static_cast<char>(b.value);
    if (b.errors != 0) got += '!';
  }
  // The length is given because the text holds a NUL, where a plain literal would be cut to "abc".
  EXPECT_EQ(got, std::string("abc\0!", 5));
  // The plug was emptied above, so exactly kCapacity bytes fit before it refuses one.
  for (size_t i = 0; i < host::LoopLine::kCapacity; ++i) ASSERT_TRUE(loop.transmit('x'));
  EXPECT_FALSE(loop.transmit('y'));  // a full plug holds the transmitter back
}

TEST(BackendsLocal, TextsChooseTheBackend) {
  struct Case {
    const char* text;
    bool opens;
    const char* describes;  // start of describe(), or of the error
  };
  const Case cases[] = {
      {"none", true, "none"},
      {"loop", true, "loop"},
      {"demo", true, "demo host"},
      {"pty", true, "pty /dev/pts/"},
      {"bogus", false, "not a line backend or device: bogus"},
      {"tcp:localhost", false, "expected HOST:PORT in localhost"},
      {"tcp:localhost:99999", false, "expected a port number in localhost:99999"},
      {"listen:port", false, "expected a port number in port"},
      {"exec:", false, "exec: no command given"},
      {"/nonexistent/ttyS9", false, "/nonexistent/ttyS9: No such file or directory"},
      {"/dev/null", false, "not a serial device: /dev/null"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto line = host::open_line_backend(c.text, error);
    EXPECT_EQ(line != nullptr, c.opens) << c.text;
    const std::string said = line ? line->describe() : error;
    // Only the start is compared, because the rest may vary, such as the number of the pty.
    EXPECT_EQ(said.substr(0, std::string(c.describes).size()), c.describes)
        << c.text << ": " << said;
  }
  std::string error;
  auto none = host::open_line_backend("none", error);
  EXPECT_EQ(none->modem_inputs(), host::ModemInputs{});
  // The byte is accepted although nobody hears it, so a program sending to an unconnected port
  // does not hang.
  EXPECT_TRUE(none->transmit('x'));
  host::ReceivedByte b;
  EXPECT_FALSE(none->receive(b));
}

// A peer that floods without flow control: the UART holds back what the
// system does not read, drops nothing inside the chip and stays sound.
TEST(BackendsLocal, AFloodWithoutFlowControlIsHeldBack) {
  host::ManualClock clock;
  pc::Uart uart(clock);
  auto loop = std::make_unique<host::LoopLine>();
  // The UART takes ownership of the line. This pointer serves to fill and inspect the plug and is
  // good only while the line stays attached.
  host::LoopLine* plug = loop.get();
  uart.attach(std::move(loop));
  uart.set_unpaced(true);
  uart.write_register(pc::uart_register::kModemControl, 0x03);
  // The plug is filled directly, not through the UART. Each value is its index cut to eight bits,
  // so a lost or swapped byte shows in the comparison below.
  for (size_t i = 0; i < host::LoopLine::kCapacity; ++i) plug->transmit(static_cast<uint8_t>(i));
  std::string got;
  for (int i = 0; i < 20000; ++i) {
    clock.advance_us(10);
    uart.service(clock.monotonic_us());
    // Reading on one pass in three lets bytes arrive faster than they are taken. The 20000 passes
    // give at most 6667 reads, so kCapacity must stay below that for the whole flood to get
    // through.
    if (i % 3 == 0 &&
        (uart.read_register(pc::uart_register::kLineStatus) & pc::lsr_bit::kDataReady) != 0)
      got += static_cast<char>(uart.read_register(pc::uart_register::kData));
  }
  ASSERT_EQ(got.size(), host::LoopLine::kCapacity);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(got[i]), i & 0xFF) << i;
  host::ReceivedByte b;
  EXPECT_FALSE(plug->receive(b));
  drain(*plug, got);
}

}  // namespace
