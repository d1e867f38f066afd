// Operand readers of the command library shared by several families: the
// value operand that remembers whether a variable supplied it, and the file
// name operand, literal or taken from a work string.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kv {

class Interpreter;

// Both readers start at the operand cursor (the first byte of the operand
// they read) and leave it on the byte that ended it (after a number's "_").
// They return 1 on a malformed or undeclared operand, with the error flag
// set; the handler then reports the command error.

struct ValueOperand {
  uint16_t value = 0;
  bool named = false;    // a numeric variable supplied the value
  uint8_t variable = 0;  // that variable (0-based), when named
};

// "#" and a number operand, or the name of a numeric variable, whose current
// value is taken (the name is resolved in place the first time).
int read_value_operand(Interpreter& in, ValueOperand& value);

struct FileNameOperand {
  static constexpr size_t kMaxLength = 57;
  std::array<char, kMaxLength + 1> text{};  // zero-terminated
  uint8_t length = 0;
  bool from_work_string = false;
  std::string_view view() const { return {text.data(), length}; }
};

// Where a literal file name ends: at the first comma (options may follow),
// or only at the end of the operand text (commas belong to the name).
enum class FileNameEnd : uint8_t { kComma = 0, kOperandEnd = 1 };

// "$" and a work string name, whose content (up to its length, or to an
// earlier zero byte) is the name; or the name written literally. A literal
// name that is empty or longer than 57 characters fails at once; a work
// string's content is looked at only at run time (in check mode the name
// stays empty) and fails then for the same reasons.
int read_file_name(Interpreter& in, FileNameEnd end, FileNameOperand& name);

}  // namespace kv
