// The filter and test commands: the in-place edits FILTA to FILTG, the
// branches of TESTWM and FZCMP, KNJBS and KNJCHK, and their operand errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "variables_rig.h"

namespace {

using program_testing::line;
using program_testing::ProgramRig;
using program_testing::run_to_end;

// The numbers follow the order of the declarations in program(): WMEM lines count the work
// strings, MEM lines the numeric variables, each from 0. Changing that order means changing these
// too.
constexpr size_t kWs1 = 0, kWs2 = 1, kText = 2;
constexpr size_t kRan = 1;

// Work strings WS1, WS2 and TXT, numeric variables NUM and RAN, then the
// lines, then END. The first of the lines is command 00005.
std::string program(const std::string& lines) {
  // These five declarations are commands 00000 to 00004. MalformedOperandsFailTheCheckPass looks
  // for 00005 in the message, so a further declaration would shift that number.
  return "WMEM \"WS1\"\r\nWMEM \"WS2\"\r\nWMEM \"TXT\"\r\nMEM \"NUM\"\r\nMEM \"RAN\"\r\n" + lines +
         "END \"0\"\r\n";
}

// Gives the bytes up to the stored length, so anything left in the area behind it does not show.
std::string content(ProgramRig& rig, size_t slot) {
  const auto bytes = rig.vars().content(slot);
  return std::string(bytes.begin(), bytes.end());
}

// The area and the length are separate so that a test can leave bytes behind the end of the text,
// as the FZCMP rows do. The area must fit into the 256 bytes of a work string.
void set_work(ProgramRig& rig, size_t slot, const std::string& area, size_t length) {
  std::copy(area.begin(), area.end(), rig.vars().work(slot).begin());
  rig.vars().set_length(slot, static_cast<uint16_t>(length));
}
void set_work(ProgramRig& rig, size_t slot, const std::string& text) {
  set_work(rig, slot, text, text.size());
}

// Runs one edit of WS1 (holding `before`, and TXT holding `text`); WS1's
// content afterwards.
std::string edited(const std::string& keyword, const std::string& operand,
                   const std::string& before, const std::string& text = "",
                   ProgramRig* keep = nullptr) {
  ProgramRig local;
  ProgramRig& rig = keep != nullptr ? *keep : local;
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns a string. A failure is therefore noted, and the function still goes on
  // to its end.
  EXPECT_EQ(rig.load(program(line(keyword, operand))), 0) << rig.screen();
  // The work strings are filled after the load, which clears the variables.
  set_work(rig, kWs1, before);
  set_work(rig, kText, text);
  run_to_end(rig);
  // A program that stands at its END is still running; one that stopped on the way is not, and its
  // WS1 would prove nothing.
  EXPECT_TRUE(rig.in().running) << rig.screen();
  return content(rig, kWs1);
}

struct EditCase {
  std::string keyword, operand, before, text, expected;
};

void check_edits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.keyword + " \"" + c.operand + "\" on [" + c.before + "]");
    EXPECT_EQ(edited(c.keyword, c.operand, c.before, c.text), c.expected);
  }
}

TEST(FilterCommands, CharacterFilters) {
  // FILTA removes control bytes such as CR, LF and ESC but keeps 7Fh and the bytes from 80h up.
  // Only the ESC itself goes, so the "[1m" behind it stays. FILTB keeps nothing but the digits.
  check_edits({
      {"FILTA", "WS1", "AB\r\nC", "", "ABC"},
      {"FILTA", "WS1", "\x1b[1m\x7f\xff\x80 x", "", "[1m\x7f\xff\x80 x"},
      {"FILTA", "WS1", "", "", ""},
      {"FILTB", "WS1", "Tel: 03-1234", "", "031234"},
      {"FILTB", "WS1", "none", "", ""},
  });
}

TEST(FilterCommands, FiltcCutsOutBetweenMarkers) {
  // The result is the piece from the start marker to the end marker, both included. A start marker
  // that is empty or not found means from the beginning, and such an end marker means to the end.
  // In "abcabc" with 'b' and 'a', the 'a' at the front is ignored and the cut gives "bca". A full
  // string of 256 bytes without its end marker comes out one byte shorter, at 255.
  check_edits({
      {"FILTC", "WS1,'=',';'", "[user=joe;]", "", "=joe;"},
      {"FILTC", "WS1,'=','!'", "[user=joe;]", "", "=joe;]"},
      {"FILTC", "WS1,'@',';'", "[user=joe;]", "", "[user=joe;"},
      {"FILTC", "WS1,'',';'", "[user=joe;]", "", "[user=joe;"},
      {"FILTC", "WS1,'=',''", "[user=joe;]", "", "=joe;]"},
      // The end marker is searched after the start marker only.
      {"FILTC", "WS1,'b','a'", "abcabc", "", "bca"},
      {"FILTC", "WS1,'ab','ab'", "xabab", "", "abab"},
      // Case-sensitive; byte codes in the markers.
      {"FILTC", "WS1,'U','#59_'", "[user=joe;]", "", "[user=joe;"},
      {"FILTC", "WS1,TXT,'#13_'", "ok> id\r\nrest", "> ", "> id\r"},
      {"FILTC", "WS1,'=',';'", "", "", ""},
      {"FILTC", "WS1,'a','z'", std::string(256, 'a'), "", std::string(255, 'a')},
  });
}

TEST(FilterCommands, FiltdCutsOutBetweenPositions) {
  struct Case {
    std::string operand, expected, rest;
  };
  // Positions count from 1 and both ends are included; a start of 0 acts like 1. An end before the
  // start gives the one byte at the start, so #5,#3 cuts out "E". An end beyond the text stops at
  // its last byte, and a start beyond it cuts out nothing and leaves the whole text as the rest.
  // WS1 keeps the cut piece while the fourth operand gets the rest.
  for (const Case& c : std::vector<Case>{
           {"WS1,#3,#5,WS2", "CDE", "ABFG"},
           {"WS1,#0,#2,WS2", "AB", "CDEFG"},
           {"WS1,#5,#3,WS2", "E", "ABCDFG"},
           {"WS1,#5,#0,WS2", "E", "ABCDFG"},
           {"WS1,#6,#99,WS2", "FG", "ABCDE"},
           {"WS1,#8,#9,WS2", "", "ABCDEFG"},
           {"WS1,NUM,NUM,WS2", "G", "ABCDEF"},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    ASSERT_EQ(rig.load(program(line("SETM", "NUM,#7") + line("FILTD", c.operand))), 0);
    set_work(rig, kWs1, "ABCDEFG");
    set_work(rig, kWs2, "old");
    run_to_end(rig);
    EXPECT_EQ(content(rig, kWs1), c.expected);
    EXPECT_EQ(content(rig, kWs2), c.rest);
  }
  // The fourth operand may be left out, and then the rest is simply dropped.
  check_edits({{"FILTD", "WS1,#3,#5", "ABCDEFG", "", "CDE"}});
}

TEST(FilterCommands, FilteReplacesOrDeletesOneCharacter) {
  // Every occurrence is replaced, and an empty new text deletes it. An empty old text ends the
  // command before the third operand is looked at, so even "whatever", which names no variable,
  // passes both the load and the run.
  check_edits({
      {"FILTE", "WS1,',',' '", "1,2,3", "", "1 2 3"},
      {"FILTE", "WS1,',',''", "1,2,3", "", "123"},
      // Only the first character of each text counts.
      {"FILTE", "WS1,',;','xy'", "1,2;3", "", "1x2;3"},
      {"FILTE", "WS1,'#0_','.'", std::string("a\0b\0", 4), "", "a.b."},
      {"FILTE", "WS1,TXT,'-'", "a b c", " ", "a-b-c"},
      {"FILTE", "WS1,',',TXT", "1,2", "", "12"},
      // An empty old text does nothing, and what follows is not read.
      {"FILTE", "WS1,'',' '", "1,2,3", "", "1,2,3"},
      {"FILTE", "WS1,'',whatever", "1,2,3", "", "1,2,3"},
      {"FILTE", "WS1,TXT,' '", "1,2,3", "", "1,2,3"},
  });
}

TEST(FilterCommands, FiltfInsertsOnceOrEveryNBytes) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::string long_text;
  while (long_text.size() < 300) long_text += letters;
  std::string repeated;
  while (repeated.size() < 256) repeated += "-=";
  // A inserts once behind the given position, or at the end when the text is shorter. B inserts
  // after every block but not behind the last one, so "ABCD" becomes "AB-CD" without a trailing
  // '-'. An empty insert text changes nothing, and an empty string stays empty even with position
  // 0.
  check_edits({
      {"FILTF", "WS1,#2,'-',B", "ABCDEF", "", "AB-CD-EF"},
      {"FILTF", "WS1,#2,'-',A", "ABCDEF", "", "AB-CDEF"},
      {"FILTF", "WS1,#2,'-',B", "ABCDE", "", "AB-CD-E"},
      {"FILTF", "WS1,#2,'-',B", "AB", "", "AB"},
      {"FILTF", "WS1,#2,'-',B", "ABCD", "", "AB-CD"},
      {"FILTF", "WS1,#0,'-',A", "ABC", "", "-ABC"},
      {"FILTF", "WS1,#9,'-',A", "ABC", "", "ABC-"},
      {"FILTF", "WS1,#3,'#13_#10_',B", "ABCDEFG", "", "ABC\r\nDEF\r\nG"},
      {"FILTF", "WS1,#1,'12345678',A", "ab", "", "a12345678b"},
      // A work string gives its first eight bytes.
      {"FILTF", "WS1,#1,TXT,A", "ab", "123456789", "a12345678b"},
      // Position 0 with B: the text alone, repeated to 256 bytes.
      {"FILTF", "WS1,#0,'-=',B", "ABC", "", repeated.substr(0, 256)},
      {"FILTF", "WS1,#0,'-=',B", "", "", ""},
      {"FILTF", "WS1,#0,TXT,B", "ABC", "", "ABC"},
      // Above 255 the command does nothing.
      {"FILTF", "WS1,#256,'-',A", "ABC", "", "ABC"},
      {"FILTF", "WS1,#1,'-',B", long_text.substr(0, 200),  "",
       [&] {
         std::string s;
         // Letters stand at the even places and '-' at the odd ones. The 200 letters would grow to
         // 399 bytes, so the result is cut at 256 and holds the first 128 letters.
         for (size_t i = 0; s.size() < 256; ++i) s += i % 2 == 0 ? long_text[i / 2] : '-';
         return s.substr(0, 256);
       }()},
  });
}

TEST(FilterCommands, FiltgReversesBlocksCountedFromTheEnd) {
  // Blocks are counted from the end, so a short block is the one at the front and moves to the
  // back: "ABCDE" by 2 is A, BC, DE and becomes DE, BC, A. The bytes within a block keep their
  // order. A size of 0, or one that reaches the whole length, changes nothing. With 255 on a full
  // string the single first byte moves to the end.
  check_edits({
      {"FILTG", "WS1,#2", "ABCDE", "", "DEBCA"},
      {"FILTG", "WS1,#1", "ABCDE", "", "EDCBA"},
      {"FILTG", "WS1,#2", "\x12\x34\x56\x78", "", "\x56\x78\x12\x34"},
      {"FILTG", "WS1,#3", "ABCDEFGH", "", "FGHCDEAB"},
      {"FILTG", "WS1,#0", "ABCDE", "", "ABCDE"},
      {"FILTG", "WS1,#5", "ABCDE", "", "ABCDE"},
      {"FILTG", "WS1,#9", "ABCDE", "", "ABCDE"},
      {"FILTG", "WS1,#256", "ABC", "", "ABC"},
      {"FILTG", "WS1,#255", "a" + std::string(255, 'b'), "", std::string(255, 'b') + "a"},
  });
}

// The branch a test takes: the three ADDM lines after it add 1, 10 and 100,
// so 111 means the next command ran, 110 that one was skipped, 100 two.
std::string branch_lines(const std::string& keyword, const std::string& operand) {
  return line(keyword, operand) + line("ADDM", "RAN,#1") + line("ADDM", "RAN,#10") +
         line("ADDM", "RAN,#100");
}

constexpr uint16_t kNext = 111, kSkipOne = 110, kSkipTwo = 100;

// Runs one test command on WS1 and returns RAN, which the load has cleared, so the sum comes only
// from the ADDM lines that ran. The pattern goes into TXT and matters only when the operand names
// it.
uint16_t branch(const std::string& keyword, const std::string& operand, const std::string& area,
                size_t length, const std::string& pattern = "") {
  ProgramRig rig;
  EXPECT_EQ(rig.load(program(branch_lines(keyword, operand))), 0) << rig.screen();
  set_work(rig, kWs1, area, length);
  set_work(rig, kText, pattern);
  // Set after the load, so that a row with NUM as its position tests position 4.
  rig.vars().numeric[0] = 4;  // NUM
  run_to_end(rig);
  EXPECT_TRUE(rig.in().running) << rig.screen();
  return rig.vars().numeric[kRan];
}

TEST(FilterCommands, TestwmMatchesTheWholeStringAndSkipsOnAMatch) {
  struct Case {
    std::string pattern_operand, text;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{
           {"'%%-%%'", "12-34", true},
           {"'%%-%%'", "12-345", false},
           {"'%%-%%'", "1a-34", false},
           {"'%%-%%'", "12-3", false},
           {"'%&%'", "1x2", true},
           {"'%&%'", "112", false},
           {"'\\?A'", "?A", true},
           {"'\\?A'", "xA", false},
           {"'\\\\%'", "\\7", true},
           {"'?" "?'", "\r\n", true},
           {"'$$'", "fA", true},
           {"'$$'", "fG", false},
           {"'#37_#13_'", "5\r", true},
           {"''", "", true},
           {"''", "x", false},
           // A pattern from a work string.
           {"TXT", "ab9", true},
           {"TXT", "ab", false},
       }) {
    SCOPED_TRACE(c.pattern_operand + " against " + c.text);
    EXPECT_EQ(branch("TESTWM", c.pattern_operand + ",WS1", c.text, c.text.size(), "ab%"),
              c.matches ? kSkipOne : kNext);
  }
}

TEST(FilterCommands, FzcmpBranchesThreeWaysOnTheFlag) {
  // Positions 1 to 7 hold 0, 1, 1, 0, 1, a zero byte and 1. The literal is split so that the last
  // '1' does not become part of the octal escape.
  const std::string flags("01101\0" "1", 7);
  struct Case {
    std::string position;
    size_t length;
    uint16_t expected;
  };
  // '0' at the position runs the next command, '1' skips one, and anything else skips two.
  // Position 5 with length 2 still finds its '1', because the length is not looked at. Position 7
  // also holds a '1', but the zero byte at 6 comes before it and ends the text. Positions 0 and
  // 257 lie outside the area.
  for (const Case& c : std::vector<Case>{
           {"#3", 5, kSkipOne},
           {"#1", 5, kNext},
           {"#4", 5, kNext},
           // A zero byte before the position, not the length, ends the text.
           {"#9", 5, kSkipTwo},
           {"#7", 5, kSkipTwo},
           {"#5", 2, kSkipOne},
           {"#6", 5, kSkipTwo},
           {"#0", 5, kSkipTwo},
           {"#257", 5, kSkipTwo},
           {"NUM", 5, kNext},
       }) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(branch("FZCMP", "WS1," + c.position, flags, c.length), c.expected);
  }
  // Not a flag character at the position.
  EXPECT_EQ(branch("FZCMP", "WS1,#2", "0x1", 3), kSkipTwo);
}

TEST(FilterCommands, FzcmpAtTheLastPositionOfAFullArea) {
  // 256 is the last valid position. The 255 characters in front are the digit '0' and not zero
  // bytes, so none of them ends the text early.
  EXPECT_EQ(branch("FZCMP", "WS1,#256", std::string(255, '0') + "1", 256), kSkipOne);
}

TEST(FilterCommands, KanjiCommandsAcceptAnythingAndDoNothing) {
  for (const std::string& lines :
       {line("KNJBS", "") + line("KNJCHK", ""), line("KNJBS", "1,2;x") + line("KNJCHK", "WS1")}) {
    SCOPED_TRACE(lines);
    ProgramRig rig;
    // A load result of 0 shows that the operands are not checked, not even "1,2;x". The ADDM
    // behind the two commands then runs exactly once, so neither of them skips a command as TESTWM
    // does.
    ASSERT_EQ(rig.load(program(lines + line("ADDM", "RAN,#1"))), 0) << rig.screen();
    set_work(rig, kWs1, "kept");
    run_to_end(rig);
    EXPECT_EQ(rig.vars().numeric[kRan], 1);
    EXPECT_EQ(content(rig, kWs1), "kept");
  }
}

TEST(FilterCommands, MalformedOperandsFailTheCheckPass) {
  struct Case {
    std::string keyword, operand;
  };
  // The rows break one thing at a time: a missing or extra operand, an open quote, an unknown
  // name, a variable of the wrong kind, a byte code above 255, or an option other than a plain A
  // or B. A quoted FILTF text of nine bytes is refused here, whereas a work string of nine bytes
  // is accepted and cut to eight.
  for (const Case& c : std::vector<Case>{
           {"FILTA", ""},
           {"FILTA", "NOPE"},
           {"FILTA", "WS1,"},
           {"FILTB", "NUM"},
           {"FILTC", "WS1,'=';'"},
           {"FILTC", "WS1,'=','"},
           {"FILTC", "WS1,'=',';"},
           {"FILTC", "WS1,'='"},
           {"FILTC", "WS1,'=',';',x"},
           {"FILTC", "WS1,'=',NO"},
           {"FILTC", "WS1,'#256_',';'"},
           {"FILTD", "WS1,#3"},
           {"FILTD", "WS1,#3,#5,"},
           {"FILTD", "WS1,#3,#5,NUM"},
           {"FILTD", "WS1,#3,#5,WS2,x"},
           {"FILTD", "WS1,#3,#100000"},
           {"FILTE", "WS1,','"},
           {"FILTE", "WS1,',',' "},
           {"FILTE", "WS1,',', ',"},
           {"FILTE", "WS1,TXT"},
           {"FILTF", "WS1,#2,'-'"},
           {"FILTF", "WS1,#2,'-',C"},
           {"FILTF", "WS1,#2,'-',a"},
           {"FILTF", "WS1,#2,'-',AB"},
           {"FILTF", "WS1,#2,'123456789',A"},
           {"FILTF", "WS1,#2,'-,A"},
           {"FILTF", "WS1,'-',#2,A"},
           {"FILTG", "WS1"},
           {"FILTG", "WS1,#2,#3"},
           {"FILTG", "WS1,#x"},
           {"TESTWM", "'%%'"},
           {"TESTWM", "'%%',NOPE"},
           {"TESTWM", "'%%,WS1"},
           {"TESTWM", "'%%'WS1"},
           {"TESTWM", "NUM,WS1"},
           {"FZCMP", "WS1"},
           {"FZCMP", "WS1,3"},
           {"FZCMP", "WS1,#3,x"},
           {"FZCMP", "NUM,#3"},
       }) {
    SCOPED_TRACE(c.keyword + " " + c.operand);
    ProgramRig rig;
    // The mistake is found by the load, so the program is never run.
    EXPECT_EQ(rig.load(program(line(c.keyword, c.operand))), 1);
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command\n00005"))
        << rig.screen();
  }
}

TEST(FilterCommands, ResolvedNamesGiveTheSameResultAgain) {
  ProgramRig rig;
  // Three passes go over the same lines, so the names in them must lead to the same variables each
  // time. Each pass appends the blank from TXT to WS1 and turns it into '-'. The GOTO runs while
  // NUM is below 3, so WS1 ends as "---", which then matches '-?-'.
  ASSERT_EQ(rig.load(program("LABEL \"TOP\"\r\n" + line("ADDWM", "WS1,TXT") +
                             line("FILTE", "WS1,TXT,'-'") + line("ADDM", "NUM,#1") +
                             line("IFM", "NUM,#3,B") + "GOTO \"TOP\"\r\n" +
                             line("TESTWM", "'-?-',WS1") + line("ADDM", "RAN,#1"))),
            0);
  set_work(rig, kText, " ");
  run_to_end(rig);
  EXPECT_EQ(content(rig, kWs1), "---");
  // The match skipped the ADDM.
  EXPECT_EQ(rig.vars().numeric[kRan], 0);
}

}  // namespace
