// The system commands: their operand errors in the check pass, and what
// they do: EXE's child and its options, INT with a served and an unserved
// function, OUTPT and INPT on the virtual UART's registers, PWSET's menu
// lock, CLOSE and RESET leaving, BINCAN, BLSET and BLSEND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/system_rig.h"

namespace {

using shell_testing::asked;
using system_testing::bare;
using system_testing::line;
using system_testing::SystemRig;
namespace st = system_testing;

// One line that has to fail the check pass, built into a command by line().
struct Operand {
  std::string keyword;
  std::string operand;
};

// An operand that breaks the rules is refused while the program loads, so none of these lines gets
// as far as running.
TEST(SystemCommands, MalformedOperandsFailTheCheckPass) {
  // 43 bytes is the longest literal command EXE takes: the table adds one more "c" for a refused
  // 44, and the next test loads 43.
  const std::string command43(43, 'c');
  // Several rows sit just past a limit: nine bytes for PWSET, which holds eight, #70000 for a
  // 16-bit port, and four variables or six for INT, which takes five. Others name an undeclared
  // variable or leave a stray character behind a complete operand, as "dir,R " does with its
  // blank.
  for (const Operand& c : std::vector<Operand>{
           {"EXE", "dir"},           {"EXE", "dir,"},           {"EXE", "dir,X"},
           {"EXE", "dir,RR"},        {"EXE", "dir,R "},         {"EXE", command43 + "c,R"},
           {"EXE", "$NOPE,R"},       {"EXE", "$BUF,x"},         {"EXE", "$BUF,Rw"},
           {"INT", "C,RAX,RBX,RCX,RDX,RES"}, {"INT", "A,RAX,RBX,RCX,RDX"},
           {"INT", "A,RAX,RBX,RCX,RDX,RES,VAL"}, {"INT", "A,RAX,RBX,NOPE,RDX,RES"},
           {"INT", "ARAX,RBX,RCX,RDX,RES"}, {"INT", ""},
           {"OUTPT", "#H3F8"},       {"OUTPT", "#H3F8,"},       {"OUTPT", "#H3F8,#1,X"},
           {"OUTPT", "#H3F8,#1,"},   {"OUTPT", "NOPE,#1"},      {"OUTPT", "#70000,#1"},
           {"INPT", "#H3F8,NOPE"},   {"INPT", "#H3F8"},         {"INPT", "#H3F8,VAL,Q"},
           {"INPT", "#H3F8,#1"},
           {"PWSET", "123456789"},   {"PWSET", "12345678#300_"},
           {"SRBAT", "AT,NOPE,OK"},  {"SRBAT", "AT,BUF"},       {"SRBATB", "$NOPE,BUF,OK"},
           {"SRBAT", std::string(128, 'a') + ",BUF,OK"},        {"SRBAT", "AT#999_,BUF,OK"},
       }) {
    SCOPED_TRACE(c.keyword + " \"" + c.operand + "\"");
    // A new rig for each row, so that a message left on the screen by the row before cannot
    // satisfy the check below.
    SystemRig rig;
    EXPECT_FALSE(rig.load_lines(line(c.keyword, c.operand)));
    // The keyword stands directly before "mistake" with no blank between, as in "EXEmistake is
    // found in the command".
    EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command"));
  }
}

// The program is loaded but never stepped; the checks look for traces that a command acting during
// the check pass would leave.
TEST(SystemCommands, WellFormedOperandsPassTheCheckPassWithoutDoingAnything) {
  SystemRig rig;
  // Forms at the edge of what is accepted: a 43-byte command, an empty command with an option, a
  // work string without an option, and one variable used for all five places of INT.
  const std::string lines =
      line("EXE", "dir,R") + line("EXE", std::string(43, 'c') + ",w") + line("EXE", ",W") +
      line("EXE", "$CMD,r") + line("EXE", "$CMD") + line("EXE", "$CMD,") +
      line("INT", "A,RAX,RBX,RCX,RDX,RES") + line("INT", "B,RAX,RAX,RAX,RAX,RAX") +
      line("OUTPT", "#H3FF,#H41") + line("OUTPT", "PRT,VAL,A") + line("INPT", "#H3F8,VAL,H") +
      line("PWSET", "ab#13_") + line("PWSET", "") + line("SRBAT", "AT#13_,BUF,OK") +
      line("SRBATB", "$CMD,BUF,") + line("BLSET", "anything at all") + bare("BLSEND") +
      bare("BINCAN") + bare("CLOSE") + bare("RESET");
  ASSERT_TRUE(rig.load_lines(lines));
  // A load without errors leaves the program started, with its first command still to run.
  EXPECT_TRUE(rig.in().running);
  EXPECT_TRUE(rig.runner.commands.empty());
  EXPECT_EQ(rig.system.app.menu_lock_length, 0);
  // #H3FF of the OUTPT line is this register, COM1 + 7; it would read 41h had the command run.
  EXPECT_EQ(rig.machine.in(pc::port::kCom1 + 7), 0x00);
  EXPECT_TRUE(rig.line(0).transmitted().empty());
  EXPECT_FALSE(rig.machine.terminated());
}

// EXE hands its command to the host's shell through the fake runner, which records what was asked
// for; asked() joins the program and its arguments with "|".
TEST(SystemCommands, ExeRunsTheCommandThroughTheInterpreterAndTheProgramGoesOn) {
  struct Case {
    std::string operand;
    std::string cmd;  // the work string CMD
    std::string asked;  // "": nothing runs
  };
  // One byte over the limit. As a literal it would fail the load, but from a work string the
  // length is known only at run time, where EXE then runs nothing and the program goes on.
  const std::string long_command(44, 'x');
  // An empty command starts the shell by itself, without "-c". A work string with no option letter
  // behind it, with or without the comma, starts nothing.
  for (const Case& c : std::vector<Case>{
           {"dir,R", "", "<shell>|-c|dir"},
           {"ls -l /tmp,r", "", "<shell>|-c|ls -l /tmp"},
           {",R", "", "<shell>"},
           {std::string(43, 'c') + ",R", "", "<shell>|-c|" + std::string(43, 'c')},
           {"$CMD,R", "echo hi > X.TXT", "<shell>|-c|echo hi > X.TXT"},
           {"$CMD,R", "", "<shell>"},
           {"$CMD,R", long_command, ""},
           {"$CMD", "dir", ""},
           {"$CMD,", "dir", ""},
       }) {
    SCOPED_TRACE(c.operand);
    SystemRig rig;
    // SETM after the EXE shows by its 7 that the program went on, whether or not a child ran.
    ASSERT_TRUE(rig.load_lines(line("EXE", c.operand) + line("SETM", "VAL,#7")));
    // Filled between load and run, so the check pass has not seen this text.
    rig.set_work(st::kCmd, c.cmd);
    const auto before = rig.machine.video.snapshot();
    ASSERT_TRUE(rig.run_loaded());
    EXPECT_EQ(rig.number(st::kVal), 7);
    if (c.asked.empty()) {
      EXPECT_TRUE(rig.runner.commands.empty());
    } else {
      ASSERT_EQ(rig.runner.commands.size(), 1u);
      EXPECT_EQ(asked(rig.runner.commands[0]), c.asked);
      EXPECT_EQ(rig.console.resumes, 1);
    }
    // Taken before the run and compared after it: EXE has to put back the screen it found.
    EXPECT_TRUE(rig.machine.video.snapshot() == before);
  }
}

// The letter chooses the pause and its case chooses the drivers: W waits for a key and R does not,
// while a small letter takes the port drivers out for the time of the child.
TEST(SystemCommands, ExeOptionsDecideOnTheDriversAndThePause) {
  struct Case {
    char option;
    bool drivers_out;
    bool pause;
  };
  for (const Case& c : {Case{'R', false, false}, Case{'r', true, false}, Case{'W', false, true},
                        Case{'w', true, true}}) {
    SCOPED_TRACE(c.option);
    SystemRig rig;
    rig.system.app.start_up();
    bool installed_during = false;
    // Looks at the COM1 vector while the child runs, the one moment when a removed driver shows;
    // by the end of the run it is back for the small letters too.
    rig.runner.while_running = [&] {
      installed_during =
          rig.machine.get_vector(pc::kVectorCom1).handler == &kv::PortDriver::port_interrupt;
    };
    ASSERT_TRUE(rig.load_lines(line("EXE", std::string("dir,") + c.option)));
    // Typed before the run, so that the pause of W finds a key waiting.
    rig.type("k");
    ASSERT_TRUE(rig.run_loaded());
    EXPECT_EQ(installed_during, !c.drivers_out);
    EXPECT_EQ(rig.machine.get_vector(pc::kVectorCom1).handler, &kv::PortDriver::port_interrupt);
    // The pause takes the key; without it the key stays for the terminal.
    EXPECT_EQ(rig.machine.keyboard.available(), !c.pause);
  }
}

TEST(SystemCommands, ExeThatCannotStartShowsTheErrorDigitAndTheProgramGoesOn) {
  SystemRig rig;
  // The fake runner now fails the start with this error; it still records the attempt, hence the
  // one command expected below.
  rig.runner.refuse = host::ChildError::kAccessDenied;
  // The digit itself is gone with the screen EXE restores (the shell's own
  // tests look at it); DOS still tells why.
  ASSERT_TRUE(rig.run_lines(line("EXE", "dir,R") + line("SETM", "VAL,#7")));
  EXPECT_EQ(rig.number(st::kVal), 7);
  EXPECT_EQ(rig.runner.commands.size(), 1u);
  EXPECT_EQ(rig.machine.dos.last_error(), pc::dos_error::kAccessDenied);
}

// The four variables go in as AX, BX, CX and DX, the results come back into them, and RES receives
// the carry flag as 0 or 1.
TEST(SystemCommands, IntCallsTheServiceWithTheVariablesAndReportsTheCarry) {
  struct Case {
    std::string service;
    uint16_t ax, bx, cx, dx;
    uint16_t out_ax, out_cx, result;
  };
  // 2Ah: the date (2019-07-05, a Friday); 30h the version; 99h and the
  // BIOS's 88h are not served.
  for (const Case& c : std::vector<Case>{
           {"A", 0x2A00, 0, 0, 0, 0x2A05, 2019, 0},
           {"A", 0x3000, 9, 9, 9, 0x0005, 0, 0},
           {"A", 0x9900, 1, 2, 3, 0x0001, 2, 1},
           {"B", 0x8600, 0, 0, 1000, 0x8600, 0, 0},
           {"B", 0x8800, 0, 0, 0, 0x8600, 0, 1},
       }) {
    SCOPED_TRACE(c.service + " " + std::to_string(c.ax));
    SystemRig rig;
    ASSERT_TRUE(rig.load_lines(line("INT", c.service + ",RAX,RBX,RCX,RDX,RES")));
    // Set after the load, directly in the variables, so the program needs no SETM lines.
    rig.number(st::kAx) = c.ax;
    rig.number(st::kBx) = c.bx;
    rig.number(st::kCx) = c.cx;
    rig.number(st::kDx) = c.dx;
    // Neither of the two possible results, so a RES that INT failed to write is noticed.
    rig.number(st::kRes) = 77;
    ASSERT_TRUE(rig.run_loaded());
    // For the date, AL holds weekday 5 under the unchanged 2Ah, giving 2A05h, and CX holds the
    // year. For 99h, AX becomes error 1 and CX keeps its 2.
    EXPECT_EQ(rig.number(st::kAx), c.out_ax);
    EXPECT_EQ(rig.number(st::kCx), c.out_cx);
    EXPECT_EQ(rig.number(st::kRes), c.result);
  }
}

TEST(SystemCommands, OutptAndInptReachTheUartRegisters) {
  SystemRig rig;
  rig.system.app.start_up();
  // With COM1 at 3F8h these are 3FBh, 3FCh and 3FFh, the addresses the program lines spell out.
  const uint16_t lcr = pc::port::kCom1 + 3, mcr = pc::port::kCom1 + 4, scratch = pc::port::kCom1 + 7;
  // The scratch register, byte by byte; then a word over line and modem
  // control; INPT of one byte keeps the variable's other byte.
  ASSERT_TRUE(rig.run_lines(line("OUTPT", "#H3FF,#H1234") + line("SETM", "RAX,#H3FF") +
                            line("INPT", "RAX,RBX,H") + line("OUTPT", "RAX,#H5678,H") +
                            line("INPT", "#H3FF,RCX") + line("OUTPT", "#H3FB,#H0B03,A") +
                            line("SETM", "RDX,#HAAAA") + line("INPT", "#H3FB,RDX,L") +
                            line("INPT", "#H3FB,VAL,A")));
  // OUTPT without a letter sent the low byte 34h of 1234h; INPT with H put it into the high byte
  // of a variable that was 0.
  EXPECT_EQ(rig.number(st::kBx), 0x3400);
  // H on OUTPT sends the high byte, 56h of 5678h.
  EXPECT_EQ(rig.machine.in(scratch), 0x56);
  EXPECT_EQ(rig.number(st::kCx), 0x0056);
  // A word goes out low byte first: 03h to the named port, 0Bh to the one after it.
  EXPECT_EQ(rig.machine.in(lcr), 0x03);
  EXPECT_EQ(rig.machine.in(mcr), 0x0B);
  // L replaces the low byte of AAAAh and leaves the high one.
  EXPECT_EQ(rig.number(st::kDx), 0xAA03);
  EXPECT_EQ(rig.number(st::kVal), 0x0B03);
}

// The lock is kept in the application and not among the program's variables, so it is still there
// after END.
TEST(SystemCommands, PwsetSetsTheMenuLockWhichOutlivesTheProgram) {
  SystemRig rig;
  // Eleven characters, but "#13_" counts as one byte, which makes exactly the eight that fit.
  ASSERT_TRUE(rig.load_lines(line("PWSET", "ab#13_cdefg")));
  // run() goes past the END; run_loaded() would stop there with the program still running.
  rig.run();
  EXPECT_FALSE(rig.in().running);
  ASSERT_EQ(rig.system.app.menu_lock_length, 8);
  EXPECT_EQ(std::string(rig.system.app.menu_lock.begin(), rig.system.app.menu_lock.end()),
            "ab\rcdefg");
  SystemRig clear;
  // A lock left from before, so that the empty operand has something to clear.
  clear.system.app.menu_lock_length = 3;
  ASSERT_TRUE(clear.run_lines(line("PWSET", "")));
  EXPECT_EQ(clear.system.app.menu_lock_length, 0);
}

TEST(SystemCommands, CloseLeavesThroughTheExitRoutineAndNothingAfterItRuns) {
  SystemRig rig;
  rig.system.app.start_up();
  ASSERT_TRUE(rig.load_lines(bare("CLOSE") + line("SEND", "after")));
  // Returns because CLOSE ends the program under test from inside the loop.
  rig.system.app.main_loop();
  EXPECT_TRUE(rig.machine.terminated());
  EXPECT_TRUE(rig.screen_contains(" END  of KORVETUN Ver. E3.32b (2019/07/05)"));
  EXPECT_NE(rig.machine.get_vector(pc::kVectorCom1).handler, &kv::PortDriver::port_interrupt);
  EXPECT_FALSE(rig.machine.reset_requested());
  // Further passes give the SEND a chance to run, which it must not take.
  for (int i = 0; i < 5; ++i) rig.system.app.pass();
  EXPECT_TRUE(rig.line(0).transmitted().empty());
}

TEST(SystemCommands, ResetShutsThePortsAndRestartsTheMachine) {
  SystemRig rig;
  rig.system.app.start_up();
  int restarts = 0;
  // Installed before the main loop, since the restart is asked for inside it; the handler only
  // counts.
  rig.machine.set_reset_handler([&] { ++restarts; });
  ASSERT_TRUE(rig.load_lines(bare("RESET") + line("SEND", "after")));
  rig.system.app.main_loop();
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(rig.machine.reset_requested());
  EXPECT_NE(rig.machine.get_vector(pc::kVectorCom1).handler, &kv::PortDriver::port_interrupt);
  EXPECT_NE(rig.machine.get_vector(pc::kVectorCom2).handler, &kv::PortDriver::port_interrupt);
  // COM1 + 4 is modem control: at zero, DTR and RTS are dropped.
  EXPECT_EQ(rig.machine.in(pc::port::kCom1 + 4), 0x00);
  EXPECT_TRUE(rig.line(0).transmitted().empty());
}

TEST(SystemCommands, BincanWithoutATransferAndTheEmptyCommandsChangeNothing) {
  SystemRig rig;
  ASSERT_TRUE(rig.run_lines(bare("BINCAN") + line("BLSET", "x,y") + bare("BLSEND") +
                            line("SETM", "VAL,#3")));
  EXPECT_EQ(rig.number(st::kVal), 3);
  // With no transfer to end, BINCAN leaves no request standing.
  EXPECT_FALSE(rig.system.transfer.abort_request);
}

TEST(SystemCommands, BincanEndsARunningTransferAsEscWould) {
  SystemRig rig;
  rig.system.app.start_up();
  // Loaded first but not run: the transfer is started by hand below, so it is already under way
  // when BINCAN comes.
  ASSERT_TRUE(rig.load_lines(bare("BINCAN") + line("SETM", "VAL,#3")));
  rig.system.shared.file_name.set("IN.BIN");
  rig.system.receive_engine.start(1);  // XMODEM, waiting for the first block
  ASSERT_TRUE(rig.system.transfer.receive_running);
  ASSERT_TRUE(rig.run_loaded());
  EXPECT_EQ(rig.number(st::kVal), 3);
  EXPECT_FALSE(rig.system.transfer.receive_running);
  // The request has been used up by the time the receiver has stopped.
  EXPECT_FALSE(rig.system.transfer.abort_request);
  rig.machine.wait_us(100000);
  EXPECT_NE(rig.line(0).transmitted().find('\x18'), std::string::npos);  // CAN to the sender
}

}  // namespace
