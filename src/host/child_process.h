// Running a program of the host as the virtual PC's child (DOS program
// execution): started, watched until it ends, stopped when we must end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Why a child could not be started.
enum class ChildError { kNone = 0, kNotFound = 1, kAccessDenied = 2, kBadFormat = 3, kNoMemory = 4, kOther = 5 };

struct ChildCommand {
  std::string program;  // a host path; empty: the user's shell ($SHELL, else /bin/sh)
  std::vector<std::string> arguments;  // after the program's own name
};

class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  virtual ChildError start(const ChildCommand& command) = 0;
  // Never waits: true once the child has ended, with its exit code.
  virtual bool finished(uint8_t& exit_code) = 0;
  // Asks a running child to end and reaps it.
  virtual void stop() = 0;
};

// Children of a run in the user's terminal share that terminal: a process
// group of their own, the terminal's foreground group while they run (so
// Ctrl+C reaches them); headless children get no terminal at all: standard
// input from /dev/null and a session of their own, so that a batch job never
// waits on a key nobody can type. Either way the child dies with us.
class PosixChildRunner final : public ChildRunner {
 public:
  explicit PosixChildRunner(bool with_terminal) : with_terminal_(with_terminal) {}
  ~PosixChildRunner() override;

  ChildError start(const ChildCommand& command) override;
  bool finished(uint8_t& exit_code) override;
  void stop() override;

  // The program an empty ChildCommand::program stands for.
  static std::string user_shell();

 private:
  void release_quit();

  bool with_terminal_;
  pid_t pid_ = -1;
  // Ctrl+\ in the child's terminal reaches us too; like system(3) we leave
  // SIGQUIT to the child while it runs (SIGINT is handled the same way by
  // the signal handlers).
  struct sigaction saved_quit_ {};
  bool quit_ignored_ = false;
};

}  // namespace host
