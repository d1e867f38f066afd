// What the variable and timer tests share: running a program up to its END,
// where its variables still hold what it computed (the stop routine after END
// clears them).
#pragma once

#include <string>

#include "program/keywords.h"
#include "program/program_fixture.h"

namespace program_testing {

// Steps until the next command to run is an END, or the program stops; the
// number of steps taken.
inline int run_to_end(ProgramRig& rig, int limit = 10000) {
  int steps = 0;
  while (rig.in().running && steps < limit &&
         !(rig.in().current_command == 0 &&
           rig.store().command_at(rig.in().program_counter) == kv::cmd::kEnd)) {
    rig.in().run_step();
    ++steps;
  }
  return steps;
}

// One program line.
inline std::string line(const std::string& keyword, const std::string& operand) {
  return keyword + " \"" + operand + "\"\r\n";
}

}  // namespace program_testing
