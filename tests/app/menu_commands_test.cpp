// The main menu's dispatch (letters, item numbers, function keys), the
// two-choice prompts and the small setting commands.
#include <gtest/gtest.h>

#include "app/menu_fixture.h"
#include "screen/display.h"
#include "serial/port_driver.h"

namespace {

using testing_support::Keys;
using testing_support::MenuRig;
using testing_support::text;
using testing_support::operator+;
namespace tk = testing_support;

// Item i of the main menu from item 1: Right into the right column, then Down.
Keys item_keys(int item) {
  Keys k;
  // Items are numbered across the rows, odd ones left and even ones right, so an even item needs
  // one Right first.
  if (item % 2 == 0) k.push_back(tk::kRight);
  // The row is (item + 1) / 2 and the first needs no Down: item 18 is in row 9 and gets Right,
  // eight times Down and Enter; item 1 gets Enter alone.
  for (int row = 1; row < (item + 1) / 2; ++row) k.push_back(tk::kDown);
  k.push_back(tk::kEnter);
  return k;
}

// A command that waits at a prompt, with the two ways of reaching it from the menu and the text
// that proves it was reached.
struct Prompted {
  char letter;
  int item;
  const char* title;
  pc::KeyEvent leave;  // ends the command without an effect
};

// The letters stand in either case, which the menu must not mind. The help screen is the one left
// with Enter, since ESC without a transfer keeps it up.
constexpr Prompted kPrompted[] = {
    {'Z', 1, " KORVETUN end?", tk::kEsc},
    {'a', 3, " highspeed send selected?", tk::kEsc},
    {'B', 5, " Please input the file name", tk::kEsc},
    {'c', 7, " Input the program file name", tk::kEsc},
    {'E', 11, " RS-232C line cut?", tk::kEsc},
    {'f', 13, " Port", tk::kEsc},
    {'H', 17, " LF added to reception CR?", tk::kEsc},
    {'s', 18, " Enter = END", tk::kEnter},
    {'I', 19, " Is the key input transmitted?", tk::kEsc},
    {'t', 20, " flow setting", tk::kEsc},
    {'J', 21, " Does the local echo back?", tk::kEsc},
};

TEST(MenuDispatch, EveryLetterAndItemNumberReachesItsCommandAndTheScreenComesBack) {
  for (const Prompted& c : kPrompted) {
    for (bool by_item : {false, true}) {
      MenuRig rig;
      rig.start();
      // Text on the screen gives the later comparison something to lose; a blank screen could come
      // back right even if nothing had been saved.
      rig.line(0).push("hello");
      rig.machine.wait_us(10000);
      for (int i = 0; i < 10; ++i) rig.system.app.pass();
      const std::string before = rig.cells();
      const Keys choose = by_item ? item_keys(c.item) : text(std::string(1, c.letter));
      rig.answer({tk::kF1 + choose, {c.leave}});
      rig.run();
      const std::string where = std::string(1, c.letter) + (by_item ? " by item" : " by letter");
      EXPECT_NE(rig.shot(0).find(c.title), std::string::npos) << where << "\n" << rig.shot(0);
      EXPECT_EQ(rig.cells(), before) << where;
      EXPECT_FALSE(rig.ran_dry()) << where;
      EXPECT_FALSE(rig.machine.terminated()) << where;
    }
  }
}

TEST(MenuDispatch, FunctionKeysOpenTheirCommandsWithoutTheMenu) {
  struct Case {
    uint8_t scan;
    const char* title;  // nullptr: the command is not part of the system yet
  };
  for (const Case& c :
       {Case{pc::scan::kF2, " Input the program file name"}, Case{pc::scan::kF3, " Port"},
        Case{pc::scan::kF4, " Please input the file name"},
        Case{pc::scan::kF5, " highspeed send selected?"}, Case{pc::scan::kAltH, " Enter = END"},
        Case{pc::scan::kF6, " Binary download"}, Case{pc::scan::kF7, " Binary upload"},
        Case{pc::scan::kF9, " Send character editor"}, Case{pc::scan::kF10, " DOS"}}) {
    MenuRig rig;
    rig.start();
    const std::string before = rig.cells();
    // ESC ends prompts such as that of F4, while the help screen on Alt-H stays up on it and needs
    // the Enter.
    rig.answer({{pc::KeyEvent{0, c.scan}}, {tk::kEsc, tk::kEnter}});
    // A command runs to its end inside the one pass that took its key, prompts included, so the
    // screen can be compared right after it.
    rig.pass();
    if (c.title != nullptr) {
      EXPECT_NE(rig.shot(0).find(c.title), std::string::npos) << rig.shot(0);
      EXPECT_EQ(rig.shot(0).find("main menu"), std::string::npos);
    } else {
      EXPECT_TRUE(rig.shots().empty()) << int(c.scan);
    }
    EXPECT_EQ(rig.cells(), before) << int(c.scan);
  }
}

TEST(MenuDispatch, BlankItemsAndThePageKeysLeaveTheScreenAsItWas) {
  for (const Keys& keys :
       {tk::kF1 + item_keys(12), tk::kF1 + item_keys(14), tk::kF1 + item_keys(15),
        tk::kF1 + item_keys(16), tk::kF1 + text("p"), tk::kF1 + text("G"),
        Keys{{0, pc::scan::kPgUp}}, Keys{{0, pc::scan::kPgDn}}}) {
    MenuRig rig;
    rig.start();
    // The colour sequence leaves an attribute other than the usual one in force, so a menu that
    // forgot to restore it would be noticed.
    rig.line(0).push("\x1b[33mcolour");
    rig.machine.wait_us(20000);
    for (int i = 0; i < 20; ++i) rig.system.app.pass();
    ASSERT_TRUE(rig.screen_contains("colour"));
    const std::string before = rig.cells();
    const uint8_t attribute = rig.system.display.current_attribute;
    rig.answer({keys});
    rig.run();
    EXPECT_TRUE(rig.shots().empty());
    EXPECT_EQ(rig.cells(), before);
    EXPECT_EQ(rig.system.display.current_attribute, attribute);
    // The keys must be gone from the buffer without having been sent down the line.
    EXPECT_FALSE(rig.machine.keyboard.available());
    EXPECT_EQ(rig.sent(0), "");
  }
}

TEST(MenuDispatch, ACodeTypedAheadThatIsNoLetterLeavesTheMenuWaitingUnseen) {
  MenuRig rig;
  rig.start();
  const std::string before = rig.cells();
  rig.press(0, pc::scan::kF1);
  rig.answer({text("a"), {tk::kEsc}});
  // The j is due 50 ms from now; the prompt in shot 0 must be that of j, not of a, with no main
  // menu in the picture.
  rig.console.schedule_key(rig.clock.monotonic_us() + 50000, pc::KeyEvent{'j', 0});
  rig.pass();
  EXPECT_NE(rig.shot(0).find(" Does the local echo back?"), std::string::npos) << rig.shot(0);
  EXPECT_EQ(rig.shot(0).find("main menu"), std::string::npos) << rig.shot(0);
  EXPECT_EQ(rig.cells(), before);
  EXPECT_FALSE(rig.ran_dry());
}

TEST(MenuDispatch, AMenuLockOfThreeCharactersStandsBeforeEveryCommand) {
  for (const char* typed : {"abc", "abd"}) {
    MenuRig rig;
    rig.start();
    rig.system.app.menu_lock_length = 3;
    rig.system.app.menu_lock = {'a', 'b', 'c'};
    const std::string before = rig.cells();
    rig.answer({Keys{{0, pc::scan::kF4}} + text(typed), {tk::kEsc}});
    rig.run();
    const bool opens = std::string_view(typed) == "abc";
    // One comparison serves both cases: "abc" must bring up the prompt and "abd", wrong only in
    // its last character, must not.
    EXPECT_EQ(rig.shot(0).find(" Please input the file name") != std::string::npos, opens)
        << typed << "\n"
        << rig.shot(0);
    EXPECT_EQ(rig.cells(), before);
    // Wrong: the ESC meant for the prompt goes to the line instead.
    EXPECT_EQ(rig.sent(0), opens ? "" : "\x1b") << typed;
  }
}

TEST(MenuDispatch, EscLeavesTheMenuAndZEndsOnlyOnYes) {
  MenuRig rig;
  rig.start();
  rig.answer({Keys{tk::kF1, tk::kEsc}, tk::kF1 + text("z2"), tk::kF1 + text("z") + tk::kEsc,
              tk::kF1 + text("z1")});
  rig.run();
  EXPECT_TRUE(rig.machine.terminated());
  EXPECT_TRUE(rig.screen_contains(" END  of KORVETUN"));
}

TEST(YesNoOptions, OneSetsTwoClearsEscKeepsAndOtherKeysAskAgain) {
  struct Case {
    char letter;
    bool kv::Terminal::*option;
  };
  for (const Case& c :
       {Case{'H', &kv::Terminal::lf_after_cr}, Case{'I', &kv::Terminal::key_sending},
        Case{'J', &kv::Terminal::local_echo}}) {
    const std::string letter(1, c.letter);
    MenuRig rig;
    rig.start();
    kv::Terminal& terminal = rig.system.terminal;
    terminal.*c.option = false;
    rig.answer({tk::kF1 + text(letter + "1")});
    rig.run();
    EXPECT_TRUE(terminal.*c.option) << letter;
    rig.answer({tk::kF1 + text(letter) + tk::kEsc});
    rig.run();
    EXPECT_TRUE(terminal.*c.option) << letter;
    const int beeps = rig.machine.beeps();
    // The x is refused with a beep and the prompt stays, so the 2 behind it still counts as the
    // answer. One beep in all shows that the 2 itself was accepted.
    rig.answer({tk::kF1 + text(letter + "x2")});
    rig.run();
    EXPECT_FALSE(terminal.*c.option) << letter;
    EXPECT_EQ(rig.machine.beeps(), beeps + 1) << letter;
    rig.answer({tk::kF1 + text(letter) + tk::kEnter});  // Enter takes the first choice
    rig.run();
    EXPECT_TRUE(terminal.*c.option) << letter;
    EXPECT_FALSE(rig.ran_dry());
  }
}

TEST(FlowSetting, PortAndRelayFollowTheStatusWordAndEscChangesNothing) {
  MenuRig rig;
  rig.start();
  // T opens the flow setting, the first digit picks port or relay and the second the choice: 12 is
  // COM2, 21 is relay on.
  rig.answer({tk::kF1 + text("T12")});
  rig.run();
  EXPECT_EQ(rig.system.terminal.active_port, 1);
  EXPECT_EQ(rig.system.shared.status_word & kv::status_bit::kMenuCom2, kv::status_bit::kMenuCom2);
  rig.answer({tk::kF1 + text("T21")});
  rig.run();
  EXPECT_TRUE(rig.system.terminal.relay);
  // The whole word is compared, so turning the relay on must keep the COM2 bit and set no other.
  EXPECT_EQ(rig.system.shared.status_word, kv::status_bit::kMenuCom2 | kv::status_bit::kMenuRelay);

  // ESC at either level changes nothing.
  rig.answer({tk::kF1 + text("T1") + tk::kEsc, tk::kF1 + text("T2") + tk::kEsc,
              tk::kF1 + text("T") + tk::kEsc});
  rig.run();
  EXPECT_EQ(rig.system.terminal.active_port, 1);
  EXPECT_TRUE(rig.system.terminal.relay);

  rig.answer({tk::kF1 + text("T11"), tk::kF1 + text("T22")});
  rig.run();
  EXPECT_EQ(rig.system.terminal.active_port, 0);
  EXPECT_FALSE(rig.system.terminal.relay);
  EXPECT_EQ(rig.system.shared.status_word, 0);
  EXPECT_FALSE(rig.ran_dry());
}

TEST(FlowSetting, TheActivePortDecidesWhatIsShownAndWhereKeysGo) {
  MenuRig rig;
  rig.start();
  // The k goes after the switch to COM2 in the same run, so it must leave by that port.
  rig.answer({tk::kF1 + text("T12"), text("k")});
  rig.run();
  rig.line(0).push("one");
  rig.line(1).push("two");
  rig.machine.wait_us(10000);
  for (int i = 0; i < 10; ++i) rig.system.app.pass();
  EXPECT_TRUE(rig.screen_contains("two"));
  EXPECT_FALSE(rig.screen_contains("one"));
  EXPECT_EQ(rig.sent(1), "k");
  EXPECT_EQ(rig.sent(0), "");
}

TEST(LineCut, DropsDtrOfComOneEvenWithComTwoActive) {
  MenuRig rig;
  rig.start();
  // With COM2 active, a cut that followed the active port would drop the wrong line.
  rig.system.terminal.active_port = 1;
  host::MemoryLine& com1 = rig.line(0);
  host::MemoryLine& com2 = rig.line(1);
  ASSERT_TRUE(com1.dtr());
  rig.answer({tk::kF1 + text("E") + tk::kEsc, tk::kF1 + text("E2")});
  rig.run();
  EXPECT_EQ(com1.dtr_drops(), 0);
  const std::string before = rig.cells();
  const int64_t start = rig.clock.monotonic_us();
  rig.answer({tk::kF1 + text("E1")});
  rig.run();
  EXPECT_GE(rig.clock.monotonic_us() - start, 1000000);  // twenty ticks
  EXPECT_EQ(com1.dtr_drops(), 1);
  EXPECT_TRUE(com1.dtr());  // programmed again afterwards
  EXPECT_EQ(com2.dtr_drops(), 0);
  EXPECT_EQ(rig.cells(), before);
}

TEST(RsSetting, ThePortChosenGetsTheDialogAndEscAtPortChangesNothing) {
  MenuRig rig;
  rig.start();
  kv::LineSettings& settings = rig.system.line_settings;
  // Copies, not references, so the records can be compared with what they were before the dialog.
  const kv::PortSettings com1 = settings.records[0];
  const kv::PortSettings com2 = settings.records[1];
  rig.answer({tk::kF1 + text("F") + tk::kEsc});
  rig.run();
  EXPECT_EQ(settings.records[0], com1);
  EXPECT_EQ(settings.records[1], com2);

  // COM2: 19200 baud (item 1, "6"), then Completion.
  const int configures = rig.line(1).configures();
  // The first 6 picks the rate within item 1, the second is Completion in the item list.
  rig.answer({tk::kF1 + text("F2"), text("1"), text("6"), text("6")});
  rig.run();
  EXPECT_EQ(settings.records[1].baud_index, 9);
  EXPECT_EQ(settings.records[0], com1);
  // The count only has to grow: the dialog's result must reach the line itself and not just the
  // record.
  EXPECT_GT(rig.line(1).configures(), configures);
  EXPECT_EQ(rig.line(1).format().baud(), 19200u);
  EXPECT_NE(rig.shot(0).find(" RS-232C Setting"), std::string::npos) << rig.shot(0);

  // A change dropped with ESC in the item list leaves the record as it was.
  rig.answer({tk::kF1 + text("F1"), text("1"), text("9"), {tk::kEsc}});
  rig.run();
  EXPECT_EQ(settings.records[0], com1);
  EXPECT_FALSE(rig.ran_dry());
}

TEST(HelpScreen, ShowsKeysPathPortsAndStatusWordUntilEnter) {
  MenuRig rig;
  // The path on the help screen comes from the settings file, which therefore has to exist before
  // the start reads it.
  rig.memory_fs.add_file("/HPRI", "*D\r\nA:\\SHELL.EXE\r\n");
  rig.start();
  const std::string before = rig.cells();
  rig.answer({tk::kF1 + text("S"), {tk::kEsc, pc::KeyEvent{'x', 0}}, {tk::kEnter}});
  rig.run();
  const std::string shot = rig.shot(0);
  for (const char* line : {" Enter = END", " [f 1] = Main menu", " [f 6] = Binaryfile doenloading",
                           " [f10] = DOS", " A:\\SHELL.EXE", " COM1= main", " 0000000000000000"})
    EXPECT_NE(shot.find(line), std::string::npos) << line << "\n" << shot;
  // ESC without a transfer and other keys keep the screen up.
  EXPECT_EQ(rig.shot(1), shot);
  EXPECT_EQ(rig.cells(), before);
  EXPECT_FALSE(rig.ran_dry());

  // Rows as laid out: ten lines from row 2, the path two below, the ports two below that.
  const std::vector<std::string> rows = [&] {
    std::vector<std::string> r;
    size_t from = 0;
    // Each turn cuts the text before the next line feed; the last row has none after it and is
    // added behind the loop.
    for (size_t at; (at = shot.find('\n', from)) != std::string::npos; from = at + 1)
      r.push_back(shot.substr(from, at - from));
    r.push_back(shot.substr(from));
    return r;
  }();
  // Indexes count from 0, so row 2 is rows[1]; ten key lines fill 1 to 10, the path follows at 12,
  // the ports at 14 and the status word at 15. Column 0, a blank, is skipped.
  EXPECT_EQ(rows[1].substr(1, 17), "[f 1] = Main menu");
  EXPECT_EQ(rows[10].substr(1, 11), "[f10] = DOS");
  EXPECT_EQ(rows[12].substr(1, 12), "A:\\SHELL.EXE");
  EXPECT_EQ(rows[14].substr(1, 10), "COM1= main");
  EXPECT_EQ(rows[15].substr(1, 16), "0000000000000000");
}

TEST(HelpScreen, ShowsTheActivePortAndTheDeadOnes) {
  MenuRig rig;
  rig.start();
  rig.answer({tk::kF1 + text("T12"),
              tk::kF1 + text("S"),
              {tk::kEnter},
              tk::kF1 + text("T11"),
              tk::kF1 + text("S"),
              {tk::kEnter}});
  rig.run();
  // Shot n is the screen that answer group n + 1 met, counting from 0: the two Enters are groups 2
  // and 5, so the help screens are shots 1 and 4.
  EXPECT_NE(rig.shot(1).find(" COM2= main"), std::string::npos) << rig.shot(1);
  EXPECT_NE(rig.shot(1).find(" 0000001000000000"), std::string::npos) << rig.shot(1);
  EXPECT_NE(rig.shot(4).find(" COM1= main"), std::string::npos) << rig.shot(4);
  EXPECT_NE(rig.shot(4).find(" 0000000000000000"), std::string::npos) << rig.shot(4);

  // COM1 dies with CTS held off while bytes wait.
  kv::PortDriver& com1 = rig.system.ports[0];
  rig.line(0).set_modem_inputs(host::ModemInputs{false, true, false, true});
  com1.line_send('A');
  // The transmitter is driven directly, without main loop passes. The port gives up after repeated
  // tries, so the loop stops as soon as it is dead, and 70000 turns are the limit if it never is.
  for (int i = 0; i < 70000 && !com1.dead(); ++i) {
    com1.kick_transmitter();
    rig.machine.service();
  }
  ASSERT_TRUE(com1.dead());
  rig.answer({tk::kF1 + text("S"), {tk::kEnter}});
  rig.run();
  const std::string shot = rig.shots().back();
  // Searching across the line feeds checks the order as well: a dead active port has a main row
  // and an X row below it, directly above the status word, whose first digit is now set.
  EXPECT_NE(shot.find(" COM1= main\n COM1= X\n 1000000000000000"), std::string::npos) << shot;
}

}  // namespace
