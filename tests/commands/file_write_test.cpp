// Writing files from command programs: FILDNST and FILDNSTB creating,
// appending (over a final 1Ah) and making a directory, the capture state they
// set and FILDNEND and FILDNENDB clear, FILWRTWM with and without its line
// end, BINWRTWM's counts, and a disk that fills while they write.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_rig.h"
#include "terminal/terminal.h"

namespace {

using file_testing::bare;
using file_testing::FileRig;
using file_testing::kBuf;
using file_testing::kCnt;
using file_testing::line;
namespace capture_bit = kv::capture_bit;

TEST(FileWrite, FildnstOpensCaptureAndWriteFiles) {
  struct Case {
    std::string open;                  // the opening line
    // No value means that the file does not exist, while an empty string means that it exists with
    // no bytes; appending must cope with both.
    std::optional<std::string> before; // LOG.TXT before, if it exists
    std::string write;                 // the line that writes BUF ("Z") without line end
    std::string after;                 // LOG.TXT afterwards
    uint8_t flags;
    uint8_t selection;
  };
  // The semicolon leaves out the line end, so the expected files hold just the 'Z' behind whatever
  // was kept.
  const std::string to_a = line("FILWRTWM", "BUF;");
  // A as the option appends, and one final 1Ah is overwritten: "x\x1A\x1A" becomes "x\x1AZ", with
  // the first 1Ah kept. Only the first option character counts, so AX still appends, while X or
  // nothing after the comma starts the file anew. Opening A or B turns program capture on and
  // selects that file; C and D leave both fields at 0.
  for (const Case& c : std::vector<Case>{
           {line("FILDNST", "LOG.TXT"), "old", to_a, "Z", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT"), std::nullopt, to_a, "Z", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,A"), "abc\x1A", to_a, "abcZ", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,A"), "x\x1A\x1A", to_a, "x\x1AZ",
            capture_bit::kProgramCapture, capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,A"), "abc", to_a, "abcZ", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,A"), "", to_a, "Z", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,A"), std::nullopt, to_a, "Z", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,AX"), "abc", to_a, "abcZ", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           // Any other option character is no option.
           {line("FILDNST", "LOG.TXT,X"), "abc", to_a, "Z", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("FILDNST", "LOG.TXT,"), "abc", to_a, "Z", capture_bit::kProgramCapture,
            capture_bit::kSelectA},
           {line("MOVWM", "FNAME,,'LOG.TXT',") + line("FILDNST", "$FNAME,A"), "abc", to_a, "abcZ",
            capture_bit::kProgramCapture, capture_bit::kSelectA},
           {line("FILDNSTB", "A,LOG.TXT"), "old", line("FILWRTWMB", "A,BUF;"), "Z",
            capture_bit::kProgramCapture, capture_bit::kSelectA},
           {line("FILDNSTB", "B,LOG.TXT,A"), "abc\x1A", line("FILWRTWMB", "B,BUF;"), "abcZ",
            capture_bit::kProgramCapture, capture_bit::kSelectB},
           // Write files C and D take no received data.
           {line("FILDNSTB", "C,LOG.TXT"), "old", line("FILWRTWMB", "C,BUF;"), "Z", 0, 0},
           {line("FILDNSTB", "D,LOG.TXT,A"), "abc\x1A", line("FILWRTWMB", "D,BUF;"), "abcZ", 0, 0},
       }) {
    SCOPED_TRACE(c.open);
    FileRig rig;
    // This tests whether a value is present and not whether it is empty, so the row with "" does
    // create LOG.TXT.
    if (c.before) rig.add("LOG.TXT", *c.before);
    ASSERT_TRUE(rig.run_lines(line("MOVWM", "BUF,,'Z',") + c.open + c.write));
    EXPECT_EQ(rig.file("LOG.TXT"), c.after);
    EXPECT_EQ(rig.capture_flags(), c.flags);
    EXPECT_EQ(rig.capture_selection(), c.selection);
    EXPECT_EQ(rig.system.terminal.capture_pause, 0);
  }
}

TEST(FileWrite, FildnstWithDMakesADirectoryAndLeavesCaptureAlone) {
  FileRig rig;
  // CAP.TXT is opened before the directories are made and written after them. Its "Z\r\n" shows
  // that FILDNST with D did not close or replace the file in slot A, although the same command
  // without D would have.
  ASSERT_TRUE(rig.run_lines(line("MOVWM", "BUF,,'Z',") + line("FILDNST", "CAP.TXT") +
                            line("FILDNST", "NEWDIR,D") + line("FILDNSTB", "B,SUBDIR,D") +
                            line("FILWRTWM", "BUF")));
  EXPECT_TRUE(rig.memory_fs.exists("/NEWDIR"));
  EXPECT_TRUE(rig.memory_fs.exists("/SUBDIR"));
  EXPECT_EQ(rig.file("CAP.TXT"), "Z\r\n");
  EXPECT_EQ(rig.capture_flags(), capture_bit::kProgramCapture);
  EXPECT_EQ(rig.capture_selection(), capture_bit::kSelectA);
  EXPECT_FALSE(rig.open(kv::slot::kCaptureB));
}

// STATUS tells the program which of its files are open: slots 2, 11, 12, 13
// after the status word, then two zeros and slots 5, 7, 8.
std::string open_files(FileRig& rig) { return rig.work(kBuf).substr(16, 9); }

TEST(FileWrite, AFileThatCannotBeCreatedLeavesItsSlotClosedAndSaysNothing) {
  FileRig rig;
  rig.add("IN.TXT", "x");
  // Write file C is opened successfully first, so the later failure on NODIR\C.TXT has something
  // to close. The STATUS at the end shows that a failed opening does not leave the slot's earlier
  // file open. run_lines also requires that the program got past the failures to its END.
  ASSERT_TRUE(rig.run_lines(line("FILDNSTB", "C,C.TXT") + line("FILUPSTC", "IN.TXT") +
                            line("FILDNST", "NODIR\\A.TXT") + line("FILDNSTB", "B,NODIR\\B.TXT") +
                            line("FILDNSTB", "C,NODIR\\C.TXT") + line("FILUPSTB", "MISSING") +
                            line("STATUS", "BUF")));
  // The digits stand for slots 2, 11, 12 and 13, two fixed zeros, then slots 5, 7 and 8. Only the
  // last is 1: read file C with IN.TXT.
  EXPECT_EQ(open_files(rig), "000000001");
  EXPECT_EQ(rig.capture_flags(), 0);
  EXPECT_FALSE(rig.screen_contains("mistake"));
}

TEST(FileWrite, FildnendClosesAndProgramCaptureEndsWithTheLastSelectedFile) {
  FileRig rig;
  rig.system.terminal.capture_flags = capture_bit::kMenuLog;
  // Each STATUS follows one close, so the three work strings show B, C and A going in turn. The
  // last FILDNEND runs when A is already closed and only D is open, which shows that it does not
  // reach beyond its own file.
  ASSERT_TRUE(rig.load_lines(line("FILDNST", "A.TXT") + line("FILDNSTB", "B,B.TXT") +
                             line("FILDNSTB", "C,C.TXT") + line("FILDNENDB", "B") +
                             line("STATUS", "LN1") + line("FILDNENDB", "C") +
                             line("STATUS", "LN2") + bare("FILDNEND") + line("STATUS", "LN3") +
                             line("FILDNSTB", "D,D.TXT") + bare("FILDNEND")));
  // The bit is set again between the load and the run, so that it is on when the first FILDNST
  // runs, whatever the load did to the flags.
  rig.system.terminal.capture_flags |= capture_bit::kMenuLog;
  ASSERT_TRUE(rig.run_loaded());
  // After the 16 characters of the status word come the digits for A, B, C and D, so "1010" means
  // that A and C are open.
  const auto status = [&rig](size_t n) { return rig.work(file_testing::kL1 + n).substr(16, 4); };
  EXPECT_EQ(status(0), "1010");
  EXPECT_EQ(status(1), "1000");
  EXPECT_EQ(status(2), "0000");
  // Write file D is still open; the menu log's bit was never touched.
  EXPECT_TRUE(rig.open(kv::slot::kWriteD));
  EXPECT_EQ(rig.capture_flags(), capture_bit::kMenuLog);
  EXPECT_EQ(rig.capture_selection(), 0);
}

TEST(FileWrite, FildnendbOfBKeepsCaptureOnWhileAIsSelected) {
  FileRig rig;
  // Closing B clears B's selection bit only. Program capture goes off when no file is selected any
  // more, and here A still is.
  ASSERT_TRUE(rig.run_lines(line("FILDNST", "A.TXT") + line("FILDNSTB", "B,B.TXT") +
                            line("FILDNENDB", "B")));
  EXPECT_EQ(rig.capture_flags(), capture_bit::kProgramCapture);
  EXPECT_EQ(rig.capture_selection(), capture_bit::kSelectA);
}

TEST(FileWrite, FildnoffAndFildnonSetTheCapturePause) {
  FileRig rig;
  ASSERT_TRUE(rig.run_lines(bare("FILDNOFF")));
  EXPECT_EQ(rig.system.terminal.capture_pause, 1);
  FileRig again;
  // FILDNOFF comes first in this program too, so the 0 afterwards is the work of FILDNON and not
  // just the pause never having been set.
  ASSERT_TRUE(again.run_lines(bare("FILDNOFF") + bare("FILDNON")));
  EXPECT_EQ(again.system.terminal.capture_pause, 0);
}

TEST(FileWrite, FilwrtwmWritesTheWholeWorkStringAsALine) {
  struct Case {
    std::string buf;
    std::string lines;
    std::string file;
  };
  // The length 5 is given because the string starts with a zero byte, which would otherwise end it
  // at once. Zero, 1Ah and CR LF inside a work string are plain data to FILWRTWM.
  const std::string raw("\0\x1A\xFF\r\n", 5);
  // The line end is added in the file and not in the work string, so a full 256-byte string gives
  // 258 bytes. An empty string still writes CR LF unless the semicolon is there. FILWRTWMB with A
  // writes to the file that FILDNST opened.
  for (const Case& c : std::vector<Case>{
           {"abc", line("FILWRTWM", "BUF"), "abc\r\n"},
           {"abc", line("FILWRTWM", "BUF;"), "abc"},
           {"", line("FILWRTWM", "BUF"), "\r\n"},
           {"", line("FILWRTWM", "BUF;"), ""},
           {raw, line("FILWRTWM", "BUF"), raw + "\r\n"},
           {"abc", line("FILWRTWM", "BUF;") + line("FILWRTWM", "BUF"), "abcabc\r\n"},
           {"abc", line("FILWRTWMB", "A,BUF"), "abc\r\n"},
           {std::string(256, 'w'), line("FILWRTWM", "BUF"), std::string(256, 'w') + "\r\n"},
       }) {
    SCOPED_TRACE(c.lines);
    FileRig rig;
    ASSERT_TRUE(rig.load_lines(line("FILDNST", "OUT.TXT") + c.lines));
    // The load clears the variables, so BUF can only be filled after it.
    rig.set_work(kBuf, c.buf);
    ASSERT_TRUE(rig.run_loaded());
    EXPECT_EQ(rig.file("OUT.TXT"), c.file);
  }
}

TEST(FileWrite, WritesToAClosedFileDoNothing) {
  FileRig rig;
  ASSERT_TRUE(rig.load_lines(line("FILWRTWM", "BUF") + line("FILWRTWMB", "B,BUF;") +
                             line("FILWRTWMB", "D,BUF") + line("BINWRTWM", "C,BUF,CNT")));
  rig.set_work(kBuf, "abc");
  rig.vars().numeric[kCnt] = 7;
  ASSERT_TRUE(rig.run_loaded());
  // CNT keeps its 7 on a closed file. A write that fails on an open file stores the number of
  // bytes written instead, which can be 0.
  EXPECT_EQ(rig.vars().numeric[kCnt], 7);
  // The disk holds as many bytes as the program file alone, so none of the writes stored anything.
  EXPECT_EQ(rig.memory_fs.used(), rig.file("TEST.PRG").size());
  EXPECT_FALSE(rig.screen_contains("mistake"));
}

TEST(FileWrite, BinwrtwmWritesCountBytesOfTheArea) {
  struct Case {
    std::string operand;   // of BINWRTWM
    uint16_t cnt_before;
    std::string file;      // C.TXT afterwards
    uint16_t cnt_after;
  };
  const std::string area = file_testing::every_byte(256);
  // The count is limited to the 256 bytes of the area, both for a variable (300 becomes 256, also
  // in CNT) and for a literal (#HFFFF). With a literal count CNT is not touched: in the last row
  // it keeps its 5.
  for (const Case& c : std::vector<Case>{
           {"C,BUF,#10", 0, area.substr(0, 10), 0},
           {"C,BUF,CNT", 10, area.substr(0, 10), 10},
           {"C,BUF,CNT", 300, area, 256},
           {"C,BUF,#HFFFF", 0, area, 0},
           {"C,BUF,CNT", 0, "", 0},
           {"C,BUF,#0", 5, "", 5},
       }) {
    SCOPED_TRACE(c.operand);
    FileRig rig;
    ASSERT_TRUE(rig.load_lines(line("FILDNSTB", "C,C.TXT") + line("BINWRTWM", c.operand)));
    // Three bytes long, but the whole area counts.
    rig.set_work(kBuf, area);
    // set_work stores the text's length as well, so the 3 has to be set after it. The rows that
    // expect more than 3 bytes show that BINWRTWM goes by its count and not by this length.
    rig.vars().set_length(kBuf, 3);
    rig.vars().numeric[kCnt] = c.cnt_before;
    ASSERT_TRUE(rig.run_loaded());
    EXPECT_EQ(rig.file("C.TXT"), c.file);
    EXPECT_EQ(rig.vars().numeric[kCnt], c.cnt_after);
  }
}

TEST(FileWrite, AFullDiskClosesTheFileThatFailedAndDropsItsSelection) {
  FileRig rig;
  // The first FILWRTWM uses up the space and closes A, the second finds A closed and does nothing.
  // BINWRTWM and FILWRTWMB then each meet the full disk with their file still open and close it.
  // The two STATUS lines catch the state after the first failure and after the last.
  ASSERT_TRUE(rig.load_lines(line("FILDNST", "A.TXT") + line("FILDNSTB", "B,B.TXT") +
                             line("FILDNSTB", "C,C.TXT") + line("FILWRTWM", "BUF") +
                             line("STATUS", "LN1") + line("FILWRTWM", "BUF") +
                             line("SETM", "CNT,#8") + line("BINWRTWM", "C,BUF,CNT") +
                             line("FILWRTWMB", "B,BUF;") + line("STATUS", "LN2")));
  rig.set_work(kBuf, "abcdefgh");
  // The limit is set after the load so that the program file is already counted: five bytes are
  // free for the eight in BUF.
  rig.memory_fs.set_capacity(rig.memory_fs.used() + 5);
  ASSERT_TRUE(rig.run_loaded());
  // Five bytes reached the disk and no line end followed them.
  EXPECT_EQ(rig.file("A.TXT"), "abcde");
  // A is closed, B and C are still open: one failed write does not affect the other files.
  EXPECT_EQ(rig.work(file_testing::kL1).substr(16, 4), "0110");
  // Capture file B was still selected; the later writes failed outright.
  EXPECT_EQ(rig.vars().numeric[kCnt], 0);
  EXPECT_EQ(rig.file("C.TXT"), "");
  EXPECT_EQ(rig.work(file_testing::kL1 + 1).substr(16, 4), "0000");
  // Program capture ends only when B's write fails as well, because until then B was still
  // selected.
  EXPECT_EQ(rig.capture_flags(), 0);
  EXPECT_EQ(rig.capture_selection(), 0);
  EXPECT_FALSE(rig.screen_contains("mistake"));
}

TEST(FileWrite, BinwrtwmOnAFillingDiskReportsWhatWasWritten) {
  FileRig rig;
  ASSERT_TRUE(rig.load_lines(line("FILDNSTB", "D,D.TXT") + line("SETM", "CNT,#10") +
                             line("BINWRTWM", "D,BUF,CNT")));
  rig.set_work(kBuf, "0123456789");
  // Four of the ten bytes fit. CNT goes from 10 to 4, so the program can see the short write, and
  // the file is closed even though part of the data was stored.
  rig.memory_fs.set_capacity(rig.memory_fs.used() + 4);
  ASSERT_TRUE(rig.run_loaded());
  EXPECT_EQ(rig.file("D.TXT"), "0123");
  EXPECT_EQ(rig.vars().numeric[kCnt], 4);
  EXPECT_FALSE(rig.open(kv::slot::kWriteD));
}

}  // namespace
