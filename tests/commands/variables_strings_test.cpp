// The commands on work strings: MOVWM's position forms, ADDWM's limit and
// its resolved pair, LENWM, IFWM's comparisons and parts, DVWM's fields and
// rotations, and their operand errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "program/program_store.h"
#include "variables_rig.h"

namespace {

using program_testing::line;
using program_testing::ProgramRig;
using program_testing::run_to_end;

// Work strings DST, SRC, EMP, EMQ and a numeric variable NUM, then the lines,
// then END.
std::string with_strings(const std::string& lines) {
  return "WMEM \"DST\"\r\nWMEM \"SRC\"\r\nWMEM \"EMP\"\r\nWMEM \"EMQ\"\r\nMEM \"NUM\"\r\n" + lines +
         "END \"0\"\r\n";
}
// The slots follow the order of the WMEM lines above and must change together with it.
constexpr size_t kDst = 0, kSrc = 1;

std::string content(ProgramRig& rig, size_t slot) {
  // The stored length decides where the content ends, not a zero byte, so zeros inside a string
  // are kept and compared.
  const auto bytes = rig.vars().content(slot);
  return std::string(bytes.begin(), bytes.end());
}

void set_work(ProgramRig& rig, size_t slot, const std::string& text) {
  // Only the bytes of the text are written; what lay behind them stays, and the length alone marks
  // the end. The text must fit the 256 bytes of a slot. The tests call this between load and the
  // run, and the WMEM lines that run afterwards leave the content in place.
  std::copy(text.begin(), text.end(), rig.vars().work(slot).begin());
  rig.vars().set_length(slot, static_cast<uint16_t>(text.size()));
}

// The operand is destination, its position, source, its position. Positions count from 1, and 0 is
// taken as 1, so #0 of hello gives h. With only a destination position the first source byte is
// stored: h at 3 turns hello into hehlo. A position past the end fills the gap with zeros, so #10
// leaves nine of them before the o. In quoted text #39_ is the byte 39, an apostrophe, and #0_ is
// a zero byte.
TEST(VariablesStrings, MovwmPositionForms) {
  struct Case {
    std::string lines;
    std::string expected;  // DST's content
  };
  // The last comma is needed even with no position after it; the check pass refuses the line
  // without it.
  const std::string hello = line("MOVWM", "SRC,,'hello',");
  for (const Case& c : std::vector<Case>{
           // Both positions empty: the whole source with its length.
           {hello + line("MOVWM", "DST,,SRC,"), "hello"},
           {line("MOVWM", "DST,,'a#39_b#0_c',"), std::string("a'b\0c", 5)},
           {hello + line("MOVWM", "DST,,SRC,") + line("MOVWM", "DST,,'',"), ""},
           // Only the source position: that one byte.
           {hello + line("MOVWM", "DST,,SRC,#2"), "e"},
           {hello + line("MOVWM", "DST,,SRC,#0"), "h"},
           // A destination position: one byte stored there; a shorter
           // destination grows to it.
           {hello + line("MOVWM", "DST,,SRC,") + line("MOVWM", "DST,#3,SRC,"), "hehlo"},
           {hello + line("MOVWM", "DST,#10,SRC,#5"), std::string(9, '\0') + "o"},
           {hello + line("SETM", "NUM,#2") + line("MOVWM", "DST,,SRC,") +
                line("MOVWM", "DST,NUM,'xyz',NUM"),
            "hyllo"},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    ASSERT_EQ(rig.load(with_strings(c.lines)), 0);
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(content(rig, kDst), c.expected);
  }
}

TEST(VariablesStrings, MovwmOfOneByteClearsTheRestAndAPositionAbove256IsTheLast) {
  ProgramRig rig;
  // Position 300 becomes 256, so DST grows from 8 bytes to 256. LENWM has to read that length
  // before the second MOVWM brings it down to 1.
  ASSERT_EQ(rig.load(with_strings(line("MOVWM", "DST,#300,SRC,#1") + line("LENWM", "NUM,DST") +
                                  line("MOVWM", "DST,,SRC,#1"))),
            0);
  // The old bytes give the clearing something to remove; in a slot full of zeros the last check
  // would prove nothing.
  set_work(rig, kDst, "old text");
  set_work(rig, kSrc, "Z");
  run_to_end(rig);
  // After the third line only the single byte is left of all 256.
  EXPECT_EQ(rig.vars().numeric[0], 256);
  EXPECT_EQ(content(rig, kDst), "Z");
  // content() ends after the single byte, so the whole area is read to see what lies behind the
  // length.
  const auto area = rig.vars().work(kDst);
  EXPECT_TRUE(std::all_of(area.begin() + 1, area.end(), [](uint8_t b) { return b == 0; }));
}

TEST(VariablesStrings, AddwmFillsUpTo256AndResolvesBothNamesTogether) {
  ProgramRig rig;
  // The names are resolved by load, before anything runs. The expected bytes below are given with
  // their count of 6, because a plain literal would end at the first zero.
  ASSERT_EQ(rig.load(with_strings(line("ADDWM", "DST,SRC") + line("LENWM", "NUM,DST"))), 0);
  // Both slot positions (slot 0 and slot 1) after the byte 1.
  EXPECT_EQ(rig.stored(5).substr(0, 6), std::string("\x25\x01\x00\x00\x00\x01", 6));
  std::string second;
  // Digits that change from byte to byte show which part of the source was taken; a repeated
  // letter would hide a wrong start.
  for (int i = 0; i < 100; ++i) second += static_cast<char>('0' + i % 10);
  set_work(rig, kDst, std::string(200, 'a'));
  set_work(rig, kSrc, second);
  run_to_end(rig);
  EXPECT_EQ(rig.vars().numeric[0], 256);
  // DST already holds 200 bytes, so 56 of the 100 fit. The other 44 are dropped and the program
  // runs on.
  EXPECT_EQ(content(rig, kDst), std::string(200, 'a') + second.substr(0, 56));
}

TEST(VariablesStrings, AddwmAgainOnItsResolvedForm) {
  ProgramRig rig;
  // NUM counts the rounds: at 1 and 2 it is below 3 and GOTO goes back, at 3 the GOTO is skipped,
  // so ADDWM runs three times. The last line appends SRC to itself, which works only if the source
  // length is taken before the string grows: cd becomes cdcd.
  ASSERT_EQ(rig.load(with_strings("LABEL \"TOP\"\r\n" + line("ADDWM", "DST,SRC") +
                                  line("ADDM", "NUM,#1") + line("IFM", "NUM,#3,B") +
                                  "GOTO \"TOP\"\r\n" + line("ADDWM", "SRC,SRC"))),
            0);
  set_work(rig, kSrc, "cd");
  run_to_end(rig);
  EXPECT_EQ(content(rig, kDst), "cdcdcd");
  EXPECT_EQ(content(rig, kSrc), "cdcd");
}

TEST(VariablesStrings, LenwmOfAnEmptyString) {
  ProgramRig rig;
  // The 9 shows that the 0 is written by LENWM and is not just the starting value.
  ASSERT_EQ(rig.load(with_strings(line("SETM", "NUM,#9") + line("LENWM", "NUM,EMP"))), 0);
  run_to_end(rig);
  EXPECT_EQ(rig.vars().numeric[0], 0);
}

// With = the texts must match in full, with < the first must occur inside the second, letter case
// included. SRC is xxabcxx, so #3,#5 cuts out abc, while #4,#7 cuts out bcxx, where abc no longer
// occurs. An end past the seventh byte is drawn back to it, and a start past it gives an empty
// part, as with #8,#9.
TEST(VariablesStrings, IfwmEqualityAndContainment) {
  struct Case {
    std::string operand;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{
           {"'abc',SRC,<", true},
           {"'abc',SRC,=", false},
           {"DST,SRC,<", true},
           {"'xxabcxx',SRC,=", true},
           {"'xxabcx',SRC,=", false},
           {"'ABC',SRC,<", false},
           // A part: from the start to the end position, both included.
           {"'abc',SRC,=,#3,#5", true},
           {"'abc',SRC,<,#4,#7", false},
           {"'bc',SRC,<,#4,NUM", true},
           // The end before the start: the single byte at the start.
           {"'a',SRC,=,#3,#1", true},
           {"'x',SRC,=,#0,#0", true},
           // A part never reaches past the content.
           {"'cxx',SRC,=,#5,#300", true},
           {"'',SRC,=,#8,#9", true},
           // Empty texts: equal to each other, contained only in an empty part.
           {"EMP,EMQ,=", true},
           {"'',EMP,=", true},
           {"'',EMP,<", true},
           {"'',SRC,<", false},
           {"EMP,SRC,=", false},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    // NUM has two uses: its 8 is an end position one past SRC's content, and it is also the mark
    // that the line after IFWM was skipped, since that line would set it to 1.
    ASSERT_EQ(rig.load(with_strings(line("SETM", "NUM,#8") + line("IFWM", c.operand) +
                                    line("SETM", "NUM,#1"))),
              0);
    set_work(rig, kDst, "abc");
    // EMP and EMQ are given no text, so they stay empty for the cases that name them.
    set_work(rig, kSrc, "xxabcxx");
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(rig.vars().numeric[0], c.holds ? 1 : 8);
  }
}

// Field n (1-based) of a slot up to its first zero byte.
std::string field(ProgramRig& rig, size_t slot, size_t n) {
  // A slot is eight fields of 32 bytes, so n must be 1 to 8; field 2 covers bytes 32 to 63. The
  // upper bound matters for a full field, which has no zero byte: without it the next field would
  // be read too.
  const auto area = rig.vars().work(slot);
  std::string s;
  for (size_t i = (n - 1) * 32; i < n * 32 && area[i] != 0; ++i) s += static_cast<char>(area[i]);
  return s;
}

std::string eight_fields() {
  std::string s;
  const std::vector<std::string> names = {"one",  "two",   "three", "four",
                                          "five", "six",   "seven", "eight"};
  for (size_t i = 0; i < names.size(); ++i) {
    // Each number from 1 to 8 stores into that field and leaves the others as they are.
    s += line("DVWM", "DST,#" + std::to_string(i + 1) + ",'" + names[i] + "'");
  }
  return s;
}

// An empty field number or 0 means field 1. For the destination 9 means field 8, and so does 99
// for the source; 10 stores into field 1. With 11 the given text is not stored: the fields move up
// one place and the eighth comes round to the first. With 21 they move down one place and the
// first becomes the eighth.
TEST(VariablesStrings, DvwmFieldsAndLength) {
  struct Case {
    std::string lines;
    // Fields beyond the listed ones are not checked.
    std::vector<std::string> fields;  // DST's fields 1..n
    // The length is counted from the start of the slot to the first zero byte, whichever field was
    // written: 32 + 2 = 34 when a full field 1 runs into xy, and 0 while field 1 is empty.
    uint16_t length;
  };
  const std::string full(32, 'F');
  for (const Case& c : std::vector<Case>{
           {line("DVWM", "DST,,'abc'"), {"abc"}, 3},
           {line("DVWM", "DST,#0,'abc'trailing"), {"abc"}, 3},
           // A 32-byte field has no zero of its own: the length runs on.
           {line("DVWM", "DST,#2,'xy'") + line("DVWM", "DST,#1,'" + full + "'"), {full, "xy"}, 34},
           {line("DVWM", "DST,#2,'xy'"), {"", "xy"}, 0},
           {line("MOVWM", "SRC,,'source',") + line("DVWM", "SRC,#3,'third'") +
                line("DVWM", "DST,#2,SRC,#3") + line("DVWM", "DST,#1,SRC,"),
            {"source", "third"}, 6},
           {line("DVWM", "SRC,#8,'last'") + line("DVWM", "DST,#9,SRC,#99"),
            {"", "", "", "", "", "", "", "last"}, 0},
           {line("MOVWM", "SRC,,'whole',") + line("DVWM", "DST,#10,SRC,"), {"whole"}, 5},
           {line("SETM", "NUM,#10") + line("DVWM", "DST,NUM,'lit'"), {"lit"}, 3},
           {eight_fields() + line("DVWM", "DST,#11,'x'"),
            {"eight", "one", "two", "three", "four", "five", "six", "seven"}, 5},
           {eight_fields() + line("DVWM", "DST,#21,SRC,"),
            {"two", "three", "four", "five", "six", "seven", "eight", "one"}, 3},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    ASSERT_EQ(rig.load(with_strings(c.lines)), 0);
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    for (size_t n = 0; n < c.fields.size(); ++n) EXPECT_EQ(field(rig, kDst, n + 1), c.fields[n]) << n;
    EXPECT_EQ(rig.vars().length(kDst), c.length);
  }
}

TEST(VariablesStrings, DvwmRotatedEightTimesGivesTheFieldsBack) {
  ProgramRig rig;
  // GOTO is reached while NUM is below 8, so the rotating line runs eight times, once for each
  // field, and a byte lost or misplaced in a turn would show in the names.
  ASSERT_EQ(rig.load(with_strings(eight_fields() + "LABEL \"TOP\"\r\n" +
                                  line("DVWM", "DST,#11,'x'") + line("ADDM", "NUM,#1") +
                                  line("IFM", "NUM,#8,B") + "GOTO \"TOP\"\r\n")),
            0);
  run_to_end(rig);
  ASSERT_TRUE(rig.in().running);
  EXPECT_EQ(rig.vars().numeric[0], 8);
  const std::vector<std::string> expected = {"one",  "two", "three", "four",
                                             "five", "six", "seven", "eight"};
  for (size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(field(rig, kDst, n + 1), expected[n]);
  // The length follows the field that is first again, the three bytes of one.
  EXPECT_EQ(rig.vars().length(kDst), 3);
}

TEST(VariablesStrings, OperandErrorsFailTheCheckPass) {
  struct Case {
    std::string lines;
    std::string keyword;
  };
  // Many cases are one step away from a valid line: no comma after MOVWM's source, a start without
  // an end in IFWM, 33 bytes for a 32-byte field. The kind of variable counts as well: LENWM takes
  // the numeric one first and the work string second, so DST,NUM is refused.
  for (const Case& c : std::vector<Case>{
           {line("LENWM", "NUM"), "LENWM"},
           {line("LENWM", "DST,NUM"), "LENWM"},
           {line("LENWM", "NUM,NOPE"), "LENWM"},
           {line("ADDWM", "DST"), "ADDWM"},
           {line("ADDWM", "DST,NUM"), "ADDWM"},
           {line("MOVWM", "DST,,SRC"), "MOVWM"},
           {line("MOVWM", "DST,,'abc'"), "MOVWM"},
           {line("MOVWM", "DST,,'abc"), "MOVWM"},
           {line("MOVWM", "DST,#1"), "MOVWM"},
           {line("MOVWM", "DST"), "MOVWM"},
           {line("MOVWM", "NUM,,SRC,"), "MOVWM"},
           {line("IFWM", "DST,SRC,!"), "IFWM"},
           {line("IFWM", "DST,SRC"), "IFWM"},
           {line("IFWM", "'abc'SRC,="), "IFWM"},
           {line("IFWM", "'abc,SRC,="), "IFWM"},
           {line("IFWM", "DST,SRC,=,#1"), "IFWM"},
           {line("IFWM", "DST,SRC,=#1,#2"), "IFWM"},
           {line("DVWM", "DST,#1,'" + std::string(33, 'L') + "'"), "DVWM"},
           {line("DVWM", "DST,#1,SRC"), "DVWM"},
           {line("DVWM", "DST,#1,'abc"), "DVWM"},
           {line("DVWM", "DST"), "DVWM"},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    EXPECT_EQ(rig.load(with_strings(c.lines)), 1);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command\n00005"))
        << rig.screen();
  }
}

}  // namespace
