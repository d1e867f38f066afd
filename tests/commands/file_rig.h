// What the file command tests share: a program with a fixed set of
// variables run up to its END (where its variables and files are still as
// it left them), files on the in-memory disk, and the work strings as text.
#pragma once

#include <string>
#include <string_view>

#include "program/interpreter.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "variables_rig.h"
#include "sys/services.h"

namespace file_testing {

using program_testing::line;
// A line of a command without operand.
inline std::string bare(const std::string& keyword) { return keyword + "\r\n"; }

// Work strings BUF, PAT, FNAME, LN1 to LN6 (slots 0 to 8) and numeric
// variables CNT and NUM (0 and 1) come before the lines; END after them.
inline std::string program(const std::string& lines) {
  return "WMEM \"BUF\"\r\nWMEM \"PAT\"\r\nWMEM \"FNAME\"\r\nWMEM \"LN1\"\r\nWMEM \"LN2\"\r\n"
         "WMEM \"LN3\"\r\nWMEM \"LN4\"\r\nWMEM \"LN5\"\r\nWMEM \"LN6\"\r\nMEM \"CNT\"\r\n"
         "MEM \"NUM\"\r\n" +
         lines + "END \"0\"\r\n";
}
inline constexpr size_t kBuf = 0, kPat = 1, kFname = 2, kL1 = 3;
inline constexpr size_t kCnt = 0, kNum = 1;

// Bytes of every value, easy to tell apart.
inline std::string every_byte(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

class FileRig : public program_testing::ProgramRig {
 public:
  // Loads the program (quietly) and runs it up to its END. False when it did
  // not load or stopped before.
  bool run_lines(const std::string& lines) {
    return load_lines(lines) && run_loaded();
  }
  // The same in two halves, for a test that sets something up in between
  // (the variables are cleared by the load).
  bool load_lines(const std::string& lines) { return load(program(lines)) == 0; }
  bool run_loaded() {
    program_testing::run_to_end(*this);
    return in().running;
  }
  // Lets the END run: the stop routine follows.
  void finish_program() { run(); }

  std::string work(size_t slot) {
    const auto bytes = vars().content(slot);
    return std::string(bytes.begin(), bytes.end());
  }
  void set_work(size_t slot, std::string_view text) {
    std::copy(text.begin(), text.end(), vars().work(slot).begin());
    vars().set_length(slot, static_cast<uint16_t>(text.size()));
  }
  std::string file(const std::string& name) const { return memory_fs.contents("/" + name); }
  bool exists(const std::string& name) const { return memory_fs.exists("/" + name); }
  bool open(int slot) const { return system.services.slot_handle(slot) != 0; }
  uint8_t capture_flags() const { return system.terminal.capture_flags; }
  uint8_t capture_selection() const { return system.terminal.capture_selection; }
};

}  // namespace file_testing
