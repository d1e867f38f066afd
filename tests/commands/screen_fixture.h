// What the screen and keyboard command tests share: a program with a few
// declared variables run up to its END (where the variables still hold their
// values), and the screen cells and cursor it left.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "program/program_fixture.h"
#include "variables_rig.h"
#include "screen/display.h"

namespace screen_testing {

// Work strings STR and KEY, numeric variables NUM, ROW and COL.
inline constexpr size_t kStr = 0, kKey = 1;
inline constexpr size_t kNum = 0, kRow = 1, kCol = 2;

inline std::string with_variables(const std::string& lines) {
  return "WMEM \"STR\"\r\nWMEM \"KEY\"\r\nMEM \"NUM\"\r\nMEM \"ROW\"\r\nMEM \"COL\"\r\n" + lines +
         "END \"0\"\r\n";
}

class ScreenRig : public program_testing::ProgramRig {
 public:
  // Loads the lines (after the declarations and a CLS, so that they start on
  // a clear screen with the cursor at the top left) and runs them up to END.
  // False when the load failed.
  bool run_lines(const std::string& lines) {
    if (load(with_variables("CLS\r\n" + lines)) != 0) return false;
    program_testing::run_to_end(*this);
    return in().running;
  }
  // Keys that reach the keyboard as it has room for them: more than its
  // buffer holds, for the line input field to take one by one.
  void type_through_console(const std::string& text) {
    const int64_t now = clock.monotonic_us();
    for (char c : text) console.schedule_key(now, pc::KeyEvent{static_cast<uint8_t>(c), 0});
  }
  uint8_t attr(int row, int column) const { return machine.video.cell(row, column).attr; }
  uint8_t ch(int row, int column) const { return machine.video.cell(row, column).ch; }
  std::pair<int, int> cursor() {
    uint8_t row = 0, column = 0;
    system.display.get_cursor(row, column);
    return {row, column};
  }
  std::string content(size_t slot) {
    const auto bytes = vars().content(slot);
    return std::string(bytes.begin(), bytes.end());
  }
  void set_content(size_t slot, const std::string& text) {
    std::copy(text.begin(), text.end(), vars().work(slot).begin());
    vars().set_length(slot, static_cast<uint16_t>(text.size()));
  }
};

}  // namespace screen_testing
