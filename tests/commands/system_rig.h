// What the system command tests share: a program with a fixed set of
// variables run up to its END (where they still hold their values), over a
// fake runner of host programs.
#pragma once

#include <string>

#include "editors/dos_shell_fake_runner.h"
#include "variables_rig.h"

namespace system_testing {

using program_testing::line;
inline std::string bare(const std::string& keyword) { return keyword + "\r\n"; }

// Numeric variables RAX, RBX, RCX, RDX, RES, VAL, PRT (0 to 6) and work
// strings BUF, CMD (0, 1) come before the lines; END after them.
inline std::string program(const std::string& lines) {
  return "MEM \"RAX\"\r\nMEM \"RBX\"\r\nMEM \"RCX\"\r\nMEM \"RDX\"\r\nMEM \"RES\"\r\n"
         "MEM \"VAL\"\r\nMEM \"PRT\"\r\nWMEM \"BUF\"\r\nWMEM \"CMD\"\r\n" +
         lines + "END \"0\"\r\n";
}
inline constexpr size_t kAx = 0, kBx = 1, kCx = 2, kDx = 3, kRes = 4, kVal = 5;
inline constexpr size_t kBuf = 0, kCmd = 1;

class SystemRig : public program_testing::ProgramRig {
 public:
  SystemRig() {
    machine.set_child_runner(&runner);
    system.services.beep_off = true;
  }
  bool load_lines(const std::string& lines) { return load(program(lines)) == 0; }
  // Runs up to the END; false when the program stopped before it.
  bool run_loaded() {
    program_testing::run_to_end(*this);
    return in().running;
  }
  bool run_lines(const std::string& lines) { return load_lines(lines) && run_loaded(); }
  uint16_t& number(size_t variable) { return vars().numeric[variable]; }
  void set_work(size_t slot, std::string_view text) {
    std::copy(text.begin(), text.end(), vars().work(slot).begin());
    vars().set_length(slot, static_cast<uint16_t>(text.size()));
  }

  shell_testing::FakeChildRunner runner;
};

}  // namespace system_testing
