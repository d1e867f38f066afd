// Programming the UART: install and restore of the vector, the divisor and
// line control of each setting, the modem outputs and the interrupt mask.
#include <gtest/gtest.h>

#include "serial/line_settings.h"
#include "serial/port_driver.h"
#include "support/rig.h"

namespace {

using kv::PortSettings;
using testing_support::Rig;

// Checks what the serial driver leaves in the emulated UART and interrupt controller by reading
// the hardware registers back rather than trusting the driver's own state. Each test builds a
// fresh rig and installs a port before setting it up, and programmed() then collects the divisor,
// line control, modem control and interrupt enable in one go. The later tests also cover the way
// back through port_restore and the path from a parsed settings string to the registers.
struct Programmed {
  uint16_t divisor;
  uint8_t line_control, modem_control, interrupt_enable;
};

// What the UART holds, read back through its registers as software would.
Programmed programmed(Rig& rig, int port) {
  pc::Machine& pc = rig.machine;
  const uint16_t base = rig.system.ports[port].base_address();
  const uint8_t lcr = pc.in(base + 3);
  // Bit 7 of line control switches the first two registers from data and interrupt enable to the
  // divisor latch.
  pc.out(base + 3, lcr | 0x80);
  // Low byte first: a divisor of 1536 reads as 0x00 and 0x06, giving 0x00 | (0x06 << 8).
  const uint16_t divisor = static_cast<uint16_t>(pc.in(base) | (pc.in(base + 1) << 8));
  // The latch bit must be off again before the return line, or base + 1 would give the divisor's
  // high byte instead of the interrupt enable.
  pc.out(base + 3, lcr);
  return {divisor, lcr, pc.in(base + 4), pc.in(base + 1)};
}

TEST(PortSetup, DivisorFollowsTheBaudIndexWithDivisorOneOutsideTheTable) {
  const std::pair<uint8_t, uint16_t> cases[] = {{1, 1536}, {3, 384}, {5, 96}, {8, 12}, {10, 3},
                                                {11, 2},   {12, 1},  {0, 1},  {13, 1}, {255, 1}};
  for (auto [index, divisor] : cases) {
    Rig rig;
    kv::PortDriver& com2 = rig.system.ports[1];
    com2.port_install();
    com2.port_setup(PortSettings{0x4C, index, 0});
    EXPECT_EQ(programmed(rig, 1).divisor, divisor) << "baud index " << int(index);
  }
}

TEST(PortSetup, LineControlFlowModeAndOutputs) {
  struct Case {
    PortSettings settings;
    uint8_t line_control;
    uint8_t flow_mode;
    host::LineFormat format;  // as the peer sees it
  };
  // The format's third number counts half stop bits. Mode 0xF8 gives 0x1E: 0x02 for seven bits,
  // 0x04 for two stop bits and 0x18 for even parity.
  const Case cases[] = {
      {{0x4C, 8, 0}, 0x03, kv::kFlowNone, {12, 8, 2, host::Parity::kNone}},
      {{0x4C, 8, 1}, 0x03, kv::kFlowRtsCts, {12, 8, 2, host::Parity::kNone}},
      // XON/XOFF wins over the hardware flag.
      {{0x4D, 8, 1}, 0x03, kv::kFlowXonXoff, {12, 8, 2, host::Parity::kNone}},
      {{0xF8, 8, 0}, 0x1E, kv::kFlowNone, {12, 7, 4, host::Parity::kEven}},
      // Only a hardware flag of 1 asks for RTS/CTS. Five bits have one and a half stop bits.
      {{0xD0, 8, 2}, 0x0C, kv::kFlowNone, {12, 5, 3, host::Parity::kOdd}},
      {{0x44, 8, 0}, 0x01, kv::kFlowNone, {12, 6, 2, host::Parity::kNone}},
  };
  for (const Case& c : cases) {
    Rig rig;
    kv::PortDriver& com1 = rig.system.ports[0];
    com1.port_install();
    // With all lines masked first, 0xEF below proves that setup cleared bit 4 and nothing else.
    rig.machine.out(pc::port::kPicMask, 0xFF);
    com1.port_setup(c.settings);
    const Programmed p = programmed(rig, 0);
    EXPECT_EQ(p.line_control, c.line_control) << int(c.settings.mode_byte);
    // DTR, RTS and OUT2 are on; on a PC, OUT2 gates the UART's interrupt line.
    EXPECT_EQ(p.modem_control, 0x0B);
    EXPECT_EQ(p.interrupt_enable, 0x01);
    EXPECT_EQ(com1.flow_mode(), c.flow_mode) << int(c.settings.mode_byte);
    EXPECT_EQ(rig.line(0).format(), c.format) << int(c.settings.mode_byte);
    // Only the port's own bit of the interrupt controller opens.
    EXPECT_EQ(rig.machine.in(pc::port::kPicMask), 0xEF);
  }
}

TEST(PortSetup, InstallPointsTheVectorAtTheDriverAndRestoreGivesItBack) {
  Rig rig;
  const pc::Vector com1_before = rig.machine.get_vector(pc::kVectorCom1);
  const pc::Vector com2_before = rig.machine.get_vector(pc::kVectorCom2);
  for (kv::PortDriver& port : rig.system.ports) port.port_install();
  EXPECT_EQ(rig.system.ports[0].base_address(), 0x3F8);
  EXPECT_EQ(rig.system.ports[1].base_address(), 0x2F8);
  EXPECT_EQ(rig.machine.get_vector(pc::kVectorCom1).handler, &kv::PortDriver::port_interrupt);
  EXPECT_EQ(rig.machine.get_vector(pc::kVectorCom2).context, &rig.system.ports[1]);

  for (kv::PortDriver& port : rig.system.ports) port.port_setup(PortSettings{});
  // 0x18 covers bits 3 and 4, the lines of COM2 and COM1; a clear bit lets the interrupt through.
  EXPECT_EQ(rig.machine.in(pc::port::kPicMask)&0x18, 0);
  for (kv::PortDriver& port : rig.system.ports) port.port_restore();
  EXPECT_EQ(rig.machine.get_vector(pc::kVectorCom1), com1_before);
  EXPECT_EQ(rig.machine.get_vector(pc::kVectorCom2), com2_before);
  EXPECT_EQ(rig.machine.in(pc::port::kPicMask)&0x18, 0x18);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(programmed(rig, p).modem_control, 0x00);
    EXPECT_EQ(programmed(rig, p).interrupt_enable, 0x00);
  }
}

TEST(PortSetup, ApplyToPortProgramsFormatsAndStores) {
  Rig rig;
  kv::LineSettings& ls = rig.system.line_settings;
  rig.system.ports[1].port_install();
  ls.load(0);
  ASSERT_EQ(ls.parse("B57600,C7,S2,XH", kv::ParseMode::kApply), 0);
  ls.apply_to_port(1);
  EXPECT_EQ(ls.working_port, 1);
  EXPECT_EQ(ls.records[1], (PortSettings{0xC8, 11, 1}));
  // Loading record 0 and applying to port 1 must leave the source record at its defaults.
  EXPECT_EQ(ls.records[0], PortSettings{});
  EXPECT_EQ(std::string(ls.settings_string()), "B57600C7-S2-PNO-XH\r\n");
  EXPECT_EQ(programmed(rig, 1).divisor, 2);
  // 0x02 for seven bits plus 0x04 for two stop bits, with no parity bits set.
  EXPECT_EQ(programmed(rig, 1).line_control, 0x06);
  EXPECT_EQ(rig.system.ports[1].flow_mode(), kv::kFlowRtsCts);
}

}  // namespace
