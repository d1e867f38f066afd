// The run step, the check pass, the stop routine and the error reports.
#include "program/interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "program/program_store.h"
#include "program_fixture.h"
#include "screen/display.h"

namespace {

using program_testing::ProgramRig;

// Runs small programs, written as text, through a test rig and checks where the interpreter
// stands, what it prints and what it leaves behind. Loading runs the check pass and returns 0 when
// the program is accepted; run_step or run then carries it out. Commands are counted from 0 in
// program_counter and in the error reports. Tests that replace a handler do so before loading,
// because the check pass calls handlers too. This constant is the closing command that several of
// the programs share.
const std::string kEnd1 = "END \"1\"\r\n";

TEST(Interpreter, ACommandThatFinishesTakesOnePass) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("LABEL \"AA\"\r\nLABEL \"BB\"\r\n" + kEnd1), 0);
  EXPECT_EQ(rig.in().program_counter, 0);
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 1);
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 2);
  // The counter already points at END, but its message may appear only once END has had its own
  // pass.
  EXPECT_FALSE(rig.screen_contains("Program operation end"));
  rig.in().run_step();
  EXPECT_FALSE(rig.in().running);
  EXPECT_EQ(rig.occurrences("Program operation end"), 1);
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kEnd);
}

// A stand-in for a waiting command: it keeps the program on itself for
// three passes, counting them in its phase.
void wait_three_passes(kv::Interpreter& in) {
  // In check mode the command finishes at once and phase is not touched, since the left side of
  // the test decides. In a run, the passes that bring phase to 1 and 2 return without finishing,
  // and the one that brings it to 3 finishes.
  if (in.check_mode || ++in.phase == 3) in.finish();
}

TEST(Interpreter, AnInterruptIsTakenBeforeTheNextCommand) {
  ProgramRig rig;
  rig.in().handlers()[kv::cmd::kWait] = wait_three_passes;
  // The commands are INTSET 0, WAIT 1, END 2, LABEL 3 and END 4, so a key interrupt to KEYS
  // continues at 4, the command after the label.
  ASSERT_EQ(rig.load("INTSET \"KEYS,K\"\r\nWAIT \"1\"\r\nEND \"0\"\r\nLABEL \"KEYS\"\r\n" + kEnd1),
            0);
  rig.in().run_step();  // INTSET
  rig.system.terminal.key_event = true;
  // The key event is there before WAIT starts: the interrupt comes first.
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 4);
  EXPECT_EQ(rig.in().interrupt_depth, 1);
}

TEST(Interpreter, NoInterruptWhileACommandWaits) {
  ProgramRig rig;
  rig.in().handlers()[kv::cmd::kWait] = wait_three_passes;
  ASSERT_EQ(rig.load("INTSET \"KEYS,K\"\r\nWAIT \"1\"\r\nEND \"0\"\r\nLABEL \"KEYS\"\r\n" + kEnd1),
            0);
  rig.in().run_step();  // INTSET
  rig.in().run_step();  // WAIT, first pass
  EXPECT_EQ(rig.in().current_command, kv::cmd::kWait);
  // The event arrives when WAIT has had one of its three passes. The second pass must leave the
  // counter at 1 instead of jumping to KEYS.
  rig.system.terminal.key_event = true;
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 1);
  rig.in().run_step();  // the third pass finishes
  EXPECT_EQ(rig.in().program_counter, 2);
  EXPECT_EQ(rig.in().current_command, 0);
  rig.in().run_step();  // now the interrupt is taken before END
  EXPECT_EQ(rig.in().program_counter, 4);
  // Had END at 2 run before the interrupt, the program would have stopped here.
  EXPECT_TRUE(rig.in().running);
}

TEST(Interpreter, PassingTheLastCommandEndsAsAfterAnError) {
  ProgramRig rig;
  // GOTO jumps over the only END, and nothing follows the label, so the counter runs past command
  // 2. That ends the program with the error line, but without blaming a command.
  ASSERT_EQ(rig.load("GOTO \"LAST\"\r\n" + std::string("END \"0\"\r\n") + "LABEL \"LAST\"\r\n"),
            0);
  rig.run();
  EXPECT_FALSE(rig.in().running);
  EXPECT_TRUE(rig.screen_contains(" error!!"));
  EXPECT_FALSE(rig.screen_contains("mistake"));
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
}

TEST(Interpreter, CheckPassReportsTheFailingCommand) {
  ProgramRig quiet;
  // COMCHG is the second command and is therefore reported as 00001. The message follows the
  // keyword with no space between them.
  EXPECT_EQ(quiet.load("LABEL \"AA\"\r\nCOMCHG \"x\"\r\nEND \"0\"\r\n"), 1);
  EXPECT_TRUE(quiet.screen_contains("COMCHGmistake is found in the command\n00001\n"
                                    "Error exists in the program\n"));

  ProgramRig interactive;
  // 65536 is one more than sixteen bits can hold. With 0 as the second argument the report is
  // indented, names the bad figure first and adds the completion line.
  EXPECT_EQ(interactive.load("LABEL \"AA\"\r\nSWITCH \"00,#65536\"\r\nEND \"0\"\r\n", 0), 1);
  EXPECT_TRUE(interactive.screen_contains("\n     figure is improper\n"
                                          "     SWITCHmistake is found in the command\n"
                                          "     00001\n"
                                          "     Program reading completion\n"
                                          "     Error exists in the program\n"));
  EXPECT_FALSE(interactive.screen_contains("no error"));
}

TEST(Interpreter, DeclarationCheck) {
  struct Case {
    std::string file;
    bool ok;
    std::string shown;
  };
  // One name may serve once in each kind of declaration, and case matters, so "Loop" and "loop"
  // differ. A repeat within a kind is reported at the second use, here command 2. A name needs at
  // least one character and may have 19, but not 20.
  const std::vector<Case> cases = {
      {"LABEL \"A\"\r\nMEM \"A\"\r\nWMEM \"A\"\r\nTIMEM \"A\"\r\n", true, ""},
      {"LABEL \"Loop\"\r\nLABEL \"loop\"\r\n", true, ""},
      {"MEM \"Count\"\r\nLABEL \"AA\"\r\nMEM \"Count\"\r\n", false, "Count\n00002\n"},
      {"LABEL \"\"\r\n", false, "00000\n"},
      {"WMEM \"" + std::string(19, 'w') + "\"\r\n", true, ""},
      {"WMEM \"" + std::string(20, 'w') + "\"\r\n", false, "00000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramRig rig;
    EXPECT_EQ(rig.load(c.file + "END \"0\"\r\n"), c.ok ? 0 : 1);
    if (!c.ok) {
      EXPECT_TRUE(rig.screen_contains(c.shown));
      // Declaration faults show the name or number only, without the keyword message that a
      // failing command gets.
      EXPECT_FALSE(rig.screen_contains("mistake"));
    }
  }
}

TEST(Interpreter, NoErrorInTheLoadWindowOnly) {
  ProgramRig interactive;
  ASSERT_EQ(interactive.load("LABEL \"AA\"\r\nEND \"0\"\r\n", 0), 0);
  EXPECT_TRUE(interactive.screen_contains("     no error\n"));
  ProgramRig quiet;
  ASSERT_EQ(quiet.load("LABEL \"AA\"\r\nEND \"0\"\r\n", 2), 0);
  EXPECT_FALSE(quiet.screen_contains("no error"));
}

TEST(Interpreter, UnclaimedCommandsFailTheirCheckWithTheStandardMessage) {
  kv::HandlerTable table{};
  kv::fill_with_command_error(table);
  // Entry 0 is skipped because command numbers start at 1.
  for (size_t command = 1; command < table.size(); ++command) EXPECT_NE(table[command], nullptr);
  // Every command has its own handler; the one a number without handler gets
  // reports itself the standard way, here given to FILDEL.
  ProgramRig rig;
  // Replaces the rig's own FILDEL handler, so that the check pass meets the placeholder.
  rig.in().handlers()[kv::cmd::kFildel] = table[kv::cmd::kFildel];
  EXPECT_EQ(rig.load("FILDEL \"a.txt\"\r\nEND \"0\"\r\n"), 1);
  EXPECT_TRUE(rig.screen_contains("FILDELmistake is found in the command"));
}

TEST(Interpreter, EveryCommandHasItsOwnHandler) {
  kv::HandlerTable placeholder{};
  kv::fill_with_command_error(placeholder);
  ProgramRig rig;
  for (size_t command = 1; command < placeholder.size(); ++command) {
    SCOPED_TRACE(command);
    // Both tables are compared at the same number; a command left without a handler of its own
    // would still hold the placeholder, and the trace gives its number.
    EXPECT_NE(rig.in().handlers()[command], placeholder[command]);
  }
}

TEST(Interpreter, RunTimeCommandErrorStopsTheProgram) {
  ProgramRig rig;
  // The same COMCHG "x" fails the check pass in a plain load. With 1 as the second argument the
  // load accepts it, so the error shows up only when the command runs.
  ASSERT_EQ(rig.load("LABEL \"AA\"\r\nCOMCHG \"x\"\r\nEND \"0\"\r\n", 1), 0);
  rig.run();
  EXPECT_FALSE(rig.in().running);
  EXPECT_TRUE(rig.screen_contains("     COMCHGmistake is found in the command\n error!!"));
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
}

TEST(Interpreter, MessagesLeaveTheAttributeAsItWas) {
  ProgramRig rig;
  // RETURN is the first command, so there is nothing to return to and it fails while running.
  ASSERT_EQ(rig.load("RETURN\r\nEND \"0\"\r\n", 1), 0);
  // Set after loading, so that only the messages printed during the run can disturb it.
  rig.system.display.current_attribute = 0x1E;
  rig.run();
  EXPECT_TRUE(rig.screen_contains("RETURNmistake is found in the command"));
  EXPECT_EQ(rig.system.display.current_attribute, 0x1E);
}

TEST(Interpreter, StopRoutineClearsTheProgramsState) {
  ProgramRig rig;
  rig.add("A.TXT", "a");
  ASSERT_EQ(rig.load("MEM \"Count\"\r\nWMEM \"Text\"\r\nSWITCH \"03,#1\"\r\nEND \"0\"\r\n"), 0);
  kv::System& s = rig.system;
  // All four slots are opened so that a handle of 0 after the run proves a close, and a handle
  // other than 0 proves that the log slot was spared.
  for (int slot : {kv::slot::kReadA, kv::slot::kCaptureA, kv::slot::kWriteD, kv::slot::kLog}) {
    ASSERT_EQ(s.services.file_open("A.TXT", 0, slot), 0);
  }
  s.terminal.capture_flags = kv::capture_bit::kMenuLog | kv::capture_bit::kProgramCapture;
  s.terminal.capture_selection = 3;
  s.terminal.capture_pause = 1;
  s.terminal.display_off = true;
  s.terminal.receive_polling = 2;
  rig.vars().numeric[0] = 9;
  // Offsets 0 and 32 must come back as zero while offset 1 keeps its 'z': the stop clears the
  // start of each field, not the whole buffer.
  rig.vars().work(0)[0] = 'x';
  rig.vars().work(0)[32] = 'y';
  rig.vars().work(0)[1] = 'z';
  rig.vars().set_length(0, 2);
  s.receive_windows[0].pause_event = true;
  s.receive_windows[1].pause_event = true;
  s.receive_windows[1].receiving = true;
  rig.run();  // through SWITCH and END
  EXPECT_FALSE(rig.in().running);
  EXPECT_EQ(s.services.slot_handle(kv::slot::kReadA), 0);
  EXPECT_EQ(s.services.slot_handle(kv::slot::kCaptureA), 0);
  EXPECT_EQ(s.services.slot_handle(kv::slot::kWriteD), 0);
  EXPECT_NE(s.services.slot_handle(kv::slot::kLog), 0);  // the menu's log stays
  // The program's capture bit is dropped and the menu's bit stays, in step with the log file left
  // open above.
  EXPECT_EQ(s.terminal.capture_flags, kv::capture_bit::kMenuLog);
  EXPECT_EQ(s.terminal.capture_selection, 0);
  EXPECT_EQ(s.terminal.capture_pause, 0);
  EXPECT_FALSE(s.terminal.display_off);
  EXPECT_EQ(s.terminal.receive_polling, 0);
  EXPECT_EQ(rig.vars().numeric[0], 0);
  EXPECT_EQ(rig.vars().length(0), 0);
  EXPECT_EQ(rig.vars().work(0)[0], 0);
  EXPECT_EQ(rig.vars().work(0)[32], 0);
  EXPECT_EQ(rig.vars().work(0)[1], 'z');  // bytes inside a field stay
  EXPECT_FALSE(rig.in().switch_on(3));
  EXPECT_FALSE(s.receive_windows[0].pause_event);
  EXPECT_TRUE(s.receive_windows[1].pause_event);  // COM2's event is kept
  // The second window keeps its pause event but still stops receiving.
  EXPECT_FALSE(s.receive_windows[1].receiving);
}

TEST(Interpreter, StopFromTheMenu) {
  ProgramRig rig;
  // The loop never reaches END, so only the stop from the menu can end this program, and run is
  // given a limit to return at all.
  ASSERT_EQ(rig.load("LABEL \"TOP\"\r\nGOTO \"TOP\"\r\nEND \"0\"\r\n"), 0);
  rig.run(5);
  rig.in().stop_from_menu();
  EXPECT_FALSE(rig.in().running);
  EXPECT_TRUE(rig.screen_contains("Program operation end"));
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kMenuStop);
}

}  // namespace
