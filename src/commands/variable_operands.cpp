// Value operands and the name readers of the variable and timer commands.
#include "commands/variable_operands.h"

#include "app/system.h"
#include "program/keywords.h"

namespace kv {

int read_value(Interpreter& in, uint16_t& value) {
  Operands& op = in.operands;
  // On failure `value` keeps what the caller put there; a number's range is left to the caller to
  // check or clamp.
  if (in.store().at(op.cursor) == '#') {
    ++op.cursor;
    if (op.read_number() != 0) return 1;
    value = op.number.value;
    return 0;
  }
  uint8_t variable = 0;
  if (op.read_numeric_searching(variable) != 0) return 1;
  value = in.variables().numeric[variable];
  return 0;
}

int read_numeric_resolving(Interpreter& in, uint8_t& variable) {
  Operands& op = in.operands;
  // A reference rewritten by an earlier call carries the declaration's position, so the name
  // search is skipped.
  if (op.resolved_at(op.cursor)) {
    return op.declaration_variable(op.take_resolved(), cmd::kMem, variable);
  }
  const uint32_t start = op.cursor;
  if (op.copy_name() != 0 || op.find_declaration(cmd::kMem) != 0) return 1;
  if (op.declaration_variable(op.found.position, cmd::kMem, variable) != 0) return 1;
  // Rewriting comes last, so a name that fails any step above stays in the program as text.
  op.rewrite_reference(start, static_cast<uint16_t>(op.found.position));
  return 0;
}

int read_timer(Interpreter& in, uint8_t& timer) {
  Operands& op = in.operands;
  // Nothing is rewritten here, so each call searches for the declaration again.
  if (op.copy_name() != 0 || op.find_declaration(cmd::kTimem) != 0) return 1;
  return op.declaration_variable(op.found.position, cmd::kTimem, timer);
}

}  // namespace kv
