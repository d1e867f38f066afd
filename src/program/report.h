// Writing the loader's and the interpreter's messages on the screen: the
// current attribute kept around a message, the indentation of the load
// window, offending text and five-digit numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

class System;

namespace report {

// Writes the text through the display engine; the colour sequences inside it
// do not outlast it.
void message(System& system, std::string_view text);
// A message line of the loader or the check pass: in the load window (load
// modes 0 and 3) the cursor column first moves 5 to the right.
void load_message(System& system, std::string_view text);
// The column that error reports start in: 0 while a fast or quiet load runs,
// 5 otherwise.
uint8_t error_column(const System& system);
void set_column(System& system, uint8_t column);
// The text (at most 21 bytes, up to a CR or zero byte) in red on a line of
// its own, then white.
void offending_text(System& system, std::span<const uint8_t> text);
// Five decimal digits, a text and CR LF as one load message line.
void number_line(System& system, uint16_t value, std::string_view tail = {});
// Decimal without leading zeros, but never fewer than two digits (PRINTM,
// DISPTIME).
void two_digit_number(System& system, uint16_t value);

}  // namespace report
}  // namespace kv
