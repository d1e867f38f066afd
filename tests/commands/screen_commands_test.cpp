// The screen commands of command programs: what DISP, PRINTWM and PRINTM
// show, COLOR's colour numbers, LOCATE's clamping into the window, WIND's
// window, frame and fill, CLS, BZ, and the operand errors of the check pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/display.h"
#include "screen_fixture.h"

namespace {

using program_testing::line;
using screen_testing::kNum;
using screen_testing::kStr;
using screen_testing::ScreenRig;

std::string trimmed_row(ScreenRig& rig, int r) {
  std::string s = rig.row(r);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(ScreenCommands, ShownTextAndLineEnds) {
  struct Case {
    std::string lines;
    std::string row0, row1;
    std::pair<int, int> cursor;
  };
  const std::string ab0c = line("MOVWM", "STR,,'ab#0_c',");
  const std::vector<Case> cases = {
      // Byte codes reach put_char: CR and LF move the cursor; no line end.
      {line("DISP", "AB#13_#10_C"), "AB", "C", {1, 1}},
      // A zero byte ends the shown text.
      {line("DISP", "A#0_B"), "A", "", {0, 1}},
      // The content by its length: the zero byte is shown (as an empty cell).
      {ab0c + line("PRINTWM", "STR"), "ab c", "", {1, 0}},
      {ab0c + line("PRINTWM", "STR;"), "ab c", "", {0, 4}},
      {ab0c + line("PRINTWM", "STR,Z"), "ab", "", {1, 0}},
      {ab0c + line("PRINTWM", "STR,Z;"), "ab", "", {0, 2}},
      // At least two digits, no further leading zeros.
      {line("SETM", "NUM,#5") + line("PRINTM", "NUM"), "05", "", {1, 0}},
      {line("PRINTM", "NUM;") + line("DISP", "|"), "00|", "", {0, 3}},
      {line("SETM", "NUM,#123") + line("PRINTM", "NUM;"), "123", "", {0, 3}},
      {line("SETM", "NUM,#65535") + line("PRINTM", "NUM") + line("PRINTM", "NUM"), "65535",
       "65535", {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScreenRig rig;
    ASSERT_TRUE(rig.run_lines(c.lines));
    EXPECT_EQ(trimmed_row(rig, 0), c.row0);
    EXPECT_EQ(trimmed_row(rig, 1), c.row1);
    EXPECT_EQ(rig.cursor(), c.cursor);
  }
}

TEST(ScreenCommands, PrintwmWithZStopsAtTheZeroAfterTheContent) {
  ScreenRig rig;
  // Length 3 and a zero in the fourth byte, more text after it in the area.
  ASSERT_EQ(rig.load(screen_testing::with_variables("CLS\r\n" + line("PRINTWM", "STR,Z;") +
                                                    line("DISP", "|") + line("PRINTWM", "STR;"))),
            0);
  rig.set_content(kStr, std::string("abc\0def", 7));
  rig.vars().set_length(kStr, 3);
  program_testing::run_to_end(rig);
  EXPECT_EQ(trimmed_row(rig, 0), "abc|abc");
}

TEST(ScreenCommands, DispEscapeSequenceChangesTheColourAsReceivedTextWould) {
  ScreenRig rig;
  ASSERT_TRUE(rig.run_lines(line("DISP", "#27_[31mR#27_[m#27_[7;34mB")));
  EXPECT_EQ(rig.ch(0, 0), 'R');
  EXPECT_EQ(rig.attr(0, 0), 0x0C);  // red
  EXPECT_EQ(rig.ch(0, 1), 'B');
  EXPECT_EQ(rig.attr(0, 1), 0x10);  // black on blue
}

TEST(ScreenCommands, ColorNumbersAndWhatChangesNothing) {
  struct Case {
    std::string lines;
    uint8_t attribute;  // of the letter shown after them
  };
  const std::vector<Case> cases = {
      {line("COLOR", "#5"), 0x0B},   // cyan
      {line("COLOR", "#05"), 0x0B},  // flags 0, cyan
      {line("COLOR", "#25"), 0x30},  // cyan, reverse
      {line("COLOR", "#12"), 0x0C},  // red, blink (not shown)
      {line("COLOR", "#42"), 0x0C},  // red, underline (not shown)
      {line("COLOR", "#72"), 0x40},  // red with every flag, reverse among them
      {line("COLOR", "#0"), 0x08},   // black
      // Nothing changes: the letter keeps the first COLOR's yellow.
      {line("COLOR", "#6") + line("COLOR", "#8"), 0x0E},
      {line("COLOR", "#6") + line("COLOR", "#58"), 0x0E},
      {line("COLOR", "#6") + line("COLOR", "#"), 0x0E},
      {line("COLOR", "#6") + line("COLOR", "#123"), 0x0E},
      // A variable: its tens digit the flags, its units digit the colour.
      {line("SETM", "NUM,#5") + line("COLOR", "NUM"), 0x0B},
      {line("SETM", "NUM,#25") + line("COLOR", "NUM"), 0x30},
      {line("SETM", "NUM,#77") + line("COLOR", "NUM"), 0x70},
      {line("COLOR", "#6") + line("SETM", "NUM,#78") + line("COLOR", "NUM"), 0x0E},
      {line("COLOR", "#6") + line("SETM", "NUM,#18") + line("COLOR", "NUM"), 0x0E},
      {line("COLOR", "#6") + line("SETM", "NUM,#300") + line("COLOR", "NUM"), 0x0E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScreenRig rig;
    ASSERT_TRUE(rig.run_lines(c.lines + line("DISP", "X")));
    EXPECT_EQ(rig.ch(0, 0), 'X');
    EXPECT_EQ(rig.attr(0, 0), c.attribute);
  }
}

TEST(ScreenCommands, WindClosesAnOpenLineEditorFirst) {
  ScreenRig rig;
  rig.system.line_editor.open();
  ASSERT_TRUE(rig.system.line_editor.is_open());
  ASSERT_TRUE(rig.run_lines(line("WIND", "3,12,5,40,0,0") + line("LOCATE", "#30,#100") +
                            line("DISP", "*")));
  EXPECT_FALSE(rig.system.line_editor.is_open());
  // The program's window holds, not the editor's slot over it.
  EXPECT_EQ(rig.ch(11, 39), '*');
  EXPECT_EQ(rig.system.display.text_window.bottom, 11);
}

TEST(ScreenCommands, LocateClampsIntoTheTextWindow) {
  struct Case {
    std::string lines;
    int row, column;  // where the "*" lands, 0-based
  };
  const std::string full = line("WIND", "1,24,1,80,0,0");
  const std::string small = line("WIND", "5,10,20,40,0,0");
  const std::vector<Case> cases = {
      {full + line("LOCATE", "#30,#100"), 23, 79},
      {full + line("LOCATE", "#0,#0"), 0, 0},
      {full + line("LOCATE", "#5;#10"), 4, 9},
      {full + line("SETM", "ROW,#12") + line("SETM", "COL,#33") + line("LOCATE", "ROW;COL"), 11,
       32},
      {small + line("LOCATE", "#1,#1"), 4, 19},
      {small + line("LOCATE", "#30,#100"), 9, 39},
      {small + line("LOCATE", "#7,#25"), 6, 24},
      {small + line("LOCATE", "#HA,#H28"), 9, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScreenRig rig;
    ASSERT_TRUE(rig.run_lines(c.lines + line("DISP", "*")));
    EXPECT_EQ(rig.ch(c.row, c.column), '*');
    EXPECT_EQ(rig.occurrences("*"), 1);
  }
}

TEST(ScreenCommands, WindSetsTheWindowDrawsItsFrameAndFillsIt) {
  ScreenRig rig;
  ASSERT_TRUE(rig.run_lines(line("DISP", "before") + line("WIND", "2,20,2,60,4,1") +
                            line("DISP", "!") + line("CLS", "") +
                            line("DISP", std::string(62, 'w'))));
  // The rectangle of the ring was blanked; the cursor and the colour stayed,
  // so "!" follows where "before" ended, in white.
  EXPECT_EQ(trimmed_row(rig, 0), "      !");
  EXPECT_EQ(rig.attr(0, 6), 0x0F);
  // The ring one cell outside the window, green as background: rows 0 and
  // 20, columns 0 and 60.
  for (int c = 0; c <= 60; ++c) {
    if (c != 6) {
      EXPECT_EQ(rig.attr(0, c), 0x20) << c;
    }
  }
  for (int c = 0; c <= 60; ++c) EXPECT_EQ(rig.attr(20, c), 0x20) << c;
  for (int r = 1; r <= 19; ++r) {
    EXPECT_EQ(rig.attr(r, 0), 0x20) << r;
    EXPECT_EQ(rig.attr(r, 60), 0x20) << r;
  }
  EXPECT_EQ(rig.attr(21, 0), rig.attr(24, 79));  // nothing beyond the ring
  EXPECT_EQ(rig.attr(10, 61), rig.attr(24, 79));
  // CLS blanked the window (attribute 0Fh) and the text wraps inside it.
  EXPECT_EQ(rig.row(1).substr(1, 59), std::string(59, 'w'));
  EXPECT_EQ(rig.row(2).substr(1, 3), "www");
  EXPECT_EQ(rig.ch(1, 0), ' ');
  EXPECT_EQ(rig.ch(2, 4), 0);
}

TEST(ScreenCommands, WindFillsWithBlackTextOnTheColourAndKeepsTheCharacters) {
  ScreenRig rig;
  ASSERT_TRUE(rig.run_lines(line("DISP", "#13_#10_ abc") + line("WIND", "2,20,2,60,0,1")));
  EXPECT_EQ(rig.ch(1, 1), 'a');
  for (int c = 1; c <= 59; ++c) EXPECT_EQ(rig.attr(1, c), 0x10) << c;
  EXPECT_EQ(rig.attr(1, 60), 0x0F);  // no frame: as CLS left it
  EXPECT_EQ(rig.attr(19, 59), 0x10);
  EXPECT_EQ(rig.attr(20, 59), 0x0F);
}

TEST(ScreenCommands, WindTouchingAnEdgeDrawsNoFrameAndScrollingStaysInside) {
  struct Case {
    std::string operand;
    kv::TextWindow window;  // 0-based
  };
  const std::vector<Case> cases = {
      {"1,24,1,80,4,0", {0, 23, 0, 79}},
      {"0,30,0,99,4,0", {0, 23, 0, 79}},  // 0 counts as 1; bottom and right limited
      {"1,10,5,40,4,0", {0, 9, 4, 39}},
      {"3,10,5,80,7,0", {2, 9, 4, 79}},
      // A far edge before the near one: the window is that one row or column.
      {"20,5,50,10,0,0", {4, 4, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    ScreenRig rig;
    std::string lines = line("WIND", c.operand) + line("LOCATE", "#1,#1");
    for (int i = 0; i < 30; ++i) lines += line("DISP", "x#13_#10_");
    ASSERT_TRUE(rig.run_lines(lines));
    EXPECT_EQ(rig.system.display.text_window, c.window);
    EXPECT_EQ(rig.system.display.default_window, c.window);
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        const bool inside = r >= c.window.top && r <= c.window.bottom && col >= c.window.left &&
                            col <= c.window.right;
        // No frame: every cell outside the window keeps the blank screen's
        // attribute; the x's went down the window's left column only.
        if (!inside) {
          ASSERT_EQ(rig.attr(r, col), rig.attr(24, 79)) << r << "," << col;
        }
        if (rig.ch(r, col) == 'x') {
          ASSERT_TRUE(inside && col == c.window.left) << r << "," << col;
        }
      }
    }
  }
}

TEST(ScreenCommands, ClsClearsTheWindowOnlyAndBzBeeps) {
  ScreenRig rig;
  ASSERT_TRUE(rig.run_lines(line("DISP", "top#13_#10_#10_#10_#10_#10_row six") +
                            line("WIND", "3,24,1,80,0,0") + line("CLS", "") + line("BZ", "") +
                            line("BZ", "") + line("DISP", "in")));
  EXPECT_EQ(trimmed_row(rig, 0), "top");
  EXPECT_EQ(trimmed_row(rig, 2), "in");
  EXPECT_EQ(trimmed_row(rig, 5), "");
  EXPECT_EQ(rig.machine.beeps(), 2);

  ScreenRig quiet;
  quiet.system.services.beep_off = true;
  ASSERT_TRUE(quiet.run_lines(line("BZ", "")));
  EXPECT_EQ(quiet.machine.beeps(), 0);
}

TEST(ScreenCommands, CommandsWithoutEffectFinishAtOnce) {
  ScreenRig rig;
  ASSERT_TRUE(rig.run_lines(line("HPMENU", "whatever, 1;2") + line("WINDDSP", "") +
                            "SADDLFON\r\nSADDLFOFF\r\n" + line("DISP", "ok")));
  EXPECT_EQ(trimmed_row(rig, 0), "ok");
}

TEST(ScreenCommands, TheCheckPassShowsAndChangesNothing) {
  ScreenRig rig;
  const auto cursor = rig.cursor();
  ASSERT_EQ(rig.load(screen_testing::with_variables(
                line("DISP", "shown") + line("PRINTWM", "STR") + line("PRINTM", "NUM") +
                line("COLOR", "#25") + line("WIND", "2,20,2,60,4,1") + line("LOCATE", "#10,#10") +
                line("CLS", "") + line("BZ", ""))),
            0);
  EXPECT_TRUE(rig.in().running);
  EXPECT_FALSE(rig.screen_contains("shown"));
  EXPECT_FALSE(rig.screen_contains("00"));
  EXPECT_EQ(rig.cursor(), cursor);
  EXPECT_EQ(rig.system.display.current_attribute, 0x0F);
  EXPECT_EQ(rig.system.display.text_window, kv::TextWindow{});
  EXPECT_EQ(rig.attr(0, 0), rig.attr(24, 79));  // no frame
  EXPECT_EQ(rig.machine.beeps(), 0);
}

TEST(ScreenCommands, MalformedOperandsFailTheCheckPass) {
  struct Case {
    std::string keyword, operand;
  };
  const std::vector<Case> cases = {
      {"DISP", "#256_"},
      {"DISP", "a#13"},
      {"PRINTWM", "NOPE"},
      {"PRINTWM", "ST"},
      {"PRINTWM", "STR,Y"},
      {"PRINTWM", "STR,z"},
      {"PRINTWM", "STR,"},
      {"PRINTWM", "STR;x"},
      {"PRINTWM", "STR,Zx"},
      {"PRINTM", "NUM,"},
      {"PRINTM", "NUM;;"},
      {"PRINTM", "STR"},
      {"LOCATE", "#5"},
      {"LOCATE", "#5,"},
      {"LOCATE", "#5,#6,#7"},
      {"LOCATE", "#5 #6"},
      {"LOCATE", "NOPE,#1"},
      {"LOCATE", "#100000,#1"},
      {"LOCATE", "H0A,H14"},  // without "#" a variable name, and none is declared
      {"COLOR", "NOPE"},
      {"COLOR", "NUM,"},
      {"WIND", "2,20,2,60,4"},
      {"WIND", "2,20,2,60,4,1,1"},
      {"WIND", "2,20,2,100,4,1"},
      {"WIND", "2,20,2,,4,1"},
      {"WIND", "a,20,2,60,4,1"},
      {"WIND", "2;20,2,60,4,1"},
      {"WIND", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword + " " + c.operand);
    ScreenRig rig;
    EXPECT_NE(rig.load(screen_testing::with_variables(line(c.keyword, c.operand))), 0);
    EXPECT_FALSE(rig.in().running);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command"));
  }
}

}  // namespace
