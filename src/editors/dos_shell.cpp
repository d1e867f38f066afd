// The " DOS" list with its in-place editing of the stored command lines, and
// the run of the command interpreter.
#include "editors/dos_shell.h"

#include "app/system.h"
#include "screen/display.h"
#include "screen/input_field.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kEntries = 5;
constexpr uint8_t kEntrySize = 40;
// Counted in DOS paragraphs of 16 bytes: 0x4430 is 17456 paragraphs, or 279296 bytes. The program
// shrinks to this size so that the child has memory to load into.
constexpr uint16_t kKeptParagraphs = 0x4430;
constexpr uint8_t kEntryCode = 0xA9, kBlockCursorCode = 0x25;
constexpr uint8_t kLastRow = 24;
constexpr Colour kTitleColour{1, 52};
constexpr Colour kTextColour{1, 70};
constexpr Colour kEditColour{1, 54};
constexpr BoxRect kListRect{1, 1, 7, 42};
constexpr std::string_view kCommandPrefix = "/C ";

using EntryArea = std::array<uint8_t, kEntries * kEntrySize>;

// Numbers start at 1, so entry 3 covers bytes 80 to 119. A number of 0 would wrap to an offset
// outside the table.
std::span<uint8_t> entry(EntryArea& area, uint8_t number) {
  return std::span(area).subspan(static_cast<size_t>(number - 1) * kEntrySize, kEntrySize);
}

// Entry 1 is always "MS-DOS"; 2 to 5 are the settings' command lines.
void load_entries(System& system, EntryArea& area) {
  // The zeros end every text shorter than its slot, both for the list and for command_tail.
  area.fill(0);
  std::copy(shell_text::kInteractive.begin(), shell_text::kInteractive.end(), area.begin());
  for (uint8_t n = 2; n <= kEntries; ++n) {
    const auto& field = system.settings.shell_entries[n - 2].bytes;
    std::copy(field.begin(), field.end(), entry(area, n).begin());
  }
}

// Valid for entries 2 to 5 only, as entry 1 has no field in the settings. The field may be no
// longer than a slot, and its last byte is forced to zero so that the stored text ends there.
void store_entry(System& system, EntryArea& area, uint8_t number) {
  auto& field = system.settings.shell_entries[number - 2].bytes;
  const auto text = entry(area, number);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(field.size()), field.begin());
  field.back() = 0;
}

void run_entry(System& system, EntryArea& area, uint8_t number) {
  const auto text = entry(area, number);
  // An empty line runs the interactive interpreter, as "MS-DOS" does.
  if (number == 1 || text[0] == 0) {
    run_interpreter(system, CommandTail{}, RunOptions{});
    return;
  }
  run_interpreter(system, command_tail(text), RunOptions{false, true});
}

bool starts_editing(uint8_t key) {
  return key == key::kBackspace || key == key::kLeft || key == key::kHome || key >= 0x20;
}

// Edits entry `number` in place, starting with `key`; the key that ended it.
uint8_t edit_entry(System& system, EntryArea& area, uint8_t number, uint8_t key) {
  Display& d = system.display;
  // The box rectangle counts from 1 and the screen from 0, hence the minus 1.
  const uint8_t row = static_cast<uint8_t>(kListRect.top + number - 1);
  const uint8_t left = kListRect.left, right = static_cast<uint8_t>(kListRect.right - 2);
  d.fill_rect(row, row, left, right, d.attribute_to_screen(kEntryCode), 1);
  d.set_colour(kEditColour.flags, kEditColour.number);
  d.set_cursor(row, left);
  EditLineParams params;
  params.text = entry(area, number);
  params.terminator = 0;
  params.capacity = kEntrySize;
  params.mode = EditMode::kGivenKeyThenRun;
  // The key that opened the edit is passed on, so the first character typed is not lost.
  params.key = key;
  params.end_keys = {key::kEsc, key::kUp, key::kDown, key::kEnter};
  params.highlight = true;
  params.normal_code = kEntryCode;
  params.cursor_code = kBlockCursorCode;
  const EditLineResult result = system.input_field.edit_line(params);
  // Happens before the caller looks at the end key, so the changed text is kept even when ESC
  // ended the edit.
  store_entry(system, area, number);
  return result.key;
}

}  // namespace

// "DIR" gives the length 6, then "/C DIR" and the CR. The prefix takes 3 of the 126 text bytes, so
// a command is cut after 123, which leaves the last array byte for the CR.
CommandTail command_tail(std::span<const uint8_t> line) {
  CommandTail tail;
  size_t n = 0;
  for (char c : kCommandPrefix) tail.bytes[1 + n++] = static_cast<uint8_t>(c);
  for (size_t i = 0; i < line.size() && line[i] != 0 && n < CommandTail::kMaxText; ++i)
    tail.bytes[1 + n++] = line[i];
  tail.bytes[0] = static_cast<uint8_t>(n);
  tail.bytes[1 + n] = 0x0D;
  return tail;
}

void run_interpreter(System& system, const CommandTail& tail, RunOptions options) {
  Display& d = system.display;
  pc::Dos& dos = system.pc.dos;
  d.clear_window();
  d.cursor_show();
  if (options.remove_drivers) {
    for (PortDriver& port : system.ports) port.port_restore();
  }
  // A refusal shows only the DOS error code, as one character.
  if (!dos.resize_memory(kKeptParagraphs) ||
      !dos.execute(system.settings.interpreter_path.view(), tail.view())) {
    d.put_char(static_cast<uint8_t>('0' + dos.last_error()));
  } else {
    dos.return_code();
  }
  // Follows a refused run too, or the ports would stay without their drivers. Rings and flow flags
  // are emptied after the install, so nothing from before the run is sent or read afterwards.
  if (options.remove_drivers) {
    for (int p = 0; p < 2; ++p) {
      PortDriver& port = system.ports[p];
      port.port_install();
      port.clear_receive_ring();
      port.clear_transmit_ring();
      port.clear_flow_flags();
      port.allow_transmit();
      system.line_settings.setup_port(p);
    }
  }
  if (options.pause) {
    const std::string_view message = shell_text::kPauseMessage;
    dos.print_string(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    dos.read_key_no_echo();
    // The window is narrowed to the bottom row for one clear, which wipes that row alone, and is
    // then put back.
    const TextWindow window = d.text_window;
    d.text_window.top = kLastRow;
    d.text_window.bottom = kLastRow;
    d.clear_window();
    d.text_window = window;
  }
  system.windows.restore_screen();
  if (d.cursor_hidden) {
    d.cursor_hide();
  } else {
    d.cursor_show();
  }
}

void dos_menu(System& system) {
  Windows& windows = system.windows;
  pc::Machine& pc = system.pc;
  windows.save_screen();
  EntryArea area{};
  load_entries(system, area);
  ListDescription list;
  list.rect = kListRect;
  list.title = shell_text::kTitle;
  list.title_colour = kTitleColour;
  list.text_colour = kTextColour;
  list.item_count = kEntries;
  list.item_stride = kEntrySize;
  // The list reads this table directly, so an edited line appears at the next redraw without being
  // copied.
  list.items = area.data();
  list.first_selectable = 1;
  list.last_selectable = kEntries;
  list.current = 1;
  windows.list_reset(list);
  while (!pc.terminated()) {
    const ListResult r = windows.select_list(list);
    if (pc.terminated()) return;
    list.current = r.current;
    if (r.chosen) {
      run_entry(system, area, r.current);
      return;
    }
    if (r.key == 0) return;  // ESC
    if (r.current == 1 || !starts_editing(r.key)) {
      list.already_drawn = true;
      continue;
    }
    const uint8_t end = edit_entry(system, area, r.current, r.key);
    if (end == key::kEnter) {
      run_entry(system, area, r.current);
      return;
    }
    if (end == key::kUp) {
      list.current = r.current == 1 ? kEntries : static_cast<uint8_t>(r.current - 1);
    } else if (end == key::kDown) {
      list.current = r.current == kEntries ? 1 : static_cast<uint8_t>(r.current + 1);
    } else {
      return;  // ESC, or no key can come any more
    }
    // The edit has recoloured the row and may have changed its text, so the list must be drawn
    // anew. A key that was merely ignored leaves the picture intact and skips this.
    list.already_drawn = false;
  }
}

}  // namespace kv
