// The escape letters of the two line editors: a backslash and one of these
// letters in an edited text stand for one control byte when it is sent.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

inline constexpr uint8_t kEscapeMark = 0x5C;  // the backslash

struct EscapeLetter {
  uint8_t letter;
  uint8_t byte;
  bool line_editor_too;  // CR and LF exist in the 12-line editor only
};

inline constexpr std::array<EscapeLetter, 9> kEscapeLetters = {{
    {'^', 0x1B, true},
    {'t', 0x09, true},
    {'\\', 0x5C, true},
    {'c', 0x03, true},
    {'s', 0x13, true},
    {'q', 0x11, true},
    {'x', 0x18, true},
    {'r', 0x0D, false},
    {'l', 0x0A, false},
}};

// The byte an escape letter stands for; 0 when the letter is none (no letter
// stands for NUL).
constexpr uint8_t escaped_byte(uint8_t letter, bool line_editor) {
  for (const EscapeLetter& e : kEscapeLetters)
    if (e.letter == letter && (e.line_editor_too || !line_editor)) return e.byte;
  return 0;
}

// The letter that writes a typed control byte into the line editor's text;
// 0 when the byte has none there.
constexpr uint8_t escape_letter_for(uint8_t byte) {
  for (const EscapeLetter& e : kEscapeLetters)
    if (e.byte == byte && e.line_editor_too) return e.letter;
  return 0;
}

}  // namespace kv
