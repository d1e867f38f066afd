// The keyboard commands of command programs: INPUTWM and INPUTM with typed
// keys, IFINKEY and TIMINKEY on the key event and the manual clock,
// INKEYRST, the terminal options, and the operand errors of the check pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/keywords.h"
#include "line_rig.h"
#include "screen/display.h"
#include "screen_fixture.h"

namespace {

using line_testing::LineRig;
using program_testing::line;
using screen_testing::kNum;
using screen_testing::kStr;
using screen_testing::ScreenRig;

constexpr char kEsc = 0x1B;

TEST(ScreenKeyboard, InputwmReadsALineAndTurnsByteCodesIntoBytes) {
  struct Case {
    std::string lines;  // before the INPUTWM, and the INPUTWM
    std::string typed;
    std::string content;
    std::string row0;   // what the field showed
  };
  const std::string preset = line("MOVWM", "STR,,'ab#13_c',");
  const std::vector<Case> cases = {
      {line("INPUTWM", "STR"), "hello\r", "hello", "hello"},
      {line("INPUTWM", "STR,100"), "A#13_B\r", "A\rB", "A#13_B"},
      {line("INPUTWM", "STR"), "#H0D_#h41_\r", "\rA", "#H0D_#h41_"},
      // Not codes: above 255, not closed by "_", a "#" before a code.
      {line("INPUTWM", "STR"), "#256_x#12##65_\r", "#256_x#12#A", "#256_x#12##65_"},
      {line("INPUTWM", "STR,3"), "abcdef\r", "abc", "abc"},
      {line("INPUTWM", "STR"), std::string(45, 'a') + "\r", std::string(40, 'a'),
       std::string(40, 'a')},
      {line("INPUTWM", "STR,0"), std::string(45, 'a') + "\r", std::string(40, 'a'),
       std::string(40, 'a')},
      {line("INPUTWM", "STR,100"), std::string(85, 'a') + "\r", std::string(79, 'a'),
       std::string(79, 'a')},
      // With C the field starts with the text, control bytes as codes.
      {preset + line("INPUTWM", "STR,20,C"), "d\r", "ab\rcd", "ab#13_cd"},
      {preset + line("INPUTWM", "STR,C"), "\r", "ab\rc", "ab#13_c"},
      {preset + line("INPUTWM", "STR,,c"), "\r", "ab\rc", "ab#13_c"},
      {line("MOVWM", "STR,,'abcdef',") + line("INPUTWM", "STR,4,C"), "\r", "abcd", "abcd"},
      // Without C it starts empty.
      {preset + line("INPUTWM", "STR"), "new\r", "new", "new"},
      // ESC does not end it; the key after it is taken as typed.
      {line("INPUTWM", "STR"), std::string("ab") + kEsc + "c\r", "abc", "abc"},
      {line("INPUTWM", "STR"), "\r", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines + c.typed);
    ScreenRig rig;
    rig.type_through_console(c.typed);
    ASSERT_TRUE(rig.run_lines(c.lines));
    EXPECT_EQ(rig.content(kStr), c.content);
    EXPECT_EQ(rig.vars().work(kStr)[c.content.size()], 0);
    std::string row0 = rig.row(0);
    row0.erase(row0.find_last_not_of(' ') + 1);
    EXPECT_EQ(row0, c.row0);
    EXPECT_EQ(rig.cursor(), std::make_pair(1, 0));  // CR LF after the field
  }
}

TEST(ScreenKeyboard, InputmAsksAgainUntilANumberOrEsc) {
  struct Case {
    std::string typed;
    uint16_t value;
    std::string row0;
  };
  const std::vector<Case> cases = {
      {"123\r", 123, "123"},
      {"\r", 0, ""},
      {std::string(1, kEsc), 0, ""},
      {std::string("4") + kEsc, 0, "4"},
      {"65535\r", 65535, "65535"},
      {"123456\r", 12345, "12345"},  // five characters at most
      // Asked again in the same place, the old entry blanked by the typing.
      {"70000\r12\r", 12, "12"},
      {"99999\r42\r", 42, "42"},
      {"1a\r5\r", 5, "5"},
      {"-1\r\r", 0, "-1"},  // nothing typed the second time: nothing blanked
      {std::string("70000\r") + kEsc, 0, "70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScreenRig rig;
    rig.type_through_console(c.typed);
    ASSERT_TRUE(rig.run_lines(line("SETM", "NUM,#7") + line("INPUTM", "NUM")));
    EXPECT_EQ(rig.vars().numeric[kNum], c.value);
    std::string row0 = rig.row(0);
    row0.erase(row0.find_last_not_of(' ') + 1);
    EXPECT_EQ(row0, c.row0);
    EXPECT_EQ(rig.cursor(), std::make_pair(1, 0));
    EXPECT_FALSE(rig.machine.keyboard.available());
  }
}

// Waits for a key at index 3 by `wait`; then the peer gets "K" for a key or
// "T" for the time limit, the work string (which held "old"), ".", and
// "again" if a key event is still pending after that.
std::string key_program(const std::string& wait) {
  return "KEYRSOFF\r\nWMEM \"KEY\"\r\n" + line("MOVWM", "KEY,,'old',") + wait +
         "\r\nGOTO \"GOT\"\r\nSEND \"T\"\r\nGOTO \"SHOW\"\r\nLABEL \"GOT\"\r\nSEND \"K\"\r\n"
         "LABEL \"SHOW\"\r\nSENDWM \"KEY\"\r\nSEND \".\"\r\nIFINKEY \"KEY\"\r\nSEND \"again\"\r\n"
         "END \"0\"\r\n";
}

TEST(ScreenKeyboard, IfinkeyAndTiminkeyOnTheKeyEventAndTheClock) {
  struct Case {
    std::string wait;
    int64_t key_at_ms;  // -1: no key
    std::string sent;
    int64_t after_min, after_max;  // when the marker went out, after the wait began
  };
  const std::vector<Case> cases = {
      {"TIMINKEY \"KEY,5\"", -1, "T.", 4000, 5000},
      {"TIMINKEY \"KEY,5\"", 2000, "Kx.", 1990, 2100},
      {"IFINKEY \"KEY,3\"", 1000, "Kx.", 990, 1100},
      {"IFINKEY \"KEY,0\"", -1, "T.", 0, 1000},
      {"TIMINKEY \"KEY,H3\"", -1, "T.", 2000, 3000},
      // A key typed before the wait began is its key.
      {"TIME \"1\"\r\nTIMINKEY \"KEY,5\"", 100, "Kx.", -1, -1},
      // The test without seconds: a pending key, or none (the work string
      // stays as it was).
      {"TIME \"1\"\r\nIFINKEY \"KEY\"", 100, "Kx.", -1, -1},
      {"IFINKEY \"KEY\"", -1, "Told.", -1, -1},
      {"TIME \"1\"\r\nINKEYRST\r\nIFINKEY \"KEY\"", 100, "Told.", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    LineRig rig(key_program(c.wait));
    ASSERT_TRUE(rig.system.interpreter.running);
    if (c.key_at_ms >= 0) rig.type_at(c.key_at_ms, "x");
    rig.run_to_end(15000);
    EXPECT_FALSE(rig.system.interpreter.running);
    EXPECT_EQ(rig.sent(), c.sent);
    if (c.after_min < 0) continue;
    const int64_t after = rig.sent_at(c.sent[0]) - rig.reached_at(3);
    EXPECT_GE(after, c.after_min);
    EXPECT_LE(after, c.after_max);
  }
}

TEST(ScreenKeyboard, AKeyInThePassTheTimeRunsOutComesTooLate) {
  LineRig rig(key_program("TIMINKEY \"KEY,2\""));
  kv::Interpreter& in = rig.system.interpreter;
  while (!(in.program_counter == 3 && in.current_command == kv::cmd::kTiminkey) &&
         rig.now_ms() < 2000)
    rig.pass();
  // Right after the first change of the seconds, the second is a second away.
  while (rig.system.wait_state.seconds_counter < 1 && rig.now_ms() < 4000) rig.pass();
  ASSERT_EQ(in.current_command, kv::cmd::kTiminkey);
  rig.type("x");
  rig.system.app.pass();  // the key becomes the key event after the run step
  ASSERT_TRUE(rig.system.terminal.key_event);
  rig.clock.advance_ms(1000);
  rig.system.app.pass();  // the wait sees the time out and the key at once
  rig.run_to_end();
  EXPECT_EQ(rig.sent(), "T.");
}

TEST(ScreenKeyboard, TerminalOptionsOutlastTheProgram) {
  LineRig rig("LECBKON\r\nADDLFON\r\nEND \"0\"\r\n");
  // The check pass changed nothing.
  EXPECT_FALSE(rig.system.terminal.local_echo);
  EXPECT_FALSE(rig.system.terminal.lf_after_cr);
  rig.run_to_end();
  EXPECT_TRUE(rig.system.terminal.local_echo);
  EXPECT_TRUE(rig.system.terminal.lf_after_cr);
  rig.system.display.clear_window();
  rig.type("k");
  rig.line(0).push("a\rb");
  rig.run_for(100);
  EXPECT_EQ(rig.machine.video.cell(0, 0).ch, 'k');  // echoed
  EXPECT_TRUE(rig.screen_contains("ka\nb"));  // an LF after the received CR

  LineRig off("LECBKON\r\nADDLFON\r\nLECBKOFF\r\nADDLFOFF\r\nEND \"0\"\r\n");
  off.run_to_end();
  EXPECT_FALSE(off.system.terminal.local_echo);
  EXPECT_FALSE(off.system.terminal.lf_after_cr);
}

TEST(ScreenKeyboard, MalformedOperandsFailTheCheckPass) {
  struct Case {
    std::string keyword, operand;
  };
  const std::vector<Case> cases = {
      {"INPUTWM", "NOPE"},      {"INPUTWM", "STR,abc"},   {"INPUTWM", "STR,40,X"},
      {"INPUTWM", "STR,40,C,"}, {"INPUTWM", "STR,"},      {"INPUTWM", "STR,,"},
      {"INPUTWM", "STR;"},      {"INPUTWM", "STR,Cx"},    {"INPUTM", "NUM,5"},
      {"INPUTM", "NOPE"},       {"INPUTM", "STR"},        {"IFINKEY", "STR,256"},
      {"IFINKEY", "STR,x"},     {"IFINKEY", "STR,5,1"},   {"IFINKEY", "NOPE"},
      {"IFINKEY", "STR,"},      {"TIMINKEY", "STR"},      {"TIMINKEY", "STR,300"},
      {"TIMINKEY", "STR,#5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword + " " + c.operand);
    ScreenRig rig;
    EXPECT_NE(rig.load(screen_testing::with_variables(line(c.keyword, c.operand))), 0);
    EXPECT_FALSE(rig.in().running);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command"));
  }
  // And the forms that load.
  for (const std::string& ok :
       {line("INPUTWM", "STR,C"), line("INPUTWM", "STR,100,c"), line("IFINKEY", "STR,0"),
        line("TIMINKEY", "STR,255"), line("PRINTWM", "STR,Z;"), line("COLOR", "#8"),
        line("LOCATE", "NUM;ROW")}) {
    SCOPED_TRACE(ok);
    ScreenRig rig;
    EXPECT_EQ(rig.load(screen_testing::with_variables(ok)), 0);
  }
}

}  // namespace
