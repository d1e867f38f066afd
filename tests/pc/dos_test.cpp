// DOS names on a real host directory, the directory search, file times, the
// date and time offset and the register calls of interrupts 21h and 15h.
#include "pc/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <set>

#include "host/signals.h"
#include "pc/machine.h"
#include "support/rig.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Rig;

class DosOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/korvetun-dos-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    rig_ = std::make_unique<Rig>(&posix_);
    ASSERT_TRUE(dos().map_drive('C', root_.string()));
    ASSERT_TRUE(dos().map_drive('d', (root_ / "second").string()));
    fs::create_directory(root_ / "second");
  }
  void TearDown() override { fs::remove_all(root_); }

  pc::Dos& dos() { return rig_->machine.dos; }
  void put(const fs::path& relative, std::string_view content) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << content;
  }
  std::string read_dos(std::string_view name) {
    uint16_t h = 0, n = 0;
    if (!dos().open(name, 0, h)) return "<no file>";
    std::array<uint8_t, 256> buffer{};
    dos().read(h, buffer, n);
    dos().close(h);
    return std::string(reinterpret_cast<char*>(buffer.data()), n);
  }
  // The names a search finds, in order, with their attribute bytes.
  std::vector<std::string> search(std::string_view pattern, uint8_t attributes) {
    std::array<uint8_t, pc::find_area::kSize> area{};
    dos().set_transfer_area(area);
    std::vector<std::string> names;
    for (bool ok = dos().find_first(pattern, attributes); ok; ok = dos().find_next()) {
      std::string n(reinterpret_cast<char*>(&area[pc::find_area::kName]));
      if (area[pc::find_area::kAttribute] & pc::dos_attr::kDirectory) n += "/";
      if (area[pc::find_area::kAttribute] & pc::dos_attr::kReadOnly) n += "(r)";
      if (area[pc::find_area::kAttribute] & pc::dos_attr::kHidden) n += "(h)";
      names.push_back(n);
    }
    EXPECT_EQ(dos().last_error(), pc::dos_error::kNoMoreFiles) << pattern;
    return names;
  }

  fs::path root_;
  host::PosixFileSystem posix_;
  std::unique_ptr<Rig> rig_;
};

TEST_F(DosOnHost, SeeksFromTheEndAndTheCurrentPositionTakeNegativeDistances) {
  put("SEEK.TXT", "abcdef");
  uint16_t h = 0, n = 0;
  uint32_t at = 0;
  ASSERT_TRUE(dos().open("SEEK.TXT", 0, h));
  std::array<uint8_t, 1> byte{};
  struct Case {
    uint8_t method;
    int32_t offset;
    uint32_t position;
    char next;
  };
  for (const Case& c : {Case{2, -1, 5, 'f'}, Case{1, -3, 3, 'd'}, Case{0, 1, 1, 'b'}}) {
    ASSERT_TRUE(dos().seek(h, c.method, c.offset, at));
    EXPECT_EQ(at, c.position);
    ASSERT_TRUE(dos().read(h, byte, n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(byte[0], c.next);
  }
  dos().close(h);
}

// Small reads come from a block read ahead; what is written, through the
// same handle or another on the file, is where a byte-by-byte DOS puts it.
TEST_F(DosOnHost, ReadsAheadWithoutMovingWhatWritesAndOtherHandlesSee) {
  put("RW.TXT", "abcdefgh");
  uint16_t rw = 0, other = 0, n = 0;
  uint32_t at = 0;
  ASSERT_TRUE(dos().open("RW.TXT", 2, rw));
  ASSERT_TRUE(dos().open("RW.TXT", 2, other));
  std::array<uint8_t, 1> byte{};
  ASSERT_TRUE(dos().read(rw, byte, n));
  EXPECT_EQ(byte[0], 'a');
  const std::array<uint8_t, 1> x = {'X'};
  ASSERT_TRUE(dos().write(rw, x, n));  // lands right after what was read
  ASSERT_TRUE(dos().seek(rw, 1, 0, at));
  EXPECT_EQ(at, 2u);
  ASSERT_TRUE(dos().read(other, byte, n));  // the other handle reads ahead too
  EXPECT_EQ(byte[0], 'a');
  ASSERT_TRUE(dos().seek(rw, 0, 3, at));
  const std::array<uint8_t, 1> y = {'Y'};
  ASSERT_TRUE(dos().write(rw, y, n));
  std::string seen;
  while (dos().read(other, byte, n) && n == 1) seen += static_cast<char>(byte[0]);
  EXPECT_EQ(seen, "XcYefgh");
  dos().close(rw);
  dos().close(other);
  EXPECT_EQ(read_dos("RW.TXT"), "aXcYefgh");
}

// A log writes behind a byte at a time, past its block, beside another log
// and a handle that reads the same file: every byte where it belongs.
TEST_F(DosOnHost, BytesWrittenBehindOneAtATimeLandInOrderBesideOtherHandles) {
  uint16_t a = 0, b = 0, reader = 0, n = 0;
  ASSERT_TRUE(dos().create("A.LOG", 0, a));
  ASSERT_TRUE(dos().create("B.LOG", 0, b));
  std::string want_a, want_b;
  auto put_byte = [&](uint16_t h, std::string& want, char c) {
    const std::array<uint8_t, 1> byte = {static_cast<uint8_t>(c)};
    ASSERT_TRUE(dos().write(h, byte, n, true));
    ASSERT_EQ(n, 1);
    want += c;
  };
  for (int i = 0; i < 5000; ++i) put_byte(a, want_a, static_cast<char>('a' + i % 26));
  for (int i = 0; i < 300; ++i) {
    put_byte(a, want_a, static_cast<char>('0' + i % 10));
    put_byte(b, want_b, static_cast<char>('A' + i % 26));
  }
  ASSERT_TRUE(dos().open("A.LOG", 0, reader));
  std::array<uint8_t, 1> byte{};
  ASSERT_TRUE(dos().read(reader, byte, n));  // sees what was held back
  EXPECT_EQ(n, 1);
  EXPECT_EQ(byte[0], 'a');
  put_byte(a, want_a, '!');  // beside the reader's read-ahead
  put_byte(b, want_b, '?');
  std::string seen = "a";
  while (dos().read(reader, byte, n) && n == 1) seen += static_cast<char>(byte[0]);
  EXPECT_TRUE(seen == want_a);
  dos().close(reader);
  dos().close(a);
  dos().close(b);
  auto on_disk = [&](const char* name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(on_disk("A.LOG") == want_a);
  EXPECT_TRUE(on_disk("B.LOG") == want_b);
}

// On a clock that runs by itself a log's bytes wait in their block for a
// few milliseconds, not for the next reading of the clock: they go out when
// the block is full, when the wait is over, or when the machine sleeps.
TEST_F(DosOnHost, BytesWrittenBehindWaitMillisecondsOnARunningClock) {
  testing_support::SleepCountingClock clock;
  rig_ = std::make_unique<Rig>(&posix_, &clock);
  ASSERT_TRUE(dos().map_drive('C', root_.string()));
  pc::Machine& pc = rig_->machine;
  uint16_t log = 0, n = 0;
  ASSERT_TRUE(dos().create("RUN.LOG", 0, log));
  auto on_disk = [&] { return fs::file_size(root_ / "RUN.LOG"); };
  auto put = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const std::array<uint8_t, 1> byte = {static_cast<uint8_t>('a' + i % 26)};
      ASSERT_TRUE(dos().write(log, byte, n, true));
      clock.t += 1;  // each byte a microsecond later: the clock is read every twenty
      pc.service();
    }
  };
  // A service point between two readings only counts: enough of them to
  // come to the next reading.
  auto later = [&](int64_t us) {
    clock.t += us;
    for (int i = 0; i < 300; ++i) pc.service();
  };
  put(3000);  // 3 ms of bytes, less than a block
  EXPECT_EQ(on_disk(), 0u);
  put(1097);  // the block is full: it goes at once, and one byte waits
  EXPECT_EQ(on_disk(), 4096u);
  later(1000);  // 5 ms after the first byte
  EXPECT_EQ(on_disk(), 4097u);
  put(10);
  later(0);  // the reading that sees them wait
  later(4000);
  EXPECT_EQ(on_disk(), 4097u);
  later(1000);
  EXPECT_EQ(on_disk(), 4107u);
  put(10);
  pc.idle(1000);  // a sleep
  EXPECT_EQ(on_disk(), 4117u);
  dos().close(log);
}

TEST_F(DosOnHost, NamesMapOntoHostPaths) {
  put("Docs/Read Me.txt", "x");
  put("Hello.Txt", "hello");
  put("second/ON-D.TXT", "on d");
  const struct {
    std::string_view dos_name;
    fs::path host;
  } cases[] = {
      {"HELLO.TXT", "Hello.Txt"},              // an existing file, whatever its case
      {"c:\\hello.txt", "Hello.Txt"},
      {"\\DOCS\\READ ME.TXT", "Docs/Read Me.txt"},
      {"DOCS/read me.txt", "Docs/Read Me.txt"},
      {"DOCS\\NewFile.Dat", "Docs/NewFile.Dat"},  // a new name as given
      {"D:ON-D.TXT", "second/ON-D.TXT"},
      {"C:\\..\\..\\ETC\\PASSWD", "ETC/PASSWD"},  // ".." stops at the drive's root
      {"DOCS\\.\\..\\HELLO.TXT", "Hello.Txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos().host_path(c.dos_name), (root_ / c.host).string()) << c.dos_name;
  EXPECT_EQ(dos().host_path("Q:FILE"), "");  // no such drive
  EXPECT_EQ(read_dos("hello.TXT"), "hello");
  EXPECT_EQ(read_dos("D:\\on-d.txt"), "on d");

  uint16_t h = 0, n = 0;
  ASSERT_TRUE(dos().create("Docs\\Out.Log", 0, h));
  const std::string_view text = "written";
  ASSERT_TRUE(dos().write(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), n));
  ASSERT_TRUE(dos().close(h));
  EXPECT_TRUE(fs::exists(root_ / "Docs" / "Out.Log"));
  // The read-only attribute of create: this handle writes, later opens for writing fail.
  ASSERT_TRUE(dos().create("LOCKED.TXT", pc::dos_attr::kReadOnly, h));
  EXPECT_TRUE(dos().write(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), n));
  EXPECT_EQ(n, text.size());
  dos().close(h);
  EXPECT_FALSE(dos().open("LOCKED.TXT", 1, h));
  EXPECT_EQ(dos().last_error(), pc::dos_error::kAccessDenied);
  EXPECT_EQ(read_dos("LOCKED.TXT"), "written");
  EXPECT_FALSE(dos().create("locked.txt", 0, h));
  EXPECT_FALSE(dos().remove("LOCKED.TXT"));
  EXPECT_EQ(read_dos("LOCKED.TXT"), "written");
  EXPECT_FALSE(dos().create("NODIR\\X.TXT", 0, h));
  EXPECT_EQ(dos().last_error(), pc::dos_error::kPathNotFound);
  EXPECT_FALSE(dos().open("NOSUCH.TXT", 0, h));
  EXPECT_EQ(dos().last_error(), pc::dos_error::kFileNotFound);
}

TEST_F(DosOnHost, RenameMakeDirectoryDeleteAndFreeSpace) {
  put("old.txt", "data");
  EXPECT_TRUE(dos().rename("OLD.TXT", "NEW.TXT"));
  EXPECT_TRUE(fs::exists(root_ / "NEW.TXT"));
  EXPECT_FALSE(dos().rename("OLD.TXT", "X.TXT"));
  put("other.txt", "x");
  EXPECT_FALSE(dos().rename("NEW.TXT", "OTHER.TXT"));  // DOS never overwrites by renaming
  EXPECT_TRUE(dos().make_directory("SUB"));
  EXPECT_TRUE(fs::is_directory(root_ / "SUB"));
  EXPECT_FALSE(dos().make_directory("SUB"));
  EXPECT_TRUE(dos().remove("new.txt"));
  EXPECT_FALSE(dos().remove("SUB"));  // a directory is no file
  pc::FreeSpace space;
  ASSERT_TRUE(dos().free_space(0, space));
  EXPECT_EQ(space.bytes_per_sector, 512);
  EXPECT_GT(space.total_clusters, 0);
  EXPECT_LE(space.available_clusters, space.total_clusters);
  EXPECT_FALSE(dos().free_space(17, space));  // Q: is not mapped
}

TEST_F(DosOnHost, WildcardSearchByDosRules) {
  put("alpha.txt", "12345");
  put("BETA.TXT", "");
  put("gamma.prg", "");
  put("readme", "");
  put("a_very_long_name.text", "");  // no 8.3 name: DOS cannot see it
  put("two.dots.txt", "");
  put(".hidden", "");
  put("ro.txt", "");
  ::chmod((root_ / "ro.txt").c_str(), 0444);
  fs::create_directory(root_ / "SubDir");
  put("SubDir/inner.txt", "");

  using V = std::vector<std::string>;
  EXPECT_EQ(search("*.*", 0), (V{"ALPHA.TXT", "BETA.TXT", "GAMMA.PRG", "README", "RO.TXT(r)"}));
  EXPECT_EQ(search("*.*", pc::dos_attr::kDirectory | pc::dos_attr::kHidden),
            (V{".HIDDEN(h)", "ALPHA.TXT", "BETA.TXT", "GAMMA.PRG", "README", "RO.TXT(r)", "SECOND/",
               "SUBDIR/"}));
  EXPECT_EQ(search("*", pc::dos_attr::kDirectory), (V{"README", "SECOND/", "SUBDIR/"}));
  EXPECT_EQ(search("?ETA.*", 0), (V{"BETA.TXT"}));
  EXPECT_EQ(search("G????.P?G", 0), (V{"GAMMA.PRG"}));
  EXPECT_EQ(search("*.T?T", 0), (V{"ALPHA.TXT", "BETA.TXT", "RO.TXT(r)"}));
  EXPECT_EQ(search("alpha.txt", 0), (V{"ALPHA.TXT"}));
  EXPECT_EQ(search("ALPHAXYZ.TXT", 0), V{});
  EXPECT_EQ(search("SUBDIR\\*.*", pc::dos_attr::kDirectory), (V{"./", "../", "INNER.TXT"}));
  EXPECT_EQ(search("C:\\SUBDIR\\I*", 0), V{});
  EXPECT_EQ(search("C:\\SUBDIR\\I*.*", 0), (V{"INNER.TXT"}));

  // The find area: attribute, size, packed date and the zero-terminated name.
  std::array<uint8_t, pc::find_area::kSize> area{};
  dos().set_transfer_area(area);
  ASSERT_TRUE(dos().find_first("ALPHA.TXT", 0));
  EXPECT_EQ(area[pc::find_area::kAttribute], pc::dos_attr::kArchive);
  EXPECT_EQ(area[pc::find_area::kFileSize], 5);
  EXPECT_EQ(area[pc::find_area::kName + 9], 0);
  const uint16_t date = static_cast<uint16_t>(area[pc::find_area::kDate] | (area[pc::find_area::kDate + 1] << 8));
  EXPECT_GE(date >> 9, 2019 - 1980);
  EXPECT_FALSE(dos().find_first("Q:*.*", 0));
  EXPECT_EQ(dos().last_error(), pc::dos_error::kPathNotFound);
}

TEST_F(DosOnHost, FileTimeIsLocalTimeInPackedForm) {
  uint16_t h = 0, time = 0, date = 0;
  ASSERT_TRUE(dos().create("STAMP.TXT", 0, h));
  const uint16_t want_date = static_cast<uint16_t>(((2001 - 1980) << 9) | (2 << 5) | 3);
  const uint16_t want_time = static_cast<uint16_t>((4 << 11) | (5 << 5) | 3);  // 04:05:06
  ASSERT_TRUE(dos().set_file_time(h, want_time, want_date));
  ASSERT_TRUE(dos().get_file_time(h, time, date));
  EXPECT_EQ(date, want_date);
  EXPECT_EQ(time, want_time);
  dos().close(h);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "STAMP.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 981173106);  // 2001-02-03 04:05:06 with the rig's zone offset of 0
}

TEST(DosClock, SettingDateAndTimeMovesAnOffsetNotTheHostClock) {
  Rig rig;
  pc::Dos& dos = rig.machine.dos;
  const int64_t host_before = rig.clock.local_epoch_us();
  ASSERT_TRUE(dos.set_date(2024, 2, 29));
  ASSERT_TRUE(dos.set_time(23, 59, 58, 0));
  EXPECT_EQ(rig.clock.local_epoch_us(), host_before);
  pc::DosDate d = dos.get_date();
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(d.day_of_week, 4);  // a Thursday
  rig.clock.advance_ms(2500);
  d = dos.get_date();
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 1);
  const pc::DosTime t = dos.get_time();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_FALSE(dos.set_date(2023, 2, 29));
  EXPECT_FALSE(dos.set_date(1979, 12, 31));
  EXPECT_FALSE(dos.set_time(24, 0, 0, 0));
}

TEST(DosClock, HundredthsAdvanceInTickSteps) {
  Rig rig;
  std::set<int> steps;
  uint8_t last = rig.machine.dos_time().hundredths;
  for (int i = 0; i < 400; ++i) {
    rig.clock.advance_us(1000);
    const uint8_t now = rig.machine.dos_time().hundredths;
    if (now != last) steps.insert((now + 100 - last) % 100);
    last = now;
  }
  EXPECT_EQ(steps, (std::set<int>{5, 6}));
}

// The tick count read through its cached span agrees with the count worked
// out afresh at every microsecond, across midnight, after jumps either way
// and after the DOS time is set.
TEST(DosClock, TickCountAgreesWithTheClockAtEveryMicrosecond) {
  constexpr int64_t kDayUs = 86400LL * 1000000;
  Rig rig;
  pc::DosClock& c = rig.machine.dos_clock;
  auto expected = [&] {
    const int64_t us = c.now_us();
    const int64_t into_day = ((us % kDayUs) + kDayUs) % kDayUs;
    return static_cast<uint32_t>(into_day * pc::DosClock::kTicksPerDay / kDayUs);
  };
  auto sweep = [&](int64_t us, const char* where) {
    for (int64_t i = 0; i < us; ++i) {
      ASSERT_EQ(c.bios_ticks(), expected()) << where << " +" << i << " us";
      const pc::DosTime t = c.get_time();
      const uint64_t hundredths = uint64_t{c.bios_ticks()} * 8640000 / pc::DosClock::kTicksPerDay;
      ASSERT_EQ(t.hundredths, hundredths % 100) << where << " +" << i << " us";
      ASSERT_EQ(t.second, hundredths / 100 % 60) << where << " +" << i << " us";
      rig.clock.advance_us(1);
    }
  };
  const int64_t midnight = (host::ManualClock::kDefaultEpochUs / kDayUs + 1) * kDayUs;
  rig.clock.set_local_epoch_us(midnight - 120'000);
  sweep(240'000, "midnight");
  rig.clock.set_local_epoch_us(midnight - 5LL * 3600 * 1000000);  // back five hours
  sweep(60'000, "back");
  rig.clock.set_local_epoch_us(midnight + 7LL * 3600 * 1000000);  // on seven
  sweep(60'000, "forward");
  ASSERT_TRUE(c.set_time(12, 0, 0, 0));
  EXPECT_EQ(c.get_time().hour, 12);
  sweep(60'000, "set to noon");
  ASSERT_TRUE(c.set_time(23, 59, 59, 90));
  sweep(200'000, "set to midnight");
  EXPECT_EQ(c.get_time().hour, 0);
}

TEST(IntCalls, DosAndBiosFunctionsInRegisters) {
  Rig rig;
  pc::Registers r;
  r.ax = 0x2B00;
  r.cx = 2020;
  r.dx = (5 << 8) | 17;
  rig.machine.interrupt(0x21, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.al(), 0x00);
  r = pc::Registers{};
  r.ax = 0x2A00;
  rig.machine.interrupt(0x21, r);
  EXPECT_EQ(r.cx, 2020);
  EXPECT_EQ(r.dx, (5 << 8) | 17);
  r = pc::Registers{};
  r.ax = 0x2D00;
  r.cx = (25 << 8) | 0;  // hour 25
  rig.machine.interrupt(0x21, r);
  EXPECT_EQ(r.al(), 0xFF);
  r = pc::Registers{};
  r.ax = 0x3D00;  // open needs a pointer: not offered
  rig.machine.interrupt(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::dos_error::kInvalidFunction);
  r = pc::Registers{};
  r.ax = 0x3E00;
  r.bx = 33;  // no such handle
  rig.machine.interrupt(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::dos_error::kInvalidHandle);
  r = pc::Registers{};
  r.ax = 0x0200;
  r.dx = 'K';
  rig.machine.interrupt(0x21, r);
  EXPECT_EQ(rig.machine.video.cell(0, 0).ch, 'K');

  const int64_t before = rig.clock.monotonic_us();
  r = pc::Registers{};
  r.ax = 0x8600;
  r.cx = 0x0001;
  r.dx = 0x86A0;  // 100000 microseconds
  rig.machine.interrupt(0x15, r);
  EXPECT_FALSE(r.carry);
  EXPECT_GE(rig.clock.monotonic_us() - before, 100000);
  r = pc::Registers{};
  r.ax = 0xC000;
  rig.machine.interrupt(0x15, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ah(), 0x86);
}

TEST(Machine, AnExitRequestCallsTheHookOnceOrEndsTheMachine) {
  volatile std::sig_atomic_t flag = 0;
  Rig rig;
  int calls = 0;
  rig.machine.set_exit_request_flag(&flag);
  rig.machine.set_exit_hook([&] {
    ++calls;
    // The exit routine's own service points still work.
    EXPECT_FALSE(rig.machine.key_available());
  });
  rig.machine.service();
  EXPECT_EQ(calls, 0);
  flag = 1;
  rig.machine.service();
  rig.machine.service();
  EXPECT_EQ(calls, 1);

  Rig bare;
  bare.machine.set_exit_request_flag(&flag);
  bare.machine.idle(-1);
  EXPECT_TRUE(bare.machine.terminated());
  EXPECT_EQ(bare.machine.exit_code(), 0);
}

}  // namespace

namespace {

// What a log holds back is written by a crash on its way out.
TEST_F(DosOnHost, ACrashStillWritesWhatALogHeldBack) {
  uint16_t h = 0, n = 0;
  ASSERT_TRUE(dos().create("CRASH.LOG", 0, h));
  const std::string_view text = "the last bytes before the crash";
  ASSERT_TRUE(dos().write(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                          n, true));
  ASSERT_EQ(fs::file_size(root_ / "CRASH.LOG"), 0u);  // still held back
  EXPECT_EXIT(
      {
        host::signals::install();
        host::signals::set_last_writes([](void* d) { static_cast<pc::Dos*>(d)->write_out(); },
                                       &dos());
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::ifstream in(root_ / "CRASH.LOG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

}  // namespace
