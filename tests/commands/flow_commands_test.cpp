// The flow commands: jumps, subroutines, END, RUN, MJMP, the switches,
// STATUS and the program interrupts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "program/program_store.h"
#include "program/program_fixture.h"

namespace {

using program_testing::ProgramRig;

// A resolved GOTO keeps its stored length: the code byte 03, a direction byte (02 back, 01
// forward) and the distance in lines, low byte first. TOP lies one line back, so its three letters
// become 02 01 00 and the closing zero stays.
TEST(FlowCommands, GotoBackwardLoopsOnItsResolvedJump) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("LABEL \"TOP\"\r\nGOTO \"TOP\"\r\nEND \"0\"\r\n"), 0);
  // The check pass has already rewritten the name.
  EXPECT_EQ(rig.stored(1), std::string("\x03\x02\x01\x00\x00", 5));
  // LABEL and GOTO take turns, so an odd number of steps leaves the counter on the GOTO and an
  // even number puts it back on the LABEL.
  for (int i = 0; i < 9; ++i) rig.in().run_step();
  EXPECT_TRUE(rig.in().running);
  EXPECT_EQ(rig.in().program_counter, 1);
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 0);
}

// Load mode 1 skips the check pass, so a GOTO holds its label name until it first runs. That first
// run must both rewrite the operand and jump.
TEST(FlowCommands, GotoForwardAndTheFirstExecutionAfterAFastLoad) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("GOTO \"SKIP\"\r\nEND \"1\"\r\nLABEL \"SKIP\"\r\nGOTO \"SK\"\r\n"
                     "LABEL \"SK\"\r\nEND \"0\"\r\n",
                     1),
            0);
  EXPECT_EQ(rig.stored(0), std::string("\x03SKIP\0", 6));
  rig.in().run_step();
  // Two lines forward is 01 02 00. The three bytes cover only S, K and I, so the P stays behind
  // them as a leftover that has no meaning for the jump.
  EXPECT_EQ(rig.stored(0), std::string("\x03\x01\x02\x00P\0", 6));
  EXPECT_EQ(rig.in().program_counter, 2);
  rig.in().run_step();
  rig.in().run_step();
  // A two-byte name: its rewrite takes the zero byte too.
  EXPECT_EQ(rig.stored(3), std::string("\x03\x01\x01\x00", 4));
  EXPECT_EQ(rig.in().program_counter, 4);
  rig.run();
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kEnd);
  EXPECT_FALSE(rig.screen_contains("Program operation end"));
}

TEST(FlowCommands, GotoErrors) {
  struct Case {
    std::string file;
    std::string shown;
  };
  // Label A exists, yet its GOTO fails: a one-letter name and its zero make two bytes, too few for
  // the three of a resolved jump. An unknown label is reported with its name ahead of the message.
  // The number below the message is the failing line, counted from 0.
  for (const Case& c : std::vector<Case>{
           {"LABEL \"A\"\r\nGOTO \"A\"\r\n", "GOTOmistake is found in the command\n00001"},
           {"GOTO \"NOPE\"\r\n", "NOPE\nGOTOmistake is found in the command\n00000"},
       }) {
    SCOPED_TRACE(c.file);
    ProgramRig rig;
    EXPECT_EQ(rig.load(c.file + "END \"0\"\r\n"), 1);
    EXPECT_TRUE(rig.screen_contains(c.shown));
  }
}

// A main line calling S01, which calls S02, ..., down to `depth`.
std::string nested_gosubs(int depth) {
  std::string s = "GOSUB \"S01\"\r\nEND \"1\"\r\n";
  // Each level is a label, a call to the next level and a RETURN; the deepest has no call. A depth
  // of n therefore has n calls open at once: the one in the main line and those in the levels
  // above the last.
  for (int k = 1; k <= depth; ++k) {
    const auto label = [](int n) { return std::string(n < 10 ? "S0" : "S") + std::to_string(n); };
    s += "LABEL \"" + label(k) + "\"\r\n";
    if (k < depth) s += "GOSUB \"" + label(k + 1) + "\"\r\n";
    s += "RETURN\r\n";
  }
  return s;
}

TEST(FlowCommands, GosubNestsSixteenDeep) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(nested_gosubs(16)), 0);
  rig.run();
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kEnd);
  EXPECT_TRUE(rig.screen_contains("Program operation end"));
}

TEST(FlowCommands, TheSeventeenthGosubFails) {
  ProgramRig rig;
  // The load succeeds because the check pass does not count nesting. The call in S16 is the
  // seventeenth and fails only when it runs, so the message ends in error!! and not in a line
  // number.
  ASSERT_EQ(rig.load(nested_gosubs(17)), 0);
  rig.run();
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
  EXPECT_TRUE(rig.screen_contains("     GOSUBmistake is found in the command\n error!!"));
  EXPECT_FALSE(rig.screen_contains("Program operation end"));
}

TEST(FlowCommands, GosubResolvesAtRunTimeAndReturnsAfterItself) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("GOSUB \"SUB\"\r\nGOSUB \"SUB\"\r\nEND \"0\"\r\nLABEL \"SUB\"\r\nRETURN\r\n"),
            0);
  // The check pass only looks the label up.
  EXPECT_EQ(rig.stored(0), std::string("\x27SUB\0", 5));
  rig.in().run_step();
  EXPECT_EQ(rig.stored(0), std::string("\x27\x01\x03\x00\x00", 5));
  EXPECT_EQ(rig.in().program_counter, 3);
  rig.in().run_step();
  rig.in().run_step();  // RETURN
  EXPECT_EQ(rig.in().program_counter, 1);
  rig.in().run_step();
  EXPECT_EQ(rig.stored(1), std::string("\x27\x01\x02\x00\x00", 5));
  rig.in().run_step();
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 2);
}

TEST(FlowCommands, ReturnWithoutGosub) {
  ProgramRig rig;
  // Whether a call is open is known only at run time, so the check pass has to accept this RETURN.
  ASSERT_EQ(rig.load("RETURN\r\nEND \"0\"\r\n"), 0);
  rig.run();
  EXPECT_TRUE(rig.screen_contains("RETURNmistake is found in the command\n error!!"));
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kError);
}

TEST(FlowCommands, EndOperands) {
  ProgramRig one;
  ASSERT_EQ(one.load("LABEL \"AA\"\r\nEND \"1\"\r\n"), 0);
  one.run();
  EXPECT_EQ(one.occurrences("Program operation end"), 1);
  ProgramRig zero;
  ASSERT_EQ(zero.load("LABEL \"AA\"\r\nEND \"0\"\r\n"), 0);
  zero.run();
  EXPECT_EQ(zero.screen(), std::string(24, '\n'));
  EXPECT_EQ(zero.in().last_end, kv::ProgramEnd::kEnd);
  // The operand must be exactly one character, 0 or 1: "10" and "1 " begin with a valid digit and
  // still fail.
  for (const char* bad : {"10", "", "2", "1 "}) {
    ProgramRig rig;
    EXPECT_EQ(rig.load(std::string("LABEL \"AA\"\r\nEND \"") + bad + "\"\r\n"), 1) << bad;
    EXPECT_TRUE(rig.screen_contains("ENDmistake is found in the command\n00001")) << bad;
  }
}

const char* const kChainer =
    "MEM \"Count\"\r\nWMEM \"Text\"\r\nRUN \"NEXT,R\"\r\nEND \"0\"\r\n";

// Runs a program up to its RUN, with variables, a switch and files set, and
// then the chained load; how long that load took.
int64_t chain_with(ProgramRig& rig, const std::string& run_operand) {
  int64_t elapsed = -1;
  // A failing ASSERT returns without a value, which only a void function allows, hence the lambda.
  // It leaves just the lambda, so the caller goes on with an elapsed time of -1.
  [&] {
  rig.add("DATA.TXT", "data");
  rig.add("NEXT.PRG", "MEM \"Kept\"\r\nWMEM \"Line\"\r\nEND \"0\"\r\n");
  std::string program = kChainer;
  program.replace(program.find("NEXT,R"), 6, run_operand);
  ASSERT_EQ(rig.load(program), 0);
  // These values are set by position, not by name. NEXT.PRG declares other names, Kept and Line,
  // so what a test finds in slot 0 after the chained load was carried over by position.
  rig.vars().numeric[0] = 42;
  rig.vars().work(0)[0] = 'h';
  rig.vars().set_length(0, 1);
  rig.in().set_switch(5, true);
  ASSERT_EQ(rig.system.services.file_open("DATA.TXT", 0, kv::slot::kReadA), 0);
  ASSERT_EQ(rig.system.services.file_open("DATA.TXT", 0, kv::slot::kWriteC), 0);
  rig.system.terminal.capture_flags = kv::capture_bit::kProgramCapture;
  rig.run();
  // RUN itself loads nothing: it stores the file name with .PRG added, sets the request and stops
  // the program. The load happens in chain_load, which also takes the request back.
  ASSERT_TRUE(rig.in().chain_request);
  EXPECT_EQ(rig.in().last_end, kv::ProgramEnd::kChained);
  EXPECT_EQ(rig.system.shared.file_name.view(), "NEXT.PRG");
  EXPECT_FALSE(rig.screen_contains("Program operation end"));
  const int64_t start = rig.clock.monotonic_us();
  rig.system.loader.chain_load();
  elapsed = rig.clock.monotonic_us() - start;
  EXPECT_FALSE(rig.in().chain_request);
  }();
  return elapsed;
}

TEST(FlowCommands, RunKeepsVariablesAndFilesWithR) {
  ProgramRig rig;
  chain_with(rig, "NEXT,R");
  ASSERT_TRUE(rig.in().running);
  EXPECT_EQ(rig.vars().numeric[0], 42);
  EXPECT_EQ(rig.vars().length(0), 1);
  EXPECT_TRUE(rig.in().switch_on(5));
  EXPECT_NE(rig.system.services.slot_handle(kv::slot::kReadA), 0);
  EXPECT_NE(rig.system.services.slot_handle(kv::slot::kWriteC), 0);
  EXPECT_EQ(rig.system.terminal.capture_flags, kv::capture_bit::kProgramCapture);
  // The option served this load; the new program ends like any other.
  EXPECT_FALSE(rig.in().keep_variables);
  // NEXT.PRG runs to its END, which clears the variables and closes the files because
  // keep_variables is off again.
  rig.run();
  EXPECT_EQ(rig.vars().numeric[0], 0);
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kReadA), 0);
}

TEST(FlowCommands, RunWithoutRClearsVariablesAndFiles) {
  ProgramRig rig;
  const int64_t load_us = chain_with(rig, "NEXT");
  ASSERT_TRUE(rig.in().running);
  EXPECT_EQ(rig.vars().numeric[0], 0);
  EXPECT_EQ(rig.vars().length(0), 0);
  EXPECT_FALSE(rig.in().switch_on(5));
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kReadA), 0);
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kWriteC), 0);
  EXPECT_EQ(rig.system.terminal.capture_flags, 0);
  // Without option the next load is interactive: it pauses after success,
  // and puts back the screen it saved for its window.
  EXPECT_GT(load_us, 1000000);
  EXPECT_FALSE(rig.screen_contains("program is read"));
}

TEST(FlowCommands, RunLoadModesFromItsOptions) {
  // COMCHG knows no port x, so only a load without check pass accepts it.
  const char* const kUnchecked = "COMCHG \"x\"\r\nEND \"0\"\r\n";
  ProgramRig fast;
  fast.add("NEXT.PRG", kUnchecked);
  ASSERT_EQ(fast.load("RUN \"NEXT,E\"\r\nEND \"0\"\r\n"), 0);
  fast.run();
  // Option E selects mode 1 for the next load only: chain_load puts it back to 0, so it does not
  // carry over to a later one.
  EXPECT_EQ(fast.in().next_load_mode, 1);
  EXPECT_EQ(fast.system.loader.chain_load(), 0);
  EXPECT_TRUE(fast.in().running);
  EXPECT_EQ(fast.screen(), std::string(24, '\n'));
  EXPECT_EQ(fast.in().next_load_mode, 0);

  ProgramRig quiet;
  quiet.add("NEXT.PRG", kUnchecked);
  ASSERT_EQ(quiet.load("RUN \"NEXT,xD\"\r\nEND \"0\"\r\n"), 0);
  quiet.run();
  EXPECT_EQ(quiet.system.loader.chain_load(), 1);
  EXPECT_TRUE(quiet.screen_contains("COMCHGmistake is found in the command\n00000\n"
                                    "Error exists in the program"));
  EXPECT_FALSE(quiet.screen_contains("program is read"));
  EXPECT_EQ(quiet.in().last_end, kv::ProgramEnd::kLoadFailed);
}

TEST(FlowCommands, RunNameFromAWorkStringAndAnExtensionNotFound) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("WMEM \"Target\"\r\nRUN \"$Target\"\r\nEND \"0\"\r\n"), 0);
  const std::string name = "OTHER.PRG";
  // Only the characters and a closing zero are written and the string's length is not set, so RUN
  // has to find the end of the name by the zero.
  std::copy(name.begin(), name.end(), rig.vars().work(0).begin());
  rig.vars().work(0)[name.size()] = 0;
  rig.run();
  EXPECT_EQ(rig.system.shared.file_name.view(), "OTHER.PRG.PRG");
  EXPECT_EQ(rig.system.loader.chain_load(), 1);
  EXPECT_TRUE(rig.screen_contains(" Error in operation of file\n Program operation end"));
  EXPECT_FALSE(rig.in().running);
}

TEST(FlowCommands, RunOnAnEmptyWorkStringFailsWhenItRuns) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("WMEM \"Target\"\r\nRUN \"$Target\"\r\nEND \"0\"\r\n"), 0);
  // The check pass accepts the line because Target is declared; its text may still be filled in at
  // run time. An empty name fails here, before a chained load is requested.
  rig.run();
  EXPECT_TRUE(rig.screen_contains("RUNmistake is found in the command\n error!!"));
  EXPECT_FALSE(rig.in().chain_request);
}

TEST(FlowCommands, RunNameChecks) {
  for (const std::string& operand :
       {std::string(""), std::string(31, 'N'), std::string("A\tB"), std::string("$Nope")}) {
    SCOPED_TRACE(operand);
    ProgramRig rig;
    EXPECT_EQ(rig.load("RUN \"" + operand + "\"\r\nEND \"0\"\r\n"), 1);
    EXPECT_TRUE(rig.screen_contains("RUNmistake is found in the command"));
  }
  ProgramRig thirty;
  EXPECT_EQ(thirty.load("RUN \"" + std::string(30, 'N') + "\"\r\nEND \"0\"\r\n"), 0);
  EXPECT_FALSE(thirty.in().chain_request);  // the check pass does not chain
}

TEST(FlowCommands, MjmpMovesForwardByTheVariable) {
  // The value is added to MJMP's own line, 1, with 0 treated as 1 and the result held at the last
  // line, 4. So 2 lands on 3, and 3 and 65535 both land on 4; in 16 bits 1 + 65535 would wrap to 0
  // and restart the program.
  for (const auto& [value, landing] :
       std::vector<std::pair<uint16_t, uint16_t>>{{0, 2}, {1, 2}, {2, 3}, {3, 4}, {65535, 4}}) {
    ProgramRig rig;
    ASSERT_EQ(rig.load("MEM \"Jump\"\r\nMJMP \"Jump\"\r\nLABEL \"L1\"\r\nLABEL \"L2\"\r\n"
                       "END \"0\"\r\n"),
              0);
    rig.vars().numeric[0] = value;
    rig.in().run_step();
    rig.in().run_step();
    EXPECT_EQ(rig.in().program_counter, landing) << value;
  }
}

TEST(FlowCommands, SwitchesAndSwgoto) {
  struct Case {
    std::string setting;
    bool next_line_runs;
  };
  // SWGOTO goes on to END "1" if the switch is on and skips it if not, so the message tells the
  // switch's state. A value other than 0 switches on, even #H100, whose low byte is 0. Setting 94
  // must leave its neighbour 95 off.
  for (const Case& c : std::vector<Case>{{"95,#1", true},
                                         {"95,#0", false},
                                         {"95,#H100", true},
                                         {"95,Value", true},
                                         {"94,#1", false}}) {
    SCOPED_TRACE(c.setting);
    ProgramRig rig;
    ASSERT_EQ(rig.load("MEM \"Value\"\r\nSWITCH \"" + c.setting +
                       "\"\r\nSWGOTO \"95\"\r\nEND \"1\"\r\nEND \"0\"\r\n"),
              0);
    // The check pass evaluated SWGOTO without effect on anything.
    EXPECT_EQ(rig.in().switches, (std::array<uint8_t, 12>{}));
    rig.vars().numeric[0] = 3;
    rig.run();
    EXPECT_EQ(rig.screen_contains("Program operation end"), c.next_line_runs);
  }
  ProgramRig top;
  ASSERT_EQ(top.load("SWITCH \"00,#1\"\r\nSWITCH \"09,#1\"\r\nEND \"0\"\r\n"), 0);
  top.in().run_step();
  top.in().run_step();
  // Switches are packed eight to a byte from the top bit down: switch n is bit 0x80 >> (n % 8) of
  // byte n / 8. Switch 09 is therefore 0x40 in byte 1, and twelve bytes hold 00 to 95.
  EXPECT_EQ(top.in().switches[0], 0x80);
  EXPECT_EQ(top.in().switches[1], 0x40);
}

TEST(FlowCommands, SwitchOperandErrors) {
  // A switch number has exactly two digits, up to 95, and a comma before the value. For SWINI, M
  // would be a thirteenth group where there are twelve bytes. TOP is a real label, so the INTSET
  // lines naming it fail because of their interrupt letter.
  for (const char* line : {"SWITCH \"96,#1\"", "SWITCH \"5,#1\"", "SWITCH \"05#1\"",
                           "SWITCH \"05,Nope\"", "SWITCH \"05,#x\"", "SWGOTO \"96\"",
                           "SWGOTO \"5\"", "SWGOTO \"05,\"", "SWINI \"M\"", "SWINI \"AB\"",
                           "SWINI \"\"", "INTSET \"AAA,A\"", "INTSET \"TOP,X\"",
                           "INTSET \"TOP\"", "INTEND \"C\""}) {
    SCOPED_TRACE(line);
    ProgramRig rig;
    EXPECT_EQ(rig.load(std::string("LABEL \"TOP\"\r\n") + line + "\r\nEND \"0\"\r\n"), 1);
    EXPECT_TRUE(rig.screen_contains("mistake is found in the command\n00001"));
  }
}

TEST(FlowCommands, SwiniClearsAGroupOrAll) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("SWINI \"B\"\r\nSWINI \"Z\"\r\nEND \"0\"\r\n"), 0);
  rig.in().switches.fill(0xFF);
  // Group B is the second byte, switches 08 to 15, and its neighbours must stay as they are.
  rig.in().run_step();
  EXPECT_EQ(rig.in().switches[0], 0xFF);
  EXPECT_EQ(rig.in().switches[1], 0x00);
  EXPECT_EQ(rig.in().switches[2], 0xFF);
  rig.in().run_step();
  EXPECT_EQ(rig.in().switches, (std::array<uint8_t, 12>{}));
}

// Interrupt A comes to HA1, which returns at once; a second INTSET for A is
// ignored.
const char* const kInterrupts =
    "INTSET \"HA1,A\"\r\nINTSET \"HA2,A\"\r\nLABEL \"IDLE\"\r\nGOTO \"IDLE\"\r\n"
    "LABEL \"HA1\"\r\nINTRET\r\nLABEL \"HA2\"\r\nEND \"1\"\r\n";

TEST(FlowCommands, IntsetTwiceKeepsTheFirstHandler) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(kInterrupts), 0);
  rig.in().run_step();
  rig.in().run_step();
  rig.in().run_step();  // LABEL IDLE; the program counter is on the GOTO
  rig.system.receive_windows[0].pause_event = true;
  rig.in().run_step();  // taken: HA1's LABEL runs
  EXPECT_EQ(rig.in().program_counter, 5);
  EXPECT_EQ(rig.system.shared.status_word, 0x0080);
  EXPECT_EQ(rig.in().interrupt_stack[0].index, 3);
}

TEST(FlowCommands, AnInterruptWhoseEventStaysIsTakenAgainAfterIntret) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(kInterrupts), 0);
  for (int i = 0; i < 3; ++i) rig.in().run_step();
  rig.system.receive_windows[0].pause_event = true;
  rig.in().run_step();  // H1
  // The event is still set, but A does not interrupt its own handler, so INTRET gets to run.
  rig.in().run_step();  // INTRET: back to the GOTO it interrupted
  EXPECT_EQ(rig.in().program_counter, 3);
  EXPECT_EQ(rig.system.shared.status_word, 0);
  EXPECT_EQ(rig.in().interrupt_depth, 0);
  rig.in().run_step();  // the event is still there: H1 again
  EXPECT_EQ(rig.in().program_counter, 5);
  EXPECT_EQ(rig.in().interrupt_depth, 1);
  // Once consumed, INTRET lets the interrupted GOTO run.
  rig.system.receive_windows[0].pause_event = false;
  // This step is the INTRET and the next one the GOTO. As long as the event stayed set, the GOTO
  // was interrupted at each return, so a handler that leaves its event in place holds up the main
  // program.
  rig.in().run_step();
  rig.in().run_step();
  EXPECT_EQ(rig.in().program_counter, 2);
  EXPECT_TRUE(rig.in().running);
}

TEST(FlowCommands, InterruptsInOrderAndIntendDropsTheEntry) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("INTSET \"KEY,K\"\r\nINTSET \"COMB,B\"\r\nLABEL \"IDLE\"\r\n"
                     "GOTO \"IDLE\"\r\nLABEL \"KEY\"\r\nINTEND \"K\"\r\nGOTO \"IDLE\"\r\n"
                     "LABEL \"COMB\"\r\nINTRET\r\nEND \"0\"\r\n"),
            0);
  for (int i = 0; i < 3; ++i) rig.in().run_step();
  rig.system.terminal.key_event = true;
  rig.system.receive_windows[1].pause_event = true;
  // The order does not follow the INTSET lines: K was set up first, and both events are waiting.
  rig.in().run_step();  // B comes before K
  EXPECT_EQ(rig.in().program_counter, 8);
  EXPECT_EQ(rig.system.shared.status_word, 0x0040);
  rig.in().run_step();  // INTRET... but K is taken first at this fetch
  EXPECT_EQ(rig.in().interrupt_depth, 2);
  EXPECT_EQ(rig.system.shared.status_word, 0x0060);
  EXPECT_EQ(rig.in().program_counter, 5);
  rig.in().run_step();  // INTEND K
  EXPECT_EQ(rig.in().interrupt_depth, 1);
  EXPECT_EQ(rig.system.shared.status_word, 0x0040);
  EXPECT_EQ(rig.in().interrupt_enable, 0x40);
  EXPECT_EQ(rig.in().program_counter, 6);
}

TEST(FlowCommands, StatusRecord) {
  ProgramRig rig;
  rig.add("F.TXT", "f");
  ASSERT_EQ(rig.load("WMEM \"Other\"\r\nWMEM \"State\"\r\nSTATUS \"State\"\r\nEND \"0\"\r\n"), 0);
  // The check pass wrote nothing.
  EXPECT_EQ(rig.vars().length(1), 0);
  rig.system.shared.status_word = 0x8021;
  ASSERT_EQ(rig.system.services.file_open("F.TXT", 0, kv::slot::kCaptureA), 0);
  ASSERT_EQ(rig.system.services.file_open("F.TXT", 0, kv::slot::kReadB), 0);
  rig.in().run_step();
  rig.in().run_step();
  rig.in().run_step();
  // The length is 16 status digits, 15 more digits, a 0 with its comma, 33 characters of version
  // text and the closing zero byte, which is counted too.
  ASSERT_EQ(rig.vars().length(1), 67);
  const auto content = rig.vars().content(1);
  // 0x8021 is written highest bit first. The 1 in "1000" and the 1 in "010" are the two files
  // opened above. The closing zero is added separately because a string made from a plain literal
  // stops at its first zero.
  EXPECT_EQ(std::string(content.begin(), content.end()),
            std::string("1000000000100001" "1000" "00" "010" "000000" "0,"
                        "KORVETUN Ver. E3.32b (2019/07/05)") +
                std::string(1, '\0'));
}

}  // namespace
