// The conversion commands between numeric variables and work strings:
// CNVWN, CNVNW, CNVWW, CNVWC, CNVCW, BCNVCW, BCNVWC, WMBIN and BINWM.
#include <algorithm>
#include <string_view>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "commands/variable_operands.h"
#include "program/variables.h"
#include "sys/bytes.h"

namespace kv {

namespace {

constexpr size_t kWorkSize = Variables::kWorkSize;
// WMBIN expands at most this many bytes (9 x 28 - 1 = 251 characters fit a
// work string), and BINWM packs at most as many back.
constexpr size_t kBinaryBytes = 28;
constexpr uint8_t kNoOption = 0;

// The operand readers below all leave the cursor on the byte that ended what
// they read; a following item starts after the comma there.

// A work string name: the first item (from the command number byte) or one
// after the comma at the cursor.
int work_item(Interpreter& in, uint8_t& slot) {
  return in.operands.read_work_string_resolving(slot);
}

int numeric_item(Interpreter& in, uint8_t& variable) {
  ++in.operands.cursor;
  return read_numeric_resolving(in, variable);
}

// A position after the comma at the cursor, clamped to 1..256 and returned as
// a 0-based offset.
int position_item(Interpreter& in, size_t& offset) {
  ++in.operands.cursor;
  ValueOperand position;
  if (read_value_operand(in, position) != 0) return 1;
  offset = position.value == 0 ? 0 : std::min<size_t>(position.value, kWorkSize) - 1;
  return 0;
}

int comma(Interpreter& in) { return in.operands.byte_here() == ',' ? 0 : 1; }
int at_end(Interpreter& in) { return in.operands.byte_here() == 0 ? 0 : 1; }

// An optional last item of one letter, after the comma at the cursor; nothing
// but the letters in `allowed` is accepted, and nothing may follow it.
int option_item(Interpreter& in, std::string_view allowed, uint8_t& option) {
  option = kNoOption;
  if (in.operands.byte_here() == 0) return 0;
  if (comma(in) != 0) return 1;
  const uint8_t letter = in.store().at(in.operands.cursor + 1);
  if (letter == 0 || allowed.find(static_cast<char>(letter)) == std::string_view::npos) return 1;
  in.operands.cursor += 2;
  if (at_end(in) != 0) return 1;
  option = letter;
  return 0;
}

struct StringAndNumber {
  uint8_t slot = 0;
  uint8_t variable = 0;
  uint8_t option = kNoOption;
};

// Work string first, then the numeric variable.
int parse_work_then_numeric(Interpreter& in, StringAndNumber& o) {
  return work_item(in, o.slot) != 0 || comma(in) != 0 || numeric_item(in, o.variable) != 0;
}

// Numeric variable first, then the work string.
int parse_numeric_then_work(Interpreter& in, StringAndNumber& o) {
  return numeric_item(in, o.variable) != 0 || comma(in) != 0 || work_item(in, o.slot) != 0;
}

// --- CNVWN: digits in text to a number.

void cnvwn_command(Interpreter& in) {
  run_command<StringAndNumber>(
      in,
      [](Interpreter& in, StringAndNumber& o) -> int {
        return parse_work_then_numeric(in, o) != 0 || option_item(in, "H", o.option) != 0;
      },
      [](Interpreter& in, const StringAndNumber& o) {
        Variables& vars = in.variables();
        Operands& op = in.operands;
        if (o.option == 'H') {
          // Exactly four bytes of the area, whatever the length says.
          const auto area = vars.work(o.slot);
          uint16_t value = 0;
          if (std::all_of(area.begin(), area.begin() + 4, is_hex_digit)) {
            op.digits[0] = '0';
            for (size_t i = 0; i < 4; ++i) op.digits[i + 1] = upper(area[i]);
            op.hex_conversion();
            value = op.conversion;
          }
          vars.numeric[o.variable] = value;
          return;
        }
        std::array<uint8_t, 5> collected{};
        size_t count = 0;
        for (const uint8_t c : vars.content(o.slot)) {
          if (!is_digit(c)) continue;
          collected[count++] = c;
          if (count == collected.size()) break;
        }
        op.digits.fill('0');
        std::copy_n(collected.begin(), count, op.digits.begin() + (5 - count));
        // A value above 65535 saturates here; it is not an error.
        const uint8_t saved_error = in.error_flag;
        op.decimal_conversion();
        in.error_flag = saved_error;
        vars.numeric[o.variable] = op.conversion;
      });
}

// --- CNVNW: a number to decimal or hexadecimal text.

void cnvnw_command(Interpreter& in) {
  run_command<StringAndNumber>(
      in,
      [](Interpreter& in, StringAndNumber& o) -> int {
        return parse_numeric_then_work(in, o) != 0 || option_item(in, "H2345", o.option) != 0;
      },
      [](Interpreter& in, const StringAndNumber& o) {
        Variables& vars = in.variables();
        const uint16_t value = vars.numeric[o.variable];
        const auto area = vars.work(o.slot);
        if (o.option == 'H') {
          const auto hex = format_hex(value);
          std::copy(hex.begin(), hex.end(), area.begin());
          vars.set_length(o.slot, static_cast<uint16_t>(hex.size()));
          return;
        }
        const size_t width = o.option == kNoOption ? 1 : static_cast<size_t>(o.option - '0');
        const auto decimal = format_decimal(value);
        size_t first = 0;
        while (first < decimal.size() - width && decimal[first] == '0') ++first;
        std::copy(decimal.begin() + first, decimal.end(), area.begin());
        vars.set_length(o.slot, static_cast<uint16_t>(decimal.size() - first));
      });
}

// --- CNVWW: a 32-bit number from two variables to decimal text.

struct TwoNumbersAndString {
  uint8_t high = 0, low = 0, slot = 0;
};

void cnvww_command(Interpreter& in) {
  run_command<TwoNumbersAndString>(
      in,
      [](Interpreter& in, TwoNumbersAndString& o) -> int {
        return numeric_item(in, o.high) != 0 || comma(in) != 0 || numeric_item(in, o.low) != 0 ||
               comma(in) != 0 || work_item(in, o.slot) != 0 || at_end(in) != 0;
      },
      [](Interpreter& in, const TwoNumbersAndString& o) {
        Variables& vars = in.variables();
        uint32_t value = (static_cast<uint32_t>(vars.numeric[o.high]) << 16) | vars.numeric[o.low];
        std::array<uint8_t, 10> reversed{};
        size_t count = 0;
        do {
          reversed[count++] = static_cast<uint8_t>('0' + value % 10);
          value /= 10;
        } while (value != 0);
        const auto area = vars.work(o.slot);
        std::reverse_copy(reversed.begin(), reversed.begin() + count, area.begin());
        area[count] = 0;
        vars.set_length(o.slot, static_cast<uint16_t>(count));
      });
}

// --- CNVWC and CNVCW: single bytes between a variable and a work string.

struct ByteMove {
  uint8_t slot = 0;
  uint8_t variable = 0;
  uint8_t option = kNoOption;  // "L", "H", "A", or none (the first byte)
  size_t offset = 0;
};

bool is_byte_option(uint8_t c) { return c == 'L' || c == 'H' || c == 'A'; }

void cnvwc_command(Interpreter& in) {
  run_command<ByteMove>(
      in,
      [](Interpreter& in, ByteMove& o) -> int {
        StringAndNumber names;
        if (parse_work_then_numeric(in, names) != 0) return 1;
        o.slot = names.slot;
        o.variable = names.variable;
        if (in.operands.byte_here() == 0) return 0;
        // The position comes before the letter here.
        if (comma(in) != 0 || position_item(in, o.offset) != 0 || comma(in) != 0) return 1;
        const uint8_t letter = in.store().at(in.operands.cursor + 1);
        if (!is_byte_option(letter)) return 1;
        in.operands.cursor += 2;
        o.option = letter;
        return at_end(in);
      },
      [](Interpreter& in, const ByteMove& o) {
        Variables& vars = in.variables();
        const auto area = vars.work(o.slot);
        uint16_t& variable = vars.numeric[o.variable];
        const uint8_t at = area[o.offset];
        switch (o.option) {
          case kNoOption: variable = area[0]; break;
          case 'H': variable = static_cast<uint16_t>((at << 8) | (variable & 0x00FF)); break;
          case 'A':
            if (o.offset > 0) {
              variable = static_cast<uint16_t>((area[o.offset - 1] << 8) | at);
              break;
            }
            [[fallthrough]];
          default: variable = static_cast<uint16_t>((variable & 0xFF00) | at); break;
        }
      });
}

void cnvcw_command(Interpreter& in) {
  run_command<ByteMove>(
      in,
      [](Interpreter& in, ByteMove& o) -> int {
        StringAndNumber names;
        if (parse_numeric_then_work(in, names) != 0) return 1;
        o.slot = names.slot;
        o.variable = names.variable;
        if (in.operands.byte_here() == 0) return 0;
        // The letter comes before the position here, directly followed by
        // its comma.
        if (comma(in) != 0) return 1;
        const uint8_t letter = in.store().at(in.operands.cursor + 1);
        if (!is_byte_option(letter)) return 1;
        in.operands.cursor += 2;
        o.option = letter;
        return comma(in) != 0 || position_item(in, o.offset) != 0 || at_end(in) != 0;
      },
      [](Interpreter& in, const ByteMove& o) {
        Variables& vars = in.variables();
        const auto area = vars.work(o.slot);
        const uint16_t value = vars.numeric[o.variable];
        const auto low = static_cast<uint8_t>(value & 0xFF);
        const auto high = static_cast<uint8_t>(value >> 8);
        if (o.option == kNoOption) {
          area[0] = low;
          area[1] = 0;
          vars.set_length(o.slot, 1);
          return;
        }
        if (o.option == 'H') {
          area[o.offset] = high;
        } else {
          area[o.offset] = low;
          if (o.option == 'A' && o.offset > 0) area[o.offset - 1] = high;
        }
        if (vars.length(o.slot) < o.offset + 1) {
          vars.set_length(o.slot, static_cast<uint16_t>(o.offset + 1));
        }
      });
}

// --- BCNVCW and BCNVWC: a variable and sixteen binary digits.

void bcnvcw_command(Interpreter& in) {
  run_command<StringAndNumber>(
      in,
      [](Interpreter& in, StringAndNumber& o) -> int {
        return parse_numeric_then_work(in, o) != 0 || at_end(in) != 0;
      },
      [](Interpreter& in, const StringAndNumber& o) {
        Variables& vars = in.variables();
        const uint16_t value = vars.numeric[o.variable];
        const auto area = vars.work(o.slot);
        for (size_t bit = 0; bit < 16; ++bit) {
          area[bit] = (value & (0x8000 >> bit)) != 0 ? '1' : '0';
        }
        vars.set_length(o.slot, 16);
      });
}

void bcnvwc_command(Interpreter& in) {
  run_command<StringAndNumber>(
      in,
      [](Interpreter& in, StringAndNumber& o) -> int {
        return parse_work_then_numeric(in, o) != 0 || at_end(in) != 0;
      },
      [](Interpreter& in, const StringAndNumber& o) {
        Variables& vars = in.variables();
        const auto area = vars.work(o.slot);
        uint16_t value = 0;
        for (size_t bit = 0; bit < 16; ++bit) {
          value = static_cast<uint16_t>((value << 1) | (area[bit] == '1' ? 1 : 0));
        }
        vars.numeric[o.variable] = value;
      });
}

// --- WMBIN and BINWM: bytes and binary digit groups, in place.

struct OneString {
  uint8_t slot = 0;
};

// Both name their work string by a bare name that is searched every time.
int parse_searched_work(Interpreter& in, OneString& o) {
  ++in.operands.cursor;
  return in.operands.read_work_string_searching(o.slot) != 0 || at_end(in) != 0;
}

void wmbin_command(Interpreter& in) {
  run_command<OneString>(in, parse_searched_work, [](Interpreter& in, const OneString& o) {
    Variables& vars = in.variables();
    const auto area = vars.work(o.slot);
    std::array<uint8_t, kBinaryBytes> bytes{};
    // An empty string reads as one zero byte.
    const size_t count = std::max<size_t>(1, std::min<size_t>(vars.length(o.slot), kBinaryBytes));
    std::copy_n(area.begin(), std::min<size_t>(vars.length(o.slot), kBinaryBytes), bytes.begin());
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) area[out++] = ',';
      for (size_t bit = 0; bit < 8; ++bit) {
        area[out++] = (bytes[i] & (0x80 >> bit)) != 0 ? '1' : '0';
      }
    }
    vars.set_length(o.slot, static_cast<uint16_t>(out));
  });
}

void binwm_command(Interpreter& in) {
  run_command<OneString>(in, parse_searched_work, [](Interpreter& in, const OneString& o) {
    Variables& vars = in.variables();
    std::array<uint8_t, kBinaryBytes> bytes{};
    size_t count = 0;
    uint8_t bits = 0, value = 0;
    for (const uint8_t c : vars.content(o.slot)) {
      if (c == 0 || count == kBinaryBytes) break;
      if (c != '0' && c != '1') continue;
      value = static_cast<uint8_t>((value << 1) | (c == '1' ? 1 : 0));
      if (++bits == 8) {
        bytes[count++] = value;
        bits = 0;
        value = 0;
      }
    }
    if (bits > 0 && count < kBinaryBytes) bytes[count++] = value;
    const auto area = vars.work(o.slot);
    std::copy_n(bytes.begin(), count, area.begin());
    area[count] = 0;
    vars.set_length(o.slot, static_cast<uint16_t>(count));
  });
}

}  // namespace

void register_conversion_commands(HandlerTable& table) {
  table[cmd::kCnvwn] = cnvwn_command;
  table[cmd::kCnvnw] = cnvnw_command;
  table[cmd::kCnvww] = cnvww_command;
  table[cmd::kCnvwc] = cnvwc_command;
  table[cmd::kCnvcw] = cnvcw_command;
  table[cmd::kBcnvcw] = bcnvcw_command;
  table[cmd::kBcnvwc] = bcnvwc_command;
  table[cmd::kWmbin] = wmbin_command;
  table[cmd::kBinwm] = binwm_command;
}

}  // namespace kv
