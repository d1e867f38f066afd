// Messages of the loader and the interpreter on the terminal screen.
#include "program/report.h"

#include <array>

#include "app/system.h"
#include "program/messages.h"
#include "program/operands.h"
#include "screen/display.h"

namespace kv::report {

namespace {

bool in_load_window(const System& system) {
  const uint8_t mode = system.loader.mode();
  return system.loader.loading() && (mode == load_mode::kInteractive || mode == load_mode::kStartup);
}

}  // namespace

void message(System& system, std::string_view text) {
  const uint8_t saved = system.display.current_attribute;
  system.display.print_string(text);
  system.display.current_attribute = saved;
}

void load_message(System& system, std::string_view text) {
  if (in_load_window(system)) {
    uint8_t row = 0, column = 0;
    system.display.get_cursor(row, column);
    system.display.set_cursor(row, static_cast<uint8_t>(column + 5));
  }
  message(system, text);
}

uint8_t error_column(const System& system) {
  const uint8_t mode = system.loader.mode();
  return system.loader.loading() && (mode == load_mode::kFast || mode == load_mode::kQuiet) ? 0
                                                                                            : 5;
}

void set_column(System& system, uint8_t column) {
  // set_cursor takes both coordinates, so the row is read first and handed back unchanged; the old
  // column is not used.
  uint8_t row = 0, old_column = 0;
  system.display.get_cursor(row, old_column);
  system.display.set_cursor(row, column);
}

// Unlike message(), this does not put the earlier attribute back: the colour set last stays in
// force for what is printed next. The column is set again after the closing CR LF so that the
// following message lines up with the text.
void offending_text(System& system, std::span<const uint8_t> text) {
  Display& display = system.display;
  const uint8_t column = error_column(system);
  display.set_colour(1, 20);
  display.print_string(message::kCrLf);
  set_column(system, column);
  // Written as glyphs: a program line may hold any byte, and none of them
  // may steer the screen.
  for (size_t i = 0; i < text.size() && i < 21 && text[i] != 0x0D && text[i] != 0; ++i) {
    display.put_raw(text[i]);
  }
  display.print_string(message::kCrLf);
  set_column(system, column);
  display.set_colour(1, 70);
}

void number_line(System& system, uint16_t value, std::string_view tail) {
  const auto digits = format_decimal(value);
  char line[5 + 300 + 2];
  size_t n = 0;
  for (uint8_t d : digits) line[n++] = static_cast<char>(d);
  // Two bytes are held back for CR LF, so a tail longer than 300 bytes is cut and the line still
  // ends properly. The value 42 with the tail " lines" gives "00042 lines".
  for (size_t i = 0; i < tail.size() && n < sizeof(line) - 2; ++i) line[n++] = tail[i];
  line[n++] = '\r';
  line[n++] = '\n';
  load_message(system, std::string_view(line, n));
}

void two_digit_number(System& system, uint16_t value) {
  std::array<uint8_t, 5> digits{};
  size_t n = 0;
  // Digits are collected lowest first and printed backwards, so the padding zero added last comes
  // out in front: 7 gives "07" and 123 gives "123". The loop runs once even for 0, which gives
  // "00".
  do {
    digits[n++] = static_cast<uint8_t>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  if (n == 1) digits[n++] = '0';
  while (n > 0) system.display.put_char(digits[--n]);
}

}  // namespace kv::report
