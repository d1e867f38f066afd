// The --check lint: a table of broken programs, each problem on its line of
// the file; the unused-label warning; the LF-only hint; statuses; examples/.
#include "tools/check_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Feeds small program files to tools::check_programs and compares the text and the status it gives
// back. A test writes its programs with put() into a scratch directory made for it, then passes
// the paths to check(), which takes the directory off again so that expected lines begin with the
// bare file name. The status is 1 when a problem is reported, 0 for no output or a warning alone,
// and 2 when a file cannot be read. The last test lints the programs of the source tree's examples
// directory instead.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    // Tests within one process reuse the name, which works because TearDown removes the directory
    // each time.
    dir_ = fs::temp_directory_path() / ("korvetun_check_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // Binary mode keeps CR LF and lone LF exactly as the test spells them, and line ends are part
    // of what is tested. The temporary stream closes at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The output with the directory taken off the file names.
  std::string check(const std::vector<std::string>& files, int& status) {
    std::string out, errors;
    // The errors text is dropped here, so a test that needs it has to call check_programs itself.
    status = tools::check_programs(files, out, errors);
    const std::string prefix = dir_.string() + "/";
    // The loop ends because each erase shortens the text and the prefix, ending in a slash, is
    // never empty.
    for (size_t at; (at = out.find(prefix)) != std::string::npos;) out.erase(at, prefix.size());
    return out;
  }

  fs::path dir_;
};

struct BrokenProgram {
  std::string text;
  std::string first_problem;  // the first line of the lint's output
};

TEST_F(CheckTest, EachLoaderAndCheckPassErrorOnItsLine) {
  const std::string ok_end = "END \"0\"\r\n";
  const std::string mems = [] {
    std::string s;
    for (int i = 0; i < 193; ++i) s += "MEM \"V" + std::to_string(i) + "\"\r\n";
    return s;
  }();
  const std::string too_many = [] {
    std::string s;
    for (int i = 0; i < 5631; ++i) s += "CLS\r\n";
    return s + "END \"0\"\r\n";
  }();
  const BrokenProgram table[] = {
      {"SEND \"a\"\r\nSENDX \"b\"\r\nEND \"0\"\r\n",
       "P.PRG:2: SENDX: unknown keyword [Error exists in the program]"},
      {"; comment\r\n\r\n*SEND \"a\"\r\nEND \"0\"\r\n",
       "P.PRG:3: -: a keyword holds only letters and begins the line (after blanks, tabs and a "
       "line number) [Error exists in the program]"},
      {"SEND2 \"a\"\r\nEND \"0\"\r\n",
       "P.PRG:1: -: a keyword holds only letters and begins the line (after blanks, tabs and a "
       "line number) (after \"SEND\") [Error exists in the program]"},
      {"SEND \"a\"\r\nSEND \"open\r\nEND \"0\"\r\n",
       "P.PRG:2: SEND: the operand must stand in double quotes on the line [Error exists in the "
       "program]"},
      {"SEND \"a\"\r\nWAIT\r\nEND \"0\"\r\n",
       "P.PRG:2: WAIT: the operand must stand in double quotes on the line [Error exists in the "
       "program]"},
      {"SEND \"a\"\r\nSEND \"" + std::string(260, 'x') + "\"\r\nEND \"0\"\r\n",
       "P.PRG:2: -: the line is longer than 254 bytes [254 There is a line of byte or more]"},
      {mems + ok_end,
       "P.PRG:193: MEM: too many declarations of this kind (MEM 192, WMEM 128, TIMEM 32) [Error "
       "exists in the program]"},
      {too_many,
       "P.PRG:5632: END: the program is too large (51,200 bytes or 5,631 commands at most) [Error "
       "exists in the program]"},
      {"; only\r\nEND \"0\"\r\n",
       "P.PRG:2: -: there is no command other than END [An effective command doesn't exist]"},
      {"SEND \"a\"\r\nSEND \"b\"\r\nEND \"0\"",
       "P.PRG:3: -: the program has no END command (a last line without CR is not read) [no END "
       "command]"},
      {"SEND \"a\"\r\nWAIT \"300\"\r\nEND \"0\"\r\n",
       "P.PRG:2: WAIT: the operand is not valid here, or names something not declared "
       "[WAITmistake is found in the command]"},
      {"SEND \"a\"\r\n\r\nGOTO \"NOWHERE\"\r\nEND \"0\"\r\n",
       "P.PRG:3: GOTO: the operand is not valid here, or names something not declared "
       "[GOTOmistake is found in the command]"},
      {"MEM \"A\"\r\nMEM \"A\"\r\nEND \"0\"\r\n", "P.PRG:2: MEM: this name is declared twice (\"A\")"},
      {"LABEL \"\"\r\nEND \"0\"\r\n", "P.PRG:1: LABEL: a declared name has 1 to 19 characters (\"\")"},
      {"SEND \"a\"\r\nEND \"01\"\r\n",
       "P.PRG:2: END: the operand is not valid here, or names something not declared "
       "[ENDmistake is found in the command]"},
  };
  for (const BrokenProgram& c : table) {
    int status = 0;
    const std::string out = check({put("P.PRG", c.text)}, status);
    // Only the first line is compared, so later problems in the same program do not matter here.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first_problem) << c.text;
    EXPECT_EQ(status, 1) << c.text;
  }
}

TEST_F(CheckTest, GathersEveryProblemOfAFile) {
  int status = 0;
  const std::string syntax =
      check({put("S.PRG", "SENDX \"a\"\r\n*x\r\nSEND \"a\"\r\nSEND \"b\r\nEND \"0\"\r\n")}, status);
  EXPECT_EQ(syntax,
            "S.PRG:1: SENDX: unknown keyword [Error exists in the program]\n"
            "S.PRG:2: -: a keyword holds only letters and begins the line (after blanks, tabs and "
            "a line number) [Error exists in the program]\n"
            "S.PRG:4: SEND: the operand must stand in double quotes on the line [Error exists in "
            "the program]\n");
  // The label is used by the GOTO, so no warning mixes with the two operand problems.
  const std::string checked = check(
      {put("C.PRG", "WAIT \"256\"\r\nLABEL \"L1\"\r\nGOTO \"L1\"\r\nWAITW \"#300,x\"\r\nEND \"0\"\r\n")},
      status);
  EXPECT_EQ(checked,
            "C.PRG:1: WAIT: the operand is not valid here, or names something not declared "
            "[WAITmistake is found in the command]\n"
            "C.PRG:4: WAITW: the operand is not valid here, or names something not declared "
            "[WAITWmistake is found in the command]\n");
  EXPECT_EQ(status, 1);
}

TEST_F(CheckTest, WarningsLeaveTheStatusAlone) {
  int status = 0;
  const std::string out = check({put("W.PRG",
                                     "LABEL \"TOP\"\r\nLABEL \"SPARE\"\r\nLABEL \"SUB\"\r\n"
                                     "LABEL \"INT\"\r\nINTSET \"INT,K\"\r\nGOSUB \"SUB\"\r\n"
                                     "GOTO \"TOP\"\r\nEND \"0\"\r\n")},
                                status);
  // The exact match also shows that GOTO, GOSUB and the first part of the INTSET operand each
  // count as a use of a label.
  EXPECT_EQ(out, "W.PRG:2: warning: LABEL: nothing jumps to this label (\"SPARE\")\n");
  EXPECT_EQ(status, 0);
  const std::string lf = check({put("LF.PRG", "SEND \"a\"\nEND \"0\"\n")}, status);
  EXPECT_EQ(lf.substr(0, lf.find('\n')),
            "LF.PRG:1: warning: -: the file has LF line ends without CR, and lines end at CR "
            "(convert it with unix2dos, or run it with --unix-text)");
  EXPECT_EQ(status, 1);  // and the loader then finds no command
}

TEST_F(CheckTest, UnreadableFileIsStatusTwo) {
  int status = 0;
  std::string out, errors;
  status = tools::check_programs({put("OK.PRG", "SEND \"a\"\r\nEND \"0\"\r\n"),
                                  (dir_ / "MISSING.PRG").string()},
                                 out, errors);
  // The readable file comes first and is without problems, so empty output shows that the failure
  // is reported only through errors.
  EXPECT_EQ(out, "");
  EXPECT_NE(errors.find("cannot read"), std::string::npos);
  EXPECT_EQ(status, 2);
}

TEST_F(CheckTest, ExamplesAreClean) {
  std::vector<std::string> files;
  // The search does not enter subdirectories, and the extension must be in capitals.
  for (const auto& entry : fs::directory_iterator(fs::path(KORVETUN_SOURCE_DIR) / "examples"))
    if (entry.path().extension() == ".PRG") files.push_back(entry.path().string());
  // Without this, an empty list would let the test pass with nothing linted.
  ASSERT_FALSE(files.empty());
  int status = 0;
  // Warnings are output too, so an unused label in an example fails here even though the status
  // stays 0.
  EXPECT_EQ(check(files, status), "");
  EXPECT_EQ(status, 0);
}

}  // namespace
