// The two files read at start-up through the file streaming loop: the
// settings file "HPRI" ("*" and a letter per setting) and the 12-line
// editor's text "ED12". Each reader is fed one byte at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "screen/file_select.h"
#include "sys/text_field.h"

namespace kv {

class System;

// What "HPRI" sets beside the line settings and the pacing factor.
struct StartupSettings {
  FilePatterns file_patterns;
  std::array<TextField<39>, 4> shell_entries{};
  TextField<32> interpreter_path{"C:\\COMMAND.COM"};
  uint8_t startup_colour_digit = '7';
  bool start_in_editor = false;
};

class SettingsFileReader {
 public:
  explicit SettingsFileReader(System& system) : system_(system) {}
  void feed(uint8_t byte);
  // Whether feed() passes over every byte but a '*' (the reader waits for
  // the next key line).
  bool between_keys() const { return state_ == State::kIdle; }

 private:
  enum class State { kIdle, kKey, kSkipKeyLine, kValue, kSkipValueRest };
  void start_value(uint8_t key);
  void end_value();
  std::span<uint8_t> field_for(uint8_t key, size_t entry);

  System& system_;
  State state_ = State::kIdle;
  uint8_t key_ = 0;
  size_t entry_ = 0;        // key E: which of its four lines
  size_t length_ = 0;       // bytes of the value line so far
  bool line_started_ = false;
  std::span<uint8_t> field_{};
  uint8_t value_[20] = {};  // key R's value, parsed when complete
};

class EditorTextReader {
 public:
  explicit EditorTextReader(System& system) : system_(system) {}
  void feed(uint8_t byte);
  bool done() const { return line_ >= 12; }

 private:
  System& system_;
  size_t line_ = 0;
  size_t column_ = 0;
};

}  // namespace kv
