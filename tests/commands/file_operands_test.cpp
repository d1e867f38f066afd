// The operand readers the command library shares: value operands with and
// without a variable, and file names written literally or taken from a work
// string, with their limits.
#include "commands/command_operands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "program/loader.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "program/program_fixture.h"

namespace {

using program_testing::ProgramRig;

// A program whose third line carries the operand under test; it is loaded
// fast (no check pass), so that any operand text reaches the store as written.
// The cursor stands on that operand's first byte.
void stage(ProgramRig& rig, const std::string& operand) {
  // CNT and FNAME are the first variables of their kinds, so the tests reach them as numeric[0]
  // and work(0). The operand is on the line with index 2, counted from 0.
  ASSERT_EQ(rig.load("MEM \"CNT\"\r\nWMEM \"FNAME\"\r\nMOVFP \"" + operand + "\"\r\nEND \"0\"\r\n",
                     kv::load_mode::kFast),
            0);
  // The readers are called directly, with no command running, so the command, the cursor and a
  // cleared error flag are set by hand. A flag of 1 afterwards then comes from the reader.
  rig.in().current_command = kv::cmd::kMovfp;
  rig.in().operands.cursor = rig.store().line(2) + 1;
  rig.in().error_flag = 0;
}

uint8_t byte_at_cursor(ProgramRig& rig) { return rig.store().at(rig.in().operands.cursor); }

TEST(FileOperands, ValueOperands) {
  struct Case {
    std::string operand;
    bool ok;
    uint16_t value;
    bool named;
    // The byte the cursor is left on: a comma from which the caller can go on, or the 0 that ends
    // the operand.
    char ends_on;
  };
  // #H1f is hexadecimal, 1 * 16 + 15 = 31. 65535 is the most that 16 bits hold, so 65536 is
  // refused and does not wrap to 0. CN is only the start of CNT and names nothing.
  for (const Case& c : std::vector<Case>{
           {"#10", true, 10, false, 0},
           {"#H1f", true, 31, false, 0},
           {"#65535,x", true, 65535, false, ','},
           {"CNT", true, 300, true, 0},
           {"CNT,A", true, 300, true, ','},
           {"#", false, 0, false, 0},
           {"#65536", false, 0, false, 0},
           {"#12x", false, 0, false, 0},
           {"COUNT", false, 0, false, 0},
           {"CN", false, 0, false, 0},
           {"", false, 0, false, 0},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    stage(rig, c.operand);
    rig.vars().numeric[0] = 300;
    kv::ValueOperand value;
    ASSERT_EQ(kv::read_value_operand(rig.in(), value), c.ok ? 0 : 1);
    EXPECT_EQ(rig.in().error_flag, c.ok ? 0 : 1);
    if (!c.ok) continue;
    EXPECT_EQ(value.value, c.value);
    EXPECT_EQ(value.named, c.named);
    if (c.named) {
      EXPECT_EQ(value.variable, 0);
    }
    EXPECT_EQ(byte_at_cursor(rig), static_cast<uint8_t>(c.ends_on));
  }
}

TEST(FileOperands, AVariableNameIsResolvedOnceAndReadsTheValueOfTheMoment) {
  ProgramRig rig;
  stage(rig, "CNT,A");
  kv::ValueOperand value;
  ASSERT_EQ(kv::read_value_operand(rig.in(), value), 0);
  const uint32_t start = rig.store().line(2) + 1;
  EXPECT_EQ(rig.store().at(start), 3);  // the resolved form: the name's length first
  // The first read rewrote the operand in the store. Changing CNT now shows that the resolved form
  // keeps the variable and not its value of 300.
  rig.vars().numeric[0] = 42;
  rig.in().operands.cursor = start;
  ASSERT_EQ(kv::read_value_operand(rig.in(), value), 0);
  EXPECT_EQ(value.value, 42);
  EXPECT_TRUE(value.named);
  // The written and the resolved form both leave the cursor on the comma, so a caller can read on
  // the same way after either.
  EXPECT_EQ(byte_at_cursor(rig), ',');
}

TEST(FileOperands, LiteralFileNames) {
  const std::string longest(57, 'N');
  struct Case {
    std::string operand;
    kv::FileNameEnd end;
    bool ok;
    std::string name;
    char ends_on;
  };
  // With kOperandEnd a comma is part of the name; with kComma the reader stops on it. The limit
  // counts the name alone: 57 characters followed by ",A" pass, 58 fail.
  for (const Case& c : std::vector<Case>{
           {"LOG.TXT,A", kv::FileNameEnd::kComma, true, "LOG.TXT", ','},
           {"LOG.TXT,A", kv::FileNameEnd::kOperandEnd, true, "LOG.TXT,A", 0},
           {"C:\\DIR\\X.DAT", kv::FileNameEnd::kComma, true, "C:\\DIR\\X.DAT", 0},
           {longest, kv::FileNameEnd::kOperandEnd, true, longest, 0},
           {longest + "N", kv::FileNameEnd::kOperandEnd, false, "", 0},
           {longest + ",A", kv::FileNameEnd::kComma, true, longest, ','},
           {"", kv::FileNameEnd::kComma, false, "", 0},
           {",A", kv::FileNameEnd::kComma, false, "", 0},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    stage(rig, c.operand);
    kv::FileNameOperand name;
    ASSERT_EQ(kv::read_file_name(rig.in(), c.end, name), c.ok ? 0 : 1);
    EXPECT_EQ(rig.in().error_flag, c.ok ? 0 : 1);
    if (!c.ok) continue;
    EXPECT_EQ(std::string(name.view()), c.name);
    EXPECT_FALSE(name.from_work_string);
    EXPECT_EQ(byte_at_cursor(rig), static_cast<uint8_t>(c.ends_on));
  }
}

TEST(FileOperands, FileNamesFromAWorkStringAreLookedAtOnlyAtRunTime) {
  struct Case {
    std::string content;
    bool ok;
    std::string name;
  };
  // A zero byte ends the name early: the 13 bytes are DATA.BIN, the zero and four more, and only
  // the first 8 count. A zero in first place leaves an empty name, which is refused like an empty
  // string.
  for (const Case& c : std::vector<Case>{
           {"DATA.BIN", true, "DATA.BIN"},
           {std::string("DATA.BIN\0junk", 13), true, "DATA.BIN"},
           {std::string(57, 'W'), true, std::string(57, 'W')},
           {std::string(58, 'W'), false, ""},
           {"", false, ""},
           {std::string("\0X", 2), false, ""},
       }) {
    SCOPED_TRACE(c.content);
    for (const bool check : {true, false}) {
      ProgramRig rig;
      stage(rig, "$FNAME,A");
      std::copy(c.content.begin(), c.content.end(), rig.vars().work(0).begin());
      // The length is set apart from the bytes, and it counts the zero bytes and what follows
      // them.
      rig.vars().set_length(0, static_cast<uint16_t>(c.content.size()));
      rig.in().check_mode = check;
      kv::FileNameOperand name;
      const int result = kv::read_file_name(rig.in(), kv::FileNameEnd::kComma, name);
      rig.in().check_mode = false;
      EXPECT_TRUE(name.from_work_string);
      EXPECT_EQ(byte_at_cursor(rig), ',');
      if (check) {
        EXPECT_EQ(result, 0);
        // In the check pass the reader succeeds with an empty name whatever the string holds, so a
        // caller must not take a result of 0 to mean that it has a name.
        EXPECT_EQ(name.length, 0);
      } else {
        EXPECT_EQ(result, c.ok ? 0 : 1);
        if (c.ok) {
          EXPECT_EQ(std::string(name.view()), c.name);
        }
      }
    }
  }
  ProgramRig rig;
  // FNAME with an S after it is another name, and an undeclared one; a match on the first letters
  // is not enough.
  stage(rig, "$FNAMES");
  kv::FileNameOperand name;
  EXPECT_EQ(kv::read_file_name(rig.in(), kv::FileNameEnd::kComma, name), 1);
}

}  // namespace
