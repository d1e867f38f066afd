// The line editor: its edit line below the live terminal, the keys while it
// is open, the escape letters, and the sending one character per pass.
#include <gtest/gtest.h>

#include <string>

#include "editors/line_editor_rig.h"

namespace {

using testing_support::EditorRig;
namespace tk = testing_support;

constexpr uint8_t kLineAttribute = 0x30;    // black on cyan
constexpr uint8_t kCursorAttribute = 0x10;  // the field's block cursor

TEST(LineEditor, OpeningMovesThePictureUpAndPutsTheEditLineBelowIt) {
  EditorRig rig;
  rig.start();
  // The cursor ends on the terminal's last row.
  std::string text;
  for (int i = 1; i <= 23; ++i) text += "row" + std::to_string(i) + "\r\n";
  rig.receive(0, text + "last");
  ASSERT_EQ(rig.row(23).substr(0, 4), "last");
  const std::string row1 = rig.row(1);
  rig.keys({tk::kF8Key});
  EXPECT_EQ(rig.row(0), row1);
  EXPECT_EQ(rig.row(22).substr(0, 4), "last");
  EXPECT_EQ(rig.edit_line(), "");
  EXPECT_EQ(rig.attr(23, 0), kCursorAttribute);
  for (int c = 1; c < 80; ++c) ASSERT_EQ(rig.attr(23, c), kLineAttribute) << c;
  // The cursor moved up with the picture: what arrives goes on after "last".
  rig.receive(0, "ing\r\nnext");
  EXPECT_EQ(rig.row(21).substr(0, 7), "lasting");
  EXPECT_EQ(rig.row(22).substr(0, 4), "next");
  EXPECT_EQ(rig.edit_line(), "");
  EXPECT_EQ(rig.sent(), "");
}

TEST(LineEditor, TypedKeysEditTheLineWhileReceivedDataGoesOnAbove) {
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  rig.typed("helo");
  rig.keys({tk::kLeftKey});
  rig.typed("l");
  EXPECT_EQ(rig.edit_line(), "hello");
  // The block cursor stands on the "o" after the inserted "l".
  EXPECT_EQ(rig.attr(23, 4), kCursorAttribute);
  EXPECT_EQ(rig.attr(23, 3), kLineAttribute);
  rig.receive(0, "\r\nfrom the host");
  EXPECT_TRUE(rig.screen_contains("from the host"));
  EXPECT_EQ(rig.edit_line(), "hello");
  rig.keys({tk::kDelKey, tk::kBackspaceKey});
  EXPECT_EQ(rig.edit_line(), "hel");
  // Keys of the editor are not the running program's key event.
  EXPECT_FALSE(rig.system.terminal.key_event);
  EXPECT_EQ(rig.sent(), "");
  // Home empties the line and sends nothing.
  rig.keys({tk::kHomeKey});
  EXPECT_EQ(rig.edit_line(), "");
  EXPECT_EQ(rig.sent(), "");
}

TEST(LineEditor, EnterDownAndUpSendTheLineAsTyped) {
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  rig.typed("ls");
  rig.keys({tk::kEnterKey});
  EXPECT_EQ(rig.sent(), "ls\r");
  EXPECT_EQ(rig.edit_line(), "");
  rig.typed("dir");
  rig.keys({tk::kDownKey, tk::kDownKey});
  EXPECT_EQ(rig.sent(), "ls\rdir\rdir\r");
  EXPECT_EQ(rig.edit_line(), "dir");
  rig.keys({tk::kUpKey});
  EXPECT_EQ(rig.sent(), "ls\rdir\rdir\rdir");
  EXPECT_EQ(rig.edit_line(), "");
  // An empty line: Enter sends a CR alone, Up nothing.
  rig.keys({tk::kEnterKey, tk::kUpKey});
  EXPECT_EQ(rig.sent(), "ls\rdir\rdir\rdir\r");
  // The sent characters are the running program's key event.
  EXPECT_TRUE(rig.system.terminal.key_event);
  EXPECT_EQ(rig.system.terminal.last_key, 0x0D);
}

TEST(LineEditor, ControlKeysAreWrittenAsEscapeLettersAndSentAsTheirBytes) {
  struct Case {
    uint8_t key;
    const char* shown;
    char sent;
  };
  for (const Case& c :
       {Case{0x1B, "\\^", '\x1B'}, Case{0x09, "\\t", '\t'}, Case{0x5C, "\\\\", '\\'},
        Case{0x03, "\\c", '\x03'}, Case{0x13, "\\s", '\x13'}, Case{0x11, "\\q", '\x11'},
        Case{0x18, "\\x", '\x18'}}) {
    EditorRig rig;
    rig.start();
    rig.keys({tk::kF8Key});
    rig.typed("a");
    rig.bytes({c.key});
    rig.typed("b");
    EXPECT_EQ(rig.edit_line(), std::string("a") + c.shown + "b") << int(c.key);
    rig.keys({tk::kEnterKey});
    EXPECT_EQ(rig.sent(), std::string("a") + c.sent + "b\r") << int(c.key);
  }
}

TEST(LineEditor, ABackslashBeforeAnyOtherLetterGoesOutAsItStands) {
  // A typed backslash writes two; BS takes one back, leaving one alone.
  struct Case {
    const char* before;
    const char* after;
    const char* sent;
  };
  for (const Case& c : {Case{"a", "rb", "a\\rb\r"}, Case{"a", "lb", "a\\lb\r"},
                        Case{"x", "", "x\\\r"}, Case{"", "zz", "\\zz\r"}}) {
    EditorRig rig;
    rig.start();
    rig.keys({tk::kF8Key});
    rig.typed(c.before);
    rig.bytes({0x5C});
    rig.keys({tk::kBackspaceKey});
    rig.typed(c.after);
    EXPECT_EQ(rig.edit_line(), std::string(c.before) + "\\" + c.after);
    rig.keys({tk::kEnterKey});
    EXPECT_EQ(rig.sent(), c.sent) << c.before << c.after;
  }
}

TEST(LineEditor, ADoubleByteCharacterEndingIn5ChIsSentWhole) {
  // "\x83\x5C" is one katakana; the "x" after it stays an "x".
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  for (uint8_t b : {0x83, 0x5C, 0x78}) rig.machine.keyboard.push(pc::KeyEvent{b, 0});
  rig.settle();
  EXPECT_EQ(rig.edit_line(), "\x83\x5Cx");
  rig.keys({tk::kEnterKey});
  EXPECT_EQ(rig.sent(), "\x83\x5Cx\r");
}

TEST(LineEditor, OtherControlKeysBeepAndAFullLineTakesNoMore) {
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  const int beeps = rig.machine.beeps();
  rig.bytes({0x01, 0x07, 0x1E});
  EXPECT_EQ(rig.machine.beeps(), beeps + 3);
  EXPECT_EQ(rig.edit_line(), "");
  const std::string full(79, 'w');
  rig.typed(full);
  EXPECT_EQ(rig.edit_line(), full);
  rig.typed("!");
  EXPECT_EQ(rig.machine.beeps(), beeps + 4);
  EXPECT_EQ(rig.edit_line(), full);
  // Wrap-off keeps a full line on its row: the terminal has not scrolled.
  EXPECT_EQ(rig.row(0).substr(0, 5), "00015");
  rig.keys({tk::kEnterKey});
  EXPECT_EQ(rig.sent(), full + "\r");
}

TEST(LineEditor, SendsOneCharacterAPassAndReadsNoKeyMeanwhile) {
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  rig.typed("a\tb");  // "a", "\t", "b": four characters shown, three bytes sent
  rig.machine.keyboard.push(tk::kEnterKey);
  rig.system.app.pass();  // takes Enter
  rig.type("x");          // typed while the line goes out
  rig.line(0).push("R");
  rig.machine.wait_us(3000);
  std::string seen;
  for (const char* expected : {"a", "a\t", "a\tb", "a\tb\r"}) {
    rig.system.app.pass();
    rig.machine.wait_us(3000);
    seen = rig.line(0).transmitted();
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(rig.machine.keyboard.available());
  }
  EXPECT_FALSE(rig.screen_contains("R"));
  rig.system.app.pass();  // finishes: the line is emptied
  EXPECT_EQ(rig.edit_line(), "");
  rig.system.app.pass();  // the key typed meanwhile goes into the line
  EXPECT_EQ(rig.edit_line(), "x");
  rig.system.app.pass();  // and the received byte is shown
  EXPECT_TRUE(rig.screen_contains("R"));
  EXPECT_EQ(rig.sent(), "a\tb\r");
}

TEST(LineEditor, ARunningProgramGoesOnStepByStepWhileTheLineIsSent) {
  EditorRig rig;
  rig.memory_fs.add_file("/AUTOEXEC.PRG",
                         "LABEL \"top\"\r\nSENDB \"p\"\r\nGOTO \"top\"\r\nEND \"0\"\r\n");
  rig.start();
  ASSERT_TRUE(rig.system.interpreter.running);
  rig.keys({tk::kF8Key});
  rig.typed("abcdef");
  const size_t before = rig.sent(1).size();
  rig.keys({tk::kEnterKey});
  EXPECT_EQ(rig.sent(0), "abcdef\r");
  // Seven passes sent the line and one finished it; the program took a step
  // in each, so its SENDB of a three-command loop came round in them too.
  EXPECT_GE(rig.sent(1).size(), before + 2);
  EXPECT_TRUE(rig.system.interpreter.running);
}

TEST(LineEditor, LocalEchoShowsTheSentLineInTheTerminal) {
  EditorRig rig;
  rig.start();
  rig.system.terminal.local_echo = true;
  rig.keys({tk::kF8Key});
  rig.typed("echo me");
  rig.keys({tk::kEnterKey});
  EXPECT_EQ(rig.sent(), "echo me\r");
  EXPECT_EQ(rig.edit_line(), "");
  int found = -1;
  for (int r = 0; r < 23; ++r)
    if (rig.row(r).substr(0, 7) == "echo me") found = r;
  EXPECT_GE(found, 0) << rig.screen();
}

TEST(LineEditor, ClosingClearsTheEditLineAndItsTextComesBackOnReopening) {
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  rig.typed("kept");
  rig.keys({tk::kF8Key});
  for (int c = 0; c < 80; ++c) {
    ASSERT_EQ(rig.ch(23, c), 0x00) << c;
    ASSERT_EQ(rig.attr(23, c), 0x0F) << c;
  }
  // Closed, typed keys go to the line again, and the terminal has row 23 back.
  rig.typed("q");
  EXPECT_EQ(rig.sent(), "q");
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += "\r\nr" + std::to_string(i);
  rig.receive(0, rows);
  EXPECT_EQ(rig.row(23).substr(0, 3), "r29");
  rig.keys({tk::kF8Key});
  EXPECT_EQ(rig.edit_line(), "kept");
  EXPECT_EQ(rig.attr(23, 4), kCursorAttribute);
  rig.typed("!");
  EXPECT_EQ(rig.edit_line(), "kept!");
}

TEST(LineEditor, PopupsOverTheOpenEditorGiveItBack) {
  EditorRig rig;
  rig.start();
  rig.keys({tk::kF8Key});
  rig.typed("abc");
  const std::string before = rig.screen();
  for (uint8_t scan : {pc::scan::kF1, pc::scan::kF9, pc::scan::kAltH}) {
    rig.machine.keyboard.push(pc::KeyEvent{0, scan});
    const uint8_t leave = scan == pc::scan::kAltH ? 0x0D : 0x1B;
    rig.console.schedule_key(rig.clock.monotonic_us() + 50000, pc::KeyEvent{leave, 0});
    rig.system.app.pass();
    EXPECT_EQ(rig.screen(), before) << int(scan);
  }
  rig.typed("d");
  EXPECT_EQ(rig.edit_line(), "abcd");
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += "\r\nr" + std::to_string(i);
  rig.receive(0, rows);
  EXPECT_EQ(rig.row(22).substr(0, 3), "r29");
  EXPECT_EQ(rig.edit_line(), "abcd");
  EXPECT_EQ(rig.sent(), "");
}

TEST(LineEditor, TheStartInEditorSettingOpensItAtStartUp) {
  EditorRig rig;
  rig.memory_fs.add_file("/HPRI", "*C\r\n");
  rig.start();
  EXPECT_TRUE(rig.system.line_editor.is_open());
  EXPECT_EQ(rig.attr(23, 10), kLineAttribute);
  rig.typed("hi");
  rig.keys({tk::kEnterKey});
  EXPECT_EQ(rig.sent(), "hi\r");
}

TEST(LineEditor, ThroughTheMenuLetterO) {
  EditorRig rig;
  rig.start();
  rig.machine.keyboard.push(pc::KeyEvent{0, pc::scan::kF1});
  rig.console.schedule_key(rig.clock.monotonic_us() + 50000, pc::KeyEvent{'o', 0});
  rig.system.app.pass();
  EXPECT_TRUE(rig.system.line_editor.is_open());
  EXPECT_FALSE(rig.screen_contains("main menu"));
  EXPECT_EQ(rig.attr(23, 10), kLineAttribute);
}

}  // namespace
