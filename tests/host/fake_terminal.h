// A tiny ANSI terminal for the renderer's tests: it understands what the
// renderer sends (cursor position, SGR, clears, cursor visibility) and keeps
// the cells a user would see, wide glyphs over two cells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/cp932.h"

namespace testing_support {

// Turns a stream of escape sequences and UTF-8 glyphs into a grid of cells that a test can
// compare. feed cuts the stream up and hands sequences that begin with ESC [ to control and the
// rest, glyph by glyph, to put. control sets the cursor and the current SGR, which put then uses
// for the cell it writes. feed keeps no partial input, so a sequence or character must arrive
// whole within one call. Nothing wraps or scrolls.
class FakeTerminal {
 public:
  struct Cell {
    std::string text = " ";
    // The whole escape sequence as it was received, so two cells match only if their SGR was
    // spelled alike.
    std::string sgr = "\x1b[0m";
    bool right_half = false;  // the second cell of a wide glyph
  };

  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {}

  void feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // Parameters run up to the first byte from 0x40 to 0x7E. ESC [3;10H gives control the
        // params "3;10", the final H and the whole sequence.
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        control(bytes.substr(i + 2, j - i - 2), bytes[j], bytes.substr(i, j - i + 1));
        i = j + 1;
        continue;
      }
      // The lead byte tells the length: 0xE6 begins a glyph of 3 bytes, while anything below 0xC0
      // is taken as a single byte.
      size_t n = 1;
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b >= 0xF0) n = 4;
      else if (b >= 0xE0) n = 3;
      else if (b >= 0xC0) n = 2;
      put(bytes.substr(i, n));
      i += n;
    }
  }

  // A row as the user reads it.
  std::string row(int r) const {
    // A wide glyph appears once, so the string can hold fewer characters than the row has columns.
    std::string s;
    for (int c = 0; c < columns_; ++c)
      if (!at(r, c).right_half) s += at(r, c).text;
    return s;
  }
  // The caller must keep the row and column within the grid.
  const Cell& at(int r, int c) const { return cells_[static_cast<size_t>(r * columns_ + c)]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  size_t glyphs_written() const { return glyphs_written_; }

 private:
  Cell& cell(int r, int c) { return cells_[static_cast<size_t>(r * columns_ + c)]; }

  // The other half of a split glyph becomes a blank too. A left half keeps its own SGR, while the
  // cell itself and a right half take the current one.
  void clear_cell(int r, int c) {
    if (c < 0 || c >= columns_) return;
    // Overwriting either half of a wide glyph erases all of it.
    if (cell(r, c).right_half && c > 0) cell(r, c - 1) = Cell{" ", cell(r, c - 1).sgr, false};
    if (c + 1 < columns_ && cell(r, c + 1).right_half) cell(r, c + 1) = Cell{" ", sgr_, false};
    cell(r, c) = Cell{" ", sgr_, false};
  }

  void put(std::string_view glyph) {
    const int width = host::is_wide_code_point(host::first_code_point(glyph)) ? 2 : 1;
    // A glyph that doesn't fit is dropped, neither counted nor moving the cursor. With 80 columns
    // a wide glyph at column 79 would need 81.
    if (row_ >= rows_ || column_ + width > columns_) return;
    ++glyphs_written_;
    // Both target cells are cleared before the write. With a wide glyph on columns 4 and 5, a new
    // one at 5 must also blank column 4.
    clear_cell(row_, column_);
    if (width == 2) clear_cell(row_, column_ + 1);
    cell(row_, column_) = Cell{std::string(glyph), sgr_, false};
    if (width == 2) cell(row_, column_ + 1) = Cell{"", sgr_, true};
    column_ = std::min(column_ + width, columns_ - 1 + (width == 1 ? 1 : 0));
    column_ = std::min(column_, columns_);
  }

  void control(std::string_view params, char final, std::string_view whole) {
    // Positions on the wire count from 1: "3;10" becomes row 2, column 9. Without parameters the
    // cursor goes home, and "3" alone means column 0.
    if (final == 'H') {
      int r = 0, c = 0;
      const size_t semi = params.find(';');
      if (!params.empty()) {
        r = std::stoi(std::string(params.substr(0, semi))) - 1;
        c = semi == std::string_view::npos ? 0 : std::stoi(std::string(params.substr(semi + 1))) - 1;
      }
      row_ = r;
      column_ = c;
    } else if (final == 'm') {
      // Replaces the previous SGR outright; attributes are not merged.
      sgr_ = std::string(whole);
    } else if (final == 'J') {
      for (Cell& c : cells_) c = Cell{" ", sgr_, false};
    } else if (final == 'K') {
      // The parameters of J and K are not looked at: J blanks the screen and K the full row,
      // wherever the cursor stands in it.
      for (int c = 0; c < columns_; ++c) cell(row_, c) = Cell{" ", sgr_, false};
    } else if (params == "?25" && (final == 'h' || final == 'l')) {
      cursor_visible_ = final == 'h';
    }
  }

  int rows_, columns_;
  std::vector<Cell> cells_;
  int row_ = 0, column_ = 0;
  std::string sgr_ = "\x1b[0m";
  bool cursor_visible_ = true;
  // Counts over the terminal's whole life; clearing does not reset it.
  size_t glyphs_written_ = 0;
};

}  // namespace testing_support
