// The smaller services of the virtual PC: "$" output, keys without echo, the
// lead-byte table, the BIOS data area, the speaker and timed waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A clock that runs by itself, with a peer that answers answer_in_us after
// each turn (-1: not within the turn): a look finds the answer when it comes
// within the look's time, and takes that long; looks and sleeps are noted.
struct AnsweringClock final : host::Clock {
  int64_t t = 5'000'000, answer_at = -1;
  std::vector<int64_t> looks, sleeps;
  int64_t monotonic_us() override { return t; }
  int64_t local_epoch_us() override { return 1'700'000'000'000'000 + t; }
  int64_t local_offset_s(int64_t) override { return 0; }
  int wait(std::span<const int>, int64_t timeout_us) override {
    if (timeout_us != 0) {
      sleeps.push_back(timeout_us);
      t += timeout_us;
    }
    return 0;
  }
  int look_ready(std::span<const int>, std::span<uint8_t>, int64_t max_us) override {
    looks.push_back(max_us);
    if (answer_at < 0 || answer_at > t + max_us) {
      t += max_us;
      return 0;
    }
    t = std::max(t, answer_at);
    return 1;
  }
};

// After a transfer had its turn, the next sleep on a line at the host's speed
// looks for the answer first (up to half a millisecond after the turn) and
// does not sleep when it comes; answers that do not come make the next 1, 2,
// 4 ... turns sleep at once, an answer that comes ends that, and a sleep
// shorter than the look counts for nothing. A paced line is never looked at so.
TEST(PcServices, AfterATransfersTurnTheSleepLooksForTheAnswerFirst) {
  struct Turn {
    int64_t answer_in_us;  // -1: the peer is slow
    int64_t sleep_us;
    int64_t look_us;   // -1: no look
    int64_t slept_us;  // -1: no sleep
  };
  const Turn turns[] = {
      {100, 10000, 500, -1},  {-1, 10000, 500, 9500}, {100, 10000, -1, 10000},
      {-1, 10000, 500, 9500}, {-1, 10000, -1, 10000}, {-1, 10000, -1, 10000},
      {100, 10000, 500, -1},  {-1, 200, 200, -1},     {-1, 10000, 500, 9500},
      {-1, 10000, -1, 10000}, {30, 10000, 500, -1},
  };
  AnsweringClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine(clock, fs, console);
  machine.set_unpaced(true);
  machine.service();  // the transfer's pass read the clock
  int n = 0;
  for (const Turn& turn : turns) {
    SCOPED_TRACE(n++);
    clock.looks.clear();
    clock.sleeps.clear();
    clock.answer_at = turn.answer_in_us < 0 ? -1 : clock.t + turn.answer_in_us;
    machine.expect_answer();
    machine.idle(turn.sleep_us);
    EXPECT_EQ(clock.looks,
              turn.look_us < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{turn.look_us});
    EXPECT_EQ(clock.sleeps,
              turn.slept_us < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{turn.slept_us});
  }
  // No turn, no look; and none on a paced line.
  clock.looks.clear();
  machine.idle(10000);
  EXPECT_TRUE(clock.looks.empty());
  machine.set_unpaced(false);
  machine.expect_answer();
  machine.idle(10000);
  EXPECT_TRUE(clock.looks.empty());
}

}  // namespace
