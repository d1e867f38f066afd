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
  run_command<TwoOperands>(in, read_two, [](Interpreter& in, const TwoOperands& two) {
    in.variables().numeric[two.parsed.first] = operation(two.x, two.y);
  });
}

// DIVM's short form (two operands, rounding up) or its long form with the
// quotient and the remainder variables (both searched).
struct Division {
  TwoOperands two;
  bool long_form = false;
  uint8_t quotient_variable = 0;
  uint8_t remainder_variable = 0;
};

int parse_division(Interpreter& in, Division& d) {
  if (read_two(in, d.two) != 0) return 1;
  Operands& op = in.operands;
  const uint8_t after = op.byte_here();
  if (after == 0) return 0;
  if (after != ',') return 1;
  d.long_form = true;
  ++op.cursor;
  if (op.read_numeric_searching(d.quotient_variable) != 0 || op.name_end != ',') return 1;
  ++op.cursor;
  return op.read_numeric_searching(d.remainder_variable);
}

void divm_command(Interpreter& in) {
  run_command<Division>(in, parse_division, [](Interpreter& in, const Division& d) {
    auto& numeric = in.variables().numeric;
    const uint16_t x = d.two.x, y = d.two.y;
    if (!d.long_form) {
      uint16_t quotient = 0;
      if (y != 0) {
        quotient = static_cast<uint16_t>(x / y);
        if (x % y != 0 && quotient < kMax) ++quotient;
      }
      numeric[d.two.parsed.first] = quotient;
      return;
    }
    numeric[d.quotient_variable] = y == 0 ? 0 : static_cast<uint16_t>(x / y);
    numeric[d.remainder_variable] = y == 0 ? 0 : static_cast<uint16_t>(x % y);
  });
}

// IFM: the two operands and one or more of the relations A (above), B
// (below) and E (equal); the next command is skipped unless one holds.
struct Comparison {
  TwoOperands two;
  bool above = false, below = false, equal = false;
};

int parse_comparison(Interpreter& in, Comparison& c) {
  if (read_two(in, c.two) != 0 || c.two.parsed.end != ',') return 1;
  const ProgramStore& store = in.store();
  uint32_t p = in.operands.cursor + 1;
  if (store.at(p) == 0) return 1;
  for (; store.at(p) != 0; ++p) {
    switch (store.at(p)) {
      case 'A': c.above = true; break;
      case 'B': c.below = true; break;
      case 'E': c.equal = true; break;
      default: return 1;
    }
  }
  return 0;
}

void ifm_command(Interpreter& in) {
  run_command<Comparison>(in, parse_comparison, [](Interpreter&, const Comparison& c) {
    const uint16_t x = c.two.x, y = c.two.y;
    const bool holds = (c.above && x > y) || (c.below && x < y) || (c.equal && x == y);
    return holds ? uint16_t{1} : uint16_t{2};
  });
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

struct VariableAndValue {
  uint8_t variable = 0;
  uint16_t value = 0;
  uint8_t direction = 0;  // MEMSFT's "R" or "L"
};

template <Arithmetic operation>
void bit_command(Interpreter& in) {
  run_command<VariableAndValue>(
      in,
      [](Interpreter& in, VariableAndValue& o) -> int {
        return read_variable_and_value(in, o.variable, o.value) != 0 ||
               in.operands.byte_here() != 0;
      },
      [](Interpreter& in, const VariableAndValue& o) {
        auto& numeric = in.variables().numeric;
        numeric[o.variable] = operation(numeric[o.variable], o.value);
      });
}

void memsft_command(Interpreter& in) {
  run_command<VariableAndValue>(
      in,
      [](Interpreter& in, VariableAndValue& o) -> int {
        if (read_variable_and_value(in, o.variable, o.value) != 0 ||
            in.operands.byte_here() != ',') {
          return 1;
        }
        o.direction = in.store().at(in.operands.cursor + 1);
        return o.direction != 'R' && o.direction != 'L';
      },
      [](Interpreter& in, const VariableAndValue& o) {
        auto& numeric = in.variables().numeric;
        const uint16_t x = numeric[o.variable];
        uint16_t shifted = 0;
        if (o.value < 16) {
          shifted = static_cast<uint16_t>(o.direction == 'R' ? x >> o.value : x << o.value);
        }
        numeric[o.variable] = shifted;
      });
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
