// The commands on work strings: LENWM, ADDWM, MOVWM, IFWM and DVWM with its
// eight 32-byte fields.
#include <algorithm>

#include "app/system.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "commands/variable_operands.h"
#include "program/variables.h"

namespace kv {

namespace {

constexpr uint8_t kQuote = '\'';
constexpr size_t kWorkSize = Variables::kWorkSize;
constexpr size_t kFieldSize = Variables::kFieldSize;
constexpr size_t kFields = kWorkSize / kFieldSize;
// ADDWM's own resolved form: this byte, then both slot positions.
constexpr uint8_t kResolvedPair = 0x01;

using WorkBuffer = std::array<uint8_t, kWorkSize>;

uint8_t byte_after(Interpreter& in) { return in.store().at(in.operands.cursor + 1); }

// A position or field operand after the comma at the cursor: "#" and a
// number, a numeric variable name (resolved), or nothing. An empty field
// that is not the last one is written as its comma alone. The cursor ends on
// the byte after the field.
struct Position {
  bool given = false;
  uint16_t value = 0;
};

int read_position(Interpreter& in, Position& position, bool last) {
  Operands& op = in.operands;
  const uint8_t first = byte_after(in);
  position = Position{};
  if (first == ',' || (last && first == 0)) {
    ++op.cursor;
    return 0;
  }
  if (first == 0) return 1;
  if (first == '#') {
    op.cursor += 2;
    if (op.read_number() != 0) return 1;
    position = Position{true, op.number.value};
    return 0;
  }
  ++op.cursor;
  uint8_t variable = 0;
  if (read_numeric_resolving(in, variable) != 0) return 1;
  position = Position{true, in.variables().numeric[variable]};
  return 0;
}

// A 1-based position inside a work string as a 0-based offset: 0 counts as
// 1, anything above 256 as 256.
size_t offset_of(uint16_t position) {
  return position == 0 ? 0 : std::min<size_t>(position, kWorkSize) - 1;
}

// The destination work string at the start of the operand and its comma.
int read_destination(Interpreter& in, uint8_t& slot) {
  in.operands.cursor = in.command_position();
  if (in.operands.read_work_string_resolving(slot) != 0) return 1;
  return in.operands.byte_here() == ',' ? 0 : 1;
}

// A source after the comma at the cursor: a literal between single quotes
// (left in the operand buffer; the cursor on its closing quote), or a work
// string name (resolved; the cursor on the byte that ended it).
int read_source(Interpreter& in, bool& literal, uint8_t& slot) {
  literal = byte_after(in) == kQuote;
  if (!literal) return in.operands.read_work_string_resolving(slot);
  ++in.operands.cursor;
  return in.operands.read_string();
}

// The source text as a whole slot: a work string's 256 bytes, or the literal
// followed by zero bytes.
void source_buffer(Interpreter& in, bool literal, uint8_t slot, WorkBuffer& buffer) {
  if (literal) {
    buffer.fill(0);
    const auto text = in.operands.string();
    std::copy_n(text.begin(), std::min(text.size(), kWorkSize), buffer.begin());
  } else {
    const auto area = in.variables().work(slot);
    std::copy(area.begin(), area.end(), buffer.begin());
  }
}

// Two variables: LENWM's numeric variable and work string, ADDWM's two work
// strings.
struct TwoNames {
  uint8_t first = 0;
  uint8_t second = 0;
};

void lenwm_command(Interpreter& in) {
  run_command<TwoNames>(
      in,
      [](Interpreter& in, TwoNames& o) -> int {
        Operands& op = in.operands;
        op.cursor = in.command_position() + 1;
        if (op.read_numeric_searching(o.first) != 0 || op.name_end != ',') return 1;
        ++op.cursor;
        return op.read_work_string_searching(o.second);
      },
      [](Interpreter& in, const TwoNames& o) {
        Variables& vars = in.variables();
        vars.numeric[o.first] = vars.length(o.second);
      });
}

// ADDWM's names, searched on the first execution and then kept in the store
// as the resolved pair.
int parse_addwm(Interpreter& in, TwoNames& o) {
  ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = in.command_position() + 1;
  if (store.at(start) == kResolvedPair) {
    const auto position_at = [&store](uint32_t p) {
      return static_cast<uint16_t>(store.at(p) | (store.at(p + 1) << 8));
    };
    return Operands::slot_from_position(position_at(start + 1), o.first) != 0 ||
           Operands::slot_from_position(position_at(start + 3), o.second) != 0;
  }
  op.cursor = start;
  if (op.read_work_string_searching(o.first) != 0 || op.name_end != ',') return 1;
  ++op.cursor;
  if (op.read_work_string_searching(o.second) != 0) return 1;
  // Two names of at least three bytes and their comma leave room for the
  // five bytes of the resolved pair.
  const uint16_t first_position = Operands::slot_position(o.first);
  const uint16_t second_position = Operands::slot_position(o.second);
  store.put(start, kResolvedPair);
  store.put(start + 1, static_cast<uint8_t>(first_position & 0xFF));
  store.put(start + 2, static_cast<uint8_t>(first_position >> 8));
  store.put(start + 3, static_cast<uint8_t>(second_position & 0xFF));
  store.put(start + 4, static_cast<uint8_t>(second_position >> 8));
  return 0;
}

void addwm_command(Interpreter& in) {
  run_command<TwoNames>(in, parse_addwm, [](Interpreter& in, const TwoNames& o) {
    Variables& vars = in.variables();
    const size_t have = vars.length(o.first);
    const size_t take = std::min<size_t>(vars.length(o.second), kWorkSize - have);
    // Appending a string to itself reads only bytes below `have`, which
    // nothing here overwrites.
    const auto from = vars.work(o.second);
    const auto to = vars.work(o.first);
    for (size_t i = 0; i < take; ++i) to[have + i] = from[i];
    vars.set_length(o.first, static_cast<uint16_t>(have + take));
  });
}

// MOVWM and DVWM: a destination work string, a position or field, a source
// (a literal or a work string) and a second position or field.
struct Move {
  uint8_t destination = 0;
  uint8_t source = 0;
  bool literal = false;
  Position to, from;
};

// The destination, its position or field, and the source.
int read_move_start(Interpreter& in, Move& o) {
  return read_destination(in, o.destination) != 0 || read_position(in, o.to, false) != 0 ||
         in.operands.byte_here() != ',' || read_source(in, o.literal, o.source) != 0;
}

void movwm_command(Interpreter& in) {
  run_command<Move>(
      in,
      [](Interpreter& in, Move& o) -> int {
        Operands& op = in.operands;
        if (read_move_start(in, o) != 0) return 1;
        if (o.literal) ++op.cursor;  // onto the byte after the closing quote
        return op.byte_here() != ',' || read_position(in, o.from, true) != 0;
      },
      [](Interpreter& in, const Move& o) {
        Variables& vars = in.variables();
        WorkBuffer buffer;
        source_buffer(in, o.literal, o.source, buffer);
        const auto area = vars.work(o.destination);
        if (!o.to.given && !o.from.given) {
          std::copy(buffer.begin(), buffer.end(), area.begin());
          vars.set_length(o.destination,
                          o.literal ? in.operands.text_length : vars.length(o.source));
        } else if (!o.to.given) {
          std::fill(area.begin(), area.end(), 0);
          area[0] = buffer[offset_of(o.from.value)];
          vars.set_length(o.destination, 1);
        } else {
          const size_t p = offset_of(o.to.value);
          area[p] = buffer[o.from.given ? offset_of(o.from.value) : 0];
          if (vars.length(o.destination) < p + 1) {
            vars.set_length(o.destination, static_cast<uint16_t>(p + 1));
          }
        }
      });
}

bool contains(std::span<const uint8_t> part, std::span<const uint8_t> text) {
  if (text.empty()) return part.empty();
  return std::search(part.begin(), part.end(), text.begin(), text.end()) != part.end();
}

// IFWM: a text (a literal or a work string), the work string it is compared
// with, "=" (equal) or "<" (contained), and an optional part of the second.
struct StringTest {
  WorkBuffer text{};
  size_t text_length = 0;
  bool literal = false;
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t sign = 0;
  bool whole = true;
  uint16_t start = 1;
  uint16_t end = kWorkSize;
};

int parse_ifwm(Interpreter& in, StringTest& o) {
  Operands& op = in.operands;
  if (read_source(in, o.literal, o.first) != 0) return 1;
  if (o.literal) {
    o.text_length = op.text_length;
    std::copy_n(op.text.begin(), o.text_length, o.text.begin());
    ++op.cursor;
  }
  if (op.byte_here() != ',' || op.read_work_string_resolving(o.second) != 0 ||
      op.byte_here() != ',') {
    return 1;
  }
  o.sign = byte_after(in);
  if (o.sign != '=' && o.sign != '<') return 1;
  op.cursor += 2;
  if (op.byte_here() == 0) return 0;
  o.whole = false;
  if (op.byte_here() != ',') return 1;
  ++op.cursor;
  if (read_value(in, o.start) != 0 || op.byte_here() != ',') return 1;
  ++op.cursor;
  return read_value(in, o.end);
}

void ifwm_command(Interpreter& in) {
  run_command<StringTest>(in, parse_ifwm, [](Interpreter& in, StringTest& o) {
    const Variables& vars = in.variables();
    if (!o.literal) {
      const auto content = vars.content(o.first);
      o.text_length = content.size();
      std::copy(content.begin(), content.end(), o.text.begin());
    }
    std::span<const uint8_t> part = vars.content(o.second);
    if (!o.whole) {
      // The part never reaches past the string's content.
      const size_t from = offset_of(o.start);
      const size_t to = std::max(from, offset_of(o.end));
      part = from < part.size() ? part.subspan(from, std::min(to + 1, part.size()) - from)
                                : part.first(0);
    }
    const std::span<const uint8_t> compared(o.text.data(), o.text_length);
    const bool holds = o.sign == '=' ? std::equal(compared.begin(), compared.end(),
                                                  part.begin(), part.end())
                                     : contains(part, compared);
    return holds ? uint16_t{1} : uint16_t{2};
  });
}

// DVWM's modes beside the field numbers 1 to 8.
constexpr uint16_t kWholeCopy = 10, kRotateRight = 11, kRotateLeft = 21;

uint16_t dvwm_mode(const Position& position) {
  const uint16_t v = position.given ? position.value : 1;
  if (v == 0) return 1;
  if (v <= kFields || v == kWholeCopy || v == kRotateRight || v == kRotateLeft) return v;
  return kFields;
}

uint16_t dvwm_field(const Position& position) {
  const uint16_t w = position.given ? position.value : 1;
  return w == 0 ? 1 : std::min<uint16_t>(w, kFields);
}

// A field's text, up to and including its first zero byte, at most 32 bytes.
void copy_field(std::span<const uint8_t> from, std::span<uint8_t> to) {
  for (size_t i = 0; i < kFieldSize; ++i) {
    to[i] = from[i];
    if (from[i] == 0) break;
  }
}

void dvwm_command(Interpreter& in) {
  run_command<Move>(
      in,
      [](Interpreter& in, Move& o) -> int {
        Operands& op = in.operands;
        if (read_move_start(in, o) != 0) return 1;
        // What follows a literal's closing quote does not matter.
        if (o.literal) return op.text_length > kFieldSize;
        return op.byte_here() != ',' || read_position(in, o.from, true) != 0;
      },
      [](Interpreter& in, const Move& o) {
        Variables& vars = in.variables();
        const auto area = vars.work(o.destination);
        const std::span<uint8_t> slot(area);
        WorkBuffer buffer;
        const uint16_t mode = dvwm_mode(o.to);
        if (mode == kRotateRight || mode == kRotateLeft) {
          std::copy(area.begin(), area.end(), buffer.begin());
          const std::span<const uint8_t> before(buffer);
          const size_t shift = mode == kRotateRight ? 1 : kFields - 1;
          for (size_t field = 0; field < kFields; ++field) {
            copy_field(before.subspan(field * kFieldSize, kFieldSize),
                       slot.subspan((field + shift) % kFields * kFieldSize, kFieldSize));
          }
        } else {
          source_buffer(in, o.literal, o.source, buffer);
          if (mode == kWholeCopy) {
            std::copy(buffer.begin(), buffer.end(), area.begin());
          } else {
            const size_t from = o.literal ? 0 : (dvwm_field(o.from) - 1u) * kFieldSize;
            copy_field(std::span<const uint8_t>(buffer).subspan(from, kFieldSize),
                       slot.subspan((mode - 1u) * kFieldSize, kFieldSize));
          }
        }
        const auto zero = std::find(area.begin(), area.end(), 0);
        vars.set_length(o.destination, static_cast<uint16_t>(zero - area.begin()));
      });
}

}  // namespace

void register_string_commands(HandlerTable& table) {
  table[cmd::kLenwm] = lenwm_command;
  table[cmd::kAddwm] = addwm_command;
  table[cmd::kMovwm] = movwm_command;
  table[cmd::kIfwm] = ifwm_command;
  table[cmd::kDvwm] = dvwm_command;
}

}  // namespace kv
