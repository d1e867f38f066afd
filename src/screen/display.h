// The terminal display engine: put_char with its control characters, escape
// sequences, Shift-JIS and JIS double-byte characters, and the video
// primitives around it. Everything shown as text passes through here, and
// the engine reaches the cells only through the BIOS video services.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

class System;

struct TextWindow {
  uint8_t top = 0, bottom = 24, left = 0, right = 79;  // inclusive, 0-based
  bool operator==(const TextWindow&) const = default;
};

class Display {
 public:
  explicit Display(System& system) : system_(system) {}

  void put_char(uint8_t byte);
  // Each byte through put_char, up to a zero byte or the end of the view.
  void print_string(std::string_view text);
  void put_raw(uint8_t byte);
  // Bytes up to the terminator or the limit; 0 when the terminator was reached.
  int print_until(std::span<const uint8_t> text, uint8_t terminator, size_t limit);
  void print_count(std::span<const uint8_t> bytes);
  void get_cursor(uint8_t& row, uint8_t& column) const;
  void set_cursor(uint8_t row, uint8_t column);
  void set_colour(uint8_t flags, uint8_t colour_number);
  uint8_t attribute_to_screen(uint8_t engine_code) const;
  // mode 0: the byte as character of every cell; mode 1: as attribute.
  void fill_rect(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t byte,
                 uint8_t mode);
  void clear_window();
  void scroll_window_up();
  void scroll_window_down();
  void cursor_show();
  void cursor_hide();
  // 0 single-byte, 2 first byte of a double-byte character, 1 its second byte.
  uint8_t cell_kind(uint8_t row, uint8_t column);
  // 1 when a double-byte character was erased.
  int erase_back();

  TextWindow text_window{};
  TextWindow default_window{0, 23, 0, 79};
  uint8_t current_attribute = 0x0F;
  uint8_t last_colour_attribute = 0x0F;
  bool cursor_hidden = false;
  bool wrap_off = false;          // set by the line editor while its line has the focus
  bool reverse_high_bit = false;  // start-up settings key V
  // ESC [ s / ESC [ u, and the window operations.
  uint8_t saved_row = 0, saved_column = 0, saved_attribute = 0x0F;

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
