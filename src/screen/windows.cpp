// Window slots, the screen save area, boxes and their presets, and the
// screen frame of the full-screen activities.
#include "screen/windows.h"

#include "pc/machine.h"
#include "sys/services.h"

namespace kv {

namespace {

// Manages text windows in numbered slots, one saved copy of the screen, and the boxes drawn over
// it. One open slot at a time is current and drives the display's text window, cursor and
// attribute; switching stores the live cursor and attribute in the slot being left and loads those
// of the slot entered. Saving the screen also stores the slot state and closes the windows, and
// restoring brings both back. There is a single save area, so a second save replaces the first.
constexpr uint8_t kInteriorAttribute = 0x0F;
constexpr Colour kWhiteText{1, 70};
constexpr BoxRect kPromptBox{1, 1, 3, 60};
constexpr BoxRect kFullBox{1, 1, 24, 80};
constexpr BoxRect kLoadWindow{3, 5, 15, 64};
constexpr BoxRect kTitleBar{1, 1, 1, 80};
constexpr BoxRect kHelpBar{24, 1, 24, 80};

// The record of a slot value, or -1 when the value names no slot.
int slot_index(uint8_t slot) {
  // Slot values are single bits that combine in open_mask, while the records sit in a plain array,
  // so k4 maps to index 2. A combination of two slots matches no case and gives -1.
  switch (slot) {
    case window_slot::k1:
      return 0;
    case window_slot::k2:
      return 1;
    case window_slot::k4:
      return 2;
    case window_slot::k8:
      return 3;
    default:
      return -1;
  }
}

// Box rectangles count from 1; a 0 is taken as 1.
constexpr uint8_t zero_based(uint8_t one_based) {
  return one_based == 0 ? 0 : static_cast<uint8_t>(one_based - 1);
}

}  // namespace

void Windows::forget_slots() {
  // The records themselves stay, since a slot counts as open only by its bit in the mask. The
  // display's text window is not touched.
  slot_state_.open_mask = 0;
  slot_state_.current = 0;
}

int Windows::open_window(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t slot,
                         bool clear) {
  // A value that names no slot is misuse whatever is open.
  const int index = slot_index(slot);
  if (index < 0) {
    forget_slots();
    return 2;
  }
  if ((slot_state_.open_mask & slot) != 0) return 1;
  Display& d = display_;
  // The cursor of a new window starts at its top left corner, and its attribute is the one in use
  // at the moment of opening.
  slot_state_.slots[index] = WindowSlot{top, bottom, left, right, top, left, d.current_attribute};
  if (slot_state_.open_mask == 0) {
    d.text_window = TextWindow{top, bottom, left, right};
    d.saved_row = top;
    d.saved_column = left;
    d.set_cursor(top, left);
    slot_state_.open_mask = slot;
    slot_state_.current = slot;
  } else {
    // The bit has to be set before select_window, which returns 1 for a slot that is not open.
    // That call also stores the state of the window being left.
    slot_state_.open_mask = static_cast<uint8_t>(slot_state_.open_mask | slot);
    const int result = select_window(slot);
    if (result != 0) return result;
  }
  if (clear) d.clear_window();
  return 0;
}

int Windows::select_window(uint8_t slot) {
  const int index = slot_index(slot);
  if (index < 0) {
    forget_slots();
    return 2;
  }
  // Selecting the current slot also returns 1 and changes nothing, so its stored cursor is not
  // loaded over the live one.
  if ((slot_state_.open_mask & slot) == 0 || slot_state_.current == slot) return 1;
  Display& d = display_;
  const int leaving = slot_index(slot_state_.current);
  if (leaving >= 0) {
    WindowSlot& old = slot_state_.slots[leaving];
    // The live cursor and attribute must be stored before the lines below replace them, or coming
    // back to this window would resume in the wrong place.
    d.get_cursor(old.row, old.column);
    old.attribute = d.current_attribute;
  }
  const WindowSlot& w = slot_state_.slots[index];
  slot_state_.current = slot;
  d.current_attribute = w.attribute;
  d.last_colour_attribute = w.attribute;
  d.text_window = TextWindow{w.top, w.bottom, w.left, w.right};
  d.saved_row = w.row;
  d.saved_column = w.column;
  d.set_cursor(w.row, w.column);
  return 0;
}

int Windows::close_window(uint8_t slot, uint8_t* current) {
  const int index = slot_index(slot);
  // Closing the only open slot has the same effect as closing all of them: the default window
  // returns and no slot is current.
  if (slot == window_slot::kAll || (index >= 0 && slot_state_.open_mask == slot)) {
    display_.text_window = display_.default_window;
    forget_slots();
    if (current != nullptr) *current = 0;
    return 0;
  }
  if (index < 0 || (slot_state_.open_mask & slot) == 0) return 1;
  // Closing a window that is not current leaves the display alone. Otherwise the first other open
  // slot, counting up from k1, takes over: with k1, k4 and k8 open and k4 current, closing k4
  // selects k1.
  if (slot_state_.current == slot) {
    uint8_t other = 0;
    for (uint8_t v = window_slot::k1; v <= window_slot::k8; v = static_cast<uint8_t>(v << 1)) {
      if (v != slot && (slot_state_.open_mask & v) != 0) {
        other = v;
        break;
      }
    }
    if (select_window(other) != 0) {
      forget_slots();
      return 2;
    }
  }
  slot_state_.open_mask = static_cast<uint8_t>(slot_state_.open_mask & ~slot);
  // Written only on success; a return of 1 or 2 leaves the caller's variable as it was.
  if (current != nullptr) *current = slot_state_.current;
  return 0;
}

void Windows::save_screen() {
  Display& d = display_;
  pc::Video& video = pc_.video;
  // Cursor position and visibility are taken first, because the next steps hide the cursor and
  // move it over every cell to read it.
  d.get_cursor(save_.row, save_.column);
  save_.attribute = d.current_attribute;
  save_.cursor_hidden = d.cursor_hidden;
  d.cursor_hide();
  for (int r = 0; r < ScreenSave::kRows; ++r) {
    for (int c = 0; c < ScreenSave::kColumns; ++c) {
      video.set_cursor_position(static_cast<uint8_t>(r), static_cast<uint8_t>(c));
      const pc::Cell cell = video.read_cell();
      save_.cells[r * ScreenSave::kColumns + c] = SavedCell{cell.ch, cell.attr};
    }
  }
  save_.window = d.text_window;
  save_.slots = slot_state_;
  save_.taken = true;
  // Must follow the copies of the window and the slots, which it resets. What is drawn next then
  // starts from the default window.
  close_window(window_slot::kAll);
  // Undoes the movement of the scan, but the cursor stays hidden; restore_screen shows it again if
  // it was visible before the save.
  d.set_cursor(save_.row, save_.column);
}

void Windows::restore_screen() {
  // The flag is not cleared afterwards, so one save can be restored more than once.
  if (!save_.taken) return;
  Display& d = display_;
  pc::Video& video = pc_.video;
  d.cursor_hide();
  for (int r = 0; r < ScreenSave::kRows; ++r) {
    for (int c = 0; c < ScreenSave::kColumns; ++c) {
      const SavedCell& cell = save_.cells[r * ScreenSave::kColumns + c];
      video.set_cursor_position(static_cast<uint8_t>(r), static_cast<uint8_t>(c));
      video.write_cell(cell.ch, cell.attr);
    }
  }
  d.set_cursor(save_.row, save_.column);
  if (!save_.cursor_hidden) d.cursor_show();
  d.current_attribute = save_.attribute;
  slot_state_ = save_.slots;
  d.text_window = save_.window;
}

void Windows::cursor_to(uint8_t row, uint8_t column) {
  display_.set_cursor(zero_based(row), zero_based(column));
}

void Windows::draw_box(BoxRect rect, std::string_view title, Colour title_colour) {
  Display& d = display_;
  const bool was_hidden = d.cursor_hidden;
  d.cursor_hide();
  d.set_colour(title_colour.flags, title_colour.number);
  const uint8_t top = zero_based(rect.top), bottom = zero_based(rect.bottom);
  const uint8_t left = zero_based(rect.left), right = zero_based(rect.right);
  d.fill_rect(top, bottom, left, right, ' ', 0);
  // The last argument of fill_rect selects what is filled: 0 writes characters, 1 writes
  // attributes. The interior attribute covers the whole rectangle and the border is then laid over
  // its edges.
  d.fill_rect(top, bottom, left, right, kInteriorAttribute, 1);
  // No line-drawing characters: the border is a band in the title colour.
  const uint8_t ring = d.last_colour_attribute;
  // In a box one row high, such as kTitleBar, top equals bottom and this band covers the whole
  // box.
  d.fill_rect(top, top, left, right, ring, 1);
  d.fill_rect(top, bottom, right, right, ring, 1);
  d.fill_rect(bottom, bottom, left, right, ring, 1);
  d.fill_rect(top, bottom, left, left, ring, 1);
  cursor_to(rect.top, rect.left);
  d.print_string(title);
  // A cursor hidden on entry stays hidden, so a caller that has hidden it can draw several boxes
  // in a row.
  if (!was_hidden) d.cursor_show();
}

void Windows::message_box(BoxRect rect, std::string_view title, Colour title_colour,
                          Colour text_colour) {
  draw_box(rect, title, title_colour);
  display_.set_colour(text_colour.flags, text_colour.number);
  // The first cell inside the border: for kPromptBox this is row 2, column 2, on its only inner
  // row. The text colour is set after draw_box, which leaves the title colour selected.
  cursor_to(static_cast<uint8_t>(rect.top + 1), static_cast<uint8_t>(rect.left + 1));
}

void Windows::prompt_box(std::string_view title, Colour title_colour) {
  save_screen();
  message_box(kPromptBox, title, title_colour, kWhiteText);
}

void Windows::full_box(std::string_view title, Colour title_colour, Colour text_colour) {
  save_screen();
  message_box(kFullBox, title, title_colour, text_colour);
}

void Windows::load_window(std::string_view title, Colour title_colour) {
  // Unlike the prompt and full boxes, this one does not save the screen, so an earlier save
  // remains the one to restore.
  message_box(kLoadWindow, title, title_colour, kWhiteText);
}

void Windows::screen_frame(std::string_view title, std::string_view help, Colour title_colour,
                           Colour text_colour) {
  save_screen();
  draw_box(kTitleBar, title, title_colour);
  draw_box(kHelpBar, help, title_colour);
  // Only rows 1 and 24 are drawn, and what lies between them is left as it was. Output starts at
  // row 2, column 2 in the text colour, which has to replace the title colour left by the bars.
  display_.set_colour(text_colour.flags, text_colour.number);
  cursor_to(2, 2);
}

}  // namespace kv
