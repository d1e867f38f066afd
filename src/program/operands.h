// The operand parsers every command handler reads its operand text with:
// string operands with byte codes, number operands, name references with
// their resolved form, the two numeric operands, work string names, and the
// decimal and hexadecimal conversions.
//
// All parsers work at the operand cursor, a program store position, and move
// it forward. They report failure by returning 1 and setting the
// interpreter's error flag (a few write a message of their own first); the
// handler then reports the command error. Names that resolve are rewritten in
// the program store in place, so later executions need no search.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kv {

class System;

// Resolved references: a name reference whose first byte is at most this is
// the byte n (the name's length) and a 16-bit little-endian value.
inline constexpr uint8_t kResolvedMark = 0x14;

struct NumberResult {
  uint16_t value = 0;
  uint8_t low = 0;
  uint8_t end = 0;  // the byte that ended the number: 0, ",", "_" or ";"
};

struct DeclarationResult {
  uint16_t index = 0;     // command index of the declaration
  uint32_t position = 0;  // store position just after its command number
};

// The result of the two-operand parser (IFM, SETM, ADDM, SUBM, MULM, DIVM).
struct NumericOperands {
  uint8_t first = 0;       // numeric variable (0-based)
  bool literal = false;    // the second operand is "#" and a number
  uint8_t second = 0;      // the second numeric variable when not literal
  uint16_t value = 0;      // the literal value when literal
  uint8_t end = 0;         // the byte that ended the second operand: 0, "," or "_"
};

class Operands {
 public:
  static constexpr size_t kBufferSize = 256;

  explicit Operands(System& system) : system_(system) {}

  // The operand cursor. The interpreter sets it to the stored command's
  // command number byte before every handler call.
  uint32_t cursor = 0;
  // The program store byte at the cursor.
  uint8_t byte_here() const;

  // Read string operand: from the byte after the cursor, with byte codes
  // ("#" number "_"), up to the end rule of the current command (the zero
  // byte; a single quote for MOVWM, IFWM, FILTC, FILTE, DVWM, FILTF, TESTWM;
  // a comma for SRBAT, SRBATB). The cursor stays on the ending byte.
  int read_string();
  std::span<const uint8_t> string() const { return {text.data(), text_length}; }
  std::array<uint8_t, kBufferSize + 1> text{};  // zero-terminated
  uint16_t text_length = 0;

  // Read number operand at the cursor: 1-5 decimal digits up to 65535, or
  // "H"/"h" and 1-4 hexadecimal digits; ends at the zero byte, ",", "_"
  // (consumed) and, for LOCATE, ";". A bad number writes "figure is
  // improper". The underscore variant (byte codes) must end with "_".
  int read_number();
  int read_number_underscore();
  NumberResult number{};
  // The same syntax on a zero-terminated text in memory, without message and
  // without touching the error flag; `rest` gets the offset after the number.
  int parse_number_text(std::span<const uint8_t> text, size_t& rest);

  // Copy name reference: from the cursor up to ",", the zero byte or, for
  // PRINTWM, PRINTM, DISPTIME, FILWRTWM, LOCATE and FILWRTWMB, ";" (for other
  // commands a ";" fails). At least `min_length` bytes. The cursor stays on
  // the ending byte.
  int copy_name(uint8_t min_length = 3);
  std::array<uint8_t, kBufferSize + 1> name{};  // zero-terminated
  uint16_t name_length = 0;
  uint8_t name_end = 0;

  // Find declaration of a kind (cmd::kLabel, kMem, kWmem, kTimem) named by
  // the name buffer: the first in command index order. Not found shows the
  // name as offending text and fails.
  int find_declaration(uint8_t kind);
  // The same search without message and without touching the error flag.
  int search_declaration(uint8_t kind);
  DeclarationResult found{};

  // True when the byte at `position` starts a resolved reference.
  bool resolved_at(uint32_t position) const;
  // Reads the resolved reference at the cursor and moves the cursor past the
  // n bytes of the name it replaced.
  uint16_t take_resolved();
  // Rewrites the name just copied (it began at `start`) into a resolved
  // reference. Names too long to be declared stay as they are, so that they
  // are searched again rather than misread.
  void rewrite_reference(uint32_t start, uint16_t value);

  // Read two numeric operands, from the byte after the cursor: a numeric
  // variable, ",", then a numeric variable or "#" and a number. Both names
  // are rewritten into resolved references (value: the store position of the
  // MEM line's declaration index byte).
  int read_two_numeric(NumericOperands& result);

  // Read work string name, resolving: from the byte after the cursor (after
  // the "$" of a work string reference). The reference is rewritten with the
  // slot position as its value.
  int read_work_string_resolving(uint8_t& slot);
  // Read work string name, searching: from the cursor; nothing rewritten.
  int read_work_string_searching(uint8_t& slot);
  // A numeric variable name at the cursor, searched (MJMP, SWITCH, ...).
  int read_numeric_searching(uint8_t& variable);

  // The 0-based variable a declaration index byte at `position` selects, after
  // checking that it belongs to a declaration of the kind and is in range.
  int declaration_variable(uint32_t position, uint8_t kind, uint8_t& variable) const;
  // The value a resolved work string reference carries for a slot, and back.
  static uint16_t slot_position(uint8_t slot) { return static_cast<uint16_t>(slot) << 8; }
  static int slot_from_position(uint16_t position, uint8_t& slot);

  // Decimal conversion of the five-character digit field; hexadecimal
  // conversion of its last four characters. On a bad character the message
  // (unless silent), the error flag and result 0; a decimal value above 65535
  // gives 65535 with the overflow flag and the error flag, no message.
  int decimal_conversion();
  int hex_conversion();
  std::array<uint8_t, 5> digits{};
  uint16_t conversion = 0;
  bool overflow = false;
  bool silent = false;

  // What the stop routine clears.
  void clear() {
    cursor = 0;
    number = NumberResult{};
  }

 private:
  template <typename ByteAt>
  int parse_number(ByteAt byte_at, uint32_t& position, bool underscore, bool report);
  int fail();

  System& system_;
};

// Five decimal digits with leading zeros; four upper-case hexadecimal digits.
std::array<uint8_t, 5> format_decimal(uint16_t value);
std::array<uint8_t, 4> format_hex(uint16_t value);

}  // namespace kv
