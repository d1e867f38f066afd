// The commands on numeric variables: SETM, ADDM, SUBM, MULM, DIVM, IFM and
// the bit operations MEMAND, MEMOR, MEMXOR, MEMSFT. Arithmetic never fails:
// it saturates at 0 and 65535, and a division by zero gives 0.
#include "app/system.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "commands/variable_operands.h"
#include "program/variables.h"

namespace kv {

namespace {

constexpr uint16_t kMax = 0xFFFF;

// The two-operand form: the first variable and the second value (a literal
// or the second variable's value now).
struct TwoOperands {
  NumericOperands parsed{};
  uint16_t x = 0;
  uint16_t y = 0;
};

int read_two(Interpreter& in, TwoOperands& two) {
  if (in.operands.read_two_numeric(two.parsed) != 0) return 1;
  const auto& numeric = in.variables().numeric;
  two.x = numeric[two.parsed.first];
  two.y = two.parsed.literal ? two.parsed.value : numeric[two.parsed.second];
  return 0;
}

using Arithmetic = uint16_t (*)(uint16_t x, uint16_t y);

uint16_t set_value(uint16_t, uint16_t y) { return y; }
uint16_t add_value(uint16_t x, uint16_t y) {
  const uint32_t sum = uint32_t{x} + y;
  return sum > kMax ? kMax : static_cast<uint16_t>(sum);
}
uint16_t subtract_value(uint16_t x, uint16_t y) { return y > x ? 0 : static_cast<uint16_t>(x - y); }
uint16_t multiply_value(uint16_t x, uint16_t y) {
  const uint32_t product = uint32_t{x} * y;
  return (product >> 16) != 0 ? kMax : static_cast<uint16_t>(product);
}

template <Arithmetic operation>
void arithmetic_command(Interpreter& in) {
  TwoOperands two;
  if (read_two(in, two) != 0) {
    in.command_error();
    return;
  }
  if (!in.check_mode) in.variables().numeric[two.parsed.first] = operation(two.x, two.y);
  in.finish();
}

void divm_command(Interpreter& in) {
  TwoOperands two;
  if (read_two(in, two) != 0) {
    in.command_error();
    return;
  }
  Operands& op = in.operands;
  auto& numeric = in.variables().numeric;
  const uint8_t after = in.store().at(op.cursor);
  if (after == 0) {
    // The short form rounds up.
    uint16_t quotient = 0;
    if (two.y != 0) {
      quotient = static_cast<uint16_t>(two.x / two.y);
      if (two.x % two.y != 0 && quotient < kMax) ++quotient;
    }
    if (!in.check_mode) numeric[two.parsed.first] = quotient;
    in.finish();
    return;
  }
  uint8_t quotient_variable = 0, remainder_variable = 0;
  if (after != ',') {
    in.command_error();
    return;
  }
  ++op.cursor;
  if (op.read_numeric_searching(quotient_variable) != 0 || op.name_end != ',') {
    in.command_error();
    return;
  }
  ++op.cursor;
  if (op.read_numeric_searching(remainder_variable) != 0) {
    in.command_error();
    return;
  }
  if (!in.check_mode) {
    numeric[quotient_variable] = two.y == 0 ? 0 : static_cast<uint16_t>(two.x / two.y);
    numeric[remainder_variable] = two.y == 0 ? 0 : static_cast<uint16_t>(two.x % two.y);
  }
  in.finish();
}

void ifm_command(Interpreter& in) {
  TwoOperands two;
  if (read_two(in, two) != 0 || two.parsed.end != ',') {
    in.command_error();
    return;
  }
  const ProgramStore& store = in.store();
  bool holds = false;
  uint32_t p = in.operands.cursor + 1;
  if (store.at(p) == 0) {
    in.command_error();
    return;
  }
  for (; store.at(p) != 0; ++p) {
    switch (store.at(p)) {
      case 'A': holds = holds || two.x > two.y; break;
      case 'B': holds = holds || two.x < two.y; break;
      case 'E': holds = holds || two.x == two.y; break;
      default:
        in.command_error();
        return;
    }
  }
  if (holds) {
    in.finish();
  } else {
    in.skip();
  }
}

// MEMAND, MEMOR, MEMXOR, MEMSFT: a numeric variable name (searched), ",",
// and a value operand.
int read_variable_and_value(Interpreter& in, uint8_t& variable, uint16_t& value) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  if (op.read_numeric_searching(variable) != 0 || op.name_end != ',') return 1;
  ++op.cursor;
  return read_value(in, value);
}

uint16_t and_value(uint16_t x, uint16_t y) { return x & y; }
uint16_t or_value(uint16_t x, uint16_t y) { return x | y; }
uint16_t xor_value(uint16_t x, uint16_t y) { return x ^ y; }

template <Arithmetic operation>
void bit_command(Interpreter& in) {
  uint8_t variable = 0;
  uint16_t value = 0;
  if (read_variable_and_value(in, variable, value) != 0 ||
      in.store().at(in.operands.cursor) != 0) {
    in.command_error();
    return;
  }
  auto& numeric = in.variables().numeric;
  if (!in.check_mode) numeric[variable] = operation(numeric[variable], value);
  in.finish();
}

void memsft_command(Interpreter& in) {
  uint8_t variable = 0;
  uint16_t count = 0;
  const ProgramStore& store = in.store();
  if (read_variable_and_value(in, variable, count) != 0 ||
      store.at(in.operands.cursor) != ',') {
    in.command_error();
    return;
  }
  const uint8_t direction = store.at(in.operands.cursor + 1);
  if (direction != 'R' && direction != 'L') {
    in.command_error();
    return;
  }
  auto& numeric = in.variables().numeric;
  const uint16_t x = numeric[variable];
  uint16_t shifted = 0;
  if (count < 16) {
    shifted = static_cast<uint16_t>(direction == 'R' ? x >> count : x << count);
  }
  if (!in.check_mode) numeric[variable] = shifted;
  in.finish();
}

}  // namespace

void register_numeric_commands(HandlerTable& table) {
  table[cmd::kSetm] = arithmetic_command<set_value>;
  table[cmd::kAddm] = arithmetic_command<add_value>;
  table[cmd::kSubm] = arithmetic_command<subtract_value>;
  table[cmd::kMulm] = arithmetic_command<multiply_value>;
  table[cmd::kDivm] = divm_command;
  table[cmd::kIfm] = ifm_command;
  table[cmd::kMemand] = bit_command<and_value>;
  table[cmd::kMemor] = bit_command<or_value>;
  table[cmd::kMemxor] = bit_command<xor_value>;
  table[cmd::kMemsft] = memsft_command;
}

}  // namespace kv
