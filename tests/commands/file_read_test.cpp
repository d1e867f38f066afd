// Reading files from command programs: FILRDWM's lines (empty lines, the end
// of the file, 1Ah, lines cut at 256 bytes), FILSC's search and its "\NOT",
// MOVFP's rewind and line skipping with its 255-byte rule, the three read
// files side by side, BINRDWM's counts and its read-until-0 loop, and what a
// failing disk leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_rig.h"

namespace {

using file_testing::bare;
using file_testing::FileRig;
using file_testing::kBuf;
using file_testing::kCnt;
using file_testing::kL1;
using file_testing::line;

// Read i stores into LN(i+1), which is slot kL1 + i, so a test can compare the results by index.
// The rig declares LN1 to LN6 and no more, so n must not exceed 6. Another keyword, such as
// FILRDWMB, would take the lines from another read file.
std::string reads(int n, const std::string& keyword = "FILRDWM") {
  std::string s;
  for (int i = 0; i < n; ++i) s += line(keyword, "LN" + std::to_string(i + 1));
  return s;
}

TEST(FileRead, FilrdwmLines) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;  // what each read gives
  };
  // One line longer than a work string: the first read takes 256 bytes and the second the other
  // 44. The CR LF then ends that second piece, so the third read gives "next" and not an empty
  // line.
  const std::string x300(300, 'x');
  // CR ends a line and LF is dropped wherever it stands, so "a\nb\rc" reads as "ab" and "c". An
  // empty line gives a single CR, which lets a program tell it from the empty string at the end of
  // the file. 1Ah ends a read with what came before it, but the next read goes on behind it. The
  // literal after \x1A is split because the c and d that follow are hex digits and would join the
  // escape.
  for (const Case& c : std::vector<Case>{
           {"abc\r\n\r\ndef", {"abc", "\r", "def", ""}},
           {"one\r\ntwo\r\n", {"one", "two", "", ""}},
           {x300 + "\r\nnext", {std::string(256, 'x'), std::string(44, 'x'), "next", ""}},
           {"ab\x1A" "cd\r\n", {"ab", "cd", ""}},
           {"\x1A\x1A", {"", "", ""}},
           {"a\nb\rc", {"ab", "c", ""}},
           {"\n\n\r\n", {"\r", ""}},
           {"", {"", ""}},
           {std::string("n\0l\r", 4), {std::string("n\0l", 3), ""}},
       }) {
    SCOPED_TRACE(c.content.substr(0, 20));
    FileRig rig;
    rig.add("IN.TXT", c.content);
    // The number of reads comes from the expected list, whose last entry is a read at the end of
    // the file.
    ASSERT_TRUE(rig.run_lines(line("FILUPST", "IN.TXT") + reads(static_cast<int>(c.lines.size()))));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(rig.work(kL1 + i), c.lines[i]) << "read " << i + 1;
      // A zero byte follows a line that leaves room for it.
      if (c.lines[i].size() < 256) {
        EXPECT_EQ(rig.vars().work(kL1 + i)[c.lines[i].size()], 0) << "read " << i + 1;
      }
    }
    // The file stays open at its end.
    EXPECT_TRUE(rig.open(kv::slot::kReadA));
  }
}

TEST(FileRead, AClosedOrMissingReadFileGivesEmptyWorkStrings) {
  // The three ways to have no open read file: never opened, opened with a name that does not
  // exist, and opened but closed again before the read.
  for (const std::string& opening : {std::string(), line("FILUPST", "MISSING.TXT"),
                                     line("FILUPST", "IN.TXT") + bare("FILUPEND")}) {
    SCOPED_TRACE(opening);
    FileRig rig;
    rig.add("IN.TXT", "text\r\n");
    // LN1 holds 'old' first, so the empty result shows that the read cleared it. The third program
    // closes the file while "text" is still unread, so there the emptiness cannot come from the
    // end of the data.
    ASSERT_TRUE(rig.run_lines(line("MOVWM", "LN1,,'old',") + opening + reads(1)));
    EXPECT_EQ(rig.work(kL1), "");
    EXPECT_FALSE(rig.open(kv::slot::kReadA));
  }
}

TEST(FileRead, TheThreeReadFilesKeepTheirOwnPositions) {
  FileRig rig;
  rig.add("A.TXT", "a1\r\na2\r\n");
  rig.add("B.TXT", "b1\r\nb2\r\n");
  rig.add("C.TXT", "c1\r\nc2\r\n");
  // The reads run in the order C, B, A, C, so a position shared between the files would mix up
  // their lines. FILUPENDB closes B while b2 is still unread: LN5 stays empty because of the
  // close, and the A read after it still gets a2.
  ASSERT_TRUE(rig.run_lines(line("FILUPST", "A.TXT") + line("FILUPSTB", "B.TXT") +
                            line("FILUPSTC", "C.TXT") + line("FILRDWMC", "LN1") +
                            line("FILRDWMB", "LN2") + line("FILRDWM", "LN3") +
                            line("FILRDWMC", "LN4") + bare("FILUPENDB") +
                            line("FILRDWMB", "LN5") + line("FILRDWM", "LN6")));
  EXPECT_EQ(rig.work(kL1), "c1");
  EXPECT_EQ(rig.work(kL1 + 1), "b1");
  EXPECT_EQ(rig.work(kL1 + 2), "a1");
  EXPECT_EQ(rig.work(kL1 + 3), "c2");
  EXPECT_EQ(rig.work(kL1 + 4), "");
  EXPECT_EQ(rig.work(kL1 + 5), "a2");
  EXPECT_TRUE(rig.open(kv::slot::kReadA));
  EXPECT_FALSE(rig.open(kv::slot::kReadB));
  EXPECT_TRUE(rig.open(kv::slot::kReadC));
}

TEST(FileRead, FilupstOnAnOpenSlotStartsTheNewFileFromItsBeginning) {
  FileRig rig;
  rig.add("A.TXT", "a1\r\na2\r\n");
  rig.add("B.TXT", "b1\r\nb2\r\n");
  // A.TXT has given its first line when B.TXT takes over the slot. When A.TXT is opened again, LN3
  // gets a1 and not a2, so no position is remembered for a file that was replaced.
  ASSERT_TRUE(rig.run_lines(line("FILUPST", "A.TXT") + reads(1) + line("FILUPST", "B.TXT") +
                            line("FILRDWM", "LN2") + line("FILUPST", "A.TXT") +
                            line("FILRDWM", "LN3")));
  EXPECT_EQ(rig.work(kL1), "a1");
  EXPECT_EQ(rig.work(kL1 + 1), "b1");
  EXPECT_EQ(rig.work(kL1 + 2), "a1");
}

TEST(FileRead, FilscSearchesForwardForALine) {
  struct Case {
    std::string content;
    std::string operand;  // of FILSC into L1
    std::string found;    // L1 afterwards
    std::string next;     // what a FILRDWM then reads
  };
  const std::string text = "first\r\n\r\nhello world\r\nnext\r\n";
  // The search sees the same 256-byte pieces as a read. The first piece is all 'a' and does not
  // match; the second is "needle", so L1 gets only that piece and not the whole line.
  const std::string long_line = std::string(256, 'a') + "needle\r\nafter\r\n";
  // The text to find runs to the end of the operand, with commas and blanks counted ("o, " misses,
  // "a, b" hits), and #104_ stands for the byte 'h'. Case matters, and an empty text matches no
  // line. A miss normally leaves the file at its end, so the next read is empty, but 1Ah stops the
  // search early: the search for xyz misses, yet the next read returns xyz from behind the 1Ah. A
  // last line without CR is searched too.
  for (const Case& c : std::vector<Case>{
           {text, "LN1,lo w", "hello world", "next"},
           {text, "LN1,first", "first", "\r"},
           {text, "LN1,#104_ello", "hello world", "next"},
           {text, "LN1,o, ", "\\NOT", ""},
           {"a, b\r\nz\r\n", "LN1,a, b", "a, b", "z"},
           {text, "LN1,HELLO", "\\NOT", ""},
           {text, "LN1,", "\\NOT", ""},
           {text, "LN1,w", "hello world", "next"},
           {"aaa\r\nlast", "LN1,st", "last", ""},
           {"abc\x1Axyz\r\nend\r\n", "LN1,xyz", "\\NOT", "xyz"},
           {long_line, "LN1,needle", "needle", "after"},
       }) {
    SCOPED_TRACE(c.operand);
    FileRig rig;
    rig.add("IN.TXT", c.content);
    ASSERT_TRUE(rig.run_lines(line("FILUPST", "IN.TXT") + line("FILSC", c.operand) +
                              line("FILRDWM", "LN2")));
    EXPECT_EQ(rig.work(kL1), c.found);
    EXPECT_EQ(rig.work(kL1 + 1), c.next);
  }
}

TEST(FileRead, FilscTakesItsTextFromAWorkStringAndMarksAMissWithAZero) {
  FileRig rig;
  rig.add("IN.TXT", "alpha\r\nbeta\r\n");
  rig.add("B.TXT", "one\r\n");
  // LN1 and LN2 start with ten digits so that the bytes behind the four-byte results can be seen.
  // After "beta" byte 4 is still the old '4', while after "\NOT" it is 0. Both results have length
  // 4, so only the raw area shows the difference.
  ASSERT_TRUE(rig.run_lines(line("MOVWM", "PAT,,'bet',") + line("MOVWM", "LN1,,'0123456789',") +
                            line("MOVWM", "LN2,,'0123456789',") + line("FILUPST", "IN.TXT") +
                            line("FILSC", "LN1,$PAT") + line("FILUPSTB", "B.TXT") +
                            line("FILSCB", "LN2,$PAT") + line("FILSCC", "LN3,$PAT")));
  EXPECT_EQ(rig.work(kL1), "beta");
  EXPECT_EQ(rig.vars().work(kL1)[4], '4');  // a match stores no zero after it
  EXPECT_EQ(rig.work(kL1 + 1), "\\NOT");
  EXPECT_EQ(rig.vars().work(kL1 + 1)[4], 0);
  EXPECT_EQ(rig.work(kL1 + 2), "\\NOT");  // read file C is closed
}

TEST(FileRead, MovfpRewindsAndSkipsLines) {
  struct Case {
    std::string content;
    std::string lines;
    std::string next;  // what FILRDWM reads into L1 afterwards
  };
  const std::string four = "l1\r\nl2\r\nl3\r\nl4\r\n";
  // #0 rewinds, while any other count skips on from the current position: after one read, #1
  // passes over l2 and the next read gives l3. With 600 bytes before the CR, #2 uses up 2 * 255 =
  // 510 and leaves 90. With exactly 255 bytes before the CR, #1 stops in front of the CR, which
  // then reads as an empty line; #2 takes the CR as a line of its own.
  for (const Case& c : std::vector<Case>{
           {four, line("FILRDWM", "LN2") + line("FILRDWM", "LN2") + line("MOVFP", "#0"), "l1"},
           {four, line("MOVFP", "#3"), "l4"},
           {four, line("FILRDWM", "LN2") + line("MOVFP", "#1"), "l3"},
           {four, line("SETM", "NUM,#2") + line("MOVFP", "NUM"), "l3"},
           {four, line("MOVFP", "#9"), ""},
           // LF is an ordinary byte when skipping: one CR, one line.
           {"a\n\nb\rc\r", line("MOVFP", "#1"), "c"},
           // After every 255 bytes without CR a line is counted.
           {std::string(600, 'a') + "\r\nz\r\n", line("MOVFP", "#2"), std::string(90, 'a')},
           {std::string(255, 'a') + "\rz\r\n", line("MOVFP", "#1"), "\r"},
           {std::string(255, 'a') + "\rz\r\n", line("MOVFP", "#2"), "z"},
           // 1Ah ends the skipping early; reading goes on behind it.
           {"a\r\nb\x1AX\r\nY\r\n", line("MOVFP", "#5"), "X"},
       }) {
    SCOPED_TRACE(c.lines);
    FileRig rig;
    rig.add("IN.TXT", c.content);
    // The reads inside c.lines go to LN2, so LN1 can only hold what the last read found after the
    // move.
    ASSERT_TRUE(rig.run_lines(line("FILUPST", "IN.TXT") + c.lines + line("FILRDWM", "LN1")));
    EXPECT_EQ(rig.work(kL1), c.next);
  }
}

TEST(FileRead, MovfpOnTheSecondAndThirdFileAndOnAClosedOne) {
  FileRig rig;
  rig.add("IN.TXT", "l1\r\nl2\r\nl3\r\n");
  // The first MOVFP meets read file A closed; the program goes on and A stays closed. B and C have
  // the same file open and move apart: B skips one line and reads l2, C skips two and reads l3,
  // and B's rewind then gives l1 again.
  ASSERT_TRUE(rig.run_lines(line("MOVFP", "#2") + line("FILUPSTB", "IN.TXT") +
                            line("FILUPSTC", "IN.TXT") + line("MOVFPB", "#1") +
                            line("MOVFPC", "#2") + line("FILRDWMB", "LN1") +
                            line("FILRDWMC", "LN2") + line("MOVFPB", "#0") +
                            line("FILRDWMB", "LN3")));
  EXPECT_EQ(rig.work(kL1), "l2");
  EXPECT_EQ(rig.work(kL1 + 1), "l3");
  EXPECT_EQ(rig.work(kL1 + 2), "l1");
  EXPECT_FALSE(rig.open(kv::slot::kReadA));
}

TEST(FileRead, BinrdwmCounts) {
  struct Case {
    std::string lines;
    uint16_t count;      // CNT afterwards
    size_t length;       // BUF's length afterwards
    bool open;           // read file A afterwards
  };
  // The file holds 300 bytes.
  for (const Case& c : std::vector<Case>{
           {line("SETM", "CNT,#300") + line("BINRDWM", "A,BUF,CNT"), 256, 256, true},
           {line("SETM", "CNT,#100") + line("BINRDWM", "A,BUF,CNT") + line("BINRDWM", "A,BUF,CNT") +
                line("BINRDWM", "A,BUF,CNT") + line("BINRDWM", "A,BUF,CNT"),
            0, 0, false},
           // At the end CNT becomes 0 and the file closes; a further read
           // changes nothing.
           {line("SETM", "CNT,#300") + line("BINRDWM", "A,BUF,CNT") + line("BINRDWM", "A,BUF,CNT") +
                line("BINRDWM", "A,BUF,CNT") + line("SETM", "CNT,#5") +
                line("MOVWM", "BUF,,'kept',") + line("BINRDWM", "A,BUF,CNT"),
            5, 4, false},
           {line("BINRDWM", "A,BUF,#4"), 0, 4, true},
           {line("MOVWM", "BUF,,'kept',") + line("BINRDWM", "A,BUF,CNT"), 0, 4, true},
           {line("MOVWM", "BUF,,'kept',") + line("SETM", "CNT,#9") + line("BINRDWM", "B,BUF,CNT"),
            9, 4, true},
       }) {
    SCOPED_TRACE(c.lines);
    FileRig rig;
    rig.add("IN.BIN", file_testing::every_byte(300));
    ASSERT_TRUE(rig.run_lines(line("FILUPST", "IN.BIN") + c.lines));
    EXPECT_EQ(rig.vars().numeric[kCnt], c.count);
    EXPECT_EQ(rig.vars().length(kBuf), c.length);
    EXPECT_EQ(rig.open(kv::slot::kReadA), c.open);
  }
}

TEST(FileRead, BinrdwmLoopsUntilItsCountReadsZero) {
  FileRig rig;
  const std::string data = file_testing::every_byte(1000);
  rig.add("IN.BIN", data);
  // CNT is set to 300 again on each pass because the read overwrites it with the number of bytes
  // it got. IFM lets the GOTO to DONE run only when that number is 0; otherwise the block is
  // written with the same CNT, so the last block adds 232 bytes and not 256. NUM counts the reads,
  // including the empty one that ends the loop.
  ASSERT_TRUE(rig.run_lines(line("FILUPST", "IN.BIN") + line("FILDNSTB", "C,OUT.BIN") +
                            line("LABEL", "LOOP") + line("SETM", "CNT,#300") +
                            line("BINRDWM", "A,BUF,CNT") + line("ADDM", "NUM,#1") +
                            line("IFM", "CNT,#0,E") + line("GOTO", "DONE") +
                            line("BINWRTWM", "C,BUF,CNT") + line("GOTO", "LOOP") +
                            line("LABEL", "DONE") + line("FILDNENDB", "C")));
  // The data holds every byte value, so CR, 1Ah and zero bytes must pass through both commands
  // unchanged.
  EXPECT_EQ(rig.file("OUT.BIN"), data);
  EXPECT_EQ(rig.vars().numeric[file_testing::kNum], 5);  // 256, 256, 256, 232, 0
  EXPECT_FALSE(rig.open(kv::slot::kReadA));
}

TEST(FileRead, AFailingReadClosesTheFileAndLeavesTheDestination) {
  struct Case {
    std::string lines;
    std::string l1;  // L1 afterwards ("old" before)
  };
  // A read from a closed file would store an empty string, so 'old' shows that the file was open
  // and the read itself failed. BINRDWM differs from the others: it empties its destination even
  // on a failure.
  for (const Case& c : std::vector<Case>{
           {line("FILRDWM", "LN1"), "old"},
           {line("FILSC", "LN1,x"), "old"},
           {line("MOVFP", "#2"), "old"},
           {line("MOVFP", "#0") + line("FILRDWM", "LN1"), "old"},
           {line("SETM", "CNT,#7") + line("BINRDWM", "A,LN1,CNT"), ""},
       }) {
    SCOPED_TRACE(c.lines);
    FileRig rig;
    rig.add("IN.TXT", "xxxx\r\nyyyy\r\n");
    rig.memory_fs.fail_reads("/IN.TXT");
    ASSERT_TRUE(rig.run_lines(line("MOVWM", "LN1,,'old',") + line("FILUPST", "IN.TXT") + c.lines));
    EXPECT_EQ(rig.work(kL1), c.l1);
    EXPECT_FALSE(rig.open(kv::slot::kReadA));
    // Only the BINRDWM row sets CNT. The 7 stays, whereas a read at the end of the file would have
    // made it 0.
    if (c.lines.find("BINRDWM") != std::string::npos) {
      EXPECT_EQ(rig.vars().numeric[kCnt], 7);
    }
  }
}

}  // namespace
