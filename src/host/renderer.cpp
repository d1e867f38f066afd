// Damage-only repaint of the PC screen in an ANSI terminal.
#include "host/renderer.h"

#include <algorithm>

#include "host/view_rows.h"

namespace host {

namespace {

// PC colour order (blue, green, cyan, red, ...) to ANSI order (red, green, yellow, blue, ...).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(int n, std::string& out) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* p = end;
  unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) *--p = '-';
  out.append(p, end);
}

void append_sgr(uint8_t attr, std::string& out) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  out += "\x1b[0;";
  append_number(((fg & 8) ? 90 : 30) + kAnsiColour[fg & 7], out);
  out += ';';
  append_number(((bg & 8) ? 100 : 40) + kAnsiColour[bg & 7], out);
  out += 'm';
}

bool has_lead_byte(std::span<const pc::Cell> cells) {
  for (const pc::Cell& cell : cells)
    if (is_sjis_lead(cell.ch)) return true;
  return false;
}

// Cuts UTF-8 text to at most `columns` characters (all one cell wide here).
std::string fit(std::string text, int columns) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
    if (++count > columns) {
      text.resize(i);
      break;
    }
  }
  return text;
}

size_t width_of(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

std::string sgr_of(uint8_t attr) {
  std::string s;
  append_sgr(attr, s);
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

void Renderer::set_hint(std::string_view text) {
  if (text == hint_) return;
  hint_ = std::string(text);
  status_dirty_ = true;
}

// The hint goes before a message where both fit; where they do not, the
// message is what the user must see.
std::string Renderer::status_text() const {
  if (hint_.empty()) return status_;
  if (status_.empty()) return hint_;
  std::string both = hint_ + "  " + status_;
  return static_cast<int>(width_of(both)) <= columns_ ? both : status_;
}

std::vector<std::string> Renderer::small_notice(int rows, int columns) {
  const std::string text = "KORVETUN needs a terminal of at least 80 x 24; this one is " +
                           std::to_string(columns) + " x " + std::to_string(rows) + ".";
  std::vector<std::string> lines;
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  std::string line;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (word.size() > width) {  // a word longer than the line is cut into pieces
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  if (rows > 0 && lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
  return lines;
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
  append_sgr(attr, out);
  pen_ = attr;
}

void Renderer::draw_row(int row, std::span<const pc::Cell> cells, std::string& out) {
  std::span<const pc::Cell> old(&shown_[row * pc::kColumns], pc::kColumns);
  if (valid_ && std::equal(cells.begin(), cells.end(), old.begin())) return;
  std::array<bool, pc::kColumns> dirty{};
  for (int c = 0; c < pc::kColumns; ++c) dirty[c] = !valid_ || cells[c] != old[c];
  layout_row(cells, cp932_, new_glyphs_);
  // Only a row with a lead byte can hold a wide glyph; without one the old
  // layout has nothing to spread.
  const bool old_wide = valid_ && has_lead_byte(old);
  if (old_wide) layout_row(old, cp932_, old_glyphs_);
  const bool new_wide = new_glyphs_.size() < cells.size();
  // A wide glyph is redrawn whole, and overwriting half of one in the
  // terminal erases all of it: spread the damage over both layouts' pairs.
  for (bool spread = new_wide || old_wide; spread;) {
    spread = false;
    for (const auto* layout : {&new_glyphs_, &old_glyphs_}) {
      if (!old_wide && layout == &old_glyphs_) continue;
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
      out += g.text();
      at_row_ = at_column_ = -1;
    } else {
      out += g.text();
      at_column_ += g.width;
    }
  }
  std::copy(cells.begin(), cells.end(), shown_.begin() + row * pc::kColumns);
}

// Without a status line the hint stands over the bottom row shown, in
// place of its blank cells; the row is drawn afresh once the hint goes.
void Renderer::draw_hint_row(int row, std::string& out) {
  move_to(row, 0, out);
  pen(0x07, out);
  std::string text = fit(status_text(), columns_);
  text.append(pc::kColumns - std::min<size_t>(pc::kColumns, width_of(text)), ' ');
  out += text;
  at_row_ = at_column_ = -1;
  std::fill_n(shown_.begin() + row * pc::kColumns, pc::kColumns, pc::Cell{0xFF, 0xFF});
}

void Renderer::frame(const pc::Video& video, std::string& out) {
  if (too_small()) {
    if (notice_shown_) return;
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    const std::vector<std::string> lines = small_notice(rows_, columns_);
    for (size_t i = 0; i < lines.size(); ++i) {
      out += "\x1b[" + std::to_string(i + 1) + ";1H";
      out += lines[i];
    }
    notice_shown_ = true;
    valid_ = false;
    pen_ = at_row_ = at_column_ = cursor_state_ = -1;
    return;
  }
  // One row short: a 24-row view, which moves as a whole (repainted).
  const int shown_rows = std::min(rows_, static_cast<int>(pc::kRows));
  const int top = view_top_row(video, rows_);
  if (top != top_) {
    top_ = top;
    valid_ = false;
  }
  const int last = shown_rows - 1;
  const bool hint_over_row = !hint_.empty() && !has_status_row() && row_blank(video, last + top_);
  if (valid_ && video.changes() == last_changes_ && !status_dirty_ && hint_over_row == hint_shown_)
    return;
  std::string body;
  if (!valid_) {
    body += "\x1b[0m\x1b[2J";
    pen_ = -1;
    status_dirty_ = true;
  }
  for (int r = 0; r < shown_rows; ++r) {
    if (r == last && hint_over_row) {
      if (!hint_shown_ || status_dirty_ || !valid_) draw_hint_row(r, body);
      continue;
    }
    draw_row(r, std::span<const pc::Cell>(&video.cell(r + top_, 0), pc::kColumns), body);
  }
  hint_shown_ = hint_over_row;
  valid_ = true;
  last_changes_ = video.changes();
  if (status_dirty_ && has_status_row()) {
    move_to(pc::kRows, 0, body);
    body += "\x1b[0m\x1b[2K";
    pen_ = -1;
    body += fit(status_text(), columns_);
    at_column_ = -1;
  }
  status_dirty_ = false;
  const int cursor_row = video.cursor_row() - top_;
  const bool visible = video.cursor_visible() && cursor_row >= 0 && cursor_row < shown_rows &&
                       video.cursor_column() < pc::kColumns;
  if (!body.empty()) {
    out += "\x1b[?25l";
    cursor_state_ = 0;
    out += body;
  }
  if (visible) {
    move_to(cursor_row, video.cursor_column(), out);
    if (cursor_state_ != 1) out += "\x1b[?25h";
    cursor_state_ = 1;
  } else if (cursor_state_ != 0) {
    out += "\x1b[?25l";
    cursor_state_ = 0;
  }
}

}  // namespace host
