// The file commands around a program's life: malformed operands failing the
// check pass, a file name from a work string failing only when the command
// runs, every program file closed and the capture state cleared when the
// program stops, and all of it carried into a program chained with RUN's R.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_rig.h"
#include "program/loader.h"
#include "terminal/terminal.h"

namespace {

using file_testing::bare;
using file_testing::FileRig;
using file_testing::kL1;
using file_testing::line;
namespace capture_bit = kv::capture_bit;

struct Operand {
  std::string keyword;
  std::string operand;
};

// The letters of the files are upper case, A to D for writing but A to C for BINRDWM. A work
// string or variable must be declared under its full name, a number must fit 16 bits, and a
// character code in a FILSC pattern must fit a byte and end with "_".
TEST(FileLifecycle, MalformedOperandsFailTheCheckPass) {
  const std::string too_long(58, 'N');
  for (const Operand& c : std::vector<Operand>{
           {"FILDNST", ""},           {"FILDNST", ",A"},          {"FILDNST", too_long},
           {"FILDNST", too_long + ",A"}, {"FILDNST", "$NOPE"},    {"FILDNST", "$FNAME;A"},
           {"FILDNSTB", "E,X.TXT"},   {"FILDNSTB", "a,X.TXT"},    {"FILDNSTB", "AX.TXT"},
           {"FILDNSTB", "A"},         {"FILDNSTB", "A,"},         {"FILDNENDB", "A,"},
           {"FILDNENDB", "E"},        {"FILDNENDB", "AB"},        {"FILDNENDB", "a"},
           {"FILWRTWM", "NOPE"},      {"FILWRTWM", "BUF,x"},      {"FILWRTWM", "BUF;x"},
           {"FILWRTWM", "BU"},        {"FILWRTWMB", "A;BUF"},     {"FILWRTWMB", "E,BUF"},
           {"FILWRTWMB", "A,BUF,"},   {"BINWRTWM", "C,BUF"},      {"BINWRTWM", "C,BUF,#"},
           {"BINWRTWM", "C,BUF,#1,x"}, {"BINWRTWM", "C,BUF,NOPE"}, {"BINWRTWM", "E,BUF,#1"},
           {"BINWRTWM", "C,BUF,#70000"}, {"BINRDWM", "D,BUF,#1"}, {"BINRDWM", "A,BUF,NOPE"},
           {"BINRDWM", "A,BUF"},      {"BINRDWM", "A,NOPE,#1"},   {"FILUPST", too_long},
           {"FILUPSTB", "$NOPE"},     {"FILUPSTC", "$FNAME,x"},   {"FILRDWM", "BU"},
           {"FILRDWM", "BUF,X"},      {"FILRDWMB", "NOPE"},       {"FILRDWMC", "BUF;"},
           {"FILSC", "BUF"},          {"FILSC", "NOPE,abc"},      {"FILSCB", "BUF,$NOPE"},
           {"FILSCC", "BUF,ab#300_"}, {"FILSC", "BUF,$PAT,x"},    {"FILSC", "BUF,a#13"},
           {"MOVFP", "#70000"},       {"MOVFP", "#1,x"},          {"MOVFPB", "#"},
           {"MOVFPC", "NOPE"},        {"MOVFP", "CNT,"},
       }) {
    SCOPED_TRACE(c.keyword + " \"" + c.operand + "\"");
    FileRig rig;
    // The return value counts the mistakes. Each program has a single bad line, so a count above 1
    // would mean that a line of the frame around it failed too.
    EXPECT_EQ(rig.load(file_testing::program(line(c.keyword, c.operand))), 1);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command"));
    EXPECT_FALSE(rig.in().running);
  }
}

// These are the accepted neighbours of the malformed cases. A plain file name may be followed by
// commas in FILUPST, whereas "$FNAME,x" is refused; "BUF;" is good for FILWRTWM, whereas "BUF;x"
// is not.
TEST(FileLifecycle, WellFormedOperandsPassTheCheckPassWithoutTouchingAnything) {
  FileRig rig;
  rig.add("IN.TXT", "line\r\n");
  const std::string lines =
      line("FILDNST", "IN.TXT") + line("FILDNST", "NEWDIR,D") + line("FILDNSTB", "D,$FNAME,A") +
      line("FILDNENDB", "D") + bare("FILDNEND") + bare("FILDNOFF") + bare("FILDNON") +
      line("FILWRTWM", "BUF;") + line("FILWRTWMB", "C,BUF") + line("BINWRTWM", "A,BUF,CNT") +
      line("BINRDWM", "C,BUF,#HFF") + line("FILUPST", "IN.TXT,with,commas") +
      line("FILUPSTB", "$FNAME") + bare("FILUPENDC") + line("FILRDWMB", "BUF") +
      line("FILSC", "BUF,") + line("FILSCB", "BUF,$PAT") + line("FILSCC", "BUF,a,b#44_") +
      line("MOVFP", "#0") + line("MOVFPB", "CNT") + line("MOVFPC", "#H10");
  ASSERT_EQ(rig.load(file_testing::program(lines)), 0);
  EXPECT_TRUE(rig.in().running);
  // The first line names this existing file for capture, so a check pass that carried out FILDNST
  // could have changed it.
  EXPECT_EQ(rig.file("IN.TXT"), "line\r\n");
  EXPECT_FALSE(rig.exists("NEWDIR"));
  for (int slot = 0; slot < kv::kFileSlots; ++slot) EXPECT_FALSE(rig.open(slot)) << slot;
  EXPECT_EQ(rig.capture_flags(), 0);
  // FILDNOFF is among the checked lines; it must not pause anything before it runs.
  EXPECT_EQ(rig.system.terminal.capture_pause, 0);
}

// The check pass can tell that FNAME is declared but not what it will hold. The three contents are
// an empty one, one of 58 characters, and one of five bytes that begins with a zero byte and so is
// empty as a name.
TEST(FileLifecycle, AFileNameFromAWorkStringIsCheckedWhenTheCommandRuns) {
  struct Case {
    std::string fname;
    std::string keyword;
  };
  for (const Case& c : std::vector<Case>{
           {"", "FILDNST"},
           {std::string(58, 'N'), "FILUPSTB"},
           {std::string("\0NAME", 5), "FILDNSTB"},
       }) {
    SCOPED_TRACE(c.keyword);
    FileRig rig;
    const std::string operand = c.keyword == "FILDNSTB" ? "C,$FNAME" : "$FNAME";
    ASSERT_TRUE(rig.load_lines(line(c.keyword, operand)));
    // Set between the load and the run, so the check pass has already accepted the operand when
    // the bad name appears.
    rig.set_work(file_testing::kFname, c.fname);
    rig.run();
    EXPECT_FALSE(rig.in().running);
    EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
    // At run time " error!!" follows the message, which tells this failure from one found by the
    // check pass.
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command\n error!!"));
  }
}

// A program with every one of its files open, capture on and paused, and
// a line already written to capture file A.
const std::string kEverythingOpen =
    line("FILUPST", "IN.TXT") + line("FILUPSTB", "IN.TXT") + line("FILUPSTC", "IN.TXT") +
    line("FILDNST", "A.TXT") + line("FILDNSTB", "B,B.TXT") + line("FILDNSTB", "C,C.TXT") +
    line("FILDNSTB", "D,D.TXT") + line("FILRDWM", "BUF") + line("FILWRTWM", "BUF") +
    bare("FILDNOFF");

// The caller must have set kMenuLog before the program ran and must have run kEverythingOpen;
// otherwise the checks of the flags and of A.TXT fail.
void expect_all_closed(FileRig& rig) {
  for (int slot : {kv::slot::kReadA, kv::slot::kReadB, kv::slot::kReadC, kv::slot::kCaptureA,
                   kv::slot::kCaptureB, kv::slot::kWriteC, kv::slot::kWriteD}) {
    EXPECT_FALSE(rig.open(slot)) << slot;
  }
  // The menu log's bit belongs to the menu.
  EXPECT_EQ(rig.capture_flags(), capture_bit::kMenuLog);
  EXPECT_EQ(rig.capture_selection(), 0);
  EXPECT_EQ(rig.system.terminal.capture_pause, 0);
  // The line written before the stop is in the file, so closing has not lost it.
  EXPECT_EQ(rig.file("A.TXT"), "first\r\n");
}

TEST(FileLifecycle, EveryWayAProgramStopsClosesItsFiles) {
  for (const std::string way : {"END", "error", "menu"}) {
    SCOPED_TRACE(way);
    FileRig rig;
    rig.add("IN.TXT", "first\r\nsecond\r\n");
    rig.system.terminal.capture_flags = capture_bit::kMenuLog;
    // The error: a file name from an empty work string.
    const std::string ending = way == "error" ? line("FILDNST", "$FNAME") : "";
    // The failing command comes last, after all files are open, so the error has the same state to
    // clear up as END and the menu.
    ASSERT_TRUE(rig.load_lines(kEverythingOpen + ending));
    if (way == "menu") {
      ASSERT_TRUE(rig.run_loaded());
      // Shows that capture was on before the stop, so the cleared bit found afterwards is the work
      // of stop_from_menu().
      EXPECT_EQ(rig.capture_flags(), capture_bit::kMenuLog | capture_bit::kProgramCapture);
      rig.in().stop_from_menu();
    } else {
      rig.run();
      EXPECT_EQ(rig.in().last_end,
                way == "END" ? kv::ProgramEnd::kEnd : kv::ProgramEnd::kError);
    }
    EXPECT_FALSE(rig.in().running);
    expect_all_closed(rig);
  }
}

// With R the next program takes over the open files, their read positions and the capture state;
// with D alone it starts with none of them.
TEST(FileLifecycle, RunWithRCarriesFilesAndCaptureIntoTheNextProgram) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "NEXT,RD" : "NEXT,D");
    FileRig rig;
    rig.add("IN.TXT", "first\r\nsecond\r\n");
    // NEXT.PRG opens no file itself. Its FILRDWM and FILWRTWM have something to work on just when
    // the files of the first program are still open.
    rig.add("NEXT.PRG", file_testing::program(line("FILRDWM", "LN1") + line("FILWRTWM", "LN1") +
                                              bare("FILDNON")));
    ASSERT_TRUE(rig.load_lines(kEverythingOpen + line("RUN", keep ? "NEXT,RD" : "NEXT,D")));
    rig.run();
    // RUN leaves a request behind, and the next program is not loaded until chain_load() is
    // called.
    ASSERT_TRUE(rig.in().chain_request);
    rig.system.loader.chain_load();
    ASSERT_TRUE(rig.run_loaded());
    if (keep) {
      // The first program had already read "first" from IN.TXT, so "second" shows that the
      // position came along with the open file.
      EXPECT_EQ(rig.work(kL1), "second");
      EXPECT_EQ(rig.capture_flags(), capture_bit::kProgramCapture);
      // Files A and B, opened by FILDNST and FILDNSTB, are still selected for capture; C and D
      // were opened too but are not part of the selection.
      EXPECT_EQ(rig.capture_selection(), capture_bit::kSelectA | capture_bit::kSelectB);
      // The program is finished before A.TXT is examined, so that its files are closed and the
      // second line is in place.
      rig.finish_program();
      EXPECT_EQ(rig.file("A.TXT"), "first\r\nsecond\r\n");
    } else {
      EXPECT_EQ(rig.work(kL1), "");
      EXPECT_EQ(rig.capture_flags(), 0);
      // The line of the first program stays, and the FILWRTWM of the second adds nothing, not even
      // an empty line.
      EXPECT_EQ(rig.file("A.TXT"), "first\r\n");
    }
  }
}

}  // namespace
