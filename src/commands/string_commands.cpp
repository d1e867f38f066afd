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

void lenwm_command(Interpreter& in) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  uint8_t variable = 0, slot = 0;
  if (op.read_numeric_searching(variable) != 0 || op.name_end != ',') {
    in.command_error();
    return;
  }
  ++op.cursor;
  if (op.read_work_string_searching(slot) != 0) {
    in.command_error();
    return;
  }
  Variables& vars = in.variables();
  if (!in.check_mode) vars.numeric[variable] = vars.length(slot);
  in.finish();
}

void addwm_command(Interpreter& in) {
  ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = in.command_position() + 1;
  uint8_t first = 0, second = 0;
  if (store.at(start) == kResolvedPair) {
    const auto position_at = [&store](uint32_t p) {
      return static_cast<uint16_t>(store.at(p) | (store.at(p + 1) << 8));
    };
    if (Operands::slot_from_position(position_at(start + 1), first) != 0 ||
        Operands::slot_from_position(position_at(start + 3), second) != 0) {
      in.command_error();
      return;
    }
  } else {
    op.cursor = start;
    if (op.read_work_string_searching(first) != 0 || op.name_end != ',') {
      in.command_error();
      return;
    }
    ++op.cursor;
    if (op.read_work_string_searching(second) != 0) {
      in.command_error();
      return;
    }
    // Two names of at least three bytes and their comma leave room for the
    // five bytes of the resolved pair.
    const uint16_t first_position = Operands::slot_position(first);
    const uint16_t second_position = Operands::slot_position(second);
    store.put(start, kResolvedPair);
    store.put(start + 1, static_cast<uint8_t>(first_position & 0xFF));
    store.put(start + 2, static_cast<uint8_t>(first_position >> 8));
    store.put(start + 3, static_cast<uint8_t>(second_position & 0xFF));
    store.put(start + 4, static_cast<uint8_t>(second_position >> 8));
  }
  if (!in.check_mode) {
    Variables& vars = in.variables();
    const size_t have = vars.length(first);
    const size_t take = std::min<size_t>(vars.length(second), kWorkSize - have);
    // Appending a string to itself reads only bytes below `have`, which
    // nothing here overwrites.
    const auto from = vars.work(second);
    const auto to = vars.work(first);
    for (size_t i = 0; i < take; ++i) to[have + i] = from[i];
    vars.set_length(first, static_cast<uint16_t>(have + take));
  }
  in.finish();
}

void movwm_command(Interpreter& in) {
  Operands& op = in.operands;
  uint8_t destination = 0, source = 0;
  bool literal = false;
  Position to, from;
  if (read_destination(in, destination) != 0 || read_position(in, to, false) != 0 ||
      in.operands.byte_here() != ',' || read_source(in, literal, source) != 0) {
    in.command_error();
    return;
  }
  if (literal) ++op.cursor;  // onto the byte after the closing quote
  if (in.operands.byte_here() != ',' || read_position(in, from, true) != 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  Variables& vars = in.variables();
  WorkBuffer buffer;
  source_buffer(in, literal, source, buffer);
  const auto area = vars.work(destination);
  if (!to.given && !from.given) {
    std::copy(buffer.begin(), buffer.end(), area.begin());
    vars.set_length(destination, literal ? op.text_length : vars.length(source));
  } else if (!to.given) {
    std::fill(area.begin(), area.end(), 0);
    area[0] = buffer[offset_of(from.value)];
    vars.set_length(destination, 1);
  } else {
    const size_t p = offset_of(to.value);
    area[p] = buffer[from.given ? offset_of(from.value) : 0];
    if (vars.length(destination) < p + 1) vars.set_length(destination, static_cast<uint16_t>(p + 1));
  }
  in.finish();
}

bool contains(std::span<const uint8_t> part, std::span<const uint8_t> text) {
  if (text.empty()) return part.empty();
  return std::search(part.begin(), part.end(), text.begin(), text.end()) != part.end();
}

void ifwm_command(Interpreter& in) {
  Operands& op = in.operands;
  op.cursor = in.command_position();
  bool literal = false;
  uint8_t first = 0, second = 0;
  if (read_source(in, literal, first) != 0) {
    in.command_error();
    return;
  }
  WorkBuffer text{};
  size_t text_length = 0;
  if (literal) {
    text_length = op.text_length;
    std::copy_n(op.text.begin(), text_length, text.begin());
    ++op.cursor;
  }
  if (in.operands.byte_here() != ',' || op.read_work_string_resolving(second) != 0 ||
      in.operands.byte_here() != ',') {
    in.command_error();
    return;
  }
  const uint8_t sign = byte_after(in);
  if (sign != '=' && sign != '<') {
    in.command_error();
    return;
  }
  op.cursor += 2;
  uint16_t start = 1, end = kWorkSize;
  bool whole = true;
  if (in.operands.byte_here() != 0) {
    whole = false;
    if (in.operands.byte_here() != ',') {
      in.command_error();
      return;
    }
    ++op.cursor;
    if (read_value(in, start) != 0 || in.operands.byte_here() != ',') {
      in.command_error();
      return;
    }
    ++op.cursor;
    if (read_value(in, end) != 0) {
      in.command_error();
      return;
    }
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  const Variables& vars = in.variables();
  if (!literal) {
    const auto content = vars.content(first);
    text_length = content.size();
    std::copy(content.begin(), content.end(), text.begin());
  }
  std::span<const uint8_t> part = vars.content(second);
  if (!whole) {
    // The part never reaches past the string's content.
    const size_t from = offset_of(start);
    const size_t to = std::max(from, offset_of(end));
    part = from < part.size() ? part.subspan(from, std::min(to + 1, part.size()) - from)
                              : part.first(0);
  }
  const std::span<const uint8_t> compared(text.data(), text_length);
  const bool holds = sign == '=' ? std::equal(compared.begin(), compared.end(), part.begin(),
                                              part.end())
                                 : contains(part, compared);
  if (holds) {
    in.finish();
  } else {
    in.skip();
  }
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
  Operands& op = in.operands;
  uint8_t destination = 0, source = 0;
  bool literal = false;
  Position mode_field, source_field;
  if (read_destination(in, destination) != 0 || read_position(in, mode_field, false) != 0 ||
      in.operands.byte_here() != ',' || read_source(in, literal, source) != 0) {
    in.command_error();
    return;
  }
  if (literal) {
    // What follows the closing quote does not matter.
    if (op.text_length > kFieldSize) {
      in.command_error();
      return;
    }
  } else if (in.operands.byte_here() != ',' || read_position(in, source_field, true) != 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  Variables& vars = in.variables();
  const auto area = vars.work(destination);
  const std::span<uint8_t> slot(area);
  WorkBuffer buffer;
  const uint16_t mode = dvwm_mode(mode_field);
  if (mode == kRotateRight || mode == kRotateLeft) {
    std::copy(area.begin(), area.end(), buffer.begin());
    const std::span<const uint8_t> before(buffer);
    const size_t shift = mode == kRotateRight ? 1 : kFields - 1;
    for (size_t field = 0; field < kFields; ++field) {
      copy_field(before.subspan(field * kFieldSize, kFieldSize),
                 slot.subspan((field + shift) % kFields * kFieldSize, kFieldSize));
    }
  } else {
    source_buffer(in, literal, source, buffer);
    if (mode == kWholeCopy) {
      std::copy(buffer.begin(), buffer.end(), area.begin());
    } else {
      const size_t from = literal ? 0 : (dvwm_field(source_field) - 1u) * kFieldSize;
      copy_field(std::span<const uint8_t>(buffer).subspan(from, kFieldSize),
                 slot.subspan((mode - 1u) * kFieldSize, kFieldSize));
    }
  }
  const auto zero = std::find(area.begin(), area.end(), 0);
  vars.set_length(destination, static_cast<uint16_t>(zero - area.begin()));
  in.finish();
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
