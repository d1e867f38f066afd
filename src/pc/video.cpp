// BIOS video services on the virtual PC's text screen.
#include "pc/video.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace pc {

// Keeps the text screen as one row-major array of cells, with a cursor that may lie outside it.
// The services that change the screen or the cursor advance a shared change counter, which tells a
// reader when to compare cells again. Teletype output builds on the others: it writes at the
// cursor, scrolls the whole screen when it runs off the bottom row, then stores the new position.
void Video::get_cursor_position(uint8_t& row, uint8_t& column) const {
  row = row_;
  column = column_;
}

void Video::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  shape_start_ = start_line;
  shape_end_ = end_line;
  ++changes_;
}

void Video::get_cursor_shape(uint8_t& start_line, uint8_t& end_line) const {
  start_line = shape_start_;
  end_line = shape_end_;
}

Cell Video::read_cell() const {
  if (row_ >= kRows || column_ >= kColumns) return Cell{0x20, 0x07};
  return cells_[row_ * kColumns + column_];
}

void Video::fill(int top, int left, int bottom, int right, Cell c) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kColumns - 1);
  // Leaves before a row pointer is formed from an off-screen left, such as 90; a top below bottom
  // needs no test, as the loop then runs zero times.
  if (left > right) return;
  // Every cell is written and what differed gathered on the way, a row at a
  // time without a branch (a clear of the screen costs a few hundred
  // nanoseconds); the screen counts as changed only if a cell did.
  static_assert(sizeof(Cell) == sizeof(uint16_t));
  const auto want = std::bit_cast<uint16_t>(c);
  uint16_t differ = 0;
  for (int r = top; r <= bottom; ++r) {
    Cell* row = &cells_[r * kColumns + left];
    for (int col = 0; col <= right - left; ++col) {
      // XOR leaves a bit set wherever old and new cell differ, and OR keeps it for the one test at
      // the end.
      differ |= static_cast<uint16_t>(std::bit_cast<uint16_t>(row[col]) ^ want);
      row[col] = c;
    }
  }
  if (differ != 0) touch();
}

// No bounds check here: the cursor must be on screen and column_ plus the run at most 80. A run
// that ends at column 79 leaves column_ at 80, off screen.
void Video::write_run(std::span<const uint8_t> chars, uint8_t attr) {
  Cell* cell = &cells_[row_ * kColumns + column_];
  uint64_t differ = 0;
  for (const uint8_t ch : chars) {
    const Cell want{ch, attr};
    differ += std::bit_cast<uint16_t>(*cell) != std::bit_cast<uint16_t>(want);
    *cell++ = want;
  }
  column_ = static_cast<uint8_t>(column_ + chars.size());
  // Counts as single writes and cursor moves would: three characters of which one changes its cell
  // add 1 + 3 = 4.
  changes_ += differ + chars.size();
}

void Video::put_cell(int row, int column, Cell c) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  cells_[row * kColumns + column] = c;
  touch();
}

// The far edges are clamped first, so the near ones can be held to them: rows 30 to 40 become 24
// to 24, and a rectangle has at least one row and column.
void Video::clamp_rect(uint8_t& top, uint8_t& left, uint8_t& bottom, uint8_t& right) const {
  bottom = std::min<uint8_t>(bottom, kRows - 1);
  right = std::min<uint8_t>(right, kColumns - 1);
  top = std::min(top, bottom);
  left = std::min(left, right);
}

void Video::scroll_up(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                      uint8_t blank_attr) {
  clamp_rect(top, left, bottom, right);
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
  const int width = right - left + 1;
  // Runs top down, so each source row is read before it is overwritten.
  for (int r = top; r <= bottom; ++r) {
    Cell* row = &cells_[r * kColumns + left];
    const int src = r + lines;
    if (src <= bottom)
      std::copy_n(&cells_[src * kColumns + left], width, row);
    else
      std::fill_n(row, width, Cell{0x20, blank_attr});
    touch();
  }
}

void Video::scroll_down(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                        uint8_t blank_attr) {
  clamp_rect(top, left, bottom, right);
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
  // Runs bottom up, for rows move down here and a source row must be read before it is replaced.
  for (int r = bottom; r >= top; --r) {
    for (int c = left; c <= right; ++c) {
      const int src = r - lines;
      cells_[r * kColumns + c] = src >= top ? cells_[src * kColumns + c] : Cell{0x20, blank_attr};
    }
    touch();
  }
}

void Video::teletype(uint8_t ch) {
  uint8_t row = std::min<uint8_t>(row_, kRows - 1);
  uint8_t column = std::min<uint8_t>(column_, kColumns - 1);
  switch (ch) {
    case 0x07:
      // Returns without storing the clamped position, so an off-screen cursor stays where it was.
      return;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      column = 0;
      break;
    default: {
      Cell& c = cells_[row * kColumns + column];
      c.ch = ch;  // teletype keeps the cell's attribute
      touch();
      if (++column >= kColumns) {
        column = 0;
        ++row;
      }
    }
  }
  if (row >= kRows) {
    // Read before the scroll, which blanks this row; after a wrap the column is already 0.
    const uint8_t attr = cells_[(kRows - 1) * kColumns + column].attr;
    scroll_up(0, 0, kRows - 1, kColumns - 1, 1, attr);
    row = kRows - 1;
  }
  set_cursor_position(row, column);
}

}  // namespace pc
