// A whole system with a command program on its in-memory disk: load it in a
// chosen mode, step it, and look at the screen and the program's state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/system.h"
#include "support/rig.h"

namespace program_testing {

class ProgramRig : public testing_support::Rig {
 public:
  // The pause after an interactive load waits on the clock while a key is
  // waiting (for an error prompt that does not come), when the manual clock
  // does not move by itself; let every read move it a little.
  ProgramRig() { clock.set_read_step_us(500); }

  kv::Interpreter& in() { return system.interpreter; }
  kv::ProgramStore& store() { return system.program_store; }
  kv::Variables& vars() { return system.variables; }

  void add(std::string_view name, std::string_view content) {
    memory_fs.add_file("/" + std::string(name), content);
  }
  // Opens the file on the loader's slot and loads it; a key is waiting for
  // the prompt that follows an error in the modes with a load window.
  int load_file(std::string_view name, uint8_t mode, bool screen_save = false) {
    if (system.services.file_open(name, 0, kv::slot::kProgram) != 0) {
      ADD_FAILURE() << "cannot open " << name;
      return 1;
    }
    if (mode == 0 || mode == 3) type("x");
    return system.loader.load(mode, screen_save);
  }
  int load(std::string_view text, uint8_t mode = 2) {
    add("TEST.PRG", text);
    return load_file("TEST.PRG", mode);
  }
  // Run steps until the program stops or the limit is reached; the number
  // of steps taken.
  int run(int limit = 1000) {
    int steps = 0;
    while (in().running && steps < limit) {
      in().run_step();
      ++steps;
    }
    return steps;
  }
  // The bytes of stored command i (up to the next command).
  std::string stored(uint16_t index) {
    const uint32_t begin = store().line(index);
    const uint32_t end =
        index + 1u < store().command_count ? store().line(index + 1) : store().size;
    std::string s;
    for (uint32_t p = begin; p < end; ++p) s += static_cast<char>(store().at(p));
    return s;
  }
  int occurrences(std::string_view text) const {
    const std::string s = screen();
    int n = 0;
    for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
    return n;
  }
};

}  // namespace program_testing
