// Loading command programs: what each file shows, whether it runs, and what
// the program store and line table hold afterwards.
#include "program/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_store.h"
#include "program_fixture.h"

namespace {

using program_testing::ProgramRig;

std::string repeat(std::string_view line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// Gives n declarations with different names, V1 to Vn, so a case that fails at a limit fails by
// the number of lines and not by a repeated name.
std::string numbered(std::string_view keyword, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::string(keyword) + " \"V" + std::to_string(i) + "\"\r\n";
  return s;
}

// One program file, the load mode, the texts the screen must and must not hold, and the state
// expected afterwards.
struct LoadCase {
  const char* what;
  std::string file;
  uint8_t mode;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
  bool running;
  // END counts as a command: one LABEL and END make 2.
  int count;  // -1: not checked
  // Stored bytes, not file bytes. LABEL "AA" takes 4 (command byte, two letters, zero) and END "0"
  // takes 3, which gives 7; 5,630 one-byte RETURNs and END give 5,633.
  int size;   // -1: not checked
};

const std::string kEnd = "END \"0\"\r\n";

TEST(Loader, FilesAndModes) {
  // The number in an error line depends on the error. An unknown keyword on the first line is
  // shown with 00000, as no command came before it, but a SEND with bad quotes on the first line
  // is shown with 00001. In the last case a LABEL takes 242 bytes (command, 240 letters, zero), so
  // 212 of them would need 51,304 bytes and the 212th is refused.
  const std::vector<LoadCase> cases = {
      {"interactive success",
       "LABEL \"AA\"\r\n" + kEnd,
       0,
       {"program is read", "no error", "Program reading completion", "00007", "00002"},
       {"Error"},
       true, 2, 7},
      {"start-up success", "LABEL \"AA\"\r\n" + kEnd, 3,
       {"program is read", "no error", "Program reading completion", "00007"}, {}, true, 2, 7},
      {"quiet success shows nothing", "LABEL \"AA\"\r\n" + kEnd, 2, {},
       {"program is read", "no error", "completion", "00007"}, true, 2, 7},
      {"fast success shows nothing", "LABEL \"AA\"\r\n" + kEnd, 1, {}, {"program", "00007"},
       true, 2, 7},
      {"unterminated END line", "LABEL \"AA\"\r\nEND \"0\"", 2, {"no END command"}, {}, false,
       -1, -1},
      {"LF line ends, short", "LABEL \"AA\"\nEND \"0\"\n", 2,
       {"An effective command doesn't exist"}, {}, false, -1, -1},
      {"LF line ends, long", repeat("LABEL \"AA\"\n", 30), 2,
       {"Error exists in the program", "\n00000\n", "254 There is a line of byte or more"}, {},
       false, -1, -1},
      {"254 visible characters after CR LF",
       "LABEL \"AA\"\r\n;" + std::string(253, 'x') + "\r\n" + kEnd, 2, {}, {"Error"}, true, 2,
       -1},
      {"255 visible characters after CR LF",
       "LABEL \"AA\"\r\n;" + std::string(254, 'x') + "\r\n" + kEnd, 2,
       {"Error exists in the program", "00001 LABEL", "254 There is a line of byte or more"},
       {}, false, -1, -1},
      {"255 visible characters on the first line", ";" + std::string(254, 'x') + "\r\n" +
       "LABEL \"AA\"\r\n" + kEnd, 2, {}, {"Error"}, true, 2, -1},
      {"lower and mixed case keywords", "label \"AA\"\r\neNd \"0\"\r\n", 2, {}, {"Error"}, true,
       2, 7},
      {"keyword followed by a digit", "LABEL1 \"AA\"\r\n" + kEnd, 2,
       {"Error exists in the program", "00000 LABEL"}, {}, false, -1, -1},
      {"keyword followed by a hyphen", "LABEL \"AA\"\r\nEND- \"0\"\r\n", 2,
       {"Error exists in the program", "00001 END"}, {}, false, -1, -1},
      {"keyword with extra letters", "SENDX \"a\"\r\n" + kEnd, 2,
       {"\nSENDX\n", "Error exists in the program", "00000 SENDX"}, {}, false, -1, -1},
      {"bracket inside a keyword folds to no keyword", "LA[EL \"AA\"\r\n" + kEnd, 2,
       {"LA;EL", "00000 LA;EL"}, {}, false, -1, -1},
      {"leading line numbers", "10 LABEL \"AA\"\r\n20\tEND \"0\"\r\n", 2, {}, {"Error"}, true,
       2, 7},
      {"asterisk line", "LABEL \"AA\"\r\n*LABEL \"BB\"\r\n" + kEnd, 2,
       {"Error exists in the program", "\n00001\n"}, {}, false, -1, -1},
      {"comments and blank lines", "; note\r\n' note\r\n\r\n  \t 123 \r\nLABEL \"AA\"\r\n" + kEnd,
       2, {}, {"Error"}, true, 2, 7},
      {"SEND without quotes", "SEND abc\r\n" + kEnd, 2,
       {"\nSEND abc\n", "Error exists in the program", "00001 SEND"}, {}, false, -1, -1},
      {"SEND with an unclosed quote", "SEND \"abc\r\n" + kEnd, 2,
       {"\nSEND \"abc\n", "00001 SEND"}, {}, false, -1, -1},
      {"END alone", kEnd, 2, {"An effective command doesn't exist"}, {}, false, -1, -1},
      {"no END", "LABEL \"AA\"\r\n", 2, {"no END command"}, {}, false, -1, -1},
      {"empty file", "", 2, {"An effective command doesn't exist"}, {}, false, -1, -1},
      {"192 MEM lines", numbered("MEM", 192) + kEnd, 1, {}, {"Error"}, true, 193, -1},
      {"193rd MEM line", numbered("MEM", 193) + kEnd, 1,
       {"Error exists in the program", "00193 MEM"}, {}, false, -1, -1},
      {"129th WMEM line", numbered("WMEM", 129) + kEnd, 1, {"00129 WMEM"}, {}, false, -1, -1},
      {"33rd TIMEM line", numbered("TIMEM", 33) + kEnd, 1, {"00033 TIMEM"}, {}, false, -1, -1},
      {"5,631 commands", repeat("RETURN\r\n", 5630) + kEnd, 1, {}, {"Error"}, true, 5631,
       5633},
      {"5,632nd command line", repeat("RETURN\r\n", 5631) + kEnd, 1,
       {"Error exists in the program", "05631 END"}, {}, false, -1, -1},
      {"1Ah ends the text", "LABEL \"AA\"\r\n" + kEnd + "\x1a" "*junk\r\n", 2, {}, {"Error"},
       true, 2, 7},
      {"1Ah before END", "LABEL \"AA\"\r\n\x1a" + kEnd, 2, {"no END command"}, {}, false, -1,
       -1},
      {"program store full",
       repeat("LABEL \"" + std::string(240, 'n') + "\"\r\n", 220) + kEnd, 1,
       {"Error exists in the program", "00212 LABEL"}, {}, false, -1, -1},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, since text left on the screen or commands left in the store by one
    // case would upset the checks of the next.
    ProgramRig rig;
    const int result = rig.load(c.file, c.mode);
    EXPECT_EQ(result, c.running ? 0 : 1);
    EXPECT_EQ(rig.in().running, c.running);
    for (const std::string& text : c.shown) EXPECT_TRUE(rig.screen_contains(text)) << text;
    for (const std::string& text : c.not_shown) EXPECT_FALSE(rig.screen_contains(text)) << text;
    if (c.count >= 0) {
      EXPECT_EQ(rig.store().command_count, c.count);
    }
    if (c.size >= 0) {
      EXPECT_EQ(rig.store().size, c.size);
    }
    // However the load ends, the program slot must be given up and the mode must be back at 0.
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
    EXPECT_EQ(rig.system.loader.mode(), 0);
    if (!c.running) {
      // Good lines ahead of the bad one do not count either: the asterisk case starts with a valid
      // LABEL and still ends with no commands.
      EXPECT_EQ(rig.store().command_count, 0);
      EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kLoadFailed);
    }
  }
}

TEST(Loader, StoredFormOfCommands) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("RETURN\r\nRETURN \"x\"\r\nLABEL \"AA\" trailing \"bb\"\r\nMEM \"Count\"\r\n"
                     "WMEM \"Text\"\r\nMEM \"Other\"\r\nEND \"1\"\r\n",
                     1),
            0);
  // RETURN is stored as its command byte alone, without a closing zero, and the quoted text after
  // the second RETURN is dropped.
  EXPECT_EQ(rig.stored(0), "\x28");
  EXPECT_EQ(rig.stored(1), "\x28");
  // The literal is split because the letters AA would otherwise be read as more hex digits of the
  // escape. The length is given because the constructor would otherwise stop at the zero byte.
  EXPECT_EQ(rig.stored(2), std::string("\x07" "AA\0", 4));
  // Declarations carry an index byte between the command byte and the name. It counts from 1 for
  // each kind separately: Count and Other are MEM 1 and 2, while Text, declared between them, is
  // WMEM 1.
  EXPECT_EQ(rig.stored(3), std::string("\x09\x01" "Count\0", 8));
  EXPECT_EQ(rig.stored(4), std::string("\x10\x01" "Text\0", 7));
  EXPECT_EQ(rig.stored(5), std::string("\x09\x02" "Other\0", 8));
  EXPECT_EQ(rig.stored(6), std::string("\x0a" "1\0", 3));
  // The line table holds the store position at which each command starts: the two one-byte RETURNs
  // put the LABEL at 2.
  EXPECT_EQ(rig.store().line(0), 0u);
  EXPECT_EQ(rig.store().line(2), 2u);
}

TEST(Loader, ErrorMessagesAreIndentedInTheLoadWindowOnly) {
  ProgramRig interactive;
  // Mode 0 makes load_file leave a key waiting, which the prompt after the error needs in order to
  // go on.
  interactive.load("SENDX \"a\"\r\n" + kEnd, 0);
  EXPECT_TRUE(interactive.screen_contains("\n     SENDX\n"));
  EXPECT_TRUE(interactive.screen_contains("     Error exists in the program\n"));
  EXPECT_TRUE(interactive.screen_contains("\n     00000 SENDX\n"));
  EXPECT_TRUE(interactive.screen_contains("Please push the key to something"));
  // The key that was waiting has been taken by the prompt.
  EXPECT_FALSE(interactive.machine.keyboard.available());

  ProgramRig quiet;
  // In mode 2 no key is waiting, so a prompt here would have nothing to take; the messages start
  // at the left margin.
  quiet.load("SENDX \"a\"\r\n" + kEnd, 2);
  EXPECT_TRUE(quiet.screen_contains("\nSENDX\n"));
  EXPECT_TRUE(quiet.screen_contains("\nError exists in the program\n00000 SENDX\n"));
  EXPECT_FALSE(quiet.screen_contains("push the key"));
}

TEST(Loader, ReadErrorShowsTheFileErrorWithABeep) {
  ProgramRig rig;
  rig.add("BAD.PRG", "LABEL \"AA\"\r\n" + kEnd);
  // The path has a leading slash because add puts one before the name. The file still opens and
  // its text is valid, so the failure can come from reading alone.
  rig.memory_fs.fail_reads("/BAD.PRG");
  EXPECT_EQ(rig.load_file("BAD.PRG", 2), 1);
  EXPECT_TRUE(rig.screen_contains(" Error in operation of file"));
  EXPECT_EQ(rig.machine.beeps(), 1);
  EXPECT_FALSE(rig.in().running);
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
}

TEST(Loader, AFailedLoadLeavesNothingRunnable) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("LABEL \"AA\"\r\n" + kEnd), 0);
  // A second load that fails replaces the first program by nothing.
  EXPECT_EQ(rig.load("LABEL \"AA\"\r\n"), 1);
  EXPECT_FALSE(rig.in().running);
  // run_step is called directly because run() takes no step once the program has stopped. The step
  // must do nothing: it neither starts the program nor writes an error.
  rig.in().run_step();
  EXPECT_FALSE(rig.in().running);
  EXPECT_FALSE(rig.screen_contains("error!!"));
}

// The image form: the marker, the store, the line table and the count.
std::string image(std::string_view store_bytes, std::vector<uint16_t> lines, uint16_t count) {
  // One marker byte, the store, two bytes for each line table entry and two for the count. All of
  // it starts as zero, so entries that the caller does not give point at position 0.
  std::string s(1 + kv::ProgramStore::kStoreSize + 2 * kv::ProgramStore::kLineTableSize + 2,
                '\0');
  s[0] = '\x02';
  // Replaces as many bytes as it puts in, so the total length stays and the table keeps its place;
  // store_bytes must not be longer than the store.
  s.replace(1, store_bytes.size(), store_bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Table entries are stored low byte first: 0xC7FF becomes FF C7.
    s[1 + kv::ProgramStore::kStoreSize + 2 * i] = static_cast<char>(lines[i] & 0xFF);
    s[1 + kv::ProgramStore::kStoreSize + 2 * i + 1] = static_cast<char>(lines[i] >> 8);
  }
  // The count takes the last two bytes of the file, again low byte first.
  s[s.size() - 2] = static_cast<char>(count & 0xFF);
  s[s.size() - 1] = static_cast<char>(count >> 8);
  return s;
}

TEST(Loader, ImageLoadsWithoutCheckPass) {
  ProgramRig rig;
  // An image is taken as it stands, without a check pass.
  rig.add("IMG.PRG", image(std::string("\x01" "a\0\x0a" "1\0", 6), {0, 3}, 2));
  // The first command takes three bytes (01, a, zero), so END starts at position 3, as the second
  // table entry says.
  ASSERT_EQ(rig.load_file("IMG.PRG", 0), 0);
  EXPECT_TRUE(rig.screen_contains("Program reading completion"));
  EXPECT_FALSE(rig.screen_contains("no error"));
  // The two commands fill 6 bytes, the figure that a text program of this size would show after
  // its check.
  EXPECT_FALSE(rig.screen_contains("00006"));
  EXPECT_TRUE(rig.in().running);
  EXPECT_EQ(rig.store().command_count, 2);
}

TEST(Loader, ImageCutShortIsAFileError) {
  ProgramRig rig;
  // The cut keeps the marker, so the file is still taken for an image and then ends before its
  // parts are complete.
  rig.add("IMG.PRG", image("", {}, 0).substr(0, 5000));
  EXPECT_EQ(rig.load_file("IMG.PRG", 2), 1);
  EXPECT_TRUE(rig.screen_contains(" Error in operation of file"));
}

TEST(Loader, ImageWithWildPositionsStaysInsideTheStore) {
  ProgramRig rig;
  // Entries past the store, a command count past the table, and a store
  // without a single zero byte.
  std::string store(kv::ProgramStore::kStoreSize, '\x03');
  rig.add("IMG.PRG", image(store, {0xFFFF, 0xC7FF, 0x0000}, 0xFFFF));
  ASSERT_EQ(rig.load_file("IMG.PRG", 2), 0);
  // The count is cut down to the table size, so that stepping through the commands cannot read
  // beyond the table.
  EXPECT_EQ(rig.store().command_count, kv::ProgramStore::kLineTableSize);
  // Command 0 lies past the store: no command there, the program stops.
  rig.run(10);
  EXPECT_FALSE(rig.in().running);
  EXPECT_TRUE(rig.screen_contains("error!!"));
  EXPECT_FALSE(rig.screen_contains("mistake"));
}

}  // namespace
