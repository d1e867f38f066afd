// File slots, the delay and the beep over the virtual PC.
#include "sys/services.h"

#include <gtest/gtest.h>

#include "support/rig.h"
#include "sys/bytes.h"

namespace {

using testing_support::Rig;

TEST(Services, WriteOnAFullDiskReportsFailureAndTheBytesWritten) {
  Rig rig;
  rig.memory_fs.set_capacity(4);
  kv::Services& s = rig.system.services;
  ASSERT_EQ(s.file_create("FULL.TXT", 0, kv::slot::kLog), 0);
  // Starts at a value that is no right answer, so the 4 below shows that the count is set on
  // failure too: 4 of the 10 bytes fit.
  uint16_t count = 99;
  EXPECT_EQ(s.file_write(kv::slot::kLog, kv::as_bytes("0123456789"), count), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(s.file_close(kv::slot::kLog), 0);
  EXPECT_EQ(s.slot_handle(kv::slot::kLog), 0);
  EXPECT_EQ(rig.memory_fs.contents("/FULL.TXT"), "0123");
}

TEST(Services, ReadSeekAndCrLfLines) {
  Rig rig;
  kv::Services& s = rig.system.services;
  ASSERT_EQ(s.file_create("A.TXT", 0, 2), 0);
  const uint8_t text[] = {'a', 'b', 'c', 0, 'x'};
  // The NUL at index 3 ends the first line before the limit of 10, and the limit of 2 ends the
  // second, so the file holds "abc" and "ab", each with CR LF: nine bytes.
  EXPECT_EQ(s.write_line_crlf(2, text, 10), 0);
  EXPECT_EQ(s.write_line_crlf(2, text, 2), 0);
  uint32_t pos = 0;
  EXPECT_EQ(s.file_seek(2, 0, 1, pos), 0);
  EXPECT_EQ(pos, 1u);
  uint8_t buf[16];
  uint16_t count = 0;
  EXPECT_EQ(s.file_read(2, buf, count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), count), "bc\r\nab\r\n");
  EXPECT_EQ(s.file_read(2, buf, count), 0);
  EXPECT_EQ(count, 0);
  s.file_close(2);
  EXPECT_NE(s.file_open("MISSING.TXT", 0, 3), 0);
  EXPECT_EQ(s.slot_handle(3), 0);
}

TEST(Services, DelayHundredthsCountsClockSteps) {
  Rig rig;
  const int64_t start = rig.clock.monotonic_us();
  rig.system.services.delay_hundredths(0);
  const int64_t zero = rig.clock.monotonic_us() - start;
  // n = 0 returns at the first change of the DOS clock: within one tick.
  EXPECT_GT(zero, 0);
  EXPECT_LE(zero, 60000);
  const int64_t mid = rig.clock.monotonic_us();
  rig.system.services.delay_hundredths(50);
  const int64_t fifty = rig.clock.monotonic_us() - mid;
  // Fifty hundredths are 500 ms; the upper bound leaves room for about two clock ticks of 55 ms.
  EXPECT_GT(fifty, 500000);
  EXPECT_LT(fifty, 620000);
}

TEST(Services, BeepSoundsTheSpeakerUnlessOff) {
  Rig rig;
  rig.system.services.beep();
  EXPECT_EQ(rig.machine.beeps(), 1);
  // Bits 0 and 1 switch the speaker, so both must be clear again once the beep is over.
  EXPECT_EQ(rig.machine.in(pc::port::kSpeaker) & 3, 0);
  rig.system.services.beep_off = true;
  rig.system.services.beep();
  EXPECT_EQ(rig.machine.beeps(), 1);
}

TEST(Services, DelaysFinishWhileKeysWaitAndLeaveThemThere) {
  Rig rig;
  rig.type("k");
  rig.system.services.beep();
  rig.system.services.delay_ticks(20);
  EXPECT_EQ(rig.machine.beeps(), 1);
  EXPECT_EQ(rig.system.services.read_key(), 'k');
}

TEST(Bytes, ContainsRestartsAfterAPartialMatch) {
  // A try at index 0 matches "aa" and fails on the third 'a'; the match starts at index 1, and the
  // index returned is the one just past it: 1 + 3 = 4.
  const auto r = kv::contains(kv::as_bytes("aab"), kv::as_bytes("aaab"));
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.index, 4u);
  EXPECT_FALSE(kv::contains(kv::as_bytes(""), kv::as_bytes("x")).found);
  EXPECT_TRUE(kv::contains(kv::as_bytes(""), kv::as_bytes("")).found);
  EXPECT_FALSE(kv::contains(kv::as_bytes("ab"), kv::as_bytes("aXb")).found);
  // Only the first 256 bytes are searched.
  std::string long_text(256, '.');
  long_text += "needle";
  EXPECT_FALSE(kv::contains(kv::as_bytes("needle"), kv::as_bytes(long_text)).found);
}

TEST(Bytes, CopyToByteStopsAtTheEndByteOrTheLimit) {
  const uint8_t src[] = {'a', 'b', ',', 'c'};
  uint8_t dst[4] = {};
  // The count includes the end byte: 'a', 'b' and ',' make 3. With a limit of 2 the comma is not
  // reached, and the result is 1.
  auto r = kv::copy_to_byte(src, dst, ',', 4);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.count, 3u);
  r = kv::copy_to_byte(src, dst, ',', 2);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.count, 2u);
  uint8_t text[] = {'a', 'x', 'a', 0, 'a'};
  // The 0 at index 3 ends the replacing, so indexes 0 and 2 change and the 'a' at index 4 stays.
  EXPECT_EQ(kv::replace_byte(text, 'a', 'b', 0, 5), 2u);
  EXPECT_EQ(text[4], 'a');
  EXPECT_EQ(kv::find_byte(text, 'x', 5).index, 1u);
  EXPECT_EQ(kv::find_byte(text, 'q', 5).result, 1);
}

}  // namespace
