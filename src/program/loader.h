// The program loader: a command program's text (or a program image file)
// from file slot 0 into the program store and line table, with every syntax
// error reported, the check pass run, and the program started on success.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "program/lint_report.h"

namespace kv {

class System;

namespace load_mode {
inline constexpr uint8_t kInteractive = 0;  // menu start; RUN without option
inline constexpr uint8_t kFast = 1;         // RUN with "E": no check pass, no messages
inline constexpr uint8_t kQuiet = 2;        // RUN with "D": check pass, error messages only
inline constexpr uint8_t kStartup = 3;      // the start-up program
}  // namespace load_mode

class Loader {
 public:
  static constexpr uint8_t kImageMarker = 0x02;
  static constexpr size_t kBlockSize = 1024;

  explicit Loader(System& system) : system_(system) {}
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The program file is open on file slot 0; it is closed in every case.
  // 0: the program is loaded and running; 1: no program.
  int load(uint8_t mode, bool screen_save);
  // The main loop's load of the program RUN named (in the file name buffer).
  int chain_load();

  // The mode of the load in progress (0 when none).
  uint8_t mode() const { return mode_; }
  bool loading() const { return loading_; }
  // The load flags the stop routine clears.
  void clear_load_flags();
  // With a report the load gathers its problems there and goes on after a
  // syntax error in one line, so that a lint sees every one; the program then
  // never runs (null: the usual load, which stops at the first).
  void set_lint(LintReport* report) { lint_ = report; }
  LintReport* lint() const { return lint_; }

 private:
  enum class SyntaxError : uint8_t {
    kBadByte,         // a byte that cannot begin or continue a keyword
    kUnknownKeyword,  // shown as offending text
    kOperand,         // no quoted operand, or the store full while copying; the line is shown
    kCapacity,        // the store, the line table or a declaration counter full
    kLongLine,
  };

  int read_text();
  int read_image();
  int analyse_line();
  int analyse_line_text();
  Problem lint_syntax_error(SyntaxError error);
  uint32_t last_line() const;
  struct Rollback {
    uint16_t command_count;
    uint32_t write_position;
    bool command_seen, end_seen;
    uint8_t mem_count, wmem_count, timem_count;
  };
  int add_line_entry();
  int store_byte(uint8_t byte);
  int copy_operand();
  int end_of_text(bool text_load);
  int syntax_error(SyntaxError error);
  int end_failure();
  int file_error();
  void wait_for_key();
  bool in_window() const;

  System& system_;
  uint8_t mode_ = 0;
  bool screen_save_ = false;
  bool loading_ = false;
  LintReport* lint_ = nullptr;
  uint32_t line_number_ = 1;  // of the line being read
  bool skipping_line_ = false;  // a lint passing over the rest of a long line
  bool lint_failed_line_ = false;

  // Load state.
  uint32_t write_position_ = 0;
  bool command_seen_ = false;
  bool end_seen_ = false;
  bool in_quotes_ = false;
  uint8_t mem_count_ = 0, wmem_count_ = 0, timem_count_ = 0;
  std::array<uint8_t, kBlockSize> read_buffer_{};
  uint16_t read_fill_ = 0, read_position_ = 0;
  std::array<uint8_t, 256> line_{};
  uint16_t line_fill_ = 0;
  std::array<uint8_t, 257> keyword_{};
  uint16_t keyword_length_ = 0;
};

}  // namespace kv
