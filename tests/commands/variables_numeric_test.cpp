// The commands on numeric variables: arithmetic with its saturation, both
// forms of DIVM, IFM's relations, the bit operations, their operand errors,
// and the references resolved in place.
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

// Four numeric variables AAA, BBB, CCC, DDD, then the lines, then END.
std::string with_numbers(const std::string& lines) {
  return "MEM \"AAA\"\r\nMEM \"BBB\"\r\nMEM \"CCC\"\r\nMEM \"DDD\"\r\n" + lines + "END \"0\"\r\n";
}

TEST(VariablesNumeric, ArithmeticSaturatesAndDivides) {
  struct Case {
    std::string lines;
    // All four values are compared, so a case also shows that a command leaves the other variables
    // at their starting 0.
    std::array<uint16_t, 4> expected;  // AAA, BBB, CCC, DDD
  };
  // Results stay within 0 to 65535: 300 * 300 = 90000 is held at 65535, and 3 - 5 at 0. DIVM with
  // two operands rounds a half upwards, so 7 / 2 gives 4 and 65535 / 2 gives 32768. With four
  // operands it leaves AAA as it is and stores the whole quotient and the remainder, 3 and 1 for 7
  // / 2. A zero divisor gives 0 for each result; the 9s put into CCC and DDD beforehand show that
  // both are overwritten.
  for (const Case& c : std::vector<Case>{
           {line("SETM", "AAA,#65535") + line("ADDM", "AAA,#1"), {65535, 0, 0, 0}},
           {line("SETM", "AAA,#65534") + line("ADDM", "AAA,#1"), {65535, 0, 0, 0}},
           {line("SETM", "AAA,#3") + line("SUBM", "AAA,#5"), {0, 0, 0, 0}},
           {line("SETM", "AAA,#5") + line("SUBM", "AAA,#5"), {0, 0, 0, 0}},
           {line("SETM", "AAA,#300") + line("MULM", "AAA,#300"), {65535, 0, 0, 0}},
           {line("SETM", "AAA,#256") + line("MULM", "AAA,#255"), {65280, 0, 0, 0}},
           // A second variable as the value, and a hexadecimal literal.
           {line("SETM", "BBB,#HFFF0") + line("SETM", "AAA,BBB") + line("ADDM", "AAA,BBB"),
            {65535, 0xFFF0, 0, 0}},
           {line("SETM", "AAA,#7") + line("DIVM", "AAA,#2"), {4, 0, 0, 0}},
           {line("SETM", "AAA,#8") + line("DIVM", "AAA,#2"), {4, 0, 0, 0}},
           {line("SETM", "AAA,#65535") + line("DIVM", "AAA,#2"), {32768, 0, 0, 0}},
           {line("SETM", "AAA,#7") + line("DIVM", "AAA,#0"), {0, 0, 0, 0}},
           {line("SETM", "AAA,#7") + line("DIVM", "AAA,#2,CCC,DDD"), {7, 0, 3, 1}},
           {line("SETM", "AAA,#7") + line("SETM", "BBB,#2") + line("DIVM", "AAA,BBB,CCC,DDD"),
            {7, 2, 3, 1}},
           {line("SETM", "AAA,#7") + line("SETM", "CCC,#9") + line("SETM", "DDD,#9") +
                line("DIVM", "AAA,#0,CCC,DDD"),
            {7, 0, 0, 0}},
           {line("SETM", "AAA,#HF0F0") + line("MEMAND", "AAA,#H0FF0"), {0x00F0, 0, 0, 0}},
           {line("SETM", "AAA,#HF0F0") + line("MEMOR", "AAA,#H0FF0"), {0xFFF0, 0, 0, 0}},
           {line("SETM", "AAA,#HF0F0") + line("SETM", "BBB,#H0FF0") + line("MEMXOR", "AAA,BBB"),
            {0xFF00, 0x0FF0, 0, 0}},
           {line("SETM", "AAA,#1") + line("MEMSFT", "AAA,#15,L"), {0x8000, 0, 0, 0}},
           {line("SETM", "AAA,#HC000") + line("MEMSFT", "AAA,#2,L"), {0, 0, 0, 0}},
           {line("SETM", "AAA,#H8001") + line("MEMSFT", "AAA,#15,R"), {1, 0, 0, 0}},
           {line("SETM", "AAA,#HFFFF") + line("MEMSFT", "AAA,#16,L"), {0, 0, 0, 0}},
           {line("SETM", "AAA,#HFFFF") + line("MEMSFT", "AAA,#16,R"), {0, 0, 0, 0}},
           {line("SETM", "AAA,#1234") + line("MEMSFT", "AAA,#0,L"), {1234, 0, 0, 0}},
           {line("SETM", "AAA,#1234") + line("MEMSFT", "AAA,#0,R"), {1234, 0, 0, 0}},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    // A result of 0 means that the check pass accepted every line; a refused line makes it 1, as
    // the operand error cases show.
    ASSERT_EQ(rig.load(with_numbers(c.lines)), 0);
    run_to_end(rig);
    // An operand error during the run would have stopped the program, and the values below would
    // then say nothing about the command.
    ASSERT_TRUE(rig.in().running);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(rig.vars().numeric[i], c.expected[i]) << i;
  }
}

// The letters are alternatives in any order: A for above, B for below, E for equal, always the
// first operand against the second. For 6 and 5, AE holds through A; for 4 and 5 neither letter
// fits and the next line is skipped. The pair 65535 and 0 with A shows that the values compare as
// unsigned: as a signed 16-bit number 65535 would be -1, which is below 0.
TEST(VariablesNumeric, IfmRunsTheNextLineWhenAnyGivenRelationHolds) {
  struct Case {
    int x, y;
    std::string letters;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{
           {5, 5, "E", true},
           {5, 5, "AE", true},
           {6, 5, "AE", true},
           {4, 5, "AE", false},
           {4, 5, "B", true},
           {5, 5, "AB", false},
           {5, 4, "BE", false},
           {0, 65535, "EBA", true},
           {65535, 0, "A", true},
       }) {
    SCOPED_TRACE(std::to_string(c.x) + " " + c.letters + " " + std::to_string(c.y));
    ProgramRig rig;
    // CCC starts at 0 and only the SETM right after IFM writes it, so its value tells whether that
    // line ran.
    ASSERT_EQ(rig.load(with_numbers(line("SETM", "AAA,#" + std::to_string(c.x)) +
                                    line("SETM", "BBB,#" + std::to_string(c.y)) +
                                    line("IFM", "AAA,BBB," + c.letters) + line("SETM", "CCC,#1"))),
              0);
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(rig.vars().numeric[2], c.holds ? 1 : 0);
  }
}

// Each case is a line that the check pass must refuse, for example a missing operand, a letter
// other than A, B and E, text left over at the end or an undeclared name. Names are matched with
// their case, so Aaa does not find AAA, and 65536 is one more than a variable can hold.
TEST(VariablesNumeric, OperandErrorsFailTheCheckPass) {
  struct Case {
    std::string lines;
    // The text must appear with its line breaks. For ZZZ, Aaa and 65536 a line with the name or
    // the reason comes before the keyword.
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {line("IFM", "AAA,#1"), "IFMmistake is found in the command\n00004"},
           {line("IFM", "AAA,#1,"), "IFMmistake is found in the command\n00004"},
           {line("IFM", "AAA,#1,AG"), "IFMmistake is found in the command\n00004"},
           {line("IFM", "AAA,#1_,E"), "IFMmistake is found in the command\n00004"},
           {line("SETM", "AAA"), "SETMmistake is found in the command\n00004"},
           {line("SETM", "AAA,"), "SETMmistake is found in the command\n00004"},
           {line("SETM", "AB,#1"), "SETMmistake is found in the command\n00004"},
           {line("ADDM", "ZZZ,#1"), "ZZZ\nADDMmistake is found in the command\n00004"},
           {line("SUBM", "AAA,Aaa"), "Aaa\nSUBMmistake is found in the command\n00004"},
           {line("MULM", "AAA,#65536"),
            "figure is improper\nMULMmistake is found in the command\n00004"},
           {line("DIVM", "AAA,#2,CCC"), "DIVMmistake is found in the command\n00004"},
           {line("DIVM", "AAA,#2_X"), "DIVMmistake is found in the command\n00004"},
           {line("MEMAND", "AAA,#1,X"), "MEMANDmistake is found in the command\n00004"},
           {line("MEMOR", "AAA#1"), "MEMORmistake is found in the command\n00004"},
           {line("MEMXOR", "AAA,BBB,"), "MEMXORmistake is found in the command\n00004"},
           {line("MEMSFT", "AAA,#1"), "MEMSFTmistake is found in the command\n00004"},
           {line("MEMSFT", "AAA,#1,X"), "MEMSFTmistake is found in the command\n00004"},
           {line("MEMSFT", "AAA,#1,"), "MEMSFTmistake is found in the command\n00004"},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    EXPECT_EQ(rig.load(with_numbers(c.lines)), 1);
    EXPECT_TRUE(rig.screen_contains(c.shown)) << rig.screen();
  }
}

TEST(VariablesNumeric, AnOperandErrorAtRunTimeStopsTheProgram) {
  // No check pass: the undeclared name is found when the line runs.
  ProgramRig rig;
  // The second argument switches the check pass off, so load returns 0 although NOPE is not
  // declared.
  ASSERT_EQ(rig.load(with_numbers(line("SETM", "AAA,#5") + line("ADDM", "AAA,NOPE") +
                                  line("SETM", "BBB,#1")),
                     1),
            0);
  rig.run();
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
  // The wording differs from the check pass: five blanks stand before the keyword, and the error
  // line follows where the check pass has the line number.
  EXPECT_TRUE(rig.screen_contains("NOPE\n     ADDMmistake is found in the command\n error!!"))
      << rig.screen();
}

TEST(VariablesNumeric, ReferencesResolveOnceAndKeepWorking) {
  ProgramRig rig;
  // BBB is still 0 in the first round, as its SETM comes after the ADDM. The same ADDM line runs
  // five times from its resolved operands, so a reference spoiled by its first use would change
  // the sum.
  ASSERT_EQ(rig.load(with_numbers("LABEL \"TOP\"\r\n" + line("ADDM", "AAA,BBB") +
                                  line("SETM", "BBB,#2") + line("IFM", "AAA,#7,B") +
                                  "GOTO \"TOP\"\r\n")),
            0);
  // Both names now carry the store position of their MEM line's index byte.
  const uint32_t aaa = rig.store().line(0) + 1, bbb = rig.store().line(1) + 1;
  EXPECT_EQ(rig.stored(5), std::string("\x0e\x03") + static_cast<char>(aaa & 0xFF) +
                               static_cast<char>(aaa >> 8) + "," + "\x03" +
                               static_cast<char>(bbb & 0xFF) + static_cast<char>(bbb >> 8) +
                               std::string(1, '\0'));
  run_to_end(rig);
  // 0, 2, 4, 6, 8: the loop ends once AAA is no longer below 7.
  ASSERT_TRUE(rig.in().running);
  EXPECT_EQ(rig.vars().numeric[0], 8);
}

}  // namespace
