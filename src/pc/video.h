// The virtual PC's colour text screen (80 x 25 cells, page 0) and the BIOS
// video services that act on it. The renderer reads the cells and their damage.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pc {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  uint8_t ch = 0x20;
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Video {
 public:
  // BIOS interrupt 10h, page 0. Positions outside the screen are kept as given
  // (as the BIOS does); writes there are lost and reads give a blank cell.
  void set_cursor_position(uint8_t row, uint8_t column) {          // 02h
    if (row == row_ && column == column_) return;
    row_ = row;
    column_ = column;
    ++changes_;
  }
  void get_cursor_position(uint8_t& row, uint8_t& column) const;    // 03h
  void set_cursor_shape(uint8_t start_line, uint8_t end_line);      // 01h, start bit 5 hides
  void get_cursor_shape(uint8_t& start_line, uint8_t& end_line) const;
  Cell read_cell() const;                                           // 08h at the cursor
  void write_cell(uint8_t ch, uint8_t attr) {                       // 09h, one cell, cursor stays
    if (row_ >= kRows || column_ >= kColumns) return;
    Cell& c = cells_[row_ * kColumns + column_];
    if (c.ch == ch && c.attr == attr) return;
    c = Cell{ch, attr};
    ++changes_;
  }
  // write_cell then a move of the cursor one column on, for each character
  // in turn: the cursor's row must have room for them all.
  void write_run(std::span<const uint8_t> chars, uint8_t attr);
  // 06h / 07h: scroll the rectangle by `lines` (0 blanks it), new lines get blank_attr.
  void scroll_up(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                 uint8_t blank_attr);
  void scroll_down(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                   uint8_t blank_attr);
  // 0Eh teletype output at the cursor (used by the DOS "$" string output).
  void teletype(uint8_t ch);

  // Direct cell access for the host side (renderer, screen dump) and tests.
  const Cell& cell(int row, int column) const { return cells_[row * kColumns + column]; }
  void put_cell(int row, int column, Cell c);
  // Every cell of the rectangle (inside the screen) set to `c`, as a cell
  // write at each would leave them; the cursor stays.
  void fill(int top, int left, int bottom, int right, Cell c);
  uint8_t cursor_row() const { return row_; }
  uint8_t cursor_column() const { return column_; }
  bool cursor_visible() const { return (shape_start_ & 0x20) == 0; }

  // Damage: a counter that moves on every change; the renderer compares the
  // cells themselves to find what changed.
  uint64_t changes() const { return changes_; }
  // The whole screen as text (character bytes only), for tests.
  std::array<Cell, kRows * kColumns> snapshot() const { return cells_; }

 private:
  void touch() { ++changes_; }
  void clamp_rect(uint8_t& top, uint8_t& left, uint8_t& bottom, uint8_t& right) const;

  std::array<Cell, kRows * kColumns> cells_{};
  uint8_t row_ = 0;
  uint8_t column_ = 0;
  uint8_t shape_start_ = 6;
  uint8_t shape_end_ = 7;
  uint64_t changes_ = 0;
};

}  // namespace pc
