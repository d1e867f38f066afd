// The transfer status display at column 46 of rows 4 to 14.
#include "transfer/transfer_status.h"

#include <array>

#include "app/system.h"
#include "screen/display.h"
#include "screen/windows.h"
#include "transfer/transfer_messages.h"

namespace kv {

namespace {

// Draws a transfer's labels and counters at fixed places on the PC screen, setting the cursor
// before each group. The two draw functions do nothing unless a transfer runs, and take their
// values from the shared transfer state and file name buffer. The two show functions may write
// over any screen, so they go through write_in_place, which restores the cursor and colours.
constexpr uint8_t kLabelColumn = 46, kValueColumn = 55, kExpectedColumn = 63;
constexpr uint8_t kNameRow = 4, kBlocksRow = 5, kErrorRow = 6, kStateRow = 7, kDataRow = 8;
constexpr uint8_t kNumberRow = 10, kTitleRow = 13, kHelpRow = 14;

void at(System& system, uint8_t row, uint8_t column, std::string_view text) {
  system.windows.cursor_to(row, column);
  system.display.print_string(text);
}

// Decimal digits without leading zeros, never fewer than `minimum`.
void print_number(System& system, uint32_t value, size_t minimum) {
  // Ten places hold any 32-bit value. The padding zeros go into the same array, so minimum must
  // not be above 10.
  std::array<uint8_t, 10> digits{};
  size_t n = 0;
  // Digits are stored lowest first and the padding goes behind them, so 5 with a minimum of 2 is
  // stored as 5, 0 and printed as 05.
  do {
    digits[n++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < minimum) digits[n++] = '0';
  while (n > 0) system.display.put_char(digits[--n]);
}

// False means a send only because both draw functions have tested running() first.
bool receiving(const System& system) {
  return system.transfer.receive_running;
}

void draw_labels(System& system) {
  at(system, kNameRow, kLabelColumn, transfer_text::kFileNameLabel);
  at(system, kBlocksRow, kLabelColumn, transfer_text::kBlocksLabel);
  at(system, kErrorRow, kLabelColumn, transfer_text::kErrorLabel);
  at(system, kStateRow, kLabelColumn, transfer_text::kStateLabel);
  at(system, kDataRow, kLabelColumn, transfer_text::kDataLabel);
  at(system, kTitleRow, kLabelColumn,
     receiving(system) ? transfer_text::kDownloadTitle : transfer_text::kUploadTitle);
  at(system, kHelpRow, kLabelColumn, transfer_text::kAbortHelp);
}

void draw_values(System& system) {
  const TransferState& t = system.transfer;
  Display& d = system.display;
  // total_blocks belongs to a send, so a receive leaves this row alone.
  if (!receiving(system)) {
    at(system, kNumberRow, kLabelColumn, transfer_text::kNumberOfBlocks);
    print_number(system, t.total_blocks, 2);
  }
  system.windows.cursor_to(kNameRow, kValueColumn);
  const FileNameBuffer& name = system.shared.file_name;
  for (size_t i = 0; i < name.text.size() && name.text[i] != 0; ++i) d.put_char(name.text[i]);
  system.windows.cursor_to(kBlocksRow, kValueColumn);
  // Nothing is cleared before the new value is written. With at least two digits, a count that
  // falls from 10 to 0 still covers both old ones.
  print_number(system, t.block_counter, 2);
  system.windows.cursor_to(kErrorRow, kValueColumn);
  print_number(system, t.error_count, 2);
  // The repeat count has no column of its own; it follows directly after the error count.
  if (!t.hide_repeat) {
    d.print_string(transfer_text::kRepeatText);
    print_number(system, t.repeat_count, 2);
  }
  system.windows.cursor_to(kDataRow, kValueColumn);
  // The count is held as ten-thousands and a remainder, so the remainder needs its leading zeros:
  // high 12 and low 34 must print as 120034, not 1234.
  if (t.byte_count.high != 0) {
    print_number(system, t.byte_count.high, 1);
    print_number(system, t.byte_count.low, 4);
  } else {
    print_number(system, t.byte_count.low, 1);
  }
}

// The engine writes over whatever screen stands: the terminal's cursor and
// colour are given back afterwards.
template <typename Write>
void write_in_place(System& system, Write write) {
  Display& d = system.display;
  uint8_t row = 0, column = 0;
  // All three values are taken before write() runs, since printing moves the cursor and a text may
  // carry its own colour codes, as kDataError does.
  d.get_cursor(row, column);
  const uint8_t attribute = d.current_attribute;
  const uint8_t colour_attribute = d.last_colour_attribute;
  write();
  d.current_attribute = attribute;
  d.last_colour_attribute = colour_attribute;
  d.set_cursor(row, column);
}

}  // namespace

void draw_transfer_status(System& system) {
  if (!system.transfer.running()) return;
  draw_labels(system);
  draw_values(system);
}

void draw_transfer_values(System& system) {
  if (system.transfer.running()) draw_values(system);
}

void show_data_error(System& system) {
  write_in_place(system, [&] { at(system, kStateRow, kValueColumn, transfer_text::kDataError); });
}

void show_expected_length(System& system) {
  write_in_place(system, [&] {
    // Column 63 leaves eight places for the byte count that starts at column 55, enough for the
    // seven digits a header length can have.
    at(system, kDataRow, kExpectedColumn, transfer_text::kLengthSeparator);
    const auto& text = system.transfer.expected_text;
    // A text that fills the whole array has no zero byte, so the size is tested as well.
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i) system.display.put_char(text[i]);
  });
}

}  // namespace kv
