// Menu command A: a text file sent to the active port (CR only, up to 1Ah,
// paced in two ways, the peer's answer echoed with ESC as "^"), or shown in
// type mode when chosen with T, and the ways it can go wrong.
#include <gtest/gtest.h>

#include "app/menu_fixture.h"
#include "screen/display.h"

namespace {

using testing_support::Keys;
using testing_support::MenuRig;
using testing_support::text;
using testing_support::operator+;
namespace tk = testing_support;

const pc::KeyEvent kF5{0, pc::scan::kF5}, kHome{0, pc::scan::kHome};
constexpr const char* kTransmitted = " file was Transmission";
constexpr const char* kFileError = " Error in operation of file";

// The name typed over the field's starting pattern.
Keys name(std::string_view n) {
  return Keys{kHome} + text(n) + tk::kEnter;
}

// COM2 is the active port: its peer keeps the time each byte left.
void start_on_com2(MenuRig& rig) {
  rig.start();
  rig.system.terminal.active_port = 1;
}

TEST(Upload, SendsCrOnlyLineEndsUpToTheEofMarkInEitherPacing) {
  struct Case {
    char answer;  // to " highspeed send selected?"
    int64_t min_gap_us, max_gap_us;
  };
  // Normal mode waits 50,000 loop turns (17.5 ms) after each byte; high
  // speed only as line_send does, so the 9600 baud line sets the pace.
  constexpr int64_t kNormalUs = 50000 * pc::kLoopTurnNs / 1000;
  for (const Case& c : {Case{'2', kNormalUs, kNormalUs + 3500}, Case{'1', 500, 2500}}) {
    MenuRig rig;
    rig.memory_fs.add_file("/UP.TXT",
                           "one\r\ntwo\r\n\x1a"
                           "after the mark\r\n");
    start_on_com2(rig);
    rig.watch({" Text file upload", " S=Pause  ESC=End"});
    rig.answer({{kF5}, text(std::string(1, c.answer)), name("UP.TXT")});
    rig.run();
    EXPECT_EQ(rig.sent(1), "one\rtwo\r") << c.answer;
    EXPECT_TRUE(rig.was_shown(" Text file upload"));
    EXPECT_TRUE(rig.was_shown(" S=Pause  ESC=End"));
    const std::vector<int64_t>& at = rig.com2_sent_at();
    ASSERT_EQ(at.size(), 8u);
    for (size_t i = 1; i < at.size(); ++i) {
      EXPECT_GE(at[i] - at[i - 1], c.min_gap_us) << c.answer << " byte " << i;
      EXPECT_LE(at[i] - at[i - 1], c.max_gap_us) << c.answer << " byte " << i;
    }
    // The terminal screen is back, with the closing message under what was there.
    EXPECT_TRUE(rig.screen_contains(kTransmitted));
    EXPECT_TRUE(rig.screen_contains("KORVETUN Ver. E3.32b"));
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
    EXPECT_FALSE(rig.system.file_select.upload_type_mode);
  }
}

TEST(Upload, ThePeersAnswerIsEchoedWithEscShownAsACaretAndNeitherLoggedNorColoured) {
  MenuRig rig;
  rig.memory_fs.add_file("/UP.TXT", "ls\r\n");
  start_on_com2(rig);
  // A log is open: the echo bypasses it.
  rig.answer({{pc::KeyEvent{0, pc::scan::kF4}}, text("LOG.TXT") + tk::kEnter});
  rig.run();
  ASSERT_NE(rig.system.terminal.capture_flags & kv::capture_bit::kMenuLog, 0);
  rig.line(1).push("\x1b[31mred\r\n");
  rig.watch({"^[31mred"});
  rig.answer({{kF5}, text("1"), name("UP.TXT")});
  rig.run();
  EXPECT_EQ(rig.sent(1), "ls\r");
  EXPECT_TRUE(rig.was_shown("^[31mred"));
  rig.system.services.file_close(kv::slot::kLog);
  EXPECT_EQ(rig.memory_fs.contents("/LOG.TXT"), "");
  // The colour sequence never reached the engine.
  EXPECT_EQ(rig.system.display.current_attribute, 0x0F);
}

TEST(Upload, TheClosingExchangeWaitsForTheLineToGoQuietOrAKey) {
  MenuRig rig;
  rig.memory_fs.add_file("/UP.TXT", "x");
  start_on_com2(rig);
  const int beeps = rig.machine.beeps();
  const int64_t start = rig.clock.monotonic_us();
  rig.answer({{kF5}, text("1"), name("UP.TXT")});
  rig.run();
  const int64_t quiet = rig.clock.monotonic_us() - start;
  // Six changes of the seconds without a byte: more than five seconds.
  EXPECT_GE(quiet, 5000000);
  EXPECT_LE(quiet, 8500000);
  EXPECT_EQ(rig.machine.beeps(), beeps + 2);

  // A key ends it at once.
  MenuRig keyed;
  keyed.memory_fs.add_file("/UP.TXT", "x");
  start_on_com2(keyed);
  const int64_t keyed_start = keyed.clock.monotonic_us();
  keyed.answer({{kF5}, text("1"), name("UP.TXT")});
  keyed.answer_later(500000, text("q"));
  keyed.run();
  EXPECT_LE(keyed.clock.monotonic_us() - keyed_start, 2500000);
  EXPECT_EQ(keyed.sent(1), "x");
  EXPECT_TRUE(keyed.screen_contains(kTransmitted));
  EXPECT_FALSE(keyed.ran_dry());
}

TEST(Upload, EscEndsTheUploadWithTheClosingMessageAndSPausesIt) {
  MenuRig rig;
  rig.memory_fs.add_file("/UP.TXT", "abc");
  start_on_com2(rig);
  rig.answer({{kF5}, text("1"), name("UP.TXT"), {tk::kEsc}, {tk::kEnter}});
  rig.run();
  EXPECT_EQ(rig.sent(1), "");
  EXPECT_TRUE(rig.screen_contains(kTransmitted));

  MenuRig paused;
  paused.memory_fs.add_file("/UP.TXT", "abc");
  start_on_com2(paused);
  const int beeps = paused.machine.beeps();
  paused.answer({{kF5}, text("1"), name("UP.TXT"), text("s"), text("x")});
  paused.run();
  EXPECT_EQ(paused.sent(1), "abc");
  EXPECT_EQ(paused.machine.beeps(), beeps + 3);  // the S, and the two of the closing exchange
}

TEST(Upload, WrongNamesMissingFilesAndReadErrorsEndWithTheirMessages) {
  struct Case {
    Keys name;
    const char* shown;  // nullptr: nothing
    bool transmitted;   // the closing message
  };
  const Case cases[] = {
      {name("TOOLONGNAME.TXT") + Keys{tk::kEsc}, "Input file name is wrong", false},
      {name(""), "Discontinued", false},
      {Keys{tk::kEsc}, nullptr, false},
      {name("NOFILE.TXT"), kFileError, false},
      {name("BAD.TXT"), kFileError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    MenuRig rig;
    rig.memory_fs.add_file("/BAD.TXT", "unreadable");
    rig.memory_fs.fail_reads("/BAD.TXT");
    start_on_com2(rig);
    rig.watch({"Discontinued"});
    if (c.shown != nullptr) rig.watch({c.shown});
    const int64_t start = rig.clock.monotonic_us();
    rig.answer({{kF5}, text("2"), c.name});
    rig.run();
    if (c.shown != nullptr) {
      EXPECT_TRUE(rig.was_shown(c.shown)) << c.shown;
    } else {
      EXPECT_FALSE(rig.was_shown("Discontinued"));
      EXPECT_GE(rig.clock.monotonic_us() - start, 1000000);  // twenty ticks all the same
    }
    EXPECT_EQ(rig.screen_contains(kTransmitted), c.transmitted);
    EXPECT_EQ(rig.sent(1), "");
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
    EXPECT_FALSE(rig.ran_dry()) << (c.shown ? c.shown : "ESC");
  }
}

TEST(Upload, AReadErrorInTheMiddleKeepsWhatWasSentAndSaysSo) {
  MenuRig rig;
  // DOS reads the file a block at a time: the bad block is the second one.
  const std::string first_block(4096, 'a');
  rig.memory_fs.add_file("/UP.TXT", first_block + "bcdef");
  start_on_com2(rig);
  // The file goes bad before its third byte is read.
  int steps = 0;
  rig.on_each_step([&] {
    if (rig.system.services.slot_handle(kv::slot::kProgram) != 0 && ++steps == 3)
      rig.memory_fs.fail_reads("/UP.TXT");
  });
  rig.answer({{kF5}, text("1"), name("UP.TXT")});
  rig.run();
  // The first block goes out (the last of it may still be on its way when
  // the error shows); nothing of the bad block does.
  const std::string sent = rig.sent(1);
  EXPECT_GT(sent.size(), 2048u);
  EXPECT_EQ(sent.find_first_not_of('a'), std::string::npos);
  EXPECT_TRUE(rig.screen_contains(kFileError));
  EXPECT_FALSE(rig.screen_contains(kTransmitted));
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
}

TEST(Upload, TypeModeShowsTheFileChosenWithTAndListsAgainUntilEsc) {
  MenuRig rig;
  rig.memory_fs.add_file("/SHOW.TXT",
                         "\x1b[33mshown\r\nhere\x1a"
                         "not this");
  rig.memory_fs.add_file("/OTHER.TXT", "second file");
  start_on_com2(rig);
  const std::string before = rig.cells();
  rig.watch({" File type", "second file"});
  // "*.TXT" lists both; T on SHOW.TXT types it; after a key the list is
  // back at once; T on the other name, then six seconds without a key
  // bring the list back; ESC ends.
  rig.answer({{kF5}, text("2"), name("*.TXT"), Keys{tk::kDown} + text("t")});
  rig.answer_later(100000, text("k"));
  rig.answer({Keys{tk::kUp} + text("T")});
  rig.answer_later(7000000, {tk::kEsc});
  rig.run();
  const std::vector<std::string>& shots = rig.shots();
  ASSERT_GE(shots.size(), 4u);
  // The typed file, in the window between the bars, up to its 1Ah.
  std::string typed;
  for (const std::string& s : shots)
    if (s.find("shown\nhere") != std::string::npos) typed = s;
  ASSERT_FALSE(typed.empty()) << shots[3];
  EXPECT_EQ(typed.find("not this"), std::string::npos);
  EXPECT_TRUE(rig.was_shown(" File type"));
  EXPECT_TRUE(rig.was_shown("second file"));
  EXPECT_NE(shots.back().find(" File Selection CR,T"), std::string::npos) << shots.back();
  EXPECT_EQ(rig.sent(1), "");
  EXPECT_FALSE(rig.screen_contains(kTransmitted));
  EXPECT_EQ(rig.cells(), before);
  EXPECT_FALSE(rig.ran_dry());
}

}  // namespace
