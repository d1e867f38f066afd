// The smaller services of the virtual PC: "$" output, keys without echo, the
// lead-byte table, the BIOS data area, the speaker and timed waits.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "support/rig.h"

namespace {

using testing_support::Rig;

TEST(PcServices, DollarStringAndKeysWithoutEcho) {
  Rig rig;
  const std::string_view text = "AB\r\nC$not shown";
  rig.machine.dos.print_string(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(rig.row(0).substr(0, 3), "AB ");
  EXPECT_EQ(rig.row(1).substr(0, 2), "C ");

  rig.press('x', 0x2D);
  rig.press(0x00, pc::scan::kF1);
  rig.press(0xE0, pc::scan::kUp);  // a grey cursor key
  EXPECT_EQ(rig.machine.dos.read_key_no_echo(), 'x');
  EXPECT_EQ(rig.machine.dos.read_key_no_echo(), 0x00);
  EXPECT_EQ(rig.machine.dos.read_key_no_echo(), pc::scan::kF1);
  EXPECT_EQ(rig.machine.dos.read_key_no_echo(), 0x00);
  EXPECT_EQ(rig.machine.dos.read_key_no_echo(), pc::scan::kUp);
  EXPECT_EQ(rig.row(2).substr(0, 1), " ");  // nothing echoed
}

TEST(PcServices, LeadByteTableAndBiosDataArea) {
  Rig rig;
  const auto table = rig.machine.dos.lead_byte_table();
  const std::vector<uint8_t> want = {0x81, 0x9F, 0xE0, 0xFC, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.end()), want);
  for (int b : {0x80, 0x81, 0x9F, 0xA0, 0xDF, 0xE0, 0xFC, 0xFD})
    EXPECT_EQ(rig.machine.dos.is_lead_byte(static_cast<uint8_t>(b)),
              (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << b;
  EXPECT_EQ(rig.machine.peek_word(0x0040, 0x0000), 0x03F8);
  EXPECT_EQ(rig.machine.peek_word(0x0040, 0x0002), 0x02F8);
  EXPECT_EQ(rig.machine.dos.host_path(std::string_view("A.TXT\0B.TXT", 11)), "/A.TXT");
}

TEST(PcServices, SpeakerRingsTheBellAndWaitsTakeTheirTime) {
  Rig rig;
  rig.machine.out(pc::port::kPitControl, 0xB6);
  rig.machine.out(pc::port::kPitChannel2, 0xA9);
  rig.machine.out(pc::port::kPitChannel2, 0x04);
  rig.machine.out(pc::port::kSpeaker, rig.machine.in(pc::port::kSpeaker) | 0x03);
  rig.machine.out(pc::port::kSpeaker, rig.machine.in(pc::port::kSpeaker) | 0x03);  // already on
  EXPECT_EQ(rig.console.bells, 1);
  rig.machine.out(pc::port::kSpeaker, 0);
  rig.machine.out(pc::port::kSpeaker, 0x03);
  EXPECT_EQ(rig.console.bells, 2);

  const int64_t start = rig.clock.monotonic_us();
  rig.machine.wait_loop_turns(40000);  // 40000 turns of 350 ns
  EXPECT_GE(rig.clock.monotonic_us() - start, 14000);
  EXPECT_LT(rig.clock.monotonic_us() - start, 16000);
}

}  // namespace

namespace {

// A clock that runs by itself, as the host's does, moved by hand here.
struct RunningClock final : host::Clock {
  int64_t t = 5'000'000;
  int64_t monotonic_us() override { return t; }
  int64_t local_epoch_us() override { return 1'700'000'000'000'000 + t; }
  int64_t local_offset_s(int64_t) override { return 0; }
  int wait(std::span<const int>, int64_t timeout_us) override {
    t += timeout_us > 0 ? timeout_us : 1000;
    return 0;
  }
};

// The DOS clock takes its time from the machine's last reading for a few
// readings, as the PC's tick moves only at its timer; a loop that reads it
// without a service point still sees it move, and so does one after a sleep.
TEST(PcServices, TheDosClockSharesTheMachinesReading) {
  RunningClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  machine.service();
  const int64_t at = machine.dos_clock.now_us();
  EXPECT_EQ(at, clock.local_epoch_us());
  clock.t += 2'000'000;
  int same = 0;
  while (machine.dos_clock.now_us() == at && same < 1000) ++same;
  EXPECT_GT(same, 0);
  EXPECT_LT(same, 1000);
  EXPECT_EQ(machine.dos_clock.now_us(), clock.local_epoch_us());

  machine.service();
  clock.t += 3'000'000;
  machine.pause_us(1000);  // sleeps, then reads the clock again
  EXPECT_EQ(machine.dos_clock.now_us(), clock.local_epoch_us());
}

// Short waits in a row (the send pacing: 87.5 us a byte) take the sum of
// their times with a sleep about every millisecond, the overruns taken off
// the next; a wait on its own still takes at least its time.
TEST(PcServices, ShortWaitsInARowKeepTheirSumWithFewSleeps) {
  // Sleeps overrun by 40 us, as this host's wake-ups do; a reading takes 1 us.
  testing_support::SleepCountingClock clock;
  clock.overrun_us = 40;
  clock.read_us = 1;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  const int64_t start = clock.t;
  for (int i = 0; i < 200; ++i) machine.wait_us(87);
  const int64_t took = clock.t - start;
  EXPECT_GE(took, 200 * 87 - 1000);
  EXPECT_LE(took, 200 * 87 + 300);
  EXPECT_LE(clock.sleeps, 25);

  clock.t += 10'000;
  const int64_t alone = clock.t;
  machine.wait_us(300);
  EXPECT_GE(clock.t - alone, 300);
  EXPECT_LE(clock.t - alone, 400);
}

}  // namespace
