// The YMODEM header: the octal time both ways, the fields of a received
// header and what a bad one gives, the header we build, and the count that
// cuts the fill off a file's last block.
#include "transfer/ymodem_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "sys/text_field.h"

namespace {

using kv::DosStamp;

// A host nine hours ahead of UTC, where the times are the PC program's own.
constexpr int64_t kJapan = 9 * 3600;

DosStamp stamp(int year, int month, int day, int hour, int minute, int second) {
  return {static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day),
          static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string octal(const kv::OctalRegister& r) {
  std::string s(r.digits.begin(), r.digits.end());
  return s.substr(std::min(s.find_first_not_of('0'), s.size() - 1));
}

TEST(YmodemTime, DosTimeToOctalSecondsAndBack) {
  struct Case {
    DosStamp dos;
    const char* header;
  };
  for (const Case& c : {
           Case{stamp(2019, 7, 5, 12, 34, 56), "13507542540"},  // 1,562,297,696 s
           Case{stamp(1980, 1, 1, 9, 0, 0), "2263523000"},      // 315,532,800 s
           Case{stamp(1980, 2, 29, 0, 0, 0), "2306767760"},      // a leap day
           Case{stamp(2000, 3, 1, 9, 0, 0), "7057056600"},      // after a leap day
           // 2100 counts as a leap year: no century rule.
           Case{stamp(2107, 12, 31, 23, 59, 58), "40344413556"},
       }) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(octal(kv::header_time_of(c.dos, kJapan)), c.header);
    DosStamp back;
    ASSERT_TRUE(kv::dos_stamp_of(bytes(c.header), kJapan, back));
    EXPECT_EQ(back.date, c.dos.date);
    EXPECT_EQ(back.time, c.dos.time);
  }
}

TEST(YmodemTime, ReceivedTimesBeforeAndAfterWhatDosHolds) {
  DosStamp s;
  // 1970-01-01 09:00:00 local: the DOS year field cannot go below 1980.
  ASSERT_TRUE(kv::dos_stamp_of(bytes("0"), kJapan, s));
  EXPECT_EQ(s.date, stamp(1980, 1, 1, 0, 0, 0).date);
  EXPECT_EQ(s.time, stamp(1980, 1, 1, 9, 0, 0).time);
  // February 1976 has 29 days; a day in March 1972 keeps its date.
  ASSERT_TRUE(kv::dos_stamp_of(bytes("1345521540"), kJapan, s));  // 1976-02-29 15:00 local
  EXPECT_EQ((s.date >> 5) & 0x0F, 2);
  EXPECT_EQ(s.date & 0x1F, 29);
  ASSERT_TRUE(kv::dos_stamp_of(bytes("405660660"), kJapan, s));  // 1972-03-05 20:00 local
  EXPECT_EQ((s.date >> 5) & 0x0F, 3);
  EXPECT_EQ(s.date & 0x1F, 5);
  // 2108 does not fit the year field: the time is left alone.
  EXPECT_FALSE(kv::dos_stamp_of(bytes("40344413560"), kJapan, s));
}

// The host's own zone rules, daylight saving included, on dates in winter and
// in summer: the header carries UTC whatever the zone.
TEST(YmodemTime, TheHostsOffsetOnThatDate) {
  struct Case {
    const char* tz;
    DosStamp local;
    uint64_t utc_s;
  };
  if (std::system("test -e /usr/share/zoneinfo/Europe/Berlin") != 0) GTEST_SKIP() << "SKIPPED: tzdata is not installed";
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  for (const Case& c : {
           Case{"Europe/Berlin", stamp(2024, 1, 15, 12, 0, 0), 1705316400},  // 11:00 UTC
           Case{"Europe/Berlin", stamp(2024, 7, 15, 12, 0, 0), 1721037600},  // 10:00 UTC
           Case{"UTC", stamp(2024, 1, 15, 12, 0, 0), 1705320000},
           Case{"UTC", stamp(2024, 7, 15, 12, 0, 0), 1721044800},
           Case{"Asia/Tokyo", stamp(2024, 1, 15, 12, 0, 0), 1705287600},  // 03:00 UTC
           Case{"Asia/Tokyo", stamp(2019, 7, 5, 12, 34, 56), 1562297696},  // the PC's own example
           Case{"America/New_York", stamp(2024, 1, 15, 12, 0, 0), 1705338000},  // 17:00 UTC
       }) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    host::RealClock clock;
    host::MemoryFileSystem fs;
    host::NullConsole console;
    pc::Machine machine(clock, fs, console);
    const int64_t zone = machine.dos.utc_offset_at_local_s(static_cast<int64_t>(kv::local_seconds_of(c.local)));
    const kv::OctalRegister sent = kv::header_time_of(c.local, zone);
    EXPECT_EQ(sent.value(), c.utc_s);
    DosStamp back;
    ASSERT_TRUE(kv::dos_stamp_of(sent.digits, machine.dos.utc_offset_at_utc_s(static_cast<int64_t>(c.utc_s)), back));
    EXPECT_EQ(back.date, c.local.date);
    EXPECT_EQ(back.time, c.local.time);
  }
  if (saved != nullptr) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(YmodemHeader, ReceivedFields) {
  struct Case {
    std::string data;
    kv::HeaderParse result;
    const char* name;
    uint32_t length;
    const char* time;
  };
  using P = kv::HeaderParse;
  const std::string long_name(57, 'A');
  for (const Case& c : {
           Case{std::string("A.BIN\0" "300 13507542540 100644 0 1 300\0", 37), P::kComplete, "A.BIN", 300, "13507542540"},
           Case{std::string("B.BIN\0" "10000 1\0", 14), P::kComplete, "B.BIN", 10000, "1"},
           Case{std::string("BIG\0" "9999999 1\0", 14), P::kComplete, "BIG", 9999999, "1"},
           // A length without a time, too many digits, no length at all.
           Case{std::string("C.BIN\0" "300\0", 10), P::kNameOnly, "C.BIN", 0, ""},
           Case{std::string("D.BIN\0" "12345678 1\0", 17), P::kNameOnly, "D.BIN", 0, ""},
           Case{std::string("E.BIN\0" " 1\0", 9), P::kNameOnly, "E.BIN", 0, ""},
           Case{std::string("F.BIN\0" "1 1234567012345\0", 22), P::kNameOnly, "F.BIN", 0, ""},
           // The end of a batch, and a name without its end.
           Case{std::string(128, '\0'), P::kBad, "KEEP", 0, ""},
           Case{long_name + std::string(71, '\0'), P::kBad, "KEEP", 0, ""},
       }) {
    SCOPED_TRACE(c.name);
    std::string data = c.data;
    data.resize(128, '\0');
    kv::FileNameBuffer name;
    name.set("KEEP");
    const kv::ParsedHeader h = kv::parse_header(bytes(data), name);
    EXPECT_EQ(h.result, c.result);
    EXPECT_EQ(name.view(), c.name);
    if (c.result == P::kComplete) {
      EXPECT_EQ(h.expected_length.value(), c.length);
      EXPECT_EQ(h.expected_length.low, c.length % 10000);
      EXPECT_EQ(std::string(h.time_digits.begin(), h.time_digits.begin() + h.time_length), c.time);
    }
  }
}

TEST(YmodemHeader, BuiltHeaderHasThePlainNameLengthAndTime) {
  std::array<uint8_t, 128> data{};
  data.fill(0xEE);
  const size_t end = kv::build_header("C:\\DIR\\FILE.BIN", 300, stamp(2019, 7, 5, 12, 34, 56), kJapan, data);
  const std::string expected("FILE.BIN\0" "300 13507542540", 24);
  EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<long>(end)), expected);
  for (size_t i = end; i < data.size(); ++i) ASSERT_EQ(data[i], 0) << i;
  // An empty file has no length digits.
  kv::build_header("E", 0, stamp(2019, 7, 5, 12, 34, 56), kJapan, data);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 15), std::string("E\0 13507542540", 14) + '\0');
}

TEST(YmodemHeader, CountingBlocksCutsTheFillOfTheLastOne) {
  kv::SplitByteCount expected{1, 0};  // "10000"
  kv::SplitByteCount total;
  uint32_t written = 0;
  for (int i = 0; i < 10; ++i) {
    const uint16_t n = kv::count_block(total, 1024, true, expected);
    if (i < 9) EXPECT_EQ(n, 1024);
    else EXPECT_EQ(n, 784);
    written += n;
  }
  EXPECT_EQ(written, 10000u);
  EXPECT_EQ(total, expected);
  // Without a known length every block is written whole.
  kv::SplitByteCount plain;
  EXPECT_EQ(kv::count_block(plain, 1024, false, {0, 300}), 1024);
  EXPECT_EQ(plain.value(), 1024u);
  // Counts beyond 2,559,999 bytes keep counting.
  kv::SplitByteCount big{255, 9999};
  big.add(1);
  EXPECT_EQ(big.value(), 2560000u);
}

}  // namespace
