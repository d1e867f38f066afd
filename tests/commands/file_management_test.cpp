// The file management commands on whole files and directories: directory
// entries listed with wildcards and attributes (FINDFF, FINDNF), free space
// (DSKFREE), delete, rename and copy (FILDEL, FILREN, FILCOPY) with the ways
// they fail quietly, and the keywords that do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_rig.h"
#include "program/loader.h"

namespace {

using file_testing::FileRig;
using file_testing::kBuf;
using file_testing::kL1;
using file_testing::line;

// 2001-02-03 04:05:06 and 2019-07-05 09:03:00, local time (the rig's zone is UTC).
constexpr int64_t kOld = 981173106;
constexpr int64_t kNew = 1562317380;

// A directory with two programs, an empty text, a hidden file and a
// directory (the program itself lies in the root).
void fill_disk(FileRig& rig) {
  // These nine bytes, CR and LF included, are the size the listing shows for A.PRG, so a change
  // here has to be followed in a_prg below.
  rig.memory_fs.add_file("/DIR/A.PRG", "END \"0\"\r\n", kNew);
  rig.memory_fs.add_file("/DIR/B.PRG", std::string(123456, 'x'), kOld);
  rig.memory_fs.add_file("/DIR/EMPTY.TXT", "", kOld);
  // The leading dot alone makes this file hidden; no attribute is set for it.
  rig.memory_fs.add_file("/DIR/.SECRET", "s", kOld);
  // SUB exists only because this file lies in it. A listing of DIR shows SUB itself but not
  // IN.TXT, since the search does not descend.
  rig.memory_fs.add_file("/DIR/SUB/IN.TXT", "in", kNew);
}

// FINDFF with the operand, then FINDNF into LN2 to LN6.
std::string listing(const std::string& findff_operand) {
  std::string lines = line("FINDFF", findff_operand);
  for (const char* name : {"LN2", "LN3", "LN4", "LN5", "LN6"}) lines += line("FINDNF", name);
  return lines;
}

// A case runs one FINDFF and five FINDNF and compares all six strings, so it checks the order of
// the entries as well as where they stop. Strings past the last match get a lone E.
TEST(FileManagement, FindffAndFindnfListEntriesUntilE) {
  struct Case {
    std::string operand;  // of FINDFF, into LN1
    std::vector<std::string> entries;
  };
  // An entry is the name padded to 13 columns, the size padded to 10, then 14 characters of date
  // and time. Seconds are dropped, so 04:05:06 shows as 04:05.
  const std::string a_prg = "A.PRG        9         19-07-05 09:03";
  const std::string b_prg = "B.PRG        123456    01-02-03 04:05";
  const std::string empty = "EMPTY.TXT    0         01-02-03 04:05";
  const std::string sub = "SUB          <DIR>     80-01-01 00:00";
  const std::string dot = ".            <DIR>     80-01-01 00:00";
  const std::string dot_dot = "..           <DIR>     80-01-01 00:00";
  // Names match in either letter case, and the attribute X adds nothing to the plain listing.
  // "*.*" also takes SUB, which has no dot. D adds directories to the files instead of listing
  // them alone.
  for (const Case& c : std::vector<Case>{
           {"DIR\\*.PRG,LN1", {a_prg, b_prg, "E", "E", "E", "E"}},
           {"DIR\\*.*,LN1", {a_prg, b_prg, empty, "E", "E", "E"}},
           {"dir\\?.prg,LN1,X", {a_prg, b_prg, "E", "E", "E", "E"}},
           {"DIR\\*.TXT,LN1", {empty, "E", "E", "E", "E", "E"}},
           // A subdirectory has its "." and "..", which match "*.*".
           {"DIR\\*.*,LN1,D", {dot, dot_dot, a_prg, b_prg, empty, sub}},
           {"DIR\\S*,LN1,D", {sub, "E", "E", "E", "E", "E"}},
           // Hidden files only with A.
           {"DIR\\*.*,LN1,A", {dot, dot_dot, ".SECRET      1         01-02-03 04:05", a_prg, b_prg, empty}},
           {"DIR\\NONE.*,LN1", {"E", "E", "E", "E", "E", "E"}},
       }) {
    SCOPED_TRACE(c.operand);
    // A search outlives the program that began it, so each case gets a rig of its own and cannot
    // continue the search of the case before.
    FileRig rig;
    fill_disk(rig);
    ASSERT_TRUE(rig.run_lines(listing(c.operand)));
    for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(rig.work(kL1 + i), c.entries[i]) << i;
  }
}

}  // namespace

namespace {

TEST(FileManagement, TheSearchOutlivesItsProgramAndEndsWithTheFirstE) {
  FileRig rig;
  fill_disk(rig);
  // Before any FINDFF there is nothing to continue.
  ASSERT_TRUE(rig.run_lines(line("FINDNF", "LN1")));
  EXPECT_EQ(rig.work(kL1), "E");
  rig.finish_program();

  ASSERT_TRUE(rig.run_lines(line("MOVWM", "PAT,,'DIR\\*.PRG',") + line("FINDFF", "$PAT,LN1")));
  EXPECT_EQ(rig.work(kL1).substr(0, 5), "A.PRG");
  rig.finish_program();
  // A new program (its variables cleared) goes on with the same search.
  ASSERT_TRUE(rig.run_lines(line("FINDNF", "LN1") + line("FINDNF", "LN2") +
                            line("FINDNF", "LN3")));
  // The program before took A.PRG, so this one starts with B.PRG. That uses up the two matches,
  // and asking again after the first E gives E once more, not an error or a fresh start.
  EXPECT_EQ(rig.work(kL1).substr(0, 5), "B.PRG");
  EXPECT_EQ(rig.work(kL1 + 1), "E");
  EXPECT_EQ(rig.work(kL1 + 2), "E");
}

// B.PRG is still due when FILCOPY runs, yet FINDNF then gives E: a copy drops the search. Starting
// a transfer with BINUP does not, as the transfer tests show.
TEST(FileManagement, FilcopyEndsAListingInProgress) {
  FileRig rig;
  fill_disk(rig);
  ASSERT_TRUE(rig.run_lines(line("FINDFF", "DIR\\*.PRG,LN1") +
                            line("FILCOPY", "DIR\\A.PRG COPY.PRG") + line("FINDNF", "LN2")));
  EXPECT_EQ(rig.work(kL1).substr(0, 5), "A.PRG");
  EXPECT_EQ(rig.work(kL1 + 1), "E");
  EXPECT_EQ(rig.file("COPY.PRG"), "END \"0\"\r\n");
}

TEST(FileManagement, DskfreeGivesTheFreeBytesOfADrive) {
  struct Case {
    std::string operand;
    uint64_t free;  // bytes left beside the program
    std::string result;
  };
  for (const Case& c : std::vector<Case>{
           {"BUF", 999936, "999936"},
           {"BUF,C", 999936, "999936"},
           // Lower case is no drive letter: the current drive.
           {"BUF,c", 1024, "1024"},
           // Less than a sector is not a free cluster.
           {"BUF", 511, ""},
           {"BUF", 0, ""},
           {"BUF,Q", 999936, ""},
       }) {
    SCOPED_TRACE(c.operand);
    FileRig rig;
    // BUF starts as 'old', so an empty result shows that DSKFREE cleared it and did not merely
    // leave it alone.
    ASSERT_TRUE(rig.load_lines(line("MOVWM", "BUF,,'old',") + line("DSKFREE", c.operand)));
    // The capacity is set after loading because the program file takes room too: used() must count
    // it for exactly c.free bytes to remain. 999936 is 1953 sectors of 512 bytes and 1024 is two,
    // so both come back unrounded.
    rig.memory_fs.set_capacity(rig.memory_fs.used() + c.free);
    ASSERT_TRUE(rig.run_loaded());
    EXPECT_EQ(rig.work(kBuf), c.result);
  }
}

TEST(FileManagement, FildelDeletesAFileAndIgnoresWhatItCannot) {
  // The work string in the last case holds 60 characters; FILDEL drops the XYZ and deletes the
  // file whose name is the first 57. A literal name of 58 is refused by the check pass instead.
  const std::string long_name(57, 'L');
  struct Case {
    std::string lines;
    std::vector<std::string> gone, kept;
  };
  for (const Case& c : std::vector<Case>{
           {line("FILDEL", "A.TXT"), {"A.TXT"}, {"B.TXT"}},
           {line("FILDEL", "a.txt"), {"A.TXT"}, {"B.TXT"}},
           {line("FILDEL", "NONE.TXT"), {}, {"A.TXT", "B.TXT"}},
           {line("FILDEL", "RO.TXT"), {}, {"RO.TXT"}},
           {line("FILDEL", "SUB"), {}, {"SUB/IN.TXT"}},
           {line("MOVWM", "FNAME,,'B.TXT',") + line("FILDEL", "$FNAME"), {"B.TXT"}, {"A.TXT"}},
           // Only the first 57 characters of a work string name the file.
           {line("MOVWM", "FNAME,,'" + long_name + "XYZ',") + line("FILDEL", "$FNAME"),
            {long_name},
            {"A.TXT"}},
       }) {
    SCOPED_TRACE(c.lines);
    FileRig rig;
    for (const char* name : {"A.TXT", "B.TXT", "RO.TXT", "SUB/IN.TXT"}) rig.add(name, "x");
    rig.add(long_name, "x");
    rig.memory_fs.set_read_only("/RO.TXT", true);
    // The run has to succeed in every case: a file that cannot be deleted is left as it is and the
    // program goes on.
    ASSERT_TRUE(rig.run_lines(c.lines));
    for (const std::string& name : c.gone) EXPECT_FALSE(rig.exists(name)) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(rig.exists(name)) << name;
  }
}

TEST(FileManagement, FilrenRenamesOrMovesAndOtherwiseDoesNothing) {
  struct Case {
    std::string lines;
    std::vector<std::string> present, absent;
  };
  // The blank splits a work string into two names as it does a literal operand. A string that
  // begins with a blank has no first name and renames nothing, while a literal that begins so
  // fails the check pass.
  const std::string from_work = line("MOVWM", "FNAME,,'A.TXT C.TXT',") + line("FILREN", "$FNAME");
  for (const Case& c : std::vector<Case>{
           {line("FILREN", "A.TXT C.TXT"), {"C.TXT", "B.TXT"}, {"A.TXT"}},
           {from_work, {"C.TXT"}, {"A.TXT"}},
           {line("FILREN", "A.TXT SUB\\A.TXT"), {"SUB/A.TXT"}, {"A.TXT"}},
           // An existing destination, a missing source: nothing changes.
           {line("FILREN", "A.TXT B.TXT"), {"A.TXT", "B.TXT"}, {}},
           {line("FILREN", "NONE.TXT C.TXT"), {"A.TXT"}, {"C.TXT", "NONE.TXT"}},
           // A work string without two names is not acted on, and no error.
           {line("MOVWM", "FNAME,,'A.TXT',") + line("FILREN", "$FNAME"), {"A.TXT"}, {}},
           {line("MOVWM", "FNAME,,' A.TXT C.TXT',") + line("FILREN", "$FNAME"), {"A.TXT"},
            {"C.TXT"}},
           {line("FILREN", "$FNAME"), {"A.TXT"}, {}},
           {line("FILREN", ""), {"A.TXT"}, {}},
       }) {
    SCOPED_TRACE(c.lines);
    FileRig rig;
    rig.add("A.TXT", "a");
    rig.add("B.TXT", "b");
    rig.memory_fs.add_directory("/SUB");
    ASSERT_TRUE(rig.run_lines(c.lines));
    for (const std::string& name : c.present) EXPECT_TRUE(rig.exists(name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(rig.exists(name)) << name;
  }
}

// A block is 1024 bytes: 1023 is one short block, 2048 two full ones, and 5000 four full ones and
// 904 bytes. Size 0 must still replace the old destination with an empty file.
TEST(FileManagement, FilcopyCopiesEveryByteInBlocks) {
  // Short of a block, exactly two blocks (the last read finds nothing), and more.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1023}, size_t{2048}, size_t{5000}}) {
    SCOPED_TRACE(size);
    FileRig rig;
    const std::string bytes = file_testing::every_byte(size);
    rig.add("SRC.BIN", bytes);
    // The old destination is longer than any of the sources, so bytes left over from it would show
    // after the copy.
    rig.add("DST.BIN", std::string(9000, 'o'));
    ASSERT_TRUE(rig.run_lines(line("FILCOPY", "src.bin DST.BIN") +
                              line("MOVWM", "FNAME,,'SRC.BIN SUB\\NEW.BIN',") +
                              line("FILCOPY", "$FNAME")));
    EXPECT_EQ(rig.file("DST.BIN"), bytes);
    EXPECT_FALSE(rig.exists("SUB/NEW.BIN")) << "no such directory";
    EXPECT_EQ(rig.file("SRC.BIN"), bytes);
    EXPECT_FALSE(rig.open(kv::slot::kCopyTo));
    EXPECT_FALSE(rig.open(kv::slot::kCopyFrom));
  }
}

TEST(FileManagement, FilcopyThatCannotCopyLeavesTheFilesAsTheyWere) {
  struct Case {
    std::string operand;
    std::string source_after, destination_after;
  };
  for (const Case& c : std::vector<Case>{
           {"NONE.BIN DST.BIN", "source", "old"},
           {"SRC.BIN RO.BIN", "source", "read-only"},
           // A directory is no source.
           {"SUB DST.BIN", "source", "old"},
           // A file copied onto itself stays whole.
           {"SRC.BIN src.bin", "source", "old"},
       }) {
    SCOPED_TRACE(c.operand);
    FileRig rig;
    rig.add("SRC.BIN", "source");
    rig.add("DST.BIN", "old");
    rig.add("RO.BIN", "read-only");
    rig.add("SUB/X", "x");
    rig.memory_fs.set_read_only("/RO.BIN", true);
    ASSERT_TRUE(rig.run_lines(line("FILCOPY", c.operand)));
    // This matters most for SRC.BIN copied onto src.bin: emptying the destination before reading
    // would destroy the only copy.
    EXPECT_EQ(rig.file("SRC.BIN"), c.source_after);
    // The file checked is RO.BIN where the operand names it and DST.BIN otherwise. In the copy
    // onto itself DST.BIN is a bystander.
    EXPECT_EQ(rig.file(c.operand.find("RO.BIN") != std::string::npos ? "RO.BIN" : "DST.BIN"),
              c.destination_after);
  }
}

TEST(FileManagement, FilcopyOntoAFullDiskLeavesNoShortCopy) {
  FileRig rig;
  const std::string bytes = file_testing::every_byte(3000);
  rig.add("SRC.BIN", bytes);
  ASSERT_TRUE(rig.load_lines(line("FILCOPY", "SRC.BIN DST.BIN")));
  // Of the 3000 bytes only 1500 fit: the first block of 1024 goes in, but two blocks would need
  // 2048. The copy breaks off part way, and the DST.BIN it began has to go.
  rig.memory_fs.set_capacity(rig.memory_fs.used() + 1500);
  ASSERT_TRUE(rig.run_loaded());
  EXPECT_FALSE(rig.exists("DST.BIN"));
  EXPECT_EQ(rig.file("SRC.BIN"), bytes);
  EXPECT_FALSE(rig.open(kv::slot::kCopyTo));
  EXPECT_FALSE(rig.open(kv::slot::kCopyFrom));
}

TEST(FileManagement, FilcopyOfAnUnreadableSourceLeavesNoShortCopy) {
  FileRig rig;
  rig.add("SRC.BIN", "source");
  // The source exists and only reading it fails, so the copy breaks off after the name was
  // accepted. Not even an empty DST.BIN may remain.
  rig.memory_fs.fail_reads("/SRC.BIN");
  ASSERT_TRUE(rig.run_lines(line("FILCOPY", "SRC.BIN DST.BIN")));
  EXPECT_FALSE(rig.exists("DST.BIN"));
  EXPECT_FALSE(rig.open(kv::slot::kCopyFrom));
}

TEST(FileManagement, TheKeywordsWithoutEffectFinishAtOnce) {
  FileRig rig;
  rig.add("A.TXT", "a");
  // NOPE is not declared, and "$NOPE" would fail the check pass for FILDEL. It passes here because
  // these keywords do not judge their operands.
  const std::string lines = line("FILSCLB", "anything, at all") + line("RICSLBA", "") +
                            line("RICSLBB", "$NOPE") + line("MOVWM", "BUF,,'done',");
  ASSERT_EQ(rig.load(file_testing::program(lines)), 0);
  // Eleven declarations, the three keywords, MOVWM: one step each.
  EXPECT_EQ(program_testing::run_to_end(rig), 15);
  EXPECT_EQ(rig.work(kBuf), "done");
  EXPECT_EQ(rig.file("A.TXT"), "a");
}

// The keyword is what the error message must begin with. The operand is bare operand text in the
// first test that uses this type, but whole program lines in the last.
struct Operand {
  std::string keyword;
  std::string operand;
};

TEST(FileManagement, MalformedOperandsFailTheCheckPass) {
  const std::string n58(58, 'N'), n129(129, 'N'), n126(126, 'N'), p128(128, 'P');
  // $FN is only the start of the declared FNAME, a semicolon is no separator, and FINDNF takes
  // nothing after its variable. FILREN with one name fails, although with an empty operand it
  // passes.
  for (const Operand& c : std::vector<Operand>{
           {"FILDEL", ""},          {"FILDEL", n58},           {"FILDEL", "$NOPE"},
           {"FILDEL", "$FN"},       {"FILREN", "A.TXT"},       {"FILREN", " A.TXT B.TXT"},
           {"FILREN", n129 + " B"}, {"FILREN", "A " + n126},   {"FILREN", "$NOPE"},
           {"FILCOPY", "A.TXT"},    {"FILCOPY", " A B"},       {"FILCOPY", n129 + " B"},
           {"FINDFF", "*.PRG"},     {"FINDFF", p128 + ",BUF"}, {"FINDFF", "*.*,NOPE"},
           {"FINDFF", "*.*,"},      {"FINDFF", "$PAT"},        {"FINDFF", "$NOPE,BUF"},
           {"FINDFF", "*.*,BUF;D"}, {"FINDNF", "BUF,x"},       {"FINDNF", "NOPE"},
           {"FINDNF", ""},          {"DSKFREE", "NOPE"},       {"DSKFREE", ",C"},
           {"UPLD", ""},            {"UPLD", ",W"},
       }) {
    SCOPED_TRACE(c.keyword + " \"" + c.operand + "\"");
    FileRig rig;
    rig.add("A.TXT", "a");
    EXPECT_EQ(rig.load(file_testing::program(line(c.keyword, c.operand))), 1);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command"));
    EXPECT_FALSE(rig.in().running);
    EXPECT_TRUE(rig.exists("A.TXT"));
  }
}

TEST(FileManagement, WellFormedOperandsPassTheCheckPassWithoutTouchingAnything) {
  FileRig rig;
  rig.add("A.TXT", "a");
  rig.add("UP.TXT", "up");
  // The check pass judges form alone: a drive Q, an empty pattern, a name with a comma and a blank
  // in it, and work strings not yet filled are all accepted.
  const std::string lines =
      line("FILDEL", "A.TXT") + line("FILDEL", "$FNAME") + line("FILDEL", "A,B C") +
      line("FILREN", "A.TXT B.TXT") + line("FILREN", "$FNAME") + line("FILREN", "") +
      line("FILCOPY", "A.TXT C.TXT") + line("FILCOPY", "$FNAME") + line("FILCOPY", "") +
      line("FINDFF", "*.*,BUF") + line("FINDFF", ",BUF,A") + line("FINDFF", "$PAT,BUF,") +
      line("FINDNF", "BUF") + line("DSKFREE", "BUF,") + line("DSKFREE", "BUF,Q") +
      line("UPLD", "UP.TXT") + line("UPLD", "UP.TXT,W") + line("UPLD", "$FNAME");
  // The program is loaded but not run, so what follows shows the check pass on its own. UP.TXT
  // exists, so an UPLD carried out now would leave bytes on the line.
  ASSERT_EQ(rig.load(file_testing::program(lines)), 0);
  EXPECT_TRUE(rig.in().running);
  EXPECT_EQ(rig.file("A.TXT"), "a");
  EXPECT_FALSE(rig.exists("B.TXT"));
  EXPECT_FALSE(rig.exists("C.TXT"));
  for (int slot = 0; slot < kv::kFileSlots; ++slot) EXPECT_FALSE(rig.open(slot)) << slot;
  EXPECT_EQ(rig.line(0).transmitted(), "");
}

// FNAME is declared but empty, and PAT gets its 128 characters from MOVWM, so the check pass
// accepts both. The same pattern written as a literal is refused at load. FILREN with an empty
// FNAME, by contrast, carries on without an error.
TEST(FileManagement, WorkStringOperandsFailOnlyWhenTheyRun) {
  for (const Operand& c : std::vector<Operand>{
           {"FILDEL", line("FILDEL", "$FNAME")},
           {"FINDFF", line("MOVWM", "PAT,,'" + std::string(128, 'P') + "',") +
                          line("FINDFF", "$PAT,BUF")},
       }) {
    SCOPED_TRACE(c.operand);
    FileRig rig;
    ASSERT_EQ(rig.load(file_testing::program(c.operand)), 0);
    rig.run();
    EXPECT_FALSE(rig.in().running);
    EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command"));
  }
}

}  // namespace
