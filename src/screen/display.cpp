// put_char's character paths (single bytes, double-byte pairs, control
// characters, tab) and the video primitives of the display engine.
#include "screen/display.h"

#include <algorithm>

#include "pc/machine.h"
#include "sys/services.h"

namespace kv {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kBackSpace = 0x08;
constexpr uint8_t kScrollBlank = 0x07;  // what the BIOS gives a line scrolled in
constexpr uint8_t kClearAttribute = 0x0F;
constexpr uint8_t kTabWidth = 8;
constexpr int kLastRow = pc::kRows - 1;
constexpr int kLastColumn = pc::kColumns - 1;

constexpr bool is_shift_jis_lead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0;
}
constexpr bool is_jis_byte(uint8_t byte) {
  return byte >= 0x21 && byte <= 0x7E;
}

// A JIS row/cell pair as the Shift-JIS pair the screen shows.
constexpr void jis_to_shift_jis(uint8_t& first, uint8_t& second) {
  const uint8_t j1 = first;
  const uint8_t j2 = second;
  first = static_cast<uint8_t>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  if ((j1 & 1) != 0)
    second = static_cast<uint8_t>(j2 + (j2 >= 0x60 ? 0x20 : 0x1F));
  else
    second = static_cast<uint8_t>(j2 + 0x7E);
}

// Colour values (bits 5-7 of the engine code) to the PC's colour numbers.
constexpr std::array<uint8_t, 8> kPcColour = {0, 1, 4, 5, 2, 3, 6, 7};

}  // namespace

const std::array<Display::Action, 0x20> Display::kControls = [] {
  std::array<Action, 0x20> table{};
  table[0x07] = &Display::bell;
  table[0x08] = &Display::back_space;
  table[0x09] = &Display::tab;
  table[0x0A] = &Display::line_feed;
  table[0x0B] = &Display::vertical_tab;
  table[0x0C] = &Display::form_feed;
  table[0x0D] = &Display::carriage_return;
  table[0x1A] = &Display::clear_window;
  table[0x1B] = &Display::open_escape;
  table[0x1E] = &Display::home;
  return table;
}();

void Display::sync_cursor() {
  pc_.video.set_cursor_position(row_, column_);
}

void Display::write_here(uint8_t ch, uint8_t attr) {
  pc::Video& video = pc_.video;
  video.set_cursor_position(row_, column_);
  video.write_cell(ch, attr);
}

void Display::write_at(int row, int column, uint8_t ch, uint8_t attr) {
  if (row > kLastRow || column > kLastColumn) return;
  pc::Video& video = pc_.video;
  video.set_cursor_position(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  video.write_cell(ch, attr);
}

// To the left column of the next row, scrolling when on (or below) the bottom.
void Display::next_line(const Bounds& w) {
  column_ = static_cast<uint8_t>(w.left);
  if (row_ >= w.bottom) {
    pc_.video.scroll_up(w.top, w.left, w.bottom, w.right, 1, kScrollBlank);
    row_ = static_cast<uint8_t>(w.bottom);
  } else {
    ++row_;
  }
}

void Display::advance(const Bounds& w, int columns) {
  if (column_ + columns > w.right) {
    column_ = static_cast<uint8_t>(w.right);
    pending_wrap_ = true;
  } else {
    column_ = static_cast<uint8_t>(column_ + columns);
  }
}

// NUL and attribute 0Fh, as clear_window leaves a cell.
void Display::erase_area(int top, int bottom, int left, int right) {
  bottom = std::min(bottom, kLastRow);
  right = std::min(right, kLastColumn);
  // As a cell write at each position would: the cells on the screen
  // cleared, the cursor left on the last position.
  if (top > bottom || left > right) return;
  pc::Video& video = pc_.video;
  video.fill(top, left, bottom, right, pc::Cell{kNul, kClearAttribute});
  video.set_cursor_position(static_cast<uint8_t>(bottom), static_cast<uint8_t>(right));
}

void Display::put_char(uint8_t byte) {
  if (sequence_count_ != 0) {
    escape_byte(byte);
  } else if (pending_lead_ != 0) {
    const uint8_t lead = pending_lead_;
    pending_lead_ = 0;
    show_pair(lead, byte);
  } else if (byte < 0x20 && kControls[byte] != nullptr) {
    (this->*kControls[byte])();
  } else if (jis_mode_ != 0) {
    if (is_jis_byte(byte)) {
      pending_lead_ = byte;
    } else {
      jis_mode_ = 0;
      show_single(byte);
    }
  } else if (graphic_mode_ == 0 && is_shift_jis_lead(byte)) {
    pending_lead_ = byte;
  } else {
    show_single(byte);
  }
  sync_cursor();
}

size_t Display::show_plain(std::span<const uint8_t> bytes) {
  if (sequence_count_ != 0 || pending_lead_ != 0 || jis_mode_ != 0 || pending_wrap_) return 0;
  const Bounds w = window();
  if (row_ >= pc::kRows || column_ >= w.right) return 0;
  // Up to the window's last column: a byte there sets the wrap going.
  const size_t room = std::min(bytes.size(), static_cast<size_t>(w.right - column_));
  const bool kanji = graphic_mode_ == 0;
  size_t n = 0;
  while (n < room && bytes[n] >= 0x20 && !(kanji && is_shift_jis_lead(bytes[n]))) ++n;
  if (n == 0) return 0;
  pc::Video& video = pc_.video;
  video.set_cursor_position(row_, column_);
  video.write_run(bytes.first(n), current_attribute);
  column_ = static_cast<uint8_t>(column_ + n);
  return n;
}

void Display::show_single(uint8_t byte) {
  const Bounds w = window();
  if (pending_wrap_ && !wrap_off) {
    pending_wrap_ = false;
    if (column_ == w.right) next_line(w);
  }
  write_here(byte, current_attribute);
  advance(w, 1);
}

void Display::show_pair(uint8_t lead, uint8_t second) {
  // Only a pending lead taken in JIS mode can be a JIS pair: no sequence can
  // open (and change the mode) while a lead byte waits.
  if (jis_mode_ != 0 && is_jis_byte(second)) jis_to_shift_jis(lead, second);
  const Bounds w = window();
  if (pending_wrap_ && !wrap_off) pending_wrap_ = false;
  // Never split over two rows, also in wrap-off mode.
  if (column_ >= w.right) next_line(w);
  write_here(lead, current_attribute);
  write_at(row_, column_ + 1, second, current_attribute);
  advance(w, 2);
}

void Display::line_feed() {
  const Bounds w = window();
  if (row_ >= w.bottom) {
    pc_.video.scroll_up(w.top, w.left, w.bottom, w.right, 1, kScrollBlank);
    row_ = static_cast<uint8_t>(w.bottom);
  } else {
    ++row_;
  }
}

void Display::carriage_return() {
  column_ = static_cast<uint8_t>(window().left);
}

void Display::form_feed() {
  const Bounds w = window();
  if (column_ < w.right)
    ++column_;
  else if (!wrap_off)
    next_line(w);
}

void Display::back_space() {
  const Bounds w = window();
  if (column_ > w.left) {
    --column_;
  } else if (row_ > w.top) {
    --row_;
    column_ = static_cast<uint8_t>(w.right);
  }
}

void Display::vertical_tab() {
  if (row_ > window().top) --row_;
}

void Display::tab() {
  const Bounds w = window();
  if (pending_wrap_ && !wrap_off) {
    pending_wrap_ = false;
    if (column_ == w.right) {
      next_line(w);
      // In a window narrower than a tab stop the stop is its right edge.
      int target = w.left + kTabWidth;
      if (target > w.right) {
        target = w.right;
        pending_wrap_ = true;
      }
      tab_erase(w.left, target);
      column_ = static_cast<uint8_t>(target);
      return;
    }
  }
  int target = (column_ / kTabWidth + 1) * kTabWidth;
  if (target > w.right) {
    target = w.right;
    pending_wrap_ = true;
  }
  tab_erase(column_, target);
  column_ = static_cast<uint8_t>(target);
}

// A tab blanks the cells it passes (up to, not including, its target); they
// keep their attribute.
void Display::tab_erase(int from, int to) {
  pc::Video& video = pc_.video;
  for (int c = from; c < to && c <= kLastColumn; ++c) {
    video.set_cursor_position(row_, static_cast<uint8_t>(c));
    video.write_cell(kNul, video.read_cell().attr);
  }
}

void Display::open_escape() {
  sequence_count_ = 1;
}

void Display::bell() {
  services_.beep();
}

void Display::home() {
  const Bounds w = window();
  row_ = static_cast<uint8_t>(w.top);
  column_ = static_cast<uint8_t>(w.left);
}

void Display::print_string(std::string_view text) {
  for (char c : text) {
    if (c == 0) break;
    put_char(static_cast<uint8_t>(c));
  }
}

void Display::put_raw(uint8_t byte) {
  write_here(byte, current_attribute);
  // Past the screen's last column a text is cut, the cursor stays on it.
  if (column_ < kLastColumn) ++column_;
  sync_cursor();
}

int Display::print_until(std::span<const uint8_t> text, uint8_t terminator, size_t limit) {
  const bool raw = limit <= 80;
  for (size_t n = 0; n < limit; ++n) {
    if (n >= text.size() || text[n] == terminator) return 0;
    if (raw)
      put_raw(text[n]);
    else
      put_char(text[n]);
  }
  return 1;
}

void Display::print_count(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) put_char(b);
}

void Display::get_cursor(uint8_t& row, uint8_t& column) const {
  row = row_;
  column = column_;
}

void Display::set_cursor(uint8_t row, uint8_t column) {
  row_ = static_cast<uint8_t>(std::min<int>(row, kLastRow));
  column_ = static_cast<uint8_t>(std::min<int>(column, kLastColumn));
  sync_cursor();
}

void Display::set_colour(uint8_t flags, uint8_t colour_number) {
  const uint8_t colour = (colour_number / 10) & 0x07;
  const uint8_t units = (colour_number % 10) & 0x07;
  const uint8_t code =
      static_cast<uint8_t>((colour << 5) | ((flags & 0x02) << 3) | (units << 1) | (flags & 0x01));
  current_attribute = attribute_to_screen(code);
  last_colour_attribute = current_attribute;
}

uint8_t Display::attribute_to_screen(uint8_t engine_code) const {
  const uint8_t colour = kPcColour[engine_code >> 5];
  if ((engine_code & 0x04) == 0) return static_cast<uint8_t>(0x08 | colour);
  return static_cast<uint8_t>((colour << 4) | (reverse_high_bit ? 0x80 : 0x00));
}

void Display::fill_rect(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t byte,
                        uint8_t mode) {
  const bool was_hidden = cursor_hidden;
  cursor_hide();
  pc::Video& video = pc_.video;
  const int last_row = std::min<int>(bottom, kLastRow);
  const int last_column = std::min<int>(right, kLastColumn);
  for (int r = top; r <= last_row; ++r) {
    for (int c = left; c <= last_column; ++c) {
      video.set_cursor_position(static_cast<uint8_t>(r), static_cast<uint8_t>(c));
      const pc::Cell cell = video.read_cell();
      if (mode == 0)
        video.write_cell(byte, cell.attr);
      else
        video.write_cell(cell.ch, byte);
    }
  }
  if (!was_hidden) cursor_show();
  sync_cursor();
}

void Display::clear_window() {
  const Bounds w = window();
  erase_area(w.top, w.bottom, w.left, w.right);
  row_ = static_cast<uint8_t>(w.top);
  column_ = static_cast<uint8_t>(w.left);
  sync_cursor();
}

void Display::scroll_window_up() {
  const Bounds w = window();
  pc_.video.scroll_up(w.top, w.left, w.bottom, w.right, 1, kScrollBlank);
  row_ = static_cast<uint8_t>(w.bottom);
  column_ = static_cast<uint8_t>(w.left);
  sync_cursor();
}

void Display::scroll_window_down() {
  const Bounds w = window();
  pc_.video.scroll_down(w.top, w.left, w.bottom, w.right, 1, kScrollBlank);
  row_ = static_cast<uint8_t>(w.top);
  column_ = static_cast<uint8_t>(w.left);
  sync_cursor();
}

void Display::cursor_show() {
  pc_.video.set_cursor_shape(6, 7);
  cursor_hidden = false;
}

void Display::cursor_hide() {
  pc_.video.set_cursor_shape(0x20, 7);
  cursor_hidden = true;
}

uint8_t Display::cell_kind(uint8_t row, uint8_t column) {
  pc::Video& video = pc_.video;
  const pc::Dos& dos = pc_.dos;
  uint8_t hw_row = 0, hw_column = 0;
  video.get_cursor_position(hw_row, hw_column);
  row = static_cast<uint8_t>(std::min<int>(row, kLastRow));
  column = static_cast<uint8_t>(std::min<int>(column, kLastColumn));
  uint8_t kind = 0;
  for (int c = 0; c <= column; ++c) {
    video.set_cursor_position(row, static_cast<uint8_t>(c));
    const uint8_t ch = video.read_cell().ch;
    if (kind == 2)
      kind = 1;  // the second half, whatever its value
    else
      kind = dos.is_lead_byte(ch) ? 2 : 0;
  }
  video.set_cursor_position(hw_row, hw_column);
  return kind;
}

int Display::erase_back() {
  put_char(kBackSpace);
  // The erased cells are written in place rather than by printing blanks and
  // backing up again: printed on the right edge column, a blank would leave
  // the cursor there and the back space would then land one cell too far left.
  const int kind = cell_kind(row_, column_);
  const bool pair = kind == 1;
  if (pair) put_char(kBackSpace);
  if (!wrap_off) pending_wrap_ = false;
  write_here(kSpace, current_attribute);
  if (pair) write_at(row_, column_ + 1, kSpace, current_attribute);
  sync_cursor();
  return pair ? 1 : 0;
}

}  // namespace kv
