// DOS program execution on the virtual PC: which host program a DOS name
// and a command tail stand for, the refusals as DOS error codes, the
// memory resize before it and the child's return code after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/dos_shell_fake_runner.h"
#include "support/rig.h"

namespace {

using shell_testing::asked;
using shell_testing::FakeChildRunner;

// Lays out a command tail as DOS passes it: a count byte, the text, then a carriage return that
// the count leaves out. "/C DIR" gives 06h, the six characters and 0Dh; an empty text gives 00h
// 0Dh. The count is one byte, so texts here must stay short.
std::vector<uint8_t> tail(const std::string& text) {
  const std::string bytes = static_cast<char>(text.size()) + text + "\r";
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// What follows /C stays one argument, so "echo a  b" keeps both its blanks, while a tail without
// /C is split at blanks: " one  two " gives just "one" and "two". A bare /C still passes -c, with
// an empty argument.
TEST(DosExecute, NamesAndTailsBecomeTheHostProgramAndItsArguments) {
  struct Case {
    std::string program, tail, asked;
  };
  for (const Case& c : std::vector<Case>{
           {"C:\\COMMAND.COM", "/C DIR", "<shell>|-c|DIR"},
           {"c:\\dos\\command.com", "/c echo a  b", "<shell>|-c|echo a  b"},
           {"COMMAND.COM", "", "<shell>"},
           {"C:\\COMMAND.COM", "/C", "<shell>|-c|"},
           {"/bin/bash", "/C ls", "/bin/bash|-c|ls"},
           {"/usr/bin/env", " one  two ", "/usr/bin/env|one|two"},
           {"C:\\TOOLS\\RUN", "x", "/TOOLS/RUN|x"},
       }) {
    SCOPED_TRACE(c.program + " " + c.tail);
    // A fresh rig and runner for each case, so that the single recorded command is this case's
    // own.
    testing_support::Rig rig;
    FakeChildRunner runner;
    rig.machine.set_child_runner(&runner);
    const auto t = tail(c.tail);
    ASSERT_TRUE(rig.machine.dos.execute(c.program, t));
    ASSERT_EQ(runner.commands.size(), 1u);
    EXPECT_EQ(asked(runner.commands[0]), c.asked);
  }
}

TEST(DosExecute, RefusalsAreDosErrorCodes) {
  struct Case {
    host::ChildError error;
    uint16_t code;
  };
  for (const Case& c : {Case{host::ChildError::kNotFound, 2}, Case{host::ChildError::kAccessDenied, 5},
                        Case{host::ChildError::kNoMemory, 8}, Case{host::ChildError::kBadFormat, 11},
                        Case{host::ChildError::kOther, 1}}) {
    testing_support::Rig rig;
    FakeChildRunner runner;
    runner.refuse = c.error;
    rig.machine.set_child_runner(&runner);
    EXPECT_FALSE(rig.machine.dos.execute("C:\\COMMAND.COM", tail("")));
    EXPECT_EQ(rig.machine.dos.last_error(), c.code);
    // The console is handed over before the runner refuses, so a refusal must hand it back too, or
    // the terminal would stay suspended.
    EXPECT_EQ(rig.console.suspends, 1);
    EXPECT_EQ(rig.console.resumes, 1);
  }
  testing_support::Rig rig;
  EXPECT_FALSE(rig.machine.dos.execute("C:\\COMMAND.COM", tail("")));  // no runner at all
  EXPECT_EQ(rig.machine.dos.last_error(), 2);
  EXPECT_FALSE(rig.machine.dos.execute("Q:\\X.EXE", tail("")));  // no such drive
}

TEST(DosExecute, TheReturnCodeIsGivenOnceThroughInterrupt21) {
  testing_support::Rig rig;
  FakeChildRunner runner;
  runner.exit_code = 3;
  runner.looks_before_end = 5;
  rig.machine.set_child_runner(&runner);
  ASSERT_TRUE(rig.machine.dos.execute("C:\\COMMAND.COM", tail("/C false")));
  pc::Registers r;
  // AH=4Dh asks for the child's return code. The answer comes back in AX, so AX has to be loaded
  // again before the second call, which finds 0 because the first one used the code up.
  r.ax = 0x4D00;
  rig.machine.interrupt(0x21, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 3);
  r.ax = 0x4D00;
  rig.machine.interrupt(0x21, r);
  EXPECT_EQ(r.ax, 0);
}

TEST(DosExecute, AnExitRequestWhileTheChildRunsStopsTheChild) {
  testing_support::Rig rig;
  FakeChildRunner runner;
  // Far more looks than the test should need, so that it is the exit request that ends the run.
  // The flag goes up only once the child is running, and execute still reports success for a
  // stopped child.
  runner.looks_before_end = 1000000;
  volatile std::sig_atomic_t flag = 0;
  rig.machine.set_exit_request_flag(&flag);
  runner.while_running = [&] { flag = 1; };
  rig.machine.set_child_runner(&runner);
  EXPECT_TRUE(rig.machine.dos.execute("C:\\COMMAND.COM", tail("")));
  EXPECT_EQ(runner.stops, 1);
  EXPECT_FALSE(rig.console.suspended);
}

TEST(DosMemory, TheSystemsBlockShrinksButCannotOutgrowConventionalMemory) {
  testing_support::Rig rig;
  // Sizes are in paragraphs of 16 bytes: 4430h is 279,296 bytes, while A000h is the full 640 KiB
  // and is refused with error 8, insufficient memory.
  EXPECT_TRUE(rig.machine.dos.resize_memory(0x4430));
  EXPECT_EQ(rig.machine.dos.memory_paragraphs(), 0x4430);
  EXPECT_FALSE(rig.machine.dos.resize_memory(0xA000));
  EXPECT_EQ(rig.machine.dos.last_error(), 8);
}

}  // namespace
