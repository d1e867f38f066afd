// The operand readers the variable and timer commands share on top of the
// parsers: value operands, numeric variable names that resolve in place, and
// timer variable names.
#pragma once

#include <cstdint>

namespace kv {

class Interpreter;

// All of these read at the operand cursor (the first byte of what they
// read) and leave it on the byte that ended it (after a number's "_"). They
// return 1 on a malformed or undeclared operand; the handler then reports
// the command error.

// A value operand: "#" and a number, or the name of a numeric variable
// (searched), whose current value is taken.
int read_value(Interpreter& in, uint16_t& value);

// A numeric variable name that is rewritten into a resolved reference the
// first time (its value: the store position of the MEM line's declaration
// index byte, as the two-operand parser writes it).
int read_numeric_resolving(Interpreter& in, uint8_t& variable);

// A timer variable name (searched).
int read_timer(Interpreter& in, uint8_t& timer);

}  // namespace kv
