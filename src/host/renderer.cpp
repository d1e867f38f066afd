// Damage-only repaint of the PC screen in an ANSI terminal.
#include "host/renderer.h"

#include <algorithm>

namespace host {

namespace {

// PC colour order (blue, green, cyan, red, ...) to ANSI order (red, green, yellow, blue, ...).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(int n, std::string& out) { out += std::to_string(n); }

}  // namespace

std::string sgr_of(uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  std::string s = "\x1b[0;";
  append_number(((fg & 8) ? 90 : 30) + kAnsiColour[fg & 7], s);
  s += ';';
  append_number(((bg & 8) ? 100 : 40) + kAnsiColour[bg & 7], s);
  s += 'm';
  return s;
}

Renderer::Renderer(Cp932& cp932) : cp932_(cp932) {}

void Renderer::resize(int rows, int columns) {
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  invalidate();
}

void Renderer::invalidate() {
  valid_ = false;
  notice_shown_ = false;
  status_dirty_ = true;
  pen_ = -1;
  at_row_ = at_column_ = -1;
  cursor_state_ = -1;
}

void Renderer::set_status(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F) clean += c;
  if (clean == status_) return;
  status_ = std::move(clean);
  status_dirty_ = true;
}

void Renderer::move_to(int row, int column, std::string& out) {
  if (row == at_row_ && column == at_column_) return;
  out += "\x1b[";
  append_number(row + 1, out);
  out += ';';
  append_number(column + 1, out);
  out += 'H';
  at_row_ = row;
  at_column_ = column;
}

void Renderer::pen(uint8_t attr, std::string& out) {
  if (pen_ == attr) return;
  out += sgr_of(attr);
  pen_ = attr;
}

void Renderer::draw_row(int row, std::span<const pc::Cell> cells, std::string& out) {
  std::array<bool, pc::kColumns> dirty{};
  std::span<const pc::Cell> old(&shown_[row * pc::kColumns], pc::kColumns);
  bool any = false;
  for (int c = 0; c < pc::kColumns; ++c) {
    dirty[c] = !valid_ || cells[c] != old[c];
    any = any || dirty[c];
  }
  if (!any) return;
  layout_row(cells, cp932_, new_glyphs_);
  if (valid_) layout_row(old, cp932_, old_glyphs_);
  // A wide glyph is redrawn whole, and overwriting half of one in the
  // terminal erases all of it: spread the damage over both layouts' pairs.
  for (bool spread = true; spread;) {
    spread = false;
    for (const auto* layout : {&new_glyphs_, &old_glyphs_}) {
      if (!valid_ && layout == &old_glyphs_) continue;
      for (const Glyph& g : *layout) {
        if (g.width != 2 || dirty[g.column] == dirty[g.column + 1]) continue;
        dirty[g.column] = dirty[g.column + 1] = true;
        spread = true;
      }
    }
  }
  for (const Glyph& g : new_glyphs_) {
    if (!dirty[g.column]) continue;
    move_to(row, g.column, out);
    pen(g.attr, out);
    if (g.width == 2 && !g.surely_wide) {
      // The terminal may show it one cell wide: blank both cells first and
      // place the cursor afterwards.
      out += "  ";
      at_column_ += 2;
      move_to(row, g.column, out);
      out += g.text;
      at_row_ = at_column_ = -1;
    } else {
      out += g.text;
      at_column_ += g.width;
    }
  }
  std::copy(cells.begin(), cells.end(), shown_.begin() + row * pc::kColumns);
}

void Renderer::frame(const pc::Video& video, std::string& out) {
  if (too_small()) {
    if (notice_shown_) return;
    std::string notice = "KORVETUN needs a terminal of at least 80 x 25; this one is " +
                         std::to_string(columns_) + " x " + std::to_string(rows_) + ".";
    if (static_cast<int>(notice.size()) > columns_) notice.resize(std::max(columns_, 0));
    out += "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
    out += notice;
    notice_shown_ = true;
    valid_ = false;
    pen_ = at_row_ = at_column_ = cursor_state_ = -1;
    return;
  }
  if (valid_ && video.changes() == last_changes_ && !status_dirty_) return;
  std::string body;
  if (!valid_) {
    body += "\x1b[0m\x1b[2J";
    pen_ = -1;
    status_dirty_ = true;
  }
  for (int r = 0; r < pc::kRows; ++r)
    draw_row(r, std::span<const pc::Cell>(&video.cell(r, 0), pc::kColumns), body);
  valid_ = true;
  last_changes_ = video.changes();
  if (status_dirty_ && rows_ > pc::kRows) {
    move_to(pc::kRows, 0, body);
    body += "\x1b[0m\x1b[2K";
    pen_ = -1;
    std::string text = status_;
    if (static_cast<int>(text.size()) > columns_) text.resize(columns_);
    body += text;
    at_column_ = -1;
  }
  status_dirty_ = false;
  const bool visible =
      video.cursor_visible() && video.cursor_row() < pc::kRows && video.cursor_column() < pc::kColumns;
  if (!body.empty()) {
    out += "\x1b[?25l";
    cursor_state_ = 0;
    out += body;
  }
  if (visible) {
    move_to(video.cursor_row(), video.cursor_column(), out);
    if (cursor_state_ != 1) out += "\x1b[?25h";
    cursor_state_ = 1;
  } else if (cursor_state_ != 0) {
    out += "\x1b[?25l";
    cursor_state_ = 0;
  }
}

}  // namespace host
