// The line editor: opening and closing its edit line below the terminal, the
// key table while it is open, the editing steps that lend it the focus, and
// the sending of its text one character per main-loop pass.
#include "editors/line_editor.h"

#include <algorithm>

#include "app/system.h"
#include "editors/escape_letters.h"
#include "pc/dos.h"
#include "screen/display.h"
#include "screen/input_field.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kEditRow = 23;
constexpr uint8_t kTerminalBottom = 22;
constexpr uint8_t kLastColumn = 79;
constexpr uint8_t kLineCode = 0xA5;    // black on cyan
constexpr uint8_t kCursorCode = 0x25;  // the field's block cursor
constexpr uint8_t kLineColourFlags = 1, kLineColour = 52;
constexpr uint8_t kClosedAttribute = 0x0F;

}  // namespace

void LineEditor::toggle() {
  if (open_)
    close();
  else
    open();
}

void LineEditor::open() {
  if (open_) return;
  Display& d = system_.display;
  Windows& w = system_.windows;
  uint8_t row = 0, column = 0;
  d.get_cursor(row, column);
  terminal_attribute_ = d.current_attribute;

  // The terminal picture moves up one row to make room for the edit line.
  w.open_window(0, kEditRow, 0, kLastColumn, window_slot::k1, false);
  d.scroll_window_up();
  w.close_window(window_slot::k1);

  const TextWindow def = d.default_window;
  w.open_window(def.top, std::min(def.bottom, kTerminalBottom), def.left, def.right,
                window_slot::k1, false);
  d.set_cursor(row == 0 ? 0 : static_cast<uint8_t>(row - 1), column);
  d.get_cursor(terminal_row_, terminal_column_);
  d.wrap_off = true;
  d.set_colour(kLineColourFlags, kLineColour);
  cursor_was_hidden_ = d.cursor_hidden;
  d.cursor_hide();

  w.open_window(kEditRow, kEditRow, 0, kLastColumn, window_slot::k2, true);
  d.fill_rect(kEditRow, kEditRow, 0, kLastColumn, d.attribute_to_screen(kLineCode), 1);
  d.set_cursor(kEditRow, 0);
  run_field(0, false);
  give_focus();
  open_ = true;
}

void LineEditor::close() {
  if (!open_) return;
  Display& d = system_.display;
  d.fill_rect(kEditRow, kEditRow, 0, kLastColumn, 0x00, 0);
  d.fill_rect(kEditRow, kEditRow, 0, kLastColumn, kClosedAttribute, 1);
  system_.windows.close_window(window_slot::kAll);
  d.current_attribute = terminal_attribute_;
  open_ = false;
}

void LineEditor::key(uint8_t key) {
  switch (key) {
    case key::kEnter:
      start_sending(SendMode::kEnter);
      return;
    case key::kDown:
      start_sending(SendMode::kDown);
      return;
    case key::kUp:
      start_sending(SendMode::kUp);
      return;
    case key::kHome:
      empty_line();
      return;
    default:
      break;
  }
  // Control bytes are written into the text as their escape letters, so
  // that the line shows what it will send.
  if (const uint8_t letter = escape_letter_for(key); letter != 0) {
    field_step(kEscapeMark);
    field_step(letter);
    return;
  }
  if (key == key::kBackspace || key == key::kLeft || key == key::kRight || key == key::kDel ||
      key >= kSpace) {
    field_step(key);
    return;
  }
  system_.services.beep();
}

void LineEditor::start_sending(SendMode mode) {
  send_mode_ = mode;
  send_position_ = 0;
  second_byte_next_ = false;
  send_state_ = SendState::kText;
}

void LineEditor::send_step() {
  if (send_state_ == SendState::kFinalCr) {
    finish_sending();
    return;
  }
  if (send_state_ != SendState::kText) return;
  const auto at = [this](size_t i) -> uint8_t { return i < text_.size() ? text_[i] : 0; };
  const uint8_t byte = at(send_position_);
  if (byte == kCr || byte == 0) {
    if (send_mode_ == SendMode::kUp) {
      finish_sending();
      return;
    }
    send_state_ = SendState::kFinalCr;
    pass_to_terminal(kCr);
    return;
  }
  // The second byte of a double-byte character may be 5Ch: it is no
  // backslash, and the letter after it stays a letter.
  if (second_byte_next_) {
    second_byte_next_ = false;
    pass_to_terminal(byte);
    ++send_position_;
    return;
  }
  if (system_.pc.dos.is_lead_byte(byte) && at(send_position_ + 1) != 0) second_byte_next_ = true;
  if (byte == kEscapeMark) {
    // An unknown letter goes out as an ordinary byte in the next pass, so a
    // backslash at the end of the text is sent as well.
    if (const uint8_t escaped = escaped_byte(at(send_position_ + 1), true); escaped != 0) {
      pass_to_terminal(escaped);
      send_position_ = static_cast<uint8_t>(send_position_ + 2);
      return;
    }
  }
  pass_to_terminal(byte);
  ++send_position_;
}

void LineEditor::finish_sending() {
  send_state_ = SendState::kIdle;
  if (send_mode_ != SendMode::kDown) empty_line();
}

// Exactly as a typed key: to the line, echoed, and the running program's
// key event.
void LineEditor::pass_to_terminal(uint8_t byte) {
  system_.terminal.last_key = byte;
  system_.terminal.key_event = true;
  system_.terminal.key_path(byte);
}

void LineEditor::empty_line() {
  text_.fill(0);
  field_position_ = 0;
  field_column_ = 0;
  // Closed while it was sending (a program's WIND): there is no line to show.
  if (open_) field_step(0);
}

void LineEditor::field_step(uint8_t key) {
  take_focus();
  run_field(key, true);
  give_focus();
}

void LineEditor::take_focus() {
  Display& d = system_.display;
  cursor_was_hidden_ = d.cursor_hidden;
  d.cursor_hide();
  d.get_cursor(terminal_row_, terminal_column_);
  terminal_attribute_ = d.current_attribute;
  d.wrap_off = true;
  system_.windows.select_window(window_slot::k2);
  d.set_colour(kLineColourFlags, kLineColour);
  d.clear_window();
  d.fill_rect(kEditRow, kEditRow, 0, kLastColumn, d.attribute_to_screen(kLineCode), 1);
  d.set_cursor(kEditRow, 0);
}

void LineEditor::give_focus() {
  Display& d = system_.display;
  if (!cursor_was_hidden_) d.cursor_show();
  system_.windows.select_window(window_slot::k1);
  d.set_cursor(terminal_row_, terminal_column_);
  d.current_attribute = terminal_attribute_;
  d.wrap_off = false;
}

// Key 0 shows the text and takes no key: one typed ahead of the editor is
// left for the main loop to hand over through the key table.
void LineEditor::run_field(uint8_t key, bool keep_position) {
  InputField& field = system_.input_field;
  EditLineParams params;
  params.text = text_;
  params.terminator = 0;
  params.capacity = kCapacity;
  params.display = true;
  params.end_on_full = true;
  params.mode = EditMode::kGivenKey;
  params.key = key;
  params.end_keys = {kCr, kCr, kCr, kCr};
  params.highlight = true;
  params.normal_code = kLineCode;
  params.cursor_code = kCursorCode;
  params.keep_position = keep_position;
  field.saved_position = field_position_;
  field.saved_row = field_row_;
  field.saved_column = field_column_;
  field.edit_line(params);
  field_position_ = field.saved_position;
  field_row_ = field.saved_row;
  field_column_ = field.saved_column;
}

}  // namespace kv
