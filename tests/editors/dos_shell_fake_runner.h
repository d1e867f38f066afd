// A host program runner for tests: it records what it was asked to run, can
// refuse to start, lets the machine wait a few looks before the child ends,
// and runs a test's check while the child "runs".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/child_process.h"

namespace shell_testing {

class FakeChildRunner final : public host::ChildRunner {
 public:
  host::ChildError start(const host::ChildCommand& command) override {
    commands.push_back(command);
    if (refuse != host::ChildError::kNone) return refuse;
    looks_left = looks_before_end;
    if (while_running) while_running();
    return host::ChildError::kNone;
  }
  bool finished(uint8_t& code) override {
    if (looks_left > 0) {
      --looks_left;
      return false;
    }
    code = exit_code;
    return true;
  }
  void stop() override {
    ++stops;
    looks_left = 0;
  }

  host::ChildError refuse = host::ChildError::kNone;
  uint8_t exit_code = 0;
  int looks_before_end = 0;
  std::function<void()> while_running;
  std::vector<host::ChildCommand> commands;
  int stops = 0;

 private:
  int looks_left = 0;
};

// What the runner was asked: the program (empty: the user's shell) and its
// arguments, joined by "|".
inline std::string asked(const host::ChildCommand& c) {
  std::string s = c.program.empty() ? "<shell>" : c.program;
  for (const std::string& a : c.arguments) s += "|" + a;
  return s;
}

}  // namespace shell_testing
