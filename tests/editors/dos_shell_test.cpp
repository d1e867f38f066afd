// The DOS shell: the " DOS" list (choosing, editing an entry in place,
// leaving), the command tail it builds, and run_interpreter with its
// options, all through a fake runner of host programs.
#include <gtest/gtest.h>

#include <string>

#include "editors/dos_shell.h"
#include "editors/dos_shell_fake_runner.h"
#include "support/rig.h"

namespace {

using shell_testing::asked;
using shell_testing::FakeChildRunner;

constexpr uint8_t kEsc = 0x1B, kCr = 0x0D;
constexpr std::string_view kPause = "Please push some keys that return to KORVETUN";

// A started application whose host programs go to the fake runner. The tests queue their keys
// first and call open_shell last, because the list and the pause read the keyboard within that one
// pass.
class ShellRig : public testing_support::Rig {
 public:
  ShellRig() {
    machine.set_child_runner(&runner);
    system.services.beep_off = true;
    system.app.start_up();
    // Entry 1 of the list is the fixed MS-DOS line, so the stored lines are entries 2 to 5 at
    // indexes 0 to 3. Entries 3 and 5 get no text here, which the tests of empty lines and of
    // typing need.
    system.settings.shell_entries[0].set("DIR");
    system.settings.shell_entries[2].set("make all");
  }
  // Keys without a character are queued as ASCII 0 with their scan code, plain characters the
  // other way round.
  void f10() { press(0, pc::scan::kF10); }
  void down() { press(0, pc::scan::kDown); }
  void up() { press(0, pc::scan::kUp); }
  void key(uint8_t ascii) { press(ascii, 0); }
  // The menu key's pass, with whatever was typed ahead for it.
  void open_shell() {
    system.app.pass();
  }
  std::string entry(int n) const {
    // n is the place in the list and must be 2 to 5; entry 1 has no stored text.
    return std::string(system.settings.shell_entries[n - 2].view());
  }

  FakeChildRunner runner;
};

TEST(DosList, ShowsMsDosAndTheStoredLinesAndOnlyEditsTheStoredOnes) {
  ShellRig rig;
  rig.key('x');  // on "MS-DOS": nothing changes, the list waits on
  rig.key(kEsc);
  // Called as the menu command does, which restores the screen only after.
  kv::dos_menu(rig.system);
  // The title is on row 0 and entry n on row n, its text starting in column 1.
  EXPECT_EQ(rig.row(0).substr(0, 5), " DOS ");
  EXPECT_EQ(rig.row(1).substr(1, 7), "MS-DOS ");
  EXPECT_EQ(rig.row(2).substr(1, 4), "DIR ");
  EXPECT_EQ(rig.row(3).substr(1, 5), "     ");
  EXPECT_EQ(rig.row(4).substr(1, 9), "make all ");
  EXPECT_TRUE(rig.runner.commands.empty());
  EXPECT_EQ(rig.entry(2), "DIR");
}

TEST(DosList, EscLeavesTheScreenAsItWas) {
  ShellRig rig;
  const auto before = rig.machine.video.snapshot();
  rig.f10();
  rig.key(kEsc);
  rig.open_shell();
  EXPECT_TRUE(rig.runner.commands.empty());
  EXPECT_TRUE(rig.machine.video.snapshot() == before);
}

TEST(DosList, EnterOnMsDosRunsTheInteractiveInterpreterWithoutPause) {
  ShellRig rig;
  bool suspended_while_running = false;
  // This is read from inside the run, as the console has been resumed by the time open_shell
  // returns.
  rig.runner.while_running = [&] { suspended_while_running = rig.console.suspended; };
  const auto before = rig.machine.video.snapshot();
  rig.f10();
  rig.key(kCr);
  rig.key('z');  // stays for the terminal: no pause takes it
  rig.open_shell();
  ASSERT_EQ(rig.runner.commands.size(), 1u);
  EXPECT_EQ(asked(rig.runner.commands[0]), "<shell>");
  EXPECT_TRUE(suspended_while_running);
  EXPECT_FALSE(rig.console.suspended);
  EXPECT_EQ(rig.console.resumes, 1);
  EXPECT_TRUE(rig.machine.video.snapshot() == before);
  // The z was queued before the run and is still waiting, so nothing took a key after the child
  // ended.
  EXPECT_TRUE(rig.machine.keyboard.available());
}

TEST(DosList, EnterOnAStoredLineRunsItWithSlashCAndWaitsForAKey) {
  ShellRig rig;
  const auto before = rig.machine.video.snapshot();
  rig.f10();
  rig.down();
  rig.key(kCr);
  rig.key('z');  // the key the pause asks for
  rig.open_shell();
  ASSERT_EQ(rig.runner.commands.size(), 1u);
  // The stored line reaches the user's shell as the argument of -c, the host's counterpart of the
  // /C in the command tail.
  EXPECT_EQ(asked(rig.runner.commands[0]), "<shell>|-c|DIR");
  EXPECT_FALSE(rig.machine.keyboard.available());
  EXPECT_TRUE(rig.machine.video.snapshot() == before);
}

TEST(DosList, AnEmptyStoredLineRunsTheInteractiveInterpreterWithoutPause) {
  ShellRig rig;
  rig.f10();
  // Two steps down from MS-DOS lead to entry 3, which is empty; with no line to pass on there is
  // neither a -c nor a pause.
  rig.down();
  rig.down();
  rig.key(kCr);
  rig.key('z');
  rig.open_shell();
  ASSERT_EQ(rig.runner.commands.size(), 1u);
  EXPECT_EQ(asked(rig.runner.commands[0]), "<shell>");
  EXPECT_TRUE(rig.machine.keyboard.available());
}

TEST(DosList, TypingOnAStoredLineEditsItInPlaceAndCrRunsIt) {
  ShellRig rig;
  rig.f10();
  rig.down();
  rig.down();
  rig.key('l');
  rig.key('s');
  // A single Enter both ends the edit and runs the entry, so the z that follows is left for the
  // pause.
  rig.key(kCr);
  rig.key('z');
  rig.open_shell();
  EXPECT_EQ(rig.entry(3), "ls");
  ASSERT_EQ(rig.runner.commands.size(), 1u);
  EXPECT_EQ(asked(rig.runner.commands[0]), "<shell>|-c|ls");
}

TEST(DosList, UpAndDownEndTheEditAndMoveTheHighlightWrapping) {
  ShellRig rig;
  rig.f10();
  // Up from "MS-DOS" wraps to entry 5; edit it; Down wraps to entry 1;
  // Down to entry 2, Enter runs it.
  rig.up();
  rig.key('e');
  rig.down();
  rig.down();
  rig.key(kCr);
  rig.key('z');
  rig.open_shell();
  // Leaving the edit with Down has stored the e, although a different entry is run.
  EXPECT_EQ(rig.entry(5), "e");
  ASSERT_EQ(rig.runner.commands.size(), 1u);
  EXPECT_EQ(asked(rig.runner.commands[0]), "<shell>|-c|DIR");
}

TEST(DosList, EscInAnEditLeavesTheListKeepingTheText) {
  ShellRig rig;
  const auto before = rig.machine.video.snapshot();
  rig.f10();
  rig.down();
  rig.press(kv::key::kBackspace, pc::scan::kBackspace);
  rig.key('X');
  rig.key(kEsc);
  rig.open_shell();
  EXPECT_TRUE(rig.runner.commands.empty());
  EXPECT_TRUE(rig.machine.video.snapshot() == before);
  // The checks ask only that the text has changed and holds the X, so they do not depend on where
  // the cursor stands in DIR when the edit begins.
  EXPECT_NE(rig.entry(2), "DIR");
  EXPECT_NE(rig.entry(2).find('X'), std::string::npos);
}

TEST(CommandTail, SlashCTheLineAndCrWithTheLengthOfBoth) {
  const std::string line = "DIR";
  const kv::CommandTail tail =
      kv::command_tail(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  const auto v = tail.view();
  // The first byte counts the text without the closing CR: three bytes for /C and its blank and
  // three for DIR make 6.
  EXPECT_EQ(std::string(v.begin(), v.end()), std::string("\x06/C DIR\r"));

  const std::string longest(39, 'a');
  const kv::CommandTail full =
      kv::command_tail(std::span(reinterpret_cast<const uint8_t*>(longest.data()), longest.size()));
  // One count byte, 3 + 39 = 42 bytes of text and the CR make 44, which puts the CR at index 43.
  EXPECT_EQ(full.view().size(), 44u);
  EXPECT_EQ(full.view()[0], 42);
  EXPECT_EQ(full.view()[43], kCr);

  // A tail that was never filled reads as a count of 0 and a CR. The tests below pass it to run
  // the interpreter without a command.
  const kv::CommandTail none{};
  const auto empty = none.view();
  EXPECT_EQ(std::string(empty.begin(), empty.end()), std::string("\x00\r", 2));
}

TEST(RunInterpreter, PauseWritesTheMessageTakesOneKeyAndBlanksTheLastRow) {
  ShellRig rig;
  // The Q is a mark on the last row; it must be gone once the pause is over.
  rig.machine.video.put_cell(24, 5, pc::Cell{'Q', 0x07});
  rig.key('z');
  // No screen was saved: what the run leaves stays to be seen.
  kv::run_interpreter(rig.system, kv::command_tail(std::span<const uint8_t>()),
                      kv::RunOptions{false, true});
  EXPECT_TRUE(rig.screen_contains(kPause));
  // DOS print strings end with a dollar sign, which must not be shown as part of the message.
  EXPECT_FALSE(rig.screen_contains("$"));
  // The same text goes below the child's output on the user's terminal.
  EXPECT_EQ(rig.console.shown_text, "\r\n" + std::string(kPause));
  EXPECT_EQ(rig.row(24).find('Q'), std::string::npos);
  EXPECT_FALSE(rig.machine.keyboard.available());
}

TEST(RunInterpreter, AMissingInterpreterShowsTheDosErrorDigit) {
  ShellRig rig;
  rig.system.settings.interpreter_path.set("C:\\NOWHERE\\SH");
  rig.runner.refuse = host::ChildError::kNotFound;
  kv::run_interpreter(rig.system, kv::CommandTail{}, kv::RunOptions{});
  // 2 is the DOS code for a file that was not found; it appears in the top left corner.
  EXPECT_EQ(rig.row(0)[0], '2');
  // The fake notes the command before it refuses, so the failed attempt is recorded too.
  ASSERT_EQ(rig.runner.commands.size(), 1u);
  EXPECT_NE(rig.runner.commands[0].program.find("NOWHERE"), std::string::npos);
  // A refused start must still give the console back, exactly once, although no child ran.
  EXPECT_EQ(rig.console.resumes, 1);
  EXPECT_FALSE(rig.console.suspended);
}

// The driver's own handler in COM1's vector, and its UART's interrupt enable
// and modem control registers.
struct DriverState {
  bool installed;
  uint8_t interrupt_enable;
  uint8_t modem_control;
};

DriverState com1(ShellRig& rig) {
  // The vector shows who receives the interrupt, and offsets 1 and 4 from the port base are the
  // two registers. On this UART offset 1 is the interrupt enable register only while the divisor
  // latch bit is clear.
  const pc::Vector v = rig.machine.get_vector(pc::kVectorCom1);
  return {v.handler == &kv::PortDriver::port_interrupt, rig.machine.in(pc::port::kCom1 + 1),
          rig.machine.in(pc::port::kCom1 + 4)};
}

TEST(RunInterpreter, RemoveDriversTakesThePortsOutAndPutsThemBackProgrammed) {
  ShellRig rig;
  DriverState during{};
  // The state has to be taken while the child runs, since the ports are programmed again before
  // run_interpreter returns.
  rig.runner.while_running = [&] { during = com1(rig); };
  // The first option takes the drivers out for the run, the second asks for the pause.
  kv::run_interpreter(rig.system, kv::CommandTail{}, kv::RunOptions{true, false});
  EXPECT_FALSE(during.installed);
  EXPECT_EQ(during.interrupt_enable, 0x00);
  EXPECT_EQ(during.modem_control, 0x00);
  const DriverState after = com1(rig);
  EXPECT_TRUE(after.installed);
  // Bit 0 enables the interrupt for received data.
  EXPECT_EQ(after.interrupt_enable, 0x01);
  // 0x0B is DTR, RTS and OUT2, 1 + 2 + 8; on a PC OUT2 lets the UART's interrupt reach the
  // controller.
  EXPECT_EQ(after.modem_control, 0x0B);
}

TEST(RunInterpreter, DriversLeftInstalledKeepReceivingWhileTheChildRuns) {
  ShellRig rig;
  DriverState during{};
  // With 0 looks the child would end at the first one, leaving no time for the bytes to arrive.
  rig.runner.looks_before_end = 50;  // about half a second of looks
  rig.runner.while_running = [&] {
    during = com1(rig);
    // The runner calls this inside start, before the first look, so the three bytes come in while
    // the machine waits for the child.
    rig.line(0).push("abc");
  };
  kv::run_interpreter(rig.system, kv::CommandTail{}, kv::RunOptions{});
  EXPECT_TRUE(during.installed);
  EXPECT_EQ(rig.system.ports[0].receive_count(), 3);
}

}  // namespace
