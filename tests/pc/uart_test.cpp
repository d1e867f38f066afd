// The virtual 8250/16450: registers, interrupts, line timing, flow control,
// and interrupt delivery through the machine to a handler like the driver's.
#include "pc/uart.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/backends/memory_line.h"
#include "support/rig.h"

namespace {

using namespace pc::uart_register;
namespace lsr = pc::lsr_bit;
namespace msr = pc::msr_bit;

// One UART over a manual clock with a memory line as its peer.
struct UartBench {
  host::ManualClock clock;
  pc::Uart uart{clock};
  host::MemoryLine* line = nullptr;

  UartBench() {
    auto l = std::make_unique<host::MemoryLine>();
    line = l.get();
    uart.attach(std::move(l));
  }
  uint8_t in(uint8_t r) { return uart.read_register(r); }
  void out(uint8_t r, uint8_t v) { uart.write_register(r, v); }
  void program(uint16_t divisor, uint8_t lcr) {
    out(kLineControl, 0x80);
    out(kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    out(kData, static_cast<uint8_t>(divisor & 0xFF));
    out(kLineControl, lcr);
  }
  void service() { uart.service(clock.monotonic_us()); }
  void at_us(int64_t t) {
    clock.advance_us(t - clock.monotonic_us());
    service();
  }
  bool data_ready() { return (in(kLineStatus)&lsr::kDataReady) != 0; }
};

TEST(Uart, DivisorLatchScratchAndRegisterWidths) {
  UartBench b;
  b.out(kLineControl, 0x83);
  b.out(kData, 0x34);
  b.out(kInterruptEnable, 0x12);
  EXPECT_EQ(b.in(kData), 0x34);
  EXPECT_EQ(b.in(kInterruptEnable), 0x12);
  b.out(kLineControl, 0x03);
  EXPECT_EQ(b.uart.format().divisor, 0x1234u);
  b.out(kInterruptEnable, 0xFF);  // only the four enable bits exist
  EXPECT_EQ(b.in(kInterruptEnable), 0x0F);
  b.out(kInterruptEnable, 0x00);
  b.out(kModemControl, 0xFF);
  EXPECT_EQ(b.in(kModemControl), 0x1F);
  b.out(kModemControl, 0x00);
  b.out(kScratch, 0xA5);
  EXPECT_EQ(b.in(kScratch), 0xA5);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kNone);
  EXPECT_EQ(b.in(kLineStatus), lsr::kThrEmpty | lsr::kTransmitterEmpty);
}

TEST(Uart, LineControlSelectsTheFormatTheBackendGets) {
  struct Case {
    uint8_t lcr;
    uint8_t data_bits, stop_half_bits;
    host::Parity parity;
  };
  const Case cases[] = {
      {0x03, 8, 2, host::Parity::kNone}, {0x1A, 7, 2, host::Parity::kEven},
      {0x0E, 7, 4, host::Parity::kOdd},  {0x04, 5, 3, host::Parity::kNone},
      {0x2B, 8, 2, host::Parity::kMark}, {0x3B, 8, 2, host::Parity::kSpace},
  };
  for (const Case& c : cases) {
    UartBench b;
    b.program(48, c.lcr);
    const host::LineFormat& f = b.line->format();
    EXPECT_EQ(f.divisor, 48u) << int(c.lcr);
    EXPECT_EQ(f.baud(), 2400u);
    EXPECT_EQ(f.data_bits, c.data_bits) << int(c.lcr);
    EXPECT_EQ(f.stop_half_bits, c.stop_half_bits) << int(c.lcr);
    EXPECT_EQ(f.parity, c.parity) << int(c.lcr);
  }
  // Programming the divisor does not hand the backend the half-set format.
  UartBench b;
  const int before = b.line->configures();
  b.program(6, 0x03);
  EXPECT_EQ(b.line->configures(), before + 1);
  EXPECT_EQ(b.line->format().baud(), 19200u);
}

TEST(Uart, InterruptIdentificationFollowsThePriorities) {
  UartBench b;
  b.out(kModemControl, 0x0B);
  b.service();
  b.line->push_byte('x', host::line_error::kParity);
  b.line->set_modem_inputs({.cts = false, .dsr = true, .ri = false, .dcd = true});
  b.service();
  b.at_us(2000);
  b.out(kInterruptEnable, 0x0F);
  EXPECT_TRUE(b.uart.interrupt_pending());
  // Line status, then received data, then transmitter empty, then modem status.
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kLineStatus);
  EXPECT_EQ(b.in(kLineStatus) & (lsr::kParity | lsr::kDataReady), lsr::kParity | lsr::kDataReady);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kReceived);
  EXPECT_EQ(b.in(kData), 'x');
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kTransmitEmpty);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kModemStatus);  // the read acknowledged THRE
  EXPECT_EQ(b.in(kModemStatus), msr::kDeltaCts | msr::kDsr | msr::kDcd);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kNone);
  EXPECT_FALSE(b.uart.interrupt_pending());
}

TEST(Uart, TransmitterEmptyInterruptRules) {
  UartBench b;
  b.out(kModemControl, 0x0B);
  // Enabling it with the holding register empty raises it, and so does every
  // later write with the bit set; writing the holding register clears it.
  b.out(kInterruptEnable, 0x02);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kTransmitEmpty);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kNone);
  b.out(kInterruptEnable, 0x02);
  EXPECT_TRUE(b.uart.interrupt_pending());
  b.out(kData, 'a');  // straight into the shift register: the holding register is empty again
  EXPECT_EQ(b.in(kLineStatus) & (lsr::kThrEmpty | lsr::kTransmitterEmpty), lsr::kThrEmpty);
  EXPECT_TRUE(b.uart.interrupt_pending());
  b.out(kData, 'b');  // waits in the holding register
  EXPECT_FALSE(b.uart.interrupt_pending());
  b.out(kInterruptEnable, 0x00);
  b.out(kInterruptEnable, 0x03);  // a full holding register raises nothing
  EXPECT_FALSE(b.uart.interrupt_pending());
  EXPECT_EQ(b.in(kLineStatus)&lsr::kThrEmpty, 0);
  // 'a' leaves, 'b' moves on: the interrupt comes by itself.
  b.at_us(1100);
  EXPECT_EQ(b.line->transmitted(), "a");
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kTransmitEmpty);
  b.at_us(2200);
  EXPECT_EQ(b.line->transmitted(), "ab");
  EXPECT_EQ(b.in(kLineStatus) & (lsr::kThrEmpty | lsr::kTransmitterEmpty),
            lsr::kThrEmpty | lsr::kTransmitterEmpty);
  // Masking it (the handler's IER 00h) withdraws it.
  b.out(kInterruptEnable, 0x02);
  b.out(kInterruptEnable, 0x00);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kNone);
}

TEST(Uart, Out2GatesTheInterruptLine) {
  UartBench b;
  b.out(kInterruptEnable, 0x02);
  b.out(kModemControl, 0x03);
  EXPECT_EQ(b.in(kInterruptId), pc::iir_value::kTransmitEmpty);  // raised inside the chip
  b.out(kInterruptEnable, 0x02);
  EXPECT_FALSE(b.uart.interrupt_pending());
  b.out(kModemControl, 0x0B);
  EXPECT_TRUE(b.uart.interrupt_pending());
}

TEST(Uart, ReceivedErrorsAndBreakShowInLineStatusUntilRead) {
  UartBench b;
  b.out(kModemControl, 0x03);
  b.service();
  struct Case {
    uint8_t value, errors, rbr, lsr_bits;
  };
  const Case cases[] = {
      {'p', host::line_error::kParity, 'p', lsr::kParity},
      {'f', host::line_error::kFraming, 'f', lsr::kFraming},
      {'z', host::line_error::kBreak, 0x00, lsr::kBreak},
      {'k', 0, 'k', 0},
  };
  int64_t t = 0;
  for (const Case& c : cases) {
    b.line->push_byte(c.value, c.errors);
    b.service();
    t += 1100;
    b.at_us(t);
    const uint8_t status = b.in(kLineStatus);
    EXPECT_EQ(status & (lsr::kErrors | lsr::kDataReady), lsr::kDataReady | c.lsr_bits) << c.value;
    EXPECT_EQ(b.in(kLineStatus)&lsr::kErrors, 0) << "errors clear on read";
    EXPECT_EQ(b.in(kData), c.rbr);
    EXPECT_FALSE(b.data_ready());
  }
}

TEST(Uart, ModemStatusDeltasAndTheirInterrupt) {
  UartBench b;
  b.out(kModemControl, 0x0B);
  b.out(kInterruptEnable, 0x08);
  b.service();
  b.in(kModemStatus);
  struct Step {
    host::ModemInputs in;
    uint8_t msr;
  };
  const Step steps[] = {
      {{.cts = true, .dsr = true, .ri = false, .dcd = true}, msr::kCts | msr::kDsr | msr::kDcd},
      {{.cts = false, .dsr = true, .ri = false, .dcd = true},
       msr::kDeltaCts | msr::kDsr | msr::kDcd},
      {{.cts = false, .dsr = false, .ri = true, .dcd = false},
       msr::kDeltaDsr | msr::kDeltaDcd | msr::kRi},
      // Only the trailing edge of the ring indicator counts.
      {{.cts = false, .dsr = false, .ri = false, .dcd = false}, msr::kTrailingRi},
      {{.cts = true, .dsr = true, .ri = false, .dcd = true},
       msr::kDeltaCts | msr::kDeltaDsr | msr::kDeltaDcd | msr::kCts | msr::kDsr | msr::kDcd},
  };
  for (const Step& s : steps) {
    b.line->set_modem_inputs(s.in);
    b.service();
    EXPECT_EQ(b.uart.interrupt_pending(), (s.msr & msr::kDeltas) != 0) << int(s.msr);
    EXPECT_EQ(b.in(kModemStatus), s.msr);
    EXPECT_EQ(b.in(kModemStatus), s.msr & 0xF0) << "deltas clear on read";
    EXPECT_FALSE(b.uart.interrupt_pending());
  }
}

TEST(Uart, LoopbackTurnsTheLineInward) {
  UartBench b;
  b.out(kModemControl, 0x0B);
  EXPECT_TRUE(b.line->dtr());
  b.out(kModemControl, 0x10 | 0x01 | 0x04);  // loopback, DTR, OUT1
  EXPECT_FALSE(b.line->dtr());               // the outputs read inactive outside
  EXPECT_FALSE(b.line->rts());
  EXPECT_EQ(b.in(kModemStatus)&0xF0, msr::kDsr | msr::kRi);
  b.out(kModemControl, 0x10 | 0x02 | 0x08);  // loopback, RTS, OUT2
  EXPECT_EQ(b.in(kModemStatus)&0xF0, msr::kCts | msr::kDcd);
  b.out(kData, 'L');
  b.at_us(1000);
  EXPECT_FALSE(b.data_ready());
  b.at_us(1050);
  EXPECT_EQ(b.in(kLineStatus)&lsr::kDataReady, lsr::kDataReady);
  EXPECT_EQ(b.in(kData), 'L');
  // Inside the chip an unread byte is overrun, as on the real one.
  b.out(kData, '1');
  b.out(kData, '2');
  b.at_us(5000);
  EXPECT_EQ(b.in(kLineStatus) & (lsr::kOverrun | lsr::kDataReady), lsr::kOverrun | lsr::kDataReady);
  EXPECT_EQ(b.in(kData), '2');
  // A break comes back as a break character.
  b.out(kLineControl, 0x43);
  b.service();
  EXPECT_EQ(b.in(kLineStatus) & (lsr::kBreak | lsr::kDataReady), lsr::kBreak | lsr::kDataReady);
  EXPECT_EQ(b.in(kData), 0x00);
  b.out(kLineControl, 0x03);
  EXPECT_EQ(b.line->transmitted(), "");
  EXPECT_EQ(b.line->breaks(), 0);
}

TEST(Uart, BreakBitHoldsTheLineSpacing) {
  UartBench b;
  b.out(kModemControl, 0x0B);
  b.out(kLineControl, 0x43);
  EXPECT_TRUE(b.line->breaking());
  b.out(kData, 'x');  // swallowed by the break
  b.at_us(3000);
  b.out(kLineControl, 0x03);
  EXPECT_FALSE(b.line->breaking());
  EXPECT_EQ(b.line->breaks(), 1);
  b.out(kData, 'y');
  b.at_us(6000);
  EXPECT_EQ(b.line->transmitted(), "y");
}

// Character times: start bit, data bits, parity, stop bits at 115200/divisor.
TEST(Uart, PacedAtTheProgrammedSpeedBothWays) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    int64_t character_ns;
  };
  const Case cases[] = {
      {12, 0x03, 1041667},    // 9600 8N1
      {1, 0x03, 86806},       // 115200 8N1
      {96, 0x1E, 9166667},    // 1200 7E2: 11 bits
      {384, 0x04, 25000000},  // 300 5N1.5: 7.5 bits
  };
  for (const Case& c : cases) {
    const int64_t char_us = c.character_ns / 1000;
    UartBench b;
    b.program(c.divisor, c.lcr);
    b.out(kModemControl, 0x03);
    const int64_t t0 = 1000;
    b.at_us(t0);
    // Transmit: two bytes back to back.
    b.out(kData, 0x11);
    b.out(kData, 0x12);
    b.at_us(t0 + char_us - 1);
    EXPECT_EQ(b.line->transmitted(), "") << c.divisor;
    b.at_us(t0 + char_us + 1);
    EXPECT_EQ(b.line->transmitted(), "\x11") << c.divisor;
    b.at_us(t0 + 2 * char_us - 1);
    EXPECT_EQ(b.line->transmitted(), "\x11") << c.divisor;
    b.at_us(t0 + 2 * char_us + 2);
    EXPECT_EQ(b.line->transmitted(), "\x11\x12") << c.divisor;
    // Receive: the peer's byte is complete one character time after it started.
    const int64_t t1 = t0 + 10 * char_us;
    b.at_us(t1);
    b.line->push("\x13\x14");
    b.service();
    b.at_us(t1 + char_us - 1);
    EXPECT_FALSE(b.data_ready()) << c.divisor;
    b.at_us(t1 + char_us + 1);
    ASSERT_TRUE(b.data_ready()) << c.divisor;
    EXPECT_EQ(b.in(kData), 0x13);
    b.at_us(t1 + 2 * char_us - 1);
    EXPECT_FALSE(b.data_ready()) << c.divisor;
    b.at_us(t1 + 2 * char_us + 2);
    ASSERT_TRUE(b.data_ready()) << c.divisor;
    EXPECT_EQ(b.in(kData), 0x14);
  }
}

TEST(Uart, UnpacedAndOwnSpeedLinesMoveAtTheNextServicePoint) {
  for (int variant = 0; variant < 2; ++variant) {
    UartBench b;
    if (variant == 0)
      b.uart.set_unpaced(true);
    else
      b.line->set_own_speed(true);
    b.program(1536, 0x03);  // 75 baud would take 133 ms a byte
    b.out(kModemControl, 0x03);
    b.line->push("r");
    b.out(kData, 't');
    b.service();
    EXPECT_EQ(b.line->transmitted(), "t");
    ASSERT_TRUE(b.data_ready());
    EXPECT_EQ(b.in(kData), 'r');
    EXPECT_EQ(b.uart.next_event_us(), -1);
  }
}

TEST(Uart, RtsOffLeavesTheBytesWithThePeer) {
  UartBench b;
  b.out(kModemControl, 0x09);  // DTR and OUT2, RTS off
  b.line->push("abc");
  b.at_us(50000);
  EXPECT_FALSE(b.data_ready());
  EXPECT_EQ(b.line->pending(), 3u);
  EXPECT_FALSE(b.line->rts());
  b.out(kModemControl, 0x0B);
  EXPECT_TRUE(b.line->rts());
  std::string got;
  for (int64_t t = 50000; t < 60000; t += 100) {
    b.at_us(t);
    if (b.data_ready()) got += static_cast<char>(b.in(kData));
    if (got.size() == 1) b.out(kModemControl, 0x09);  // off again after the first
  }
  // The byte already on the wire when RTS fell still arrives; the rest wait.
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(b.line->pending(), 1u);
}

TEST(Uart, UnreadBytesAreHeldBackNotOverrun) {
  UartBench b;
  b.out(kModemControl, 0x0B);
  b.line->push("12345");
  for (int64_t t = 0; t <= 20000; t += 500) b.at_us(t);
  // One in the receiver buffer, one complete behind it, the rest with the peer.
  EXPECT_EQ(b.line->pending(), 3u);
  std::string got;
  for (int64_t t = 20000; t <= 40000; t += 500) {
    b.at_us(t);
    const uint8_t status = b.in(kLineStatus);
    EXPECT_EQ(status & lsr::kOverrun, 0);
    if ((status & lsr::kDataReady) != 0) got += static_cast<char>(b.in(kData));
  }
  EXPECT_EQ(got, "12345");
}

TEST(Uart, WordLengthMasksBothDirections) {
  UartBench b;
  b.program(12, 0x02);  // 7 data bits
  b.out(kModemControl, 0x03);
  b.line->push("\xFF");
  b.out(kData, 0xC1);
  b.service();
  b.at_us(5000);
  EXPECT_EQ(b.line->transmitted(), "\x41");
  EXPECT_EQ(b.in(kData), 0x7F);
}

TEST(Uart, NextEventTellsWhenTheLineNeedsService) {
  UartBench b;
  b.out(kModemControl, 0x03);
  EXPECT_EQ(b.uart.next_event_us(), -1);
  b.at_us(100);
  b.out(kData, 'x');
  EXPECT_EQ(b.uart.next_event_us(), 100 + 1042);
  b.at_us(1142);
  EXPECT_EQ(b.uart.next_event_us(), -1);
  // A byte held back behind an unread buffer is due at once when the buffer
  // has been read (a late wake-up at 115200 baud).
  b.program(1, 0x03);
  b.line->push("123");
  b.at_us(2000);
  b.at_us(3000);
  EXPECT_EQ(b.uart.next_event_us(), -1) << "waiting for the system to read";
  EXPECT_EQ(b.in(kData), '1');
  EXPECT_LE(b.uart.next_event_us(), 3000);
  EXPECT_GE(b.uart.next_event_us(), 0);
  b.service();
  EXPECT_EQ(b.in(kData), '2');
  b.program(12, 0x03);
  for (int64_t t = 3100; t < 4500; t += 100) {
    b.at_us(t);
    b.in(kData);
  }
  // A peer that takes nothing leaves nothing to wake up for.
  b.line->set_transmit_room(0);
  b.out(kData, 'y');
  b.at_us(7000);
  EXPECT_EQ(b.line->transmitted(), "x");
  EXPECT_EQ(b.uart.next_event_us(), -1);
  EXPECT_EQ(b.in(kLineStatus)&lsr::kTransmitterEmpty, 0);
}

// A handler shaped like the driver's: silence the UART, take one byte in and
// put one byte out, re-enable last, end of interrupt.
struct DriverLike {
  DriverLike(pc::Machine* m, uint16_t b) : machine(m), base(b) {}
  pc::Machine* machine;
  uint16_t base;
  std::string received;
  std::string to_send;
  size_t sent = 0;
  int runs = 0;

  static void handler(void* self) { static_cast<DriverLike*>(self)->run(); }
  void run() {
    ++runs;
    machine->out(base + 1, 0x00);
    const uint8_t status = machine->in(base + 5);
    if ((status & lsr::kDataReady) != 0) received += static_cast<char>(machine->in(base));
    if ((status & lsr::kThrEmpty) != 0 && sent < to_send.size())
      machine->out(base, static_cast<uint8_t>(to_send[sent++]));
    machine->out(base + 1, sent < to_send.size() ? 0x03 : 0x01);
    machine->out(pc::port::kPicCommand, 0x20);
  }
  void install(uint8_t vector, uint8_t mask_bit) {
    machine->set_vector(vector, pc::Vector{&DriverLike::handler, this, 0x1000, 0x0100});
    machine->out(base + 3, 0x03);
    machine->out(base + 4, 0x0B);
    machine->out(base + 1, 0x01);
    machine->out(pc::port::kPicMask,
                 static_cast<uint8_t>(machine->in(pc::port::kPicMask) & ~mask_bit));
  }
  void send(std::string text) {
    to_send += text;
    machine->out(base + 1, 0x03);
  }
  // 115200 baud, 8N1.
  void at_115200() {
    machine->out(base + 3, 0x83);
    machine->out(base + 0, 0x01);
    machine->out(base + 1, 0x00);
    machine->out(base + 3, 0x03);
  }
};

TEST(Uart, InterruptsReachADriverLikeHandlerOnBothPorts) {
  testing_support::Rig rig;
  DriverLike com1{&rig.machine, pc::port::kCom1};
  DriverLike com2{&rig.machine, pc::port::kCom2};
  com1.install(pc::kVectorCom1, 0x10);
  com2.install(pc::kVectorCom2, 0x08);
  rig.line(0).push("hello");
  rig.line(1).push("world!");
  com1.send("0123456789");
  com2.send("abc");
  const int64_t t0 = rig.clock.monotonic_us();
  rig.machine.wait_us(9000);
  // Ten bytes at 9600 8N1 need about 10.4 ms: not all out yet, none early.
  EXPECT_EQ(rig.line(0).transmitted(), "01234567");
  rig.machine.wait_us(3000);
  EXPECT_EQ(rig.line(0).transmitted(), "0123456789");
  EXPECT_EQ(rig.line(1).transmitted(), "abc");
  EXPECT_EQ(com1.received, "hello");
  EXPECT_EQ(com2.received, "world!");
  EXPECT_GE(rig.clock.monotonic_us() - t0, 12000);
  // Masked at the interrupt controller, nothing is delivered; unmasked, the
  // waiting byte is.
  rig.machine.out(pc::port::kPicMask,
                  static_cast<uint8_t>(rig.machine.in(pc::port::kPicMask) | 0x10));
  rig.line(0).push("!");
  rig.machine.wait_us(3000);
  EXPECT_EQ(com1.received, "hello");
  rig.machine.out(pc::port::kPicMask,
                  static_cast<uint8_t>(rig.machine.in(pc::port::kPicMask) & ~0x10));
  rig.machine.wait_us(100);
  EXPECT_EQ(com1.received, "hello!");
}

// On a real clock most service points share the last reading and, with
// both lines settled, do nothing at all. Bytes still move: what the peer
// sends is taken at the next reading, and what the system changes in the
// registers (RTS raised, a byte read) moves the line at the very next point.
TEST(Uart, SettledLinesStillTakeAndSendEveryByte) {
  struct StillClock final : host::Clock {
    int64_t monotonic_us() override { return 5'000'000; }
    int64_t local_epoch_us() override { return 1'700'000'000'000'000; }
    int64_t local_offset_s(int64_t) override { return 0; }
    int wait(std::span<const int>, int64_t) override { return 0; }
  } clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  machine.set_unpaced(true);
  auto owned = std::make_unique<host::MemoryLine>();
  host::MemoryLine& line = *owned;
  machine.uarts[0].attach(std::move(owned));
  DriverLike com1{&machine, pc::port::kCom1};
  com1.install(pc::kVectorCom1, 0x10);
  line.push("hello");
  for (int i = 0; i < 50; ++i) machine.service();
  EXPECT_EQ(com1.received, "hello");
  for (int round = 0; round < 3; ++round) {
    // Long settled: the machine reads the clock only every few hundred points.
    for (int i = 0; i < 5000; ++i) machine.service();
    line.push("!");
    int points = 0;
    while (com1.received.size() < 6u + round && points < 1000) {
      machine.service();
      ++points;
    }
    EXPECT_LE(points, 300) << round;
    com1.send("ok");
    machine.service();
  }
  EXPECT_EQ(com1.received, "hello!!!");
  EXPECT_EQ(line.transmitted(), "okokok");

  // RTS off holds the peer's bytes back; raised, the first comes at once.
  machine.out(pc::port::kCom1 + 4, 0x09);
  line.push("rts");
  for (int i = 0; i < 5000; ++i) machine.service();
  EXPECT_EQ(com1.received, "hello!!!");
  machine.out(pc::port::kCom1 + 4, 0x0B);
  machine.service();
  EXPECT_EQ(com1.received, "hello!!!r");
  // A byte left waiting behind a full receiver buffer follows the read.
  machine.set_vector(pc::kVectorCom1, pc::Vector{});
  for (int i = 0; i < 5000; ++i) machine.service();
  EXPECT_EQ(machine.in(pc::port::kCom1 + 5) & lsr::kDataReady, lsr::kDataReady);
  EXPECT_EQ(machine.in(pc::port::kCom1), 't');
  machine.service();
  EXPECT_EQ(machine.in(pc::port::kCom1 + 5) & lsr::kDataReady, lsr::kDataReady);
  EXPECT_EQ(machine.in(pc::port::kCom1), 's');
}

TEST(Uart, LateServicePointsKeepAFastLineAtItsSpeed) {
  testing_support::Rig rig;
  DriverLike com1{&rig.machine, pc::port::kCom1};
  com1.install(pc::kVectorCom1, 0x10);
  // 115200 baud, with the machine looking only every millisecond.
  com1.at_115200();
  const std::string block(1000, 'x');
  rig.line(0).push(block);
  com1.send(block);
  for (int ms = 0; ms < 90; ++ms) {
    rig.clock.advance_us(1000);
    for (int pass = 0; pass < 40; ++pass) rig.machine.service();
  }
  // 1000 bytes take 86.8 ms on the wire.
  EXPECT_EQ(rig.line(0).transmitted().size(), 1000u);
  EXPECT_EQ(com1.received.size(), 1000u);
  // After a long idle pause a byte takes its full time again.
  rig.clock.advance_us(1'000'000);
  rig.machine.service();
  com1.send("y");
  rig.machine.service();
  EXPECT_EQ(rig.line(0).transmitted().size(), 1000u);
  rig.clock.advance_us(90);
  rig.machine.service();
  EXPECT_EQ(rig.line(0).transmitted().size(), 1001u);
}

// A clock whose waits end late, as poll(2) does with its milliseconds.
struct LateClock final : host::Clock {
  int64_t t = 0;
  int64_t monotonic_us() override { return t; }
  int64_t local_epoch_us() override { return t; }
  int64_t local_offset_s(int64_t) override { return 0; }
  int wait(std::span<const int>, int64_t timeout_us) override {
    if (timeout_us != 0) t += timeout_us < 0 ? 10000 : (timeout_us + 999) / 1000 * 1000 + 700;
    return 0;
  }
  bool real_time() const override { return false; }
};

// A machine on a clock of the test's own, with a memory line on COM1 and a
// driver-like handler running it at 115200.
template <typename ClockType>
struct OwnClockMachine {
  ClockType clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  host::MemoryLine* line = nullptr;
  DriverLike com1{&machine, pc::port::kCom1};
  OwnClockMachine() {
    auto l = std::make_unique<host::MemoryLine>();
    line = l.get();
    machine.uarts[0].attach(std::move(l));
    com1.install(pc::kVectorCom1, 0x10);
    com1.at_115200();
  }
};

TEST(Uart, AnIdlingMachineKeepsAFastLineAtItsSpeedDespiteLateWakeUps) {
  OwnClockMachine<LateClock> m;
  LateClock& clock = m.clock;
  pc::Machine& machine = m.machine;
  host::MemoryLine* line = m.line;
  DriverLike& com1 = m.com1;
  // Each way alone, then both at once: 500 bytes at 115200 8N1 take 43.4 ms
  // on the wire.
  const std::string block(500, 'z');
  for (int run = 0; run < 3; ++run) {
    const int64_t start = clock.t;
    line->take_transmitted();
    com1.received.clear();
    if (run != 1) line->push(block);
    if (run != 0) com1.send(block);
    const size_t want_tx = run != 0 ? 500 : 0, want_rx = run != 1 ? 500 : 0;
    auto done = [&] {
      return line->transmitted().size() >= want_tx && com1.received.size() >= want_rx;
    };
    while (!done() && clock.t - start < 1'000'000) machine.idle(-1);
    EXPECT_EQ(line->transmitted().size(), want_tx) << run;
    EXPECT_EQ(com1.received.size(), want_rx) << run;
    // A received last byte is seen at once: the idle whose service point
    // handed it to the driver does not sleep. A byte that only leaves for the
    // peer wakes nobody, so the idle after it sleeps its 10 ms.
    const int64_t asleep = run == 1 ? 10'000 : 0;
    EXPECT_LT(clock.t - start, 43'400 + 2'000 + asleep) << run;
  }
}

// A paced transmitter with more to send is served about every millisecond
// and sends what fell due meanwhile at the line's own pace; only the last
// byte wakes the machine at its moment.
TEST(Uart, AStreamingTransmitterWakesAnIdleMachineAboutEveryMillisecond) {
  OwnClockMachine<testing_support::SleepCountingClock> m;
  testing_support::SleepCountingClock& clock = m.clock;
  pc::Machine& machine = m.machine;
  host::MemoryLine* line = m.line;
  DriverLike& com1 = m.com1;
  const std::string block(1000, 'q');
  const int64_t start = clock.t;
  const int sleeps_before = clock.sleeps;
  com1.send(block);
  while (line->transmitted().size() < block.size() && clock.t - start < 1'000'000)
    machine.idle(-1);
  EXPECT_EQ(line->transmitted(), block);
  // 86.8 ms on the wire, and about one sleep a millisecond instead of one a
  // character.
  EXPECT_LE(clock.t - start, 86'800 + 1'500);
  EXPECT_LE(clock.sleeps - sleeps_before, 100);
}

// Time passes between the loop's last look and its idle: a byte or a key
// due by then arrives in the idle's own service point, and the idle must not
// sleep on it, or it waits for whatever comes next (in a quiet terminal, the
// next key).
TEST(Uart, AnIdleWhoseServicePointBringsWorkReturnsAtOnce) {
  testing_support::Rig rig;
  DriverLike com1{&rig.machine, pc::port::kCom1};
  com1.install(pc::kVectorCom1, 0x10);
  com1.at_115200();
  rig.line(0).push("x");
  rig.machine.service();  // the byte is on the wire, complete in 87 us
  ASSERT_EQ(com1.received, "");
  rig.clock.advance_us(200);
  const int64_t waits = rig.clock.waits();
  rig.machine.idle(-1);
  EXPECT_EQ(com1.received, "x");
  EXPECT_EQ(rig.clock.waits(), waits);

  rig.console.schedule_key(rig.clock.monotonic_us() + 100, pc::KeyEvent{'k', 0x25});
  rig.machine.service();
  rig.clock.advance_us(200);
  rig.machine.idle(-1);
  EXPECT_TRUE(rig.machine.keyboard.available());
  EXPECT_EQ(rig.clock.waits(), waits);
}

struct StatusConsole final : host::Console {
  void poll_keys(pc::Keyboard&, const pc::Video&, int64_t) override {}
  int input_fd() const override { return -1; }
  int64_t next_deadline_us() const override { return -1; }
  void present(const pc::Video&, int64_t, bool) override {}
  void bell() override {}
  void status(std::string_view text) override { lines.emplace_back(text); }
  void suspend() override {}
  void resume() override {}
  void shutdown() override {}
  std::vector<std::string> lines;
};

TEST(Uart, PeerNoticesReachTheConsoleStatusLine) {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  StatusConsole console;
  pc::Machine machine(clock, fs, console);
  auto a = std::make_unique<host::MemoryLine>();
  auto b = std::make_unique<host::MemoryLine>();
  host::MemoryLine* com1 = a.get();
  host::MemoryLine* com2 = b.get();
  machine.uarts[0].attach(std::move(a));
  machine.uarts[1].attach(std::move(b));
  machine.service();
  console.lines.clear();
  com2->set_notice("peer gone");
  machine.service();
  machine.service();
  com1->set_notice("device lost");
  machine.service();
  com2->set_notice("");
  com1->set_notice("");
  machine.service();
  EXPECT_EQ(console.lines, (std::vector<std::string>{"COM2: peer gone",
                                                     "COM1: device lost  COM2: peer gone", ""}));
}

TEST(Uart, NoiseAndRandomRegisterTrafficNeverBreakIt) {
  std::mt19937 rng(1234);
  UartBench b;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t r = rng();
    switch (r % 6) {
      case 0:
        b.line->push_byte(static_cast<uint8_t>(r >> 8), static_cast<uint8_t>((r >> 16) & 0x1C));
        break;
      case 1:
        b.out(static_cast<uint8_t>((r >> 8) & 7), static_cast<uint8_t>(r >> 16));
        break;
      case 2:
        b.in(static_cast<uint8_t>((r >> 8) & 7));
        break;
      case 3:
        b.line->set_modem_inputs(
            {(r & 0x100) != 0, (r & 0x200) != 0, (r & 0x400) != 0, (r & 0x800) != 0});
        break;
      default:
        b.clock.advance_us((r >> 8) % 3000);
        b.service();
        break;
    }
    const int64_t next = b.uart.next_event_us();
    EXPECT_TRUE(next == -1 || next > 0);
  }
  // It still works afterwards, with a fresh peer once what was on the wire
  // (at whatever speed the noise chose) has gone.
  auto fresh = std::make_unique<host::MemoryLine>();
  host::MemoryLine* line = fresh.get();
  b.uart.attach(std::move(fresh));
  b.out(kModemControl, 0x03);
  b.program(12, 0x03);
  for (int i = 0; i < 2000; ++i) {
    b.clock.advance_us(10000);
    b.service();
    b.in(kData);
  }
  b.in(kLineStatus);
  line->take_transmitted();
  b.line = line;
  b.line->push("ok");
  b.out(kData, '!');
  std::string got;
  for (int i = 0; i < 20; ++i) {
    b.clock.advance_us(500);
    b.service();
    if (b.data_ready()) got += static_cast<char>(b.in(kData));
  }
  EXPECT_EQ(got, "ok");
  EXPECT_EQ(b.line->transmitted(), "!");
}

}  // namespace
