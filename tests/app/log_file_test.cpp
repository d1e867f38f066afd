// Menu command B: the log file of what the active port receives, opened for
// appending, closed on an empty name, and closed without a word when its
// disk fills.
#include <gtest/gtest.h>

#include "app/menu_fixture.h"

namespace {

using testing_support::Keys;
using testing_support::MenuRig;
using testing_support::text;
using testing_support::operator+;
namespace tk = testing_support;

// Function keys carry no character code, so the first value is 0 and the scan code alone tells
// them apart.
const pc::KeyEvent kF4{0, pc::scan::kF4};
constexpr const char* kDiscontinued = "Discontinued";
constexpr const char* kDownloadEnd = "Download end ";
constexpr const char* kFileError = " Error in operation of file";

// The flag is separate from the file slot, so the tests look at both: a log that is off must also
// leave its slot's handle at 0.
bool log_on(MenuRig& rig) {
  return (rig.system.terminal.capture_flags & kv::capture_bit::kMenuLog) != 0;
}

TEST(LogFile, AnEmptyNameWithoutALogIsDiscontinued) {
  MenuRig rig;
  rig.start();
  // The message is gone from the screen when the run ends, so it must be watched from before the
  // keys are answered.
  rig.watch({kDiscontinued, kDownloadEnd});
  const std::string before = rig.cells();
  const int64_t start = rig.clock.monotonic_us();
  rig.answer({{kF4}, {tk::kEnter}});
  rig.run();
  EXPECT_NE(rig.shot(0).find(" Please input the file name"), std::string::npos) << rig.shot(0);
  EXPECT_TRUE(rig.was_shown(kDiscontinued));
  EXPECT_FALSE(rig.was_shown(kDownloadEnd));
  // A PC timer tick is about 55 ms, so twenty come to about 1.1 s; the bound of 1 s leaves room
  // for a first tick already partly gone.
  EXPECT_GE(rig.clock.monotonic_us() - start, 1000000);  // twenty ticks to read it
  EXPECT_FALSE(log_on(rig));
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kLog), 0);
  EXPECT_EQ(rig.cells(), before);
}

TEST(LogFile, AppendsToAnExistingFileOverwritingItsFinalEofMark) {
  struct Case {
    const char* existing;  // nullptr: no such file yet
    const char* logged;
  };
  // Only a 0x1A in the last place is overwritten: "old\r\n\x1a" loses it, while the one in the
  // middle of the fifth case stays and the data follows the b. That literal is split because \x1ab
  // would be read as a single hexadecimal escape.
  for (const Case& c : {Case{"old\r\n\x1a", "old\r\nnew data"}, Case{"old\r\n", "old\r\nnew data"},
                        Case{"", "new data"}, Case{"\x1a", "new data"},
                        Case{"a\x1a"
                             "b",
                             "a\x1a"
                             "bnew data"},
                        Case{nullptr, "new data"}}) {
    MenuRig rig;
    // An absent file and an empty one are different cases, since the absent one must be created;
    // hence nullptr and "" are kept apart.
    if (c.existing != nullptr) rig.memory_fs.add_file("/SESSION.LOG", c.existing);
    rig.start();
    rig.answer({{kF4}, text("session.log") + tk::kEnter});
    rig.run();
    ASSERT_TRUE(log_on(rig)) << (c.existing ? c.existing : "-") << rig.screen();
    rig.receive(0, "new data");
    // Only the active port is logged.
    rig.receive(1, "other port");
    // An existing file is found whatever the case; a new one is named as typed.
    const char* path = c.existing != nullptr ? "/SESSION.LOG" : "/session.log";
    EXPECT_EQ(rig.memory_fs.contents(path), c.logged) << (c.existing ? c.existing : "-");
  }
}

TEST(LogFile, AnEmptyNameClosesTheLogAndANewNameTakesItsPlace) {
  MenuRig rig;
  rig.start();
  rig.watch({kDownloadEnd});
  rig.answer({{kF4}, text("ONE.LOG") + tk::kEnter});
  rig.run();
  rig.receive(0, "first");

  // The prompt names the open log on its last row.
  rig.answer({{kF4}, text("TWO.LOG") + tk::kEnter});
  rig.run();
  EXPECT_NE(rig.shots().back().find("\n Log file: ONE.LOG"), std::string::npos)
      << rig.shots().back();
  rig.receive(0, "second");
  rig.answer({{kF4}, {tk::kEnter}});
  rig.run();
  EXPECT_NE(rig.shots().back().find("\n Log file: TWO.LOG"), std::string::npos)
      << rig.shots().back();
  EXPECT_TRUE(rig.was_shown(kDownloadEnd));
  EXPECT_FALSE(log_on(rig));
  // Nothing is open by now, so these bytes may turn up in neither file.
  rig.receive(0, "third");
  EXPECT_EQ(rig.memory_fs.contents("/ONE.LOG"), "first");
  EXPECT_EQ(rig.memory_fs.contents("/TWO.LOG"), "second");

  // ESC at the prompt changes nothing.
  rig.answer({{kF4}, text("ONE.LOG") + tk::kEnter, {kF4}, text("x") + tk::kEsc});
  rig.run();
  EXPECT_TRUE(log_on(rig));
  rig.receive(0, "!");
  // The first answer opened ONE.LOG again and so appended: "first" plus "!" gives "first!". The
  // half-typed x left the open log alone.
  EXPECT_EQ(rig.memory_fs.contents("/ONE.LOG"), "first!");
  EXPECT_FALSE(rig.ran_dry());
}

TEST(LogFile, NamesThatCannotBeALogLeaveItOffAndTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* shown;
  };
  // DOS names have at most eight characters and three after the dot: TOOLONGNAME has eleven and
  // TEXT four, and a wildcard names no single file. The last two are well formed, so they pass as
  // names and fail at the file itself.
  for (const Case& c :
       {Case{"TOOLONGNAME.TXT", "Input file name is wrong"},
        Case{"LOG.TEXT", "Input file name is wrong"}, Case{"*.LOG", "Input file name is wrong"},
        Case{"LOCKED.LOG", kFileError},  // read-only: not emptied either
        Case{"NODIR\\X.LOG", kFileError}}) {
    MenuRig rig;
    rig.memory_fs.add_file("/LOCKED.LOG", "kept");
    rig.memory_fs.set_read_only("/LOCKED.LOG", true);
    rig.start();
    rig.watch({c.shown});
    // A wrong name is asked again; ESC ends that second prompt.
    rig.answer({{kF4}, text(c.name) + tk::kEnter, {tk::kEsc}});
    rig.run();
    EXPECT_TRUE(rig.was_shown(c.shown)) << c.name;
    EXPECT_FALSE(log_on(rig)) << c.name;
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kLog), 0) << c.name;
    EXPECT_EQ(rig.memory_fs.contents("/LOCKED.LOG"), "kept");
  }
}

// Two disks: drive A: is small, the rest lives on a large one. The file
// descriptors of the two are told apart by their lowest bit.
class TwoDisks final : public host::FileSystem {
 public:
  host::MemoryFileSystem small, large;

  // Opening and creating hand out tagged descriptors; the calls below that take one shift it right
  // by one to get the disk's own number back.
  int open(const std::string& p, host::OpenMode m) override { return tag(p, of(p).open(p, m)); }
  int create(const std::string& p) override { return tag(p, of(p).create(p)); }
  int64_t read(int fd, std::span<uint8_t> b) override { return fs(fd).read(fd >> 1, b); }
  int64_t write(int fd, std::span<const uint8_t> d) override { return fs(fd).write(fd >> 1, d); }
  int64_t seek(int fd, int64_t o, int w) override { return fs(fd).seek(fd >> 1, o, w); }
  bool close(int fd) override { return fs(fd).close(fd >> 1); }
  bool stat(const std::string& p, host::FileInfo& i) override { return of(p).stat(p, i); }
  bool fstat(int fd, host::FileInfo& i) override { return fs(fd).fstat(fd >> 1, i); }
  bool list(const std::string& d, std::vector<host::DirEntry>& e) override {
    return of(d).list(d, e);
  }
  bool unlink(const std::string& p) override { return of(p).unlink(p); }
  // Only the old name picks the disk, so both names have to lie on the same one.
  bool rename(const std::string& f, const std::string& t) override { return of(f).rename(f, t); }
  bool mkdir(const std::string& p) override { return of(p).mkdir(p); }
  bool rmdir(const std::string& p) override { return of(p).rmdir(p); }
  bool set_mtime(int fd, int64_t s) override { return fs(fd).set_mtime(fd >> 1, s); }
  bool set_read_only(const std::string& p, bool r) override { return of(p).set_read_only(p, r); }
  bool free_space(const std::string& p, uint64_t& f, uint64_t& t) override {
    return of(p).free_space(p, f, t);
  }
  std::string current_directory() override { return "/"; }

 private:
  host::MemoryFileSystem& of(const std::string& path) {
    // The match is on the bare prefix and heeds case, so files meant for the large disk must not
    // begin with "/a"; "/CAPTURE.TXT" goes there.
    return path.starts_with("/a") ? small : large;
  }
  int tag(const std::string& path, int fd) {
    // Descriptor 3 becomes 7 on the small disk and 6 on the large one, and 7 >> 1 gives 3 again. A
    // negative result is passed on untouched so that a failure stays one.
    return fd < 0 ? fd : fd * 2 + (path.starts_with("/a") ? 1 : 0);
  }
  host::MemoryFileSystem& fs(int fd) { return (fd & 1) != 0 ? small : large; }
};

TEST(LogFile, AFullDiskEndsTheLogSilentlyWhileTheCaptureFileGoesOn) {
  TwoDisks disks;
  disks.small.add_directory("/a");
  MenuRig rig(&disks);
  rig.machine.dos.map_drive('A', "/a");
  rig.start();
  kv::Services& services = rig.system.services;
  // A program's capture file A on the large disk.
  ASSERT_EQ(services.file_create("CAPTURE.TXT", 0, kv::slot::kCaptureA), 0);
  rig.system.terminal.capture_flags |= kv::capture_bit::kProgramCapture;
  rig.system.terminal.capture_selection |= kv::capture_bit::kSelectA;

  rig.answer({{kF4}, text("A:\\LOG.TXT") + tk::kEnter});
  rig.run();
  ASSERT_TRUE(log_on(rig));
  rig.receive(0, "0123");
  // Four bytes are in the log and six more fit, so of the twelve arriving next "456789" is written
  // and "abcdef" is not.
  disks.small.set_capacity(disks.small.used() + 6);
  rig.watch({kFileError});
  rig.receive(0, "456789abcdef");

  EXPECT_FALSE(log_on(rig));
  EXPECT_EQ(services.slot_handle(kv::slot::kLog), 0);
  EXPECT_FALSE(rig.was_shown(kFileError));
  EXPECT_EQ(disks.small.contents("/a/LOG.TXT"), "0123456789");  // what fitted stays
  EXPECT_EQ(rig.system.terminal.capture_flags, kv::capture_bit::kProgramCapture);
  services.file_close(kv::slot::kCaptureA);
  EXPECT_EQ(disks.large.contents("/CAPTURE.TXT"), "0123456789abcdef");
  EXPECT_TRUE(rig.screen_contains("0123456789abcdef"));
}

// Every byte value, as fast as the host allows, with RTS/CTS holding the
// peer back whenever the receive ring fills: the log loses nothing.
TEST(LogFile, SixteenMebibytesAtFullSpeedWithHardwareFlowAreLoggedByteForByte) {
  MenuRig rig;
  rig.memory_fs.add_file("/HPRI", "*S\r\n*R\r\nB11520,XH\r\n");
  rig.machine.set_unpaced(true);
  rig.start();
  rig.clock.set_read_step_us(0);
  rig.answer({{kF4}, text("BIG.LOG") + tk::kEnter});
  rig.run();
  ASSERT_TRUE(log_on(rig));
  constexpr size_t kSize = 16u << 20;
  std::string data(kSize, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    // The fixed seed gives the same bytes on each run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    c = static_cast<char>(x >> 24);
  }
  rig.line(0).push(data);
  kv::PortDriver& com1 = rig.system.ports[0];
  bool throttled = false;
  // Waiting for both the line and the receive ring to empty ensures the tail is taken too; the
  // pass limit ends the loop if the data ever stops moving.
  for (size_t i = 0; i < 4 * kSize && (rig.line(0).pending() > 0 || com1.receive_count() > 0);
       ++i) {
    rig.system.app.pass();
    throttled = throttled || !rig.line(0).rts();
  }
  EXPECT_TRUE(throttled);
  rig.system.services.file_close(kv::slot::kLog);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 16 MiB.
  EXPECT_TRUE(rig.memory_fs.contents("/BIG.LOG") == data);
}

}  // namespace
