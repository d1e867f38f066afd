// The 12-line editor: its list and the keys that end it, the editing of one
// line, the sending at once through the active port's send routine, and the
// saving of "ED12".
#include "editors/send_editor.h"

#include <span>
#include <string_view>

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
constexpr std::string_view kTitle = " Send character editor";
constexpr std::string_view kFileError = "\r\n\x1b[41m Error in operation of file\r\n";
constexpr std::string_view kFileName = "ED12";
constexpr Colour kTitleColour{1, 12};
constexpr Colour kTextColour{1, 70};
constexpr BoxRect kListRect{1, 1, 14, 60};
constexpr uint8_t kLineStride = 60;
// Inside the box, 0-based: the line's cells from its second column on.
constexpr uint8_t kInnerLeft = 1, kInnerRight = 58;
constexpr uint8_t kEditCapacity = 58;  // 57 characters and the zero
constexpr uint8_t kEditCode = 0xA9;
constexpr uint8_t kEditCursorCode = 0x25;
constexpr uint8_t kEditColourFlags = 1, kEditColour = 54;
// F8, F9, F7 and F6 in the list: the menu key and these letters.
constexpr uint8_t kSendWithCr = 'O', kSendWithoutCr = 'K', kSendAll = 'M', kSave = 'L';
constexpr uint8_t kReadWrite = 2;

static_assert(sizeof(SendEditor::lines) == SendEditor::kLines * kLineStride,
              "the list reads the twelve lines as one table");

}  // namespace

void SendEditor::run() {
  Windows& windows = system_.windows;
  windows.save_screen();
  ListDescription list;
  list.rect = kListRect;
  list.title = kTitle;
  list.title_colour = kTitleColour;
  list.text_colour = kTextColour;
  list.item_count = kLines;
  list.item_stride = kLineStride;
  list.items = system_.send_editor.lines[0].data();
  list.first_selectable = 1;
  list.last_selectable = kLines;
  windows.list_reset(list);
  for (;;) {
    list.current = highlighted;
    const ListResult r = windows.select_list(list);
    if (r.current >= 1 && r.current <= kLines) highlighted = r.current;
    if (system_.pc.terminated()) return;
    const size_t line = highlighted - 1u;
    if (r.chosen) {
      send_line(line, true);
      return;
    }
    list.already_drawn = true;
    if (r.after_menu_key) {
      switch (r.key) {
        case kSendWithCr:
          send_line(line, true);
          return;
        case kSendWithoutCr:
          send_line(line, false);
          return;
        case kSendAll:
          send_all();
          return;
        case kSave:
          save();
          break;
        default:
          break;
      }
      continue;
    }
    if (r.key == 0) return;  // ESC
    if (r.key != key::kBackspace && r.key != key::kLeft && r.key != key::kHome && r.key < kSpace)
      continue;
    switch (edit(r.key)) {
      case EditEnd::kClose:
        return;
      case EditEnd::kSend:
        send_line(line, true);
        return;
      case EditEnd::kPrevious:
        highlighted = highlighted == 1 ? kLines : static_cast<uint8_t>(highlighted - 1);
        break;
      case EditEnd::kNext:
        highlighted = highlighted == kLines ? 1 : static_cast<uint8_t>(highlighted + 1);
        break;
    }
    windows.list_reset(list);
  }
}

SendEditor::EditEnd SendEditor::edit(uint8_t key) {
  Display& d = system_.display;
  // Line i stands on the box's (i + 1)-th row: screen row i.
  const uint8_t row = highlighted;
  d.fill_rect(row, row, kInnerLeft, kInnerRight, d.attribute_to_screen(kEditCode), 1);
  d.set_colour(kEditColourFlags, kEditColour);
  d.set_cursor(row, kInnerLeft);
  EditLineParams params;
  params.text = system_.send_editor.lines[highlighted - 1u];
  params.terminator = 0;
  params.capacity = kEditCapacity;
  params.display = true;
  params.end_on_full = false;
  params.mode = EditMode::kGivenKeyThenRun;
  params.key = key;
  params.end_keys = {key::kEsc, key::kUp, key::kDown, kCr};
  params.highlight = true;
  params.normal_code = kEditCode;
  params.cursor_code = kEditCursorCode;
  params.keep_position = false;
  const EditLineResult result = system_.input_field.edit_line(params);
  switch (result.key) {
    case kCr:
      return EditEnd::kSend;
    case key::kUp:
      return EditEnd::kPrevious;
    case key::kDown:
      return EditEnd::kNext;
    default:
      return EditEnd::kClose;  // ESC, or no key can come any more
  }
}

// At once, byte after byte, without echo.
void SendEditor::send_line(size_t index, bool with_cr) {
  const auto& line = system_.send_editor.lines[index];
  const pc::Dos& dos = system_.pc.dos;
  for (size_t i = 0; i < line.size() && line[i] != 0; ++i) {
    // A double-byte character goes out whole: its second byte may be 5Ch,
    // which is no backslash there.
    if (dos.is_lead_byte(line[i]) && i + 1 < line.size() && line[i + 1] != 0) {
      send_byte(line[i]);
      send_byte(line[++i]);
      continue;
    }
    if (line[i] != kEscapeMark) {
      send_byte(line[i]);
      continue;
    }
    // A backslash at the end of the line sends nothing.
    if (i + 1 >= line.size() || line[i + 1] == 0) break;
    ++i;
    if (const uint8_t escaped = escaped_byte(line[i], false); escaped != 0) {
      send_byte(escaped);
    } else {
      send_byte(kEscapeMark);
      send_byte(line[i]);
    }
  }
  if (with_cr) send_byte(kCr);
}

void SendEditor::send_all() {
  for (size_t i = 0; i < kLines; ++i) send_line(i, true);
}

// Each byte counts as a byte of the terminal's, not of the transfer engine:
// while a binary transfer runs on COM1 the send routine drops it there.
void SendEditor::send_byte(uint8_t byte) {
  system_.terminal.line_send_active(byte);
}

// Written from the start and not shortened: what an older, longer file held
// after the twelfth line stays, and the start-up reader never gets to it.
int SendEditor::save() {
  Services& services = system_.services;
  services.beep();
  int result = 0;
  if (services.file_open(kFileName, kReadWrite, slot::kEditor) != 0 &&
      services.file_create(kFileName, 0, slot::kEditor) != 0) {
    result = 1;
  } else {
    for (const auto& line : system_.send_editor.lines) {
      if (services.write_line_crlf(slot::kEditor, line, line.size()) != 0) {
        result = 1;
        break;
      }
    }
    services.file_close(slot::kEditor);
  }
  if (result != 0) show_save_failure();
  services.beep();
  return result;
}

// Two beeps alone would sound the same as a save that worked: the failure
// is written under the list, where it stays until the editor closes.
void SendEditor::show_save_failure() {
  Windows& windows = system_.windows;
  windows.cursor_to(static_cast<uint8_t>(kListRect.bottom + 1), 1);
  system_.display.print_string(kFileError);
}

}  // namespace kv
