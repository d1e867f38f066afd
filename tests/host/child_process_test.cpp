// Host programs run as the virtual PC's children: exit codes, a program
// that does not exist, the user's shell, and a headless child's standard
// input, which is empty rather than the terminal.
#include "host/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs real shell commands through host::PosixChildRunner and checks what comes back. A test calls
// start and then polls finished by way of wait_for, or ends the child with stop. The polling
// sleeps 5 ms up to 1000 times, so it gives up after about 5 seconds and returns the code as it
// then stands, 0 at the outset. The runner is built with false for a headless child and with true
// for one that shares the terminal.
uint8_t wait_for(host::PosixChildRunner& runner) {
  uint8_t code = 0;
  for (int i = 0; i < 1000 && !runner.finished(code); ++i) usleep(5000);
  return code;
}

TEST(ChildProcess, RunsAProgramWithItsArgumentsAndGivesItsExitCode) {
  host::PosixChildRunner runner(false);
  ASSERT_EQ(runner.start({"/bin/sh", {"-c", "exit 7"}}), host::ChildError::kNone);
  EXPECT_EQ(wait_for(runner), 7);
}

TEST(ChildProcess, AMissingProgramIsNotFound) {
  host::PosixChildRunner runner(false);
  EXPECT_EQ(runner.start({"/nonexistent/korvetun-shell", {}}), host::ChildError::kNotFound);
}

TEST(ChildProcess, AHeadlessChildReadsNothingAndTheShellComesFromShell) {
  char name[] = "/tmp/korvetun-child-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string out = std::string(name) + "/out";
  const char* saved = std::getenv("SHELL");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved_shell = saved != nullptr ? saved : "";
  ::setenv("SHELL", "/bin/sh", 1);
  EXPECT_EQ(host::PosixChildRunner::user_shell(), "/bin/sh");
  host::PosixChildRunner runner(false);
  // cat of an empty standard input ends at once.
  ASSERT_EQ(runner.start({"", {"-c", "cat > " + out + "; echo done >> " + out}}),
            host::ChildError::kNone);
  EXPECT_EQ(wait_for(runner), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // The one line comes from echo, so cat found nothing to copy and did end.
  EXPECT_EQ(text.str(), "done\n");
  ::unsetenv("SHELL");
  EXPECT_EQ(host::PosixChildRunner::user_shell(), "/bin/sh");
  // A SHELL that was not set before stays unset.
  if (saved != nullptr) ::setenv("SHELL", saved_shell.c_str(), 1);
  std::remove(out.c_str());
  ::rmdir(name);
}

TEST(ChildProcess, AChildInTheTerminalHasCtrlBackslashToItself) {
  struct sigaction before {};
  sigaction(SIGQUIT, nullptr, &before);
  host::PosixChildRunner runner(true);
  ASSERT_EQ(runner.start({"/bin/sh", {"-c", "sleep 0.1"}}), host::ChildError::kNone);
  struct sigaction during {};
  sigaction(SIGQUIT, nullptr, &during);
  // The terminal sends SIGQUIT to the whole foreground process group, so this process has to
  // ignore it while the child runs.
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  // The exit code doesn't matter here; the old handler is expected back once finished has reported
  // the end.
  wait_for(runner);
  struct sigaction after {};
  sigaction(SIGQUIT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(ChildProcess, StopEndsAChildThatWouldRunOn) {
  host::PosixChildRunner runner(false);
  ASSERT_EQ(runner.start({"/bin/sh", {"-c", "sleep 30"}}), host::ChildError::kNone);
  runner.stop();
  uint8_t code = 0;
  // Asked once and without polling: after stop the child must already be gone, long before its 30
  // seconds are over.
  EXPECT_TRUE(runner.finished(code));
}

}  // namespace
