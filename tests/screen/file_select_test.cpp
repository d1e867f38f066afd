// The file name check, the file-name prompt in its contexts, and the file
// selection list: paging, scrolling, sliding, the edge codes and the T key.
#include "screen/file_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screen/display.h"
#include "screen/key_feed.h"
#include "screen/windows.h"
#include "support/rig.h"

namespace {

using testing_support::KeyFeed;
using testing_support::Rig;
using namespace testing_support;  // the key events
using kv::FileContext;

constexpr int kInputRow = 1, kInputColumn = 1;  // the prompt box's input row, 0-based

// A system with the prompt box drawn, as the callers leave it.
struct Prompt {
  Prompt() {
    rig.system.display.text_window = rig.system.display.default_window;
    rig.system.windows.prompt_box(" Please input the file name", {1, 42});
    rig.system.display.cursor_show();  // so that hiding it while asking shows
  }
  kv::FileNameAnswer ask(FileContext context, bool use_buffer_text = false) {
    return rig.system.file_select.ask_file_name(context, use_buffer_text);
  }
  std::string name() const { return std::string(rig.system.shared.file_name.view()); }
  void add(const std::string& name) { rig.memory_fs.add_file("/" + name, "x"); }
  // The text at a place on the screen.
  std::string at(int row, int column, size_t count) const {
    return rig.row(row).substr(column, count);
  }
  uint8_t attr(int row, int column) const { return rig.machine.video.cell(row, column).attr; }

  Rig rig;
  KeyFeed feed{rig};
};

std::string numbered(char letter, int n, const char* extension) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d.%s", letter, n, extension);
  return text;
}

TEST(CheckFileName, Table) {
  struct Case {
    std::string name;
    bool bad, wildcard, has_extension;
    uint8_t prefix_length;
  };
  const Case cases[] = {
      {"", false, false, false, 0},
      {"ABCDEFGH.TXT", false, false, true, 0},
      {"ABCDEFGHI.TXT", true, false, true, 0},   // nine before the dot
      {"ABCDEFGHI", true, false, false, 0},
      {"ABC.TEXT", true, false, true, 0},        // a four-character extension
      {"C:\\KV\\DATA\\FILE.TXT", false, false, true, 11},
      {"A:NAME", false, false, false, 2},
      {"C:\\DIR\\", true, false, false, 7},      // nothing after the prefix
      {".PRG", true, false, true, 0},
      {"NAME.", false, false, true, 0},
      {"*.*", false, true, true, 0},
      {"SUB\\TEST?", false, true, false, 4},
      {"..\\UP", false, false, false, 3},       // the dots of the directory start no extension
      {"OLD.DIR\\NAME", false, false, false, 8},
      {"\x95\x5C.TXT", false, false, true, 0},  // a second byte 5Ch is no separator
  };
  Rig rig;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const kv::FileNameCheck check = rig.system.file_select.check_file_name(
        {reinterpret_cast<const uint8_t*>(k.name.data()), k.name.size()});
    EXPECT_EQ(check.bad, k.bad);
    EXPECT_EQ(check.wildcard, k.wildcard);
    EXPECT_EQ(check.has_extension, k.has_extension);
    EXPECT_EQ(check.prefix_length, k.prefix_length);
  }
}

TEST(AskFileName, AcceptedAndRefusedNames) {
  struct Case {
    FileContext context;
    std::string typed;  // after Home, which empties the field
    bool accepted;
    std::string name;
  };
  const Case cases[] = {
      {FileContext::kNone, "C:\\KV\\DATA\\FILE.TXT", true, "C:\\KV\\DATA\\FILE.TXT"},
      {FileContext::kNone, "ABCDEFGHI.TXT", false, ""},
      {FileContext::kNone, "ABC.TEXT", false, ""},
      {FileContext::kNone, "*.TXT", false, ""},  // no list in this context
      {FileContext::kBinaryDownload, "GET?.BIN", false, ""},
      {FileContext::kBinaryDownload, "GET.BIN", true, "GET.BIN"},
      {FileContext::kNone, "", true, ""},
      {FileContext::kProgramStart, "TEST", true, "TEST"},  // the menu appends ".PRG"
      {FileContext::kProgramStart, "TEST.PRG", false, ""},
      {FileContext::kProgramStart, "PROGRAMS,R", true, "PROGRAMS,R"},  // options follow the name
      {FileContext::kTextUpload, "NOTES.TXT", true, "NOTES.TXT"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    Prompt p;
    p.feed.press({kKeyHome});
    p.feed.type(k.typed + "\r");
    if (!k.accepted) p.feed.press({kKeyEsc});
    const kv::FileNameAnswer answer = p.ask(k.context);
    EXPECT_FALSE(p.feed.ran_dry());
    EXPECT_EQ(answer.key, k.accepted ? 0x0D : 0x1B);
    EXPECT_EQ(answer.length, k.name.size());
    EXPECT_EQ(p.name(), k.name);
    EXPECT_EQ(p.rig.machine.beeps(), k.accepted ? 0 : 1);
    EXPECT_EQ(p.rig.screen_contains("Input file name is wrong"), !k.accepted);
    EXPECT_TRUE(p.rig.machine.video.cursor_visible());  // hidden while asking, shown again
  }
}

TEST(AskFileName, WrongNameMessageAndRestart) {
  Prompt p;
  p.feed.press({kKeyHome});
  p.feed.type("TEST.PRG\r");
  p.feed.press({kKeyEsc});
  p.ask(FileContext::kProgramStart);
  // The message stands below the input row in reverse red.
  EXPECT_EQ(p.at(2, 0, 31), " Input file name is wrong" + std::string(6, ' '));
  EXPECT_EQ(p.attr(2, 1), 0x40);
  // The entry became the pattern, and the field started again with it in
  // yellow on the blanked input row.
  EXPECT_EQ(p.rig.system.settings.file_patterns.program_pattern.view(), "TEST.PRG");
  EXPECT_EQ(p.at(kInputRow, kInputColumn, 10), "TEST.PRG  ");
  EXPECT_EQ(p.attr(kInputRow, kInputColumn), 0x0E);
  EXPECT_EQ(p.attr(kInputRow, kInputColumn + 8), 0x60);  // the block cursor at its end
  EXPECT_EQ(p.attr(kInputRow, kInputColumn + 57), 0x0E);  // 58 cells blanked in yellow
}

TEST(AskFileName, StartingTextByContext) {
  struct Case {
    FileContext context;
    bool use_buffer_text;
    std::string shown;
  };
  const Case cases[] = {
      {FileContext::kProgramStart, false, "*"},
      {FileContext::kTextUpload, false, "*.*"},
      {FileContext::kBinaryUpload, false, "*.BIN"},
      {FileContext::kBinaryUpload, true, "OLD.BIN"},
      {FileContext::kBinaryDownload, false, ""},
      {FileContext::kBinaryDownload, true, "OLD.BIN"},
      {FileContext::kNone, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    Prompt p;
    p.rig.system.settings.file_patterns.binary_pattern.set("*.BIN");
    p.rig.system.shared.file_name.set("OLD.BIN");
    p.feed.press({kKeyEsc});
    const kv::FileNameAnswer answer = p.ask(k.context, k.use_buffer_text);
    EXPECT_EQ(answer.key, 0x1B);
    EXPECT_EQ(answer.length, 0);
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.at(kInputRow, kInputColumn, 8), (k.shown + "        ").substr(0, 8));
  }
}

TEST(AskFileName, EntryBecomesThePatternCutToWholeCharacters) {
  struct Case {
    std::string typed;
    std::string pattern;
  };
  const Case cases[] = {
      {"DATA.TXT", "DATA.TXT"},
      {"C:\\LONGDIR\\SUBDIR\\FILE.TXT", "C:\\LONGDIR\\SUBDIR\\F"},
      {"C:\\LONGDIR\\SUBDIRX\x82\xA0\\F.TXT", "C:\\LONGDIR\\SUBDIRX"},  // a pair is not parted
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    Prompt p;
    p.feed.press({kKeyHome});
    p.feed.type(k.typed + "\r");
    const kv::FileNameAnswer answer = p.ask(FileContext::kTextUpload);
    EXPECT_EQ(answer.key, 0x0D);
    EXPECT_EQ(p.name(), k.typed);
    EXPECT_EQ(p.rig.system.settings.file_patterns.upload_pattern.view(), k.pattern);
    EXPECT_EQ(p.rig.system.file_select.saved_name.view(), k.typed);
  }
}

TEST(SelectFile, ProgramStartListsProgramsByTheirExtension) {
  Prompt p;
  for (const char* n : {"ALPHA.PRG", "BETA.PRG", "GAMMA.TXT", "DELTA.PRG", "NOEXT"}) p.add(n);
  p.rig.memory_fs.add_file("/SUB/INNER.PRG", "x");
  p.feed.press({kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});  // "*" as offered
  const kv::FileNameAnswer answer = p.ask(FileContext::kProgramStart);
  EXPECT_EQ(answer.key, 0x0D);
  EXPECT_EQ(p.name(), "DELTA.PRG");  // the third of ALPHA, BETA, DELTA
  EXPECT_EQ(answer.length, 9);
  EXPECT_TRUE(p.rig.system.file_select.chosen_from_list);
  EXPECT_EQ(p.rig.system.settings.file_patterns.program_pattern.view(), "*");
  // The list box: rows 1 to 3 + 2, columns 1-32 (counted from 1).
  EXPECT_EQ(p.at(0, 0, 15), " Program Start ");
  EXPECT_EQ(p.at(1, 1, 10), "ALPHA.PRG ");
  EXPECT_EQ(p.at(2, 1, 10), "BETA.PRG  ");
  EXPECT_EQ(p.at(3, 1, 10), "DELTA.PRG ");
  EXPECT_EQ(p.attr(4, 5), 0x30);   // the bottom band
  EXPECT_EQ(p.attr(3, 31), 0x30);  // the right band
  EXPECT_EQ(p.attr(3, 1), 0x60);   // the chosen name highlighted
  EXPECT_EQ(p.attr(3, 30), 0x60);

  // A directory prefix stays in front of the chosen name.
  Prompt q;
  q.rig.memory_fs.add_file("/SUB/INNER.PRG", "x");
  q.feed.press({kKeyHome});
  q.feed.type("SUB\\*\r");
  q.feed.press({kKeyEnter});
  EXPECT_EQ(q.ask(FileContext::kProgramStart).key, 0x0D);
  EXPECT_EQ(q.name(), "SUB\\INNER.PRG");
  EXPECT_EQ(q.rig.system.settings.file_patterns.program_pattern.view(), "SUB\\*");
}

TEST(SelectFile, TwentyFiveNamesShowTwentyAndScrollByOne) {
  Prompt p;
  for (int i = 1; i <= 25; ++i) p.add(numbered('F', i, "TXT"));
  std::vector<pc::KeyEvent> keys{kKeyEnter};                 // "*.*" as offered
  keys.insert(keys.end(), 19, kKeyDown);                     // to the last shown name
  keys.push_back(kKeyDown);                                  // scrolls by one
  p.feed.press(keys);
  p.feed.press({kKeyEsc});
  const kv::FileNameAnswer answer = p.ask(FileContext::kTextUpload);
  EXPECT_EQ(answer.key, 0x1B);
  EXPECT_EQ(answer.length, 0);
  EXPECT_EQ(p.at(0, 0, 20), " File Selection CR,T");
  EXPECT_EQ(p.at(1, 1, 7), "F02.TXT");
  EXPECT_EQ(p.at(20, 1, 7), "F21.TXT");
  EXPECT_EQ(p.attr(20, 1), 0x60);
  EXPECT_EQ(p.attr(21, 1), 0x30);  // the box ends after twenty names
  EXPECT_EQ(p.rig.machine.beeps(), 0);

  // At the last name Down beeps and keeps the list; Up on the first shown
  // name scrolls back.
  Prompt q;
  for (int i = 1; i <= 25; ++i) q.add(numbered('F', i, "TXT"));
  keys = {kKeyEnter};
  keys.insert(keys.end(), 19 + 5 + 1, kKeyDown);  // five scrolls, then the end
  keys.insert(keys.end(), 19 + 2, kKeyUp);        // to the first shown, then two scrolls
  keys.push_back(kKeyEnter);
  q.feed.press(keys);
  EXPECT_EQ(q.ask(FileContext::kTextUpload).key, 0x0D);
  EXPECT_FALSE(q.feed.ran_dry());
  EXPECT_EQ(q.name(), "F04.TXT");
  EXPECT_EQ(q.at(1, 1, 7), "F04.TXT");
  EXPECT_EQ(q.rig.machine.beeps(), 1);
}

TEST(SelectFile, AfterSeventyNamesTheListSlides) {
  Prompt p;
  for (int i = 0; i < 75; ++i) p.add(numbered('N', i, "DAT"));
  std::vector<pc::KeyEvent> keys{kKeyEnter};
  keys.insert(keys.end(), 19 + 50, kKeyDown);  // the seventieth name at the bottom
  keys.insert(keys.end(), 2, kKeyDown);        // two names slide in
  keys.push_back(kKeyEnter);
  p.feed.press(keys);
  EXPECT_EQ(p.ask(FileContext::kBinaryUpload).key, 0x0D);
  EXPECT_EQ(p.name(), "N71.DAT");
  EXPECT_EQ(p.at(0, 0, 18), " Binary up file CR");
  EXPECT_EQ(p.at(1, 1, 7), "N52.DAT");
  EXPECT_EQ(p.at(20, 1, 7), "N71.DAT");

  // Past the start of a list that has slid, the search starts again from
  // the first name; at the very end of the directory Down beeps.
  Prompt q;
  for (int i = 0; i < 75; ++i) q.add(numbered('N', i, "DAT"));
  keys = {kKeyEnter};
  keys.insert(keys.end(), 19 + 50 + 5 + 1, kKeyDown);  // all 75 read, then a beep
  keys.insert(keys.end(), 19 + 50 + 1, kKeyUp);        // up past N05, the buffer's first
  keys.push_back(kKeyDown);
  keys.push_back(kKeyEnter);
  q.feed.press(keys);
  EXPECT_EQ(q.ask(FileContext::kBinaryUpload).key, 0x0D);
  EXPECT_FALSE(q.feed.ran_dry());
  EXPECT_EQ(q.name(), "N01.DAT");
  EXPECT_EQ(q.at(1, 1, 7), "N00.DAT");
  EXPECT_EQ(q.rig.machine.beeps(), 2);
  EXPECT_EQ(q.rig.system.settings.file_patterns.binary_pattern.view(), "*.*");
}

TEST(SelectFile, ANameThatWouldNotFitAfterThePrefixIsNotTaken) {
  Prompt p;
  std::string prefix;
  for (int i = 0; i < 6; ++i) prefix += "D123456" + std::to_string(i) + "\\";  // 54 characters
  std::string host = "/" + prefix;
  std::replace(host.begin(), host.end(), '\\', '/');
  p.rig.memory_fs.add_file(host + "AB.C", "x");          // 58 with the prefix
  p.rig.memory_fs.add_file(host + "ABCDEFGH.TXT", "x");  // 66
  p.feed.press({kKeyHome});
  p.feed.type(prefix + "*.*\r");
  p.feed.press({kKeyDown, kKeyEnter, kKeyUp, kKeyEnter});
  const kv::FileNameAnswer answer = p.ask(FileContext::kTextUpload);
  EXPECT_FALSE(p.feed.ran_dry());
  EXPECT_EQ(answer.key, 0x0D);
  EXPECT_EQ(p.name(), prefix + "AB.C");
  EXPECT_EQ(answer.length, 58);
  EXPECT_EQ(p.rig.machine.beeps(), 1);  // for the name that did not fit
}

TEST(SelectFile, NoCorrespondence) {
  Prompt p;
  p.add("ONLY.TXT");
  p.feed.press({kKeyHome});
  p.feed.type("*.XYZ\rq");
  const kv::FileNameAnswer answer = p.ask(FileContext::kTextUpload);
  EXPECT_EQ(answer.key, 0x1B);
  EXPECT_EQ(answer.length, 0);
  EXPECT_EQ(p.feed.left(), 0u);  // the key that closed the box was taken
  EXPECT_EQ(p.rig.machine.beeps(), 1);
  EXPECT_EQ(p.at(0, 0, 20), "hit any key         ");
  EXPECT_EQ(p.at(1, 1, 17), "no correspondence");
  EXPECT_EQ(p.attr(0, 0), 0x30);
  EXPECT_EQ(p.attr(1, 1), 0x0F);

  // When no key can come any more the box gives up waiting.
  Prompt q;
  q.feed.press({kKeyHome});
  q.feed.type("*.XYZ\r");
  q.rig.machine.terminate(0);
  EXPECT_EQ(q.ask(FileContext::kTextUpload).key, 0x1B);
  EXPECT_TRUE(q.rig.screen_contains("no correspondence"));
  EXPECT_FALSE(q.feed.ran_dry());
}

TEST(SelectFile, TKeyInTheTextUploadList) {
  Prompt p;
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) p.add(n);
  p.feed.press({kKeyEnter, kKeyDown});
  p.feed.type("t");
  kv::FileNameAnswer answer = p.ask(FileContext::kTextUpload);
  EXPECT_EQ(answer.key, 't');
  EXPECT_EQ(p.name(), "B.TXT");
  EXPECT_TRUE(p.rig.system.file_select.upload_type_mode);
  EXPECT_TRUE(p.rig.system.file_select.keep_list);

  // The next prompt skips the field and shows the same list at once.
  p.rig.system.windows.prompt_box(" Please input the file name", {1, 42});
  p.feed.press({kKeyDown, kKeyEnter});
  answer = p.ask(FileContext::kTextUpload);
  EXPECT_FALSE(p.feed.ran_dry());
  EXPECT_EQ(answer.key, 0x0D);
  EXPECT_EQ(p.name(), "C.TXT");
  EXPECT_FALSE(p.rig.system.file_select.upload_type_mode);
  EXPECT_FALSE(p.rig.system.file_select.keep_list);

  // Elsewhere T beeps and the list waits for another key.
  Prompt q;
  for (const char* n : {"A.TXT", "B.TXT"}) q.add(n);
  q.feed.press({kKeyEnter});
  q.feed.type("T");
  q.feed.press({kKeyDown, kKeyEnter});
  answer = q.ask(FileContext::kBinaryUpload);
  EXPECT_EQ(answer.key, 0x0D);
  EXPECT_EQ(q.name(), "B.TXT");
  EXPECT_EQ(q.rig.machine.beeps(), 1);
  EXPECT_FALSE(q.rig.system.file_select.upload_type_mode);
}

}  // namespace
