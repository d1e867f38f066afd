// The 12-line editor: its list of the twelve lines, the keys that send one
// or all of them at once, the editing of a line, and "ED12" saved and read
// back at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu_fixture.h"

namespace {

using testing_support::Keys;
using testing_support::MenuRig;
using testing_support::text;
using testing_support::operator+;
namespace tk = testing_support;

constexpr pc::KeyEvent kF6{0, pc::scan::kF6}, kF7{0, pc::scan::kF7}, kF8{0, pc::scan::kF8};
constexpr pc::KeyEvent kF9{0, pc::scan::kF9}, kF10{0, pc::scan::kF10};
constexpr pc::KeyEvent kHome{0, pc::scan::kHome};
constexpr pc::KeyEvent kBackspace{0x08, pc::scan::kBackspace};

// "ED12" as start-up reads it: twelve lines, each ending CR LF.
std::string ed12(std::vector<std::string> lines) {
  lines.resize(12);
  std::string file;
  for (const std::string& l : lines) file += l + "\r\n";
  return file;
}

class SendEditorRig : public MenuRig {
 public:
  explicit SendEditorRig(const std::string& lines_file = "") {
    if (!lines_file.empty()) memory_fs.add_file("/ED12", lines_file);
    start();
    before_ = cells();
  }
  // F9, then each batch whenever the editor waits for keys; back in the
  // terminal afterwards.
  void use(std::vector<Keys> batches) {
    batches.insert(batches.begin(), Keys{kF9});
    answer(std::move(batches));
    run();
  }
  // Everything the peer on COM1 got, once the transmit ring has gone out.
  std::string com1() {
    for (int i = 0; i < 2000 && system.ports[0].transmit_count() > 0; ++i) machine.wait_us(1000);
    machine.wait_us(5000);
    return line(0).transmitted();
  }
  bool screen_back() const { return cells() == before_; }

 private:
  std::string before_;
};

TEST(SendEditor, ListsTheTwelveLinesAndEnterSendsTheHighlightedOne) {
  SendEditorRig rig(ed12({"first", "second", "third"}));
  rig.use({{tk::kDown, tk::kEnter}});
  const std::string list = rig.shot(0);
  EXPECT_NE(list.find(" Send character editor"), std::string::npos) << list;
  EXPECT_NE(list.find("\n first"), std::string::npos) << list;
  EXPECT_NE(list.find("\n second"), std::string::npos) << list;
  EXPECT_NE(list.find("\n third"), std::string::npos) << list;
  EXPECT_EQ(rig.com1(), "second\r");
  EXPECT_TRUE(rig.screen_back());
  EXPECT_FALSE(rig.ran_dry());
  // The highlighted line is kept for the next use; Up wraps from line 1 to 12.
  rig.use({{tk::kEnter}});
  EXPECT_EQ(rig.com1(), "second\rsecond\r");
  rig.use({{tk::kUp, tk::kUp, tk::kUp, tk::kEnter}});
  EXPECT_EQ(rig.com1(), "second\rsecond\r\r");
}

TEST(SendEditor, EscapeLettersSendTheirBytesAtOnce) {
  struct Case {
    const char* line;
    const char* sent;
  };
  for (const Case& c : {Case{"a\\rb", "a\rb\r"}, Case{"\\^[1mX", "\x1b[1mX\r"},
                        Case{"\\t\\\\\\c\\s\\q\\x\\l", "\t\\\x03\x13\x11\x18\n\r"},
                        Case{"\\zap", "\\zap\r"}, Case{"end\\", "end\r"},
                        // A double-byte character whose second byte is 5Ch goes out whole.
                        Case{"\x83\x5Ct\\t", "\x83\x5Ct\t\r"}}) {
    SendEditorRig rig(ed12({c.line}));
    rig.system.terminal.local_echo = true;  // these bytes are never echoed
    rig.use({{tk::kEnter}});
    EXPECT_EQ(rig.com1(), c.sent) << c.line;
    EXPECT_TRUE(rig.screen_back()) << c.line;
  }
}

TEST(SendEditor, FunctionKeysSendWithOrWithoutCrOrAllTwelve) {
  struct Case {
    pc::KeyEvent key;
    std::string sent;
  };
  for (const Case& c :
       {Case{kF8, "one\r"}, Case{kF9, "one"}, Case{kF7, "one\rtwo\r" + std::string(10, '\r')}}) {
    SendEditorRig rig(ed12({"one", "two"}));
    rig.use({{c.key}});
    EXPECT_EQ(rig.com1(), c.sent) << int(c.key.scan);
    EXPECT_TRUE(rig.screen_back());
  }
}

TEST(SendEditor, SendsToTheActivePortAndNotToCom1DuringATransfer) {
  SendEditorRig rig(ed12({"to two"}));
  rig.system.terminal.active_port = 1;
  rig.use({{tk::kEnter}});
  for (int i = 0; i < 100 && rig.system.ports[1].transmit_count() > 0; ++i)
    rig.machine.wait_us(1000);
  EXPECT_EQ(rig.sent(1), "to two\r");
  EXPECT_EQ(rig.com1(), "");
  rig.system.terminal.active_port = 0;
  rig.system.transfer.receive_running = true;
  rig.system.ports[0].set_transfer_hold(true);
  rig.use({{tk::kEnter}});
  EXPECT_EQ(rig.com1(), "");
}

TEST(SendEditor, OtherKeysLeaveTheListAsItIs) {
  SendEditorRig rig(ed12({"one"}));
  rig.use({{pc::KeyEvent{0x01, 0}}, {kF10}, {tk::kF1}, {tk::kEsc}});
  EXPECT_EQ(rig.shots().size(), 4u);
  for (size_t i = 1; i < rig.shots().size(); ++i) EXPECT_EQ(rig.shot(i), rig.shot(0)) << i;
  EXPECT_EQ(rig.com1(), "");
  EXPECT_TRUE(rig.screen_back());
  EXPECT_FALSE(rig.ran_dry());
}

TEST(SendEditor, ATypedKeyEditsTheLineWhereTheFunctionKeyOfTheSameLetterSends) {
  // "O" and "K" typed start editing with the letter; BS, Home and Left edit too.
  struct Case {
    Keys keys;
    const char* sent;
  };
  for (const Case& c :
       {Case{text("O") + tk::kEnter, "oneO\r"}, Case{text("K") + tk::kEnter, "oneK\r"},
        Case{Keys{kBackspace} + tk::kEnter, "on\r"},
        Case{Keys{kHome} + text("new") + tk::kEnter, "new\r"},
        Case{Keys{{0, pc::scan::kLeft}} + text("-") + tk::kEnter, "on-e\r"}}) {
    SendEditorRig rig(ed12({"one"}));
    rig.use({c.keys});
    EXPECT_EQ(rig.com1(), c.sent) << c.sent;
    EXPECT_TRUE(rig.screen_back());
    EXPECT_EQ(rig.system.send_editor.lines[0][0], c.sent[0]);
  }
}

TEST(SendEditor, UpAndDownInALineMoveToTheNextLineAndEscKeepsTheEdits) {
  SendEditorRig rig(ed12({"one", "two"}));
  // Line 1 becomes "onex"; Down to line 2, "twoy"; Up past line 1 to 12, "z".
  rig.use({text("x") + tk::kDown, text("y") + tk::kUp + tk::kUp, text("z") + tk::kEsc});
  EXPECT_EQ(rig.com1(), "");
  EXPECT_TRUE(rig.screen_back());
  rig.use({{tk::kEsc}});
  const std::string list = rig.shot(rig.shots().size() - 1);
  EXPECT_NE(list.find("\n onex"), std::string::npos) << list;
  EXPECT_NE(list.find("\n twoy"), std::string::npos) << list;
  EXPECT_NE(list.find("\n z"), std::string::npos) << list;
  // The edited line 12 is still highlighted.
  rig.use({{kF9}});
  EXPECT_EQ(rig.com1(), "z");
}

TEST(SendEditor, AnEditedLineHoldsFiftySevenCharacters) {
  SendEditorRig rig(ed12({std::string(58, 'a')}));
  EXPECT_EQ(rig.system.send_editor.lines[0][57], 'a');  // as read at start-up
  // F9 sends the line as read; edited, it keeps 57 and a 58th beeps.
  rig.use({{kF9}});
  EXPECT_EQ(rig.com1(), std::string(58, 'a'));
  const int beeps = rig.machine.beeps();
  rig.use({text("b") + tk::kEnter});
  EXPECT_EQ(rig.machine.beeps(), beeps + 1);
  EXPECT_EQ(rig.com1(), std::string(58, 'a') + std::string(57, 'a') + "\r");
}

TEST(SendEditor, F6SavesTheTwelveLinesAndStartUpReadsThemBack) {
  const std::string file = ed12({"one", "a\\rb", "", std::string(57, 'x'), "last of four"});
  SendEditorRig rig(file);
  rig.system.send_editor.lines = {};
  rig.system.send_editor.lines[0][0] = 'Z';
  const int beeps = rig.machine.beeps();
  rig.use({{kF6}, {tk::kEsc}});
  EXPECT_EQ(rig.machine.beeps(), beeps + 2);
  EXPECT_NE(rig.shot(1).find(" Send character editor"), std::string::npos);
  EXPECT_EQ(rig.memory_fs.contents("/ED12").substr(0, 25), ed12({"Z"}));
  EXPECT_TRUE(rig.screen_back());

  // What start-up read goes back out byte for byte, and reads in the same.
  SendEditorRig first(file);
  first.memory_fs.add_file("/ED12", "");
  first.use({{kF6}, {tk::kEsc}});
  EXPECT_EQ(first.memory_fs.contents("/ED12"), file);
  SendEditorRig again(first.memory_fs.contents("/ED12"));
  EXPECT_EQ(again.system.send_editor.lines, first.system.send_editor.lines);
}

TEST(SendEditor, SavingTwelveEmptyLinesWritesTwentyFourBytesOverTheOldFile) {
  // An older file is written over from its start, not shortened.
  const std::string old = ed12({"a much longer first line", "second"}) + "more\r\n";
  SendEditorRig rig(old);
  rig.system.send_editor.lines = {};
  rig.use({{kF6}, {tk::kEsc}});
  const std::string saved = rig.memory_fs.contents("/ED12");
  EXPECT_EQ(saved.substr(0, 24), ed12({}));
  EXPECT_EQ(saved.substr(24), old.substr(24));
  // And with no file before, exactly the 24 bytes.
  SendEditorRig fresh;
  fresh.use({{kF6}, {tk::kEsc}});
  EXPECT_EQ(fresh.memory_fs.contents("/ED12"), ed12({}));
}

TEST(SendEditor, AFailedSaveSaysSoAndLeavesTheFileAsFarAsItWasWritten) {
  // A disk with room for a few bytes only.
  SendEditorRig full(ed12({}));
  full.memory_fs.add_file("/ED12", "");
  full.system.send_editor.lines[0].fill('q');
  full.system.send_editor.lines[0][59] = 0;
  full.memory_fs.set_capacity(full.memory_fs.used() + 10);
  const int beeps = full.machine.beeps();
  full.use({{kF6}, {tk::kEsc}});
  EXPECT_EQ(full.machine.beeps(), beeps + 2);
  EXPECT_NE(full.shot(1).find(" Error in operation of file"), std::string::npos) << full.shot(1);
  EXPECT_NE(full.shot(1).find(" Send character editor"), std::string::npos);
  EXPECT_EQ(full.memory_fs.contents("/ED12"), std::string(10, 'q'));
  EXPECT_EQ(full.system.services.slot_handle(4), 0);
  EXPECT_TRUE(full.screen_back());

  // A file that can be neither opened for writing nor created.
  SendEditorRig locked(ed12({"kept"}));
  locked.memory_fs.set_read_only("/ED12", true);
  locked.system.send_editor.lines[0][0] = 'X';
  locked.use({{kF6}, {tk::kEsc}});
  EXPECT_NE(locked.shot(1).find(" Error in operation of file"), std::string::npos);
  EXPECT_EQ(locked.memory_fs.contents("/ED12"), ed12({"kept"}));
}

}  // namespace
