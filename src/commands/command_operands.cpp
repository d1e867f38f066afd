// The value operand and the file name operand.
#include "commands/command_operands.h"

#include "app/system.h"
#include "program/program_store.h"
#include "commands/variable_operands.h"
#include "program/variables.h"

namespace kv {

namespace {

// Both readers choose by the byte at the cursor: a mark selects one form of operand, and without
// it the text is read as a variable's name or as a literal file name. Each clears its result
// first, so nothing from an earlier operand remains. Names that cannot be resolved and unusable
// file names end in fail().
constexpr uint8_t kValueMark = '#';
constexpr uint8_t kWorkStringMark = '$';
constexpr uint8_t kComma = ',';

int fail(Interpreter& in) {
  in.error_flag = 1;
  return 1;
}

}  // namespace

int read_value_operand(Interpreter& in, ValueOperand& value) {
  Operands& op = in.operands;
  value = ValueOperand{};
  if (in.store().at(op.cursor) == kValueMark) {
    ++op.cursor;
    if (op.read_number() != 0) return 1;
    value.value = op.number.value;
    return 0;
  }
  uint8_t variable = 0;
  if (read_numeric_resolving(in, variable) != 0) return fail(in);
  value = ValueOperand{in.variables().numeric[variable], true, variable};
  return 0;
}

int read_file_name(Interpreter& in, FileNameEnd end, FileNameOperand& name) {
  Operands& op = in.operands;
  const ProgramStore& store = in.store();
  name = FileNameOperand{};
  if (store.at(op.cursor) == kWorkStringMark) {
    uint8_t slot = 0;
    if (op.read_work_string_resolving(slot) != 0) return fail(in);
    name.from_work_string = true;
    if (in.check_mode) return 0;
    const auto content = in.variables().content(slot);
    size_t length = 0;
    while (length < content.size() && content[length] != 0) ++length;
    // The length counted is that before the first zero byte, so content that starts with zero is
    // rejected as empty.
    if (length == 0 || length > FileNameOperand::kMaxLength) return fail(in);
    for (size_t i = 0; i < length; ++i) name.text[i] = static_cast<char>(content[i]);
    name.length = static_cast<uint8_t>(length);
    return 0;
  }
  size_t length = 0;
  for (;;) {
    const uint8_t byte = store.at(op.cursor);
    if (byte == 0 || (byte == kComma && end == FileNameEnd::kComma)) break;
    // Tested before storing, so 57 characters pass, a 58th fails, and the last element of the
    // cleared array stays as the terminating zero.
    if (length == FileNameOperand::kMaxLength) return fail(in);
    name.text[length++] = static_cast<char>(byte);
    ++op.cursor;
  }
  if (length == 0) return fail(in);
  name.length = static_cast<uint8_t>(length);
  return 0;
}

}  // namespace kv
