// The conversion commands: digits in text to numbers and back (CNVWN, CNVNW,
// CNVWW), single bytes between a variable and a work string (CNVWC, CNVCW),
// binary digit text (BCNVCW, BCNVWC, WMBIN, BINWM), and their operand errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "variables_rig.h"

namespace {

using program_testing::line;
using program_testing::ProgramRig;
using program_testing::run_to_end;

// The slot numbers follow the order of the WMEM and MEM lines in program(), where work strings and
// numeric variables are counted apart. Moving or inserting a declaration there means changing
// these constants too.
constexpr size_t kWs1 = 0, kWs2 = 1;
constexpr size_t kNum = 0, kHigh = 1, kLow = 2;  // POS (3) is only named in the programs

// Work strings WS1 and WS2, numeric variables NUM, HIG, LOW and POS, then the
// lines, then END. The first of the lines is command 00006.
std::string program(const std::string& lines) {
  // The six declarations take the numbers 00000 to 00005. One more of them would shift the number
  // that MalformedOperandsFailTheCheckPass looks for on the screen.
  return "WMEM \"WS1\"\r\nWMEM \"WS2\"\r\nMEM \"NUM\"\r\nMEM \"HIG\"\r\nMEM \"LOW\"\r\n"
         "MEM \"POS\"\r\n" +
         lines + "END \"0\"\r\n";
}

// Built from the stored length and not from a terminator, so zero bytes inside the content stay in
// the comparison, as in "00000" followed by four zero bytes.
std::string content(ProgramRig& rig, size_t slot) {
  const auto bytes = rig.vars().content(slot);
  return std::string(bytes.begin(), bytes.end());
}

// The area gets `area`, of which the first `length` bytes are the content.
void set_work(ProgramRig& rig, size_t slot, const std::string& area, size_t length) {
  // Bytes of the area beyond `area` keep their old values. The copy checks no bound, so `area`
  // must fit the work string, whose last index is 255.
  std::copy(area.begin(), area.end(), rig.vars().work(slot).begin());
  // The length is set apart from the bytes, so a test can leave bytes in the area that are not
  // content: "12345" with length 2 has the content "12".
  rig.vars().set_length(slot, static_cast<uint16_t>(length));
}
void set_work(ProgramRig& rig, size_t slot, const std::string& text) {
  set_work(rig, slot, text, text.size());
}

// Loads the lines, lets `prepare` set the variables, runs up to END.
template <typename Prepare>
void run_lines(ProgramRig& rig, const std::string& lines, Prepare prepare) {
  // A failed ASSERT returns from this helper alone, and the calling test goes on to its own
  // checks. The variables are set after the load and before the first command runs.
  ASSERT_EQ(rig.load(program(lines)), 0) << rig.screen();
  prepare(rig);
  run_to_end(rig);
  // A command that fails while running stops the program, so a program still running here got
  // through its lines without an error.
  ASSERT_TRUE(rig.in().running) << rig.screen();
}

// Without an option, other characters are skipped and the first five digits count: "A1B2C3" gives
// 123, and "00065535" gives 65 because its leading zeros use up three of the five places. Values
// above 65535 become 65535. With H, one character that is no hex digit among the four makes the
// result 0.
TEST(ConversionCommands, CnvwnTakesTheFirstFiveDigitsOrFourHexDigitsOfTheArea) {
  struct Case {
    std::string area;
    size_t length;
    std::string option;
    uint16_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {"A1B2C3", 6, "", 123},
           {"00065535", 8, "", 65},
           {"12,345 bytes", 12, "", 12345},
           {"1234567", 7, "", 12345},
           {"-7", 2, "", 7},
           {"99999", 5, "", 65535},
           {"65536", 5, "", 65535},
           {"65535", 5, "", 65535},
           {"no digits", 9, "", 0},
           {"", 0, "", 0},
           // Digits beyond the length do not count.
           {"12345", 2, "", 12},
           {"7fFf", 4, ",H", 32767},
           {"00FF", 4, ",H", 255},
           // Four bytes of the area, whatever the length.
           {"FF12", 2, ",H", 0xFF12},
           {"FF", 2, ",H", 0},
           {"12G4", 4, ",H", 0},
           {"-0FF", 4, ",H", 0},
       }) {
    SCOPED_TRACE(c.area + c.option);
    ProgramRig rig;
    // NUM starts at 999, so an expected 0 has to come from the command and cannot be a value left
    // from the start.
    run_lines(rig, line("SETM", "NUM,#999") + line("CNVWN", "WS1,NUM" + c.option),
              [&](ProgramRig& r) { set_work(r, kWs1, c.area, c.length); });
    EXPECT_EQ(rig.vars().numeric[kNum], c.expected);
  }
}

// The width is a minimum that is filled with zeros: 7 with width 3 gives "007", while 12345 with
// width 2 keeps its five digits. H gives four upper case digits, so 255 becomes "00FF".
TEST(ConversionCommands, CnvnwWritesDecimalWithAWidthOrFourHexDigits) {
  struct Case {
    uint16_t value;
    std::string option;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {0, "", "0"},
           {0, ",5", "00000"},
           {0, ",H", "0000"},
           {7, ",3", "007"},
           {7, ",2", "07"},
           {12345, ",2", "12345"},
           {65535, "", "65535"},
           {100, "", "100"},
           {255, ",H", "00FF"},
           {0xABCD, ",H", "ABCD"},
       }) {
    SCOPED_TRACE(std::to_string(c.value) + c.option);
    ProgramRig rig;
    // The string is filled with 20 "x" beforehand, more than the longest result of five
    // characters, so a byte stored behind the result would overwrite an "x" and show.
    run_lines(rig, line("SETM", "NUM,#" + std::to_string(c.value)) +
                       line("CNVNW", "NUM,WS1" + c.option),
              [](ProgramRig& r) { set_work(r, kWs1, std::string(20, 'x')); });
    EXPECT_EQ(content(rig, kWs1), c.expected);
    // Nothing is stored after the characters.
    EXPECT_EQ(rig.vars().work(kWs1)[c.expected.size()], 'x');
  }
}

// The value is HIG * 65536 + LOW: 1 and 0 give 65536, and two times 65535 gives 4294967295, the
// longest result with ten digits.
TEST(ConversionCommands, CnvwwWritesTheThirtyTwoBitValueAndAZeroByte) {
  struct Case {
    uint16_t high, low;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {1, 0, "65536"}, {0, 0, "0"}, {0, 42, "42"}, {65535, 65535, "4294967295"}}) {
    SCOPED_TRACE(c.expected);
    ProgramRig rig;
    run_lines(rig,
              line("SETM", "HIG,#" + std::to_string(c.high)) +
                  line("SETM", "LOW,#" + std::to_string(c.low)) + line("CNVWW", "HIG,LOW,WS1"),
              [](ProgramRig& r) { set_work(r, kWs1, std::string(20, 'x')); });
    EXPECT_EQ(content(rig, kWs1), c.expected);
    // The zero byte lies behind the content and is not counted in the length. CNVNW, by contrast,
    // leaves the byte there as it was.
    EXPECT_EQ(rig.vars().work(kWs1)[c.expected.size()], 0);
  }
}

// Positions count from 1. NUM starts as ABCDh, which shows the half that is kept: L at 2 gives
// AB34h, H at 2 gives 34CDh. A takes the pair ending at the position, so 3 gives 3456h; at 1 there
// is no byte before it and the high half stays AB. Without a position, byte 1 fills the variable
// and the high half becomes 0.
TEST(ConversionCommands, CnvwcReadsBytesOfTheAreaIntoTheVariable) {
  struct Case {
    std::string operand;
    size_t length;  // of the content 12h 34h 56h in the area
    uint16_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {"WS1,NUM", 3, 0x12},
           // An empty string still has its area.
           {"WS1,NUM", 0, 0x12},
           {"WS1,NUM,#2,L", 3, 0xAB34},
           {"WS1,NUM,#2,H", 3, 0x34CD},
           {"WS1,NUM,#2,A", 3, 0x1234},
           {"WS1,NUM,#3,A", 0, 0x3456},
           {"WS1,NUM,#1,A", 3, 0xAB12},
           {"WS1,NUM,#0,L", 3, 0xAB12},
           {"WS1,NUM,POS,L", 3, 0xAB56},
           {"WS1,NUM,#300,L", 3, 0xAB77},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    run_lines(rig, line("SETM", "NUM,#HABCD") + line("SETM", "POS,#3") + line("CNVWC", c.operand),
              [&](ProgramRig& r) {
                // Index 255 is position 256, the last of the area. The case with #300 expects this
                // byte, since a position past the end is taken as the last one; likewise #0 is
                // taken as 1.
                r.vars().work(kWs1)[255] = 0x77;
                set_work(r, kWs1, "\x12\x34\x56", c.length);
              });
    EXPECT_EQ(rig.vars().numeric[kNum], c.expected);
  }
}

// With 1234h in NUM, L stores 34h and H stores 12h at the position; A stores 34h there and 12h
// before it, or just 34h at position 1. The length grows but does not shrink: L at 5 on a content
// of two gives five bytes, of which "cd" was already in the area.
TEST(ConversionCommands, CnvcwStoresBytesAndGrowsTheLengthToThePosition) {
  struct Case {
    std::string operand;
    size_t length;         // of "abc" in the area "abcdef"
    std::string expected;  // the content afterwards
  };
  for (const Case& c : std::vector<Case>{
           {"NUM,WS1", 3, "\x34"},
           {"NUM,WS1,L,#2", 3, "a\x34" "c"},
           {"NUM,WS1,H,#2", 3, "a\x12" "c"},
           {"NUM,WS1,A,#3", 3, "a\x12\x34"},
           // On an empty string: bytes 2 and 3, byte 1 keeps the area's.
           {"NUM,WS1,A,#3", 0, "a\x12\x34"},
           {"NUM,WS1,A,#1", 3, "\x34" "bc"},
           {"NUM,WS1,L,#0", 3, "\x34" "bc"},
           {"NUM,WS1,L,#5", 2, "abcd\x34"},
           {"NUM,WS1,H,POS", 3, "ab\x12"},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    run_lines(rig, line("SETM", "NUM,#H1234") + line("SETM", "POS,#3") + line("CNVCW", c.operand),
              [&](ProgramRig& r) { set_work(r, kWs1, "abcdef", c.length); });
    EXPECT_EQ(content(rig, kWs1), c.expected);
    // The form without a position replaces the whole content by one byte and puts a zero byte
    // behind it, where the area had "b".
    if (c.operand == "NUM,WS1") {
      EXPECT_EQ(rig.vars().work(kWs1)[1], 0);
    }
  }
}

// Position 999 is taken as 256, so the high byte lands at 255 and the low byte at 256. The length
// becomes 256, the full area, from an empty string.
TEST(ConversionCommands, CnvcwAtTheLastPositionAndAbove) {
  ProgramRig rig;
  run_lines(rig, line("SETM", "NUM,#H1234") + line("CNVCW", "NUM,WS1,A,#999"),
            [](ProgramRig&) {});
  EXPECT_EQ(rig.vars().length(kWs1), 256);
  EXPECT_EQ(rig.vars().work(kWs1)[254], 0x12);
  EXPECT_EQ(rig.vars().work(kWs1)[255], 0x34);
}

// The leftmost digit is the highest bit. In WS2 the "x" and the blank each take a place as a zero
// bit, so "1x1 " gives Ah and the twelve ones after it give FFFh. BINWM differs: it skips such
// characters.
TEST(ConversionCommands, SixteenBinaryDigitsBothWays) {
  ProgramRig rig;
  run_lines(rig,
            line("SETM", "NUM,#HA001") + line("BCNVCW", "NUM,WS1") + line("BCNVWC", "WS2,HIG") +
                line("BCNVWC", "WS1,LOW"),
            // Only a "1" is a one bit; the area past the length counts.
            [](ProgramRig& r) { set_work(r, kWs2, "1x1 1111111111111", 1); });
  EXPECT_EQ(content(rig, kWs1), "1010000000000001");
  EXPECT_EQ(rig.vars().numeric[kLow], 0xA001);
  EXPECT_EQ(rig.vars().numeric[kHigh], 0xAFFF);
}

// 28 bytes make 28 * 8 digits and 27 commas, 251 characters; a 29th group would need 260, more
// than the area of 256. An empty string still gives one group, for the zero byte in its area.
TEST(ConversionCommands, WmbinExpandsAtMost28BytesIntoGroups) {
  struct Case {
    std::string before;
    std::string expected;
  };
  std::string forty, groups;
  // The 12 bytes after the first 28 are zero, so expanding one too many would show as a group of
  // zeros.
  for (int i = 0; i < 40; ++i) forty += static_cast<char>(i < 28 ? 0xFF : 0x00);
  for (int i = 0; i < 28; ++i) groups += i == 0 ? "11111111" : ",11111111";
  for (const Case& c : std::vector<Case>{
           {"A\r", "01000001,00001101"},
           {"", "00000000"},
           {std::string(1, '\0'), "00000000"},
           {forty, groups},
       }) {
    SCOPED_TRACE(c.expected);
    ProgramRig rig;
    run_lines(rig, line("WMBIN", "WS1"), [&](ProgramRig& r) { set_work(r, kWs1, c.before); });
    EXPECT_EQ(content(rig, kWs1), c.expected);
  }
  ProgramRig rig;
  run_lines(rig, line("WMBIN", "WS1"), [&](ProgramRig& r) { set_work(r, kWs1, forty); });
  EXPECT_EQ(rig.vars().length(kWs1), 251);
}

// Characters other than "0" and "1" are skipped, commas included. Bits left over at the end form a
// byte of their own, counted from its low end: "101" gives 05h, and the last two of "1111111100"
// give 00h. 256 digits would make 32 bytes, of which 28 are kept.
TEST(ConversionCommands, BinwmPacksBitsIntoBytesUpTo28) {
  struct Case {
    std::string before;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"01000001,00001101", "A\r"},
           {"1111111100", std::string("\xFF\x00", 2)},
           {"101", "\x05"},
           {"0100 0001", "A"},
           {"no bits here", ""},
           {"", ""},
           // A zero byte ends the text before the length does.
           {std::string("01000001\0" "01000010", 17), "A"},
           {std::string(256, '1'), std::string(28, '\xFF')},
       }) {
    SCOPED_TRACE(c.before);
    ProgramRig rig;
    run_lines(rig, line("BINWM", "WS1"), [&](ProgramRig& r) { set_work(r, kWs1, c.before); });
    EXPECT_EQ(content(rig, kWs1), c.expected);
    EXPECT_EQ(rig.vars().work(kWs1)[c.expected.size()], 0);
  }
}

TEST(ConversionCommands, WmbinThenBinwmGivesTheBytesBack) {
  std::string bytes;
  // The step of 37 gives 28 different values on both sides of 80h, so swapped, lost or
  // sign-extended bytes would be noticed.
  for (int i = 0; i < 28; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  ProgramRig rig;
  run_lines(rig, line("WMBIN", "WS1") + line("BINWM", "WS1") + line("WMBIN", "WS2") +
                     line("BINWM", "WS2"),
            [&](ProgramRig& r) {
              set_work(r, kWs1, bytes);
              // Seven bytes more than WMBIN expands: they are dropped on the way out and do not
              // come back.
              set_work(r, kWs2, bytes + "cut off");
            });
  EXPECT_EQ(content(rig, kWs1), bytes);
  EXPECT_EQ(content(rig, kWs2), bytes);
}

// Option letters must be upper case, the width of CNVNW lies between 2 and 5, and a position must
// fit 16 bits. CNVWC has the position before the letter and CNVCW after it, so each is also tried
// in the other's order.
TEST(ConversionCommands, MalformedOperandsFailTheCheckPass) {
  struct Case {
    std::string keyword, operand;
  };
  for (const Case& c : std::vector<Case>{
           {"CNVWN", "WS1"},
           {"CNVWN", "WS1,NUM,"},
           {"CNVWN", "WS1,NUM,X"},
           {"CNVWN", "WS1,NUM,h"},
           {"CNVWN", "WS1,NUM,HH"},
           {"CNVWN", "WS1,NOPE"},
           {"CNVWN", "NUM,WS1"},
           {"CNVWN", "WS1,NU"},
           {"CNVNW", "NUM,WS1,1"},
           {"CNVNW", "NUM,WS1,6"},
           {"CNVNW", "NUM,WS1,2H"},
           {"CNVNW", "WS1,NUM"},
           {"CNVWW", "HIG,LOW"},
           {"CNVWW", "HIG,LOW,WS1,WS2"},
           {"CNVWC", "WS1,NUM,#2"},
           {"CNVWC", "WS1,NUM,#2,"},
           {"CNVWC", "WS1,NUM,#2,X"},
           {"CNVWC", "WS1,NUM,#2,LL"},
           {"CNVWC", "WS1,NUM,L,#2"},
           {"CNVWC", "WS1,NUM,#65536,L"},
           {"CNVCW", "NUM,WS1,#2,L"},
           {"CNVCW", "NUM,WS1,X,#2"},
           {"CNVCW", "NUM,WS1,LL,#2"},
           {"CNVCW", "NUM,WS1,L"},
           {"CNVCW", "NUM,WS1,L,"},
           {"CNVCW", "NUM,WS1,L,#2,X"},
           {"BCNVCW", "NUM"},
           {"BCNVCW", "NUM,WS1,X"},
           {"BCNVWC", "WS1,NUM,X"},
           {"WMBIN", ""},
           {"WMBIN", "WS1,WS2"},
           {"BINWM", "NUM"},
       }) {
    SCOPED_TRACE(c.keyword + " " + c.operand);
    ProgramRig rig;
    EXPECT_EQ(rig.load(program(line(c.keyword, c.operand))), 1);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command\n00006"))
        << rig.screen();
  }
}

// Once run, the commands build on one another: CNVNW writes "00000" to WS1, then CNVCW stores a
// zero byte at position 9 and so takes the length to 9. WMBIN expands the "0" in WS2, which is
// 30h.
TEST(ConversionCommands, TheCheckPassConvertsNothing) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(program(line("CNVNW", "NUM,WS1,5") + line("CNVWW", "HIG,LOW,WS2") +
                             line("CNVCW", "NUM,WS1,L,#9") + line("BCNVWC", "WS2,POS") +
                             line("WMBIN", "WS2"))),
            0);
  EXPECT_EQ(rig.vars().length(kWs1), 0);
  EXPECT_EQ(rig.vars().length(kWs2), 0);
  EXPECT_EQ(rig.vars().work(kWs1)[0], 0);
  run_to_end(rig);
  EXPECT_EQ(content(rig, kWs1), std::string("00000\0\0\0\0", 9));
  EXPECT_EQ(content(rig, kWs2), "00110000");  // the "0" of CNVWW
}

TEST(ConversionCommands, ResolvedNamesGiveTheSameResultAgain) {
  ProgramRig rig;
  // The loop runs CNVNW and CNVWN three times on their rewritten operands.
  run_lines(rig,
            "LABEL \"TOP\"\r\n" + line("ADDM", "HIG,#1") + line("CNVNW", "HIG,WS1,3") +
                line("CNVWN", "WS1,LOW") + line("ADDM", "NUM,LOW") + line("IFM", "HIG,#3,B") +
                "GOTO \"TOP\"\r\n",
            [](ProgramRig&) {});
  EXPECT_EQ(content(rig, kWs1), "003");
  // HIG goes through 1, 2 and 3, and each pass adds the number read back from WS1, so 1 + 2 + 3 =
  // 6. A name resolved wrongly on a later pass would change the sum.
  EXPECT_EQ(rig.vars().numeric[kNum], 6);
}

}  // namespace
