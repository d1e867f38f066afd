// The operand parsers and the number conversions.
#include "program/operands.h"

#include "app/system.h"
#include "program/keywords.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/report.h"
#include "sys/bytes.h"

namespace kv {

namespace {

// The commands whose literal texts stand between single quotes.
bool quote_ends_string(uint8_t command) {
  switch (command) {
    case cmd::kMovwm: case cmd::kIfwm: case cmd::kFiltc: case cmd::kFilte: case cmd::kDvwm:
    // FILTF and TESTWM are missing from zero_ends_badly, so their text may end at the quote or at
    // the zero byte; the other five fail when the quote is missing.
    case cmd::kFiltf: case cmd::kTestwm:
      return true;
    default:
      return false;
  }
}

// Of those, the ones whose closing quote is required.
bool zero_ends_badly(uint8_t command) {
  switch (command) {
    case cmd::kMovwm: case cmd::kIfwm: case cmd::kFiltc: case cmd::kFilte: case cmd::kDvwm:
      return true;
    default:
      return false;
  }
}

bool semicolon_ends_name(uint8_t command) {
  switch (command) {
    case cmd::kPrintwm: case cmd::kPrintm: case cmd::kDisptime: case cmd::kFilwrtwm:
    case cmd::kLocate: case cmd::kFilwrtwmb:
      return true;
    default:
      return false;
  }
}

uint8_t declaration_limit(uint8_t kind) {
  switch (kind) {
    case cmd::kMem: return 192;
    case cmd::kWmem: return 128;
    case cmd::kTimem: return 32;
    default: return 0;
  }
}

}  // namespace

uint8_t Operands::byte_here() const { return system_.program_store.at(cursor); }

int Operands::fail() {
  system_.interpreter.error_flag = 1;
  return 1;
}

int Operands::read_string() {
  const ProgramStore& store = system_.program_store;
  const uint8_t command = system_.interpreter.current_command;
  ++cursor;
  text_length = 0;
  for (;;) {
    // The length is checked before the next byte is looked at, so 255 bytes is the longest text
    // accepted: a 256th is stored, but the next pass fails even if the text ends there.
    if (text_length >= kBufferSize) return fail();
    const uint8_t byte = store.at(cursor);
    if (byte == '#') {
      ++cursor;
      // The number parser consumes the closing underscore, so "#65_B" gives the bytes 65 and 66. A
      // byte code skips the ending tests below, which lets "#39_" put a single quote inside a
      // quoted text and "#0_" a zero byte; text_length therefore tells where the text ends, not
      // the zero terminator.
      if (read_number_underscore() != 0) return 1;
      if (number.value > 0xFF) return fail();
      text[text_length++] = number.low;
      continue;
    }
    if (byte == 0) {
      if (zero_ends_badly(command)) return fail();
      break;
    }
    if (byte == '\'' && quote_ends_string(command)) break;
    if (byte == ',' && (command == cmd::kSrbat || command == cmd::kSrbatb)) break;
    text[text_length++] = byte;
    ++cursor;
  }
  text[text_length] = 0;
  return 0;
}

// Collects the digit characters, right-aligns them in digits and lets a conversion compute the
// value. byte_at hides the source, so the same code reads the program store and a text in memory.
// On failure number gets the value 0, and position stays where reading stopped.
template <typename ByteAt>
int Operands::parse_number(ByteAt byte_at, uint32_t& position, bool underscore, bool report) {
  const bool locate = system_.interpreter.current_command == cmd::kLocate;
  bool hex = false;
  if (upper(byte_at(position)) == 'H') {
    hex = true;
    ++position;
  }
  const size_t max_digits = hex ? 4 : 5;
  std::array<uint8_t, 5> taken{};
  size_t count = 0;
  uint8_t end = 0;
  bool ok = true;
  for (;;) {
    const uint8_t c = byte_at(position);
    if (c == 0 || c == ',') {
      ok = !underscore;
      end = c;
      break;
    }
    if (c == '_') {
      end = c;
      ++position;
      break;
    }
    if (c == ';' && locate && !underscore) {
      end = c;
      break;
    }
    if (!(hex ? is_hex_digit(c) : is_digit(c)) || count == max_digits) {
      ok = false;
      break;
    }
    taken[count++] = upper(c);
    ++position;
  }
  // "H" alone or an empty operand has no digits and would otherwise convert to 0.
  if (ok && count == 0) ok = false;
  if (ok) {
    digits.fill('0');
    // Right-aligned over zeros: "42" becomes "00042" and "H1F" becomes "0001F", whose last four
    // characters hex_conversion reads.
    for (size_t i = 0; i < count; ++i) digits[5 - count + i] = taken[i];
    ok = (hex ? hex_conversion() : decimal_conversion()) == 0;
  }
  if (!ok) {
    if (report) {
      report::set_column(system_, report::error_column(system_));
      report::message(system_, message::kFigureImproper);
    }
    fail();
    number = NumberResult{0, 0, end};
    return 1;
  }
  number = NumberResult{conversion, static_cast<uint8_t>(conversion & 0xFF), end};
  return 0;
}

int Operands::read_number() {
  const ProgramStore& store = system_.program_store;
  return parse_number([&store](uint32_t p) { return store.at(p); }, cursor, false, true);
}

int Operands::read_number_underscore() {
  const ProgramStore& store = system_.program_store;
  return parse_number([&store](uint32_t p) { return store.at(p); }, cursor, true, true);
}

int Operands::parse_number_text(std::span<const uint8_t> text_in, size_t& rest) {
  uint8_t& error_flag = system_.interpreter.error_flag;
  // A bad number sets the error flag in parse_number, so the flag and silent are put back after
  // the call. number, digits and conversion are still overwritten; a value from an earlier parse
  // must be taken out of them first.
  const uint8_t saved_error = error_flag;
  const bool saved_silent = silent;
  silent = true;
  uint32_t position = 0;
  const int result = parse_number(
      [text_in](uint32_t p) { return p < text_in.size() ? text_in[p] : uint8_t{0}; }, position,
      false, false);
  silent = saved_silent;
  error_flag = saved_error;
  rest = position;
  return result;
}

int Operands::copy_name(uint8_t min_length) {
  const ProgramStore& store = system_.program_store;
  const bool semicolon_ends = semicolon_ends_name(system_.interpreter.current_command);
  name_length = 0;
  for (;;) {
    const uint8_t byte = store.at(cursor);
    if (byte == ',' || byte == 0 || (byte == ';' && semicolon_ends)) {
      name_end = byte;
      break;
    }
    // At most 255 bytes are taken. A failure here leaves name_end as an earlier call set it, so
    // name_end counts only once an ending byte was found.
    if (byte == ';' || name_length >= kBufferSize - 1) {
      name[name_length] = 0;
      return fail();
    }
    name[name_length++] = byte;
    ++cursor;
  }
  name[name_length] = 0;
  if (name_length < min_length) return fail();
  return 0;
}

int Operands::search_declaration(uint8_t kind) {
  const ProgramStore& store = system_.program_store;
  const uint32_t offset = has_declaration_index(kind) ? 2 : 1;
  for (uint32_t index = 0; index < store.command_count; ++index) {
    const uint32_t position = store.line(index);
    if (store.at(position) != kind) continue;
    const uint32_t declared = position + offset;
    uint16_t i = 0;
    while (i < name_length && store.at(declared + i) == name[i]) ++i;
    if (i != name_length) continue;
    // Without this test the name "ABC" would also match a declaration of "ABCD".
    const uint8_t after = store.at(declared + i);
    if (after != 0 && after != ',') continue;
    // For MEM and WMEM this position is that of the index byte, which declaration_variable
    // expects. When nothing matches, found keeps the result of an earlier search.
    found = DeclarationResult{static_cast<uint16_t>(index), position + 1};
    return 0;
  }
  return 1;
}

int Operands::find_declaration(uint8_t kind) {
  if (search_declaration(kind) == 0) return 0;
  report::offending_text(system_, std::span<const uint8_t>(name.data(), name_length));
  return fail();
}

bool Operands::resolved_at(uint32_t position) const {
  const uint8_t byte = system_.program_store.at(position);
  return byte != 0 && byte <= kResolvedMark;
}

uint16_t Operands::take_resolved() {
  const ProgramStore& store = system_.program_store;
  // A five-byte name with the value 0x0123 is stored as 05 23 01 followed by its last two old
  // bytes. Moving on by n skips those too and lands on the byte that ended the name.
  const uint8_t n = store.at(cursor);
  const uint16_t value =
      static_cast<uint16_t>(store.at(cursor + 1) | (store.at(cursor + 2) << 8));
  cursor += n;
  return value;
}

void Operands::rewrite_reference(uint32_t start, uint16_t value) {
  // A longer name cannot be declared (so it was found only after a fast
  // load); its length byte would not read back as a resolved reference.
  if (name_length < 3 || name_length > 19) return;
  ProgramStore& store = system_.program_store;
  // The length and the value need three bytes, hence the minimum above. The bytes after them stay,
  // so the line keeps its size and no other position shifts. A store position fits in 16 bits
  // because the store has 0xC800 bytes.
  store.put(start, static_cast<uint8_t>(name_length));
  store.put(start + 1, static_cast<uint8_t>(value & 0xFF));
  store.put(start + 2, static_cast<uint8_t>(value >> 8));
}

int Operands::declaration_variable(uint32_t position, uint8_t kind, uint8_t& variable) const {
  const ProgramStore& store = system_.program_store;
  const uint8_t index = store.at(position);
  // Position 0 is refused before position - 1 is formed, which would wrap. Kind and index are
  // checked on each use because a resolved value is read back from the store, whose bytes may come
  // from an image. An index byte of 5 gives variable 4.
  if (position == 0 || store.at(position - 1) != kind || index == 0 ||
      index > declaration_limit(kind)) {
    return 1;
  }
  variable = static_cast<uint8_t>(index - 1);
  return 0;
}

int Operands::slot_from_position(uint16_t position, uint8_t& slot) {
  // The slot is the high byte and the low byte must be 0: 0x0300 is slot 3, while 0x0301 and
  // 0x8000 are refused.
  if ((position & 0xFF) != 0 || (position >> 8) >= 128) return 1;
  slot = static_cast<uint8_t>(position >> 8);
  return 0;
}

int Operands::read_two_numeric(NumericOperands& result) {
  const ProgramStore& store = system_.program_store;
  result = NumericOperands{};
  ++cursor;
  if (store.at(cursor) == 0) return fail();

  if (resolved_at(cursor)) {
    if (declaration_variable(take_resolved(), cmd::kMem, result.first) != 0) return fail();
  } else {
    const uint32_t start = cursor;
    if (copy_name() != 0 || name_end != ',') return fail();
    if (find_declaration(cmd::kMem) != 0) return 1;
    if (declaration_variable(found.position, cmd::kMem, result.first) != 0) return fail();
    // The rewrite waits until the name has proved to be a valid variable, so a failing name stays
    // readable in the store. It is not undone when the second operand fails.
    rewrite_reference(start, static_cast<uint16_t>(found.position));
  }
  // take_resolved moves past the name without looking at the byte after it, so the comma of a
  // resolved first operand is checked here.
  if (store.at(cursor) != ',') return fail();
  ++cursor;

  const uint8_t byte = store.at(cursor);
  if (byte == '#') {
    ++cursor;
    if (read_number() != 0) return 1;
    result.literal = true;
    result.value = number.value;
    result.end = number.end;
    return 0;
  }
  if (byte == 0) return fail();
  if (resolved_at(cursor)) {
    if (declaration_variable(take_resolved(), cmd::kMem, result.second) != 0) return fail();
    result.end = store.at(cursor);
    return 0;
  }
  const uint32_t start = cursor;
  if (copy_name() != 0) return 1;
  if (find_declaration(cmd::kMem) != 0) return 1;
  if (declaration_variable(found.position, cmd::kMem, result.second) != 0) return fail();
  rewrite_reference(start, static_cast<uint16_t>(found.position));
  result.end = name_end;
  return 0;
}

int Operands::read_work_string_resolving(uint8_t& slot) {
  ++cursor;
  if (resolved_at(cursor)) {
    if (slot_from_position(take_resolved(), slot) != 0) return fail();
    return 0;
  }
  const uint32_t start = cursor;
  if (copy_name() != 0) return 1;
  if (find_declaration(cmd::kWmem) != 0) return 1;
  if (declaration_variable(found.position, cmd::kWmem, slot) != 0) return fail();
  // A MEM reference holds the position of the index byte, but this one holds the slot itself: slot
  // 3 is written as 0x0300 and read back by slot_from_position. The resolved path does not set
  // name_end; the ending byte is at the cursor on both paths.
  rewrite_reference(start, slot_position(slot));
  return 0;
}

int Operands::read_work_string_searching(uint8_t& slot) {
  if (copy_name() != 0) return 1;
  if (find_declaration(cmd::kWmem) != 0) return 1;
  if (declaration_variable(found.position, cmd::kWmem, slot) != 0) return fail();
  return 0;
}

int Operands::read_numeric_searching(uint8_t& variable) {
  if (copy_name() != 0) return 1;
  if (find_declaration(cmd::kMem) != 0) return 1;
  if (declaration_variable(found.position, cmd::kMem, variable) != 0) return fail();
  return 0;
}

int Operands::decimal_conversion() {
  static constexpr std::array<uint32_t, 5> kPlace = {10000, 1000, 100, 10, 1};
  conversion = 0;
  overflow = false;
  uint32_t value = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (!is_digit(digits[i])) {
      if (!silent) report::message(system_, message::kDecimalImproper);
      return fail();
    }
    value += (digits[i] - '0') * kPlace[i];
    // The sum is kept in 32 bits, where 99999 fits, so a result above 16 bits can be seen: 65536
    // stops here at its last digit.
    if (value > 0xFFFF) {
      conversion = 0xFFFF;
      overflow = true;
      return fail();
    }
  }
  conversion = static_cast<uint16_t>(value);
  return 0;
}

int Operands::hex_conversion() {
  conversion = 0;
  uint16_t value = 0;
  // digits[0] is skipped, and letters must be upper case, as parse_number stores them. "00A0F"
  // gives 0x0A0F, which is 2575.
  for (size_t i = 1; i < digits.size(); ++i) {
    const uint8_t c = digits[i];
    uint8_t nibble = 0;
    if (is_digit(c)) {
      nibble = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      nibble = static_cast<uint8_t>(c - 'A' + 10);
    } else {
      if (!silent) report::message(system_, message::kHexImproper);
      return fail();
    }
    value = static_cast<uint16_t>((value << 4) | nibble);
  }
  conversion = value;
  return 0;
}

// Takes the highest digit first and carries the remainder on: 1234 gives 0, 1, 2, 3 and leaves 4
// for the last place. The result has no zero terminator.
std::array<uint8_t, 5> format_decimal(uint16_t value) {
  std::array<uint8_t, 5> out{};
  uint16_t rest = value;
  static constexpr std::array<uint16_t, 4> kDivisors = {10000, 1000, 100, 10};
  for (size_t i = 0; i < kDivisors.size(); ++i) {
    out[i] = static_cast<uint8_t>('0' + rest / kDivisors[i]);
    rest = static_cast<uint16_t>(rest % kDivisors[i]);
  }
  out[4] = static_cast<uint8_t>('0' + rest);
  return out;
}

std::array<uint8_t, 4> format_hex(uint16_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {static_cast<uint8_t>(kHex[(value >> 12) & 0xF]),
          static_cast<uint8_t>(kHex[(value >> 8) & 0xF]),
          static_cast<uint8_t>(kHex[(value >> 4) & 0xF]), static_cast<uint8_t>(kHex[value & 0xF])};
}

}  // namespace kv
