// The display engine's escape sequences: the byte after ESC, the short
// designations, the direct cursor address and the control sequences with
// their parameters and colours.
#include <algorithm>

#include "pc/machine.h"
#include "screen/display.h"

namespace kv {

namespace {

// Sequence types, as the escape state records them.
constexpr uint8_t kTypeNone = 0, kTypeControl = 1, kTypeAddress = 2, kTypeKanji = 3;
// These three types each wait for one more byte, which short_sequence handles; escape_byte reaches
// it through its default case.
constexpr uint8_t kTypeJis = 4, kTypeSingle = 5;

constexpr uint8_t kScrollBlank = 0x07;
constexpr uint8_t kWhiteCode = 0xE1;  // every colour sequence starts from plain white
constexpr size_t kMaxParameterBytes = 11;

// Engine attribute code bits.
constexpr uint8_t kVisible = 0x01, kBlink = 0x02, kReverse = 0x04, kUnderline = 0x08;
constexpr uint8_t kVerticalLine = 0x10;

// Colour values by the units digit of 24-99, and by 17-23.
constexpr std::array<uint8_t, 10> kUnitsColour = {0, 2, 4, 6, 1, 3, 5, 7, 0, 2};
// Indexed by p - 17, so 17 gives colour 2 and 23 gives colour 7.
constexpr std::array<uint8_t, 7> kNamedColour = {2, 1, 3, 4, 6, 5, 7};

// The colour fills the top three bits and the low five attribute bits are kept. It must be 0 to 7,
// as higher bits would be cut off by the cast: colour 7 with only kVisible set gives E1h, which is
// kWhiteCode.
constexpr uint8_t with_colour(uint8_t code, uint8_t colour) {
  return static_cast<uint8_t>((code & 0x1F) | (colour << 5));
}

// Attribute bits add up over the parameters, while a later colour replaces an earlier one. Values
// without a meaning here, 0 and 1 among them, return the code unchanged; 0 still resets because
// final_colours starts from white.
uint8_t apply_colour_parameter(uint8_t code, uint8_t p) {
  switch (p) {
    case 2:
      return code | kVerticalLine;
    case 4:
      return code | kUnderline;
    case 5:
      return code | kBlink;
    case 7:
      return code | kReverse;
    case 8:
    case 16:
      return code & static_cast<uint8_t>(~kVisible);
    default:
      break;
  }
  if (p >= 17 && p <= 23) return with_colour(code, kNamedColour[p - 17]);
  if (p >= 24 && p <= 39) return with_colour(code, kUnitsColour[p % 10]);
  // From 40 on the colour comes with reverse: 41 turns E1h into E5h, then units digit 1 picks
  // colour 2, giving 45h. The parser allows two digits, so 99 is the highest value that arrives.
  if (p >= 40) return with_colour(code | kReverse, kUnitsColour[p % 10]);
  return code;
}

// J and K take one optional digit; -1 when the sequence is to be ignored.
int erase_mode(std::span<const uint8_t> before) {
  // A missing digit means 0. Digits 3 to 9 are returned as they are and end in the callers'
  // default case, which does nothing.
  if (before.empty()) return 0;
  if (before.size() == 1 && before[0] >= '0' && before[0] <= '9') return before[0] - '0';
  return -1;
}

// ESC [ > 5 l and ESC [ > 5 h.
bool is_cursor_private(std::span<const uint8_t> before) {
  // The ">" is 3Eh, inside the range control_byte stores, so it arrives here with the parameter
  // bytes. These sequences skip parse_parameters, which would refuse it.
  return before.size() >= 2 && before[0] == '>' && before[1] == '5';
}

}  // namespace

// A byte that is not listed ends the sequence without any effect, since after_escape has already
// reset the state.
const std::array<Display::EscapeAction, 11> Display::kAfterEscape = {{
    {'$', &Display::select_jis},
    {'(', &Display::select_single},
    {'K', &Display::jis_on},
    {'H', &Display::jis_off},
    {'[', &Display::select_control},
    {'=', &Display::select_address},
    {')', &Display::select_kanji},
    {'*', &Display::clear_sequence},
    {'D', &Display::index_down},
    {'E', &Display::next_line_sequence},
    {'M', &Display::reverse_index},
}};

// control_byte refuses bytes above 75h ("u") before it searches this table, so a final byte beyond
// that needs the limit there raised as well.
const std::array<Display::FinalAction, 15> Display::kFinals = {{
    {'H', &Display::final_position},
    {'f', &Display::final_position},
    {'A', &Display::final_up},
    {'B', &Display::final_down},
    {'C', &Display::final_right},
    {'D', &Display::final_left},
    {'J', &Display::final_erase_display},
    {'K', &Display::final_erase_line},
    {'L', &Display::final_insert_lines},
    {'M', &Display::final_delete_lines},
    {'s', &Display::final_save},
    {'u', &Display::final_restore},
    {'l', &Display::final_cursor_show},
    {'h', &Display::final_cursor_hide},
    {'m', &Display::final_colours},
}};

void Display::escape_byte(uint8_t byte) {
  switch (sequence_type_) {
    case kTypeNone:
      after_escape(byte);
      break;
    case kTypeControl:
      control_byte(byte);
      break;
    case kTypeAddress:
      address_byte(byte);
      break;
    default:
      short_sequence(byte);
      break;
  }
}

// Only the first three bytes are cleared and later ones may keep old values. control_byte copies
// out just the bytes stored since the sequence began, so those leftovers are not read.
void Display::end_sequence() {
  sequence_count_ = 0;
  sequence_type_ = kTypeNone;
  sequence_[0] = sequence_[1] = sequence_[2] = 0;
}

void Display::after_escape(uint8_t byte) {
  // The short sequences end before they act, so that D and E continue as
  // the control characters they stand for.
  end_sequence();
  // The reset must also come first for the select actions: they set the type and count that the
  // next byte is handled by, and a reset after them would wipe both.
  for (const EscapeAction& e : kAfterEscape) {
    if (e.byte == byte) {
      (this->*e.action)();
      return;
    }
  }
}

// The count starts at 2 in all the select actions, for ESC and the byte after it. The next byte's
// place in sequence_ is therefore the count minus 2.
void Display::select_jis() {
  sequence_type_ = kTypeJis;
  sequence_count_ = 2;
}
void Display::select_single() {
  sequence_type_ = kTypeSingle;
  sequence_count_ = 2;
}
void Display::select_control() {
  sequence_type_ = kTypeControl;
  sequence_count_ = 2;
}
void Display::select_address() {
  sequence_type_ = kTypeAddress;
  sequence_count_ = 2;
}
void Display::select_kanji() {
  sequence_type_ = kTypeKanji;
  sequence_count_ = 2;
}
// ESC K sets 2, whereas ESC $ with "B" or "@" sets 1, so the two ways in stay distinguishable.
void Display::jis_on() {
  jis_mode_ = 2;
}
void Display::jis_off() {
  jis_mode_ = 0;
}
void Display::clear_sequence() {
  clear_window();
}
void Display::index_down() {
  line_feed();
}

void Display::next_line_sequence() {
  column_ = static_cast<uint8_t>(window().right);
  form_feed();
}

// Only at the top row does the picture move, opening a blank line there; the column stays. A
// cursor above the window, possible after final_restore, also scrolls and is brought to the top
// row.
void Display::reverse_index() {
  const Bounds w = window();
  if (row_ > w.top) {
    --row_;
  } else {
    pc_.video.scroll_down(w.top, w.left, w.bottom, w.right, 1, kScrollBlank);
    row_ = static_cast<uint8_t>(w.top);
  }
}

void Display::short_sequence(uint8_t byte) {
  // Kept in a local because end_sequence clears the member.
  const uint8_t type = sequence_type_;
  end_sequence();
  if (type == kTypeJis) {
    jis_mode_ = (byte == 'B' || byte == 0x40) ? 1 : 0;
  } else if (type == kTypeSingle) {
    jis_mode_ = 0;
  } else if (type == kTypeKanji) {
    // Any other byte leaves the graphic mode as it was.
    if (byte == '0') graphic_mode_ = 0;
    if (byte == '3') graphic_mode_ = 1;
  }
}

void Display::address_byte(uint8_t byte) {
  // Both bytes are consumed whatever they are; below 20h counts as 20h.
  const uint8_t value = static_cast<uint8_t>(std::max<uint8_t>(byte, 0x20) - 0x20);
  // The first byte is the row and is only held; the cursor moves once the column has come. 25h
  // then 2Ah means row 5, column 10, both counted from 0 on the screen and then brought into the
  // window.
  if (sequence_count_ == 2) {
    sequence_[0] = value;
    sequence_count_ = 3;
    return;
  }
  const Bounds w = window();
  row_ = static_cast<uint8_t>(std::clamp<int>(sequence_[0], w.top, w.bottom));
  column_ = static_cast<uint8_t>(std::clamp<int>(value, w.left, w.right));
  end_sequence();
}

void Display::control_byte(uint8_t byte) {
  if (byte == 0x20) return;
  // The bytes after "[" so far. A count below 2 would wrap to a huge value and end the sequence in
  // the next test.
  const size_t stored = sequence_count_ - 2u;
  if (stored >= kSequenceCapacity || byte < 0x30 || byte > 0x75) {
    end_sequence();
    return;
  }
  sequence_[stored] = byte;
  ++sequence_count_;
  // A byte that is no final stays stored and the sequence goes on. For "12H" the digits fill
  // places 0 and 1, then "H" finds stored = 2 and the action receives "12".
  for (const FinalAction& f : kFinals) {
    if (f.byte == byte) {
      // Copied out first: the action may clear the window, not the sequence.
      std::array<uint8_t, kSequenceCapacity> before{};
      std::copy_n(sequence_.begin(), stored, before.begin());
      end_sequence();
      (this->*f.action)(std::span<const uint8_t>(before.data(), stored));
      return;
    }
  }
}

// Numbers of at most two digits separated by ";", an empty one being 0. The
// list has seven places; further numbers are checked like the others but
// have no effect.
bool Display::parse_parameters(std::span<const uint8_t> before) {
  if (before.size() > kMaxParameterBytes) return false;
  parameters_.fill(0);
  size_t index = 0;
  int digits = 0;
  for (uint8_t b : before) {
    if (b == ';') {
      ++index;
      digits = 0;
    } else if (b >= '0' && b <= '9') {
      // Two digits keep a value within 99, so it fits its byte; "007" fails on its third digit
      // even though its value is small.
      if (++digits > 2) return false;
      if (index < kParameterSlots)
        parameters_[index] = static_cast<uint8_t>(parameters_[index] * 10 + (b - '0'));
    } else {
      return false;
    }
  }
  // One more than the number of separators, so empty text still yields one parameter of 0. "12;;5"
  // gives 12, 0, 5 and a count of 3.
  parameter_count_ = static_cast<uint8_t>(std::min(index + 1, kParameterSlots));
  return true;
}

// Parameters count from 1 and a missing or zero one means 1, so "5;10" is row 4, column 9. The
// position is on the screen, not relative to the window: with the left edge at 20, column 9
// becomes 20.
void Display::final_position(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  const Bounds w = window();
  const int row = std::max<int>(parameters_[0], 1) - 1;
  const int column = std::max<int>(parameters_[1], 1) - 1;
  row_ = static_cast<uint8_t>(std::clamp(row, w.top, w.bottom));
  column_ = static_cast<uint8_t>(std::clamp(column, w.left, w.right));
}

void Display::final_up(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  // The subtraction is done in int and limited before the cast; row 3 less 5 would otherwise wrap
  // to 254 instead of stopping at the top.
  row_ = static_cast<uint8_t>(std::max<int>(row_ - count_parameter(), window().top));
}

void Display::final_down(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  row_ = static_cast<uint8_t>(std::min<int>(row_ + count_parameter(), window().bottom));
}

void Display::final_right(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  column_ = static_cast<uint8_t>(std::min<int>(column_ + count_parameter(), window().right));
}

void Display::final_left(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  column_ = static_cast<uint8_t>(std::max<int>(column_ - count_parameter(), window().left));
}

void Display::final_erase_display(std::span<const uint8_t> before) {
  const Bounds w = window();
  switch (erase_mode(before)) {
    case 0:
      erase_area(row_, row_, column_, w.right);
      // On the bottom row the first row passed is one past the last, an empty range. Mode 1 does
      // the same on the top row.
      erase_area(row_ + 1, w.bottom, w.left, w.right);
      break;
    case 1:
      erase_area(w.top, row_ - 1, w.left, w.right);
      erase_area(row_, row_, w.left, column_);
      break;
    case 2:
      clear_window();
      break;
    default:
      break;
  }
}

void Display::final_erase_line(std::span<const uint8_t> before) {
  const Bounds w = window();
  switch (erase_mode(before)) {
    case 0:
      erase_area(row_, row_, column_, w.right);
      break;
    case 1:
      erase_area(row_, row_, w.left, column_);
      break;
    case 2:
      erase_area(row_, row_, w.left, w.right);
      break;
    default:
      break;
  }
}

// Scrolling n times one line equals scrolling once by n (a count beyond the
// area's height blanks it), so one BIOS call does it.
void Display::final_insert_lines(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  const Bounds w = window();
  // final_restore limits the cursor to the screen, not the window, so it may be above or below the
  // area. From above, the scroll starts at the top row; from below, nothing scrolls and only the
  // column changes.
  const int top = std::max<int>(row_, w.top);
  if (top <= w.bottom) {
    // With the cursor on row 20 and the bottom at 24, a count of 9 becomes 5, the rows that are
    // left.
    const int lines = std::min<int>(count_parameter(), w.bottom - top + 1);
    pc_.video.scroll_down(static_cast<uint8_t>(top), w.left, w.bottom, w.right,
                          static_cast<uint8_t>(lines), kScrollBlank);
  }
  column_ = static_cast<uint8_t>(w.left);
}

// On the bottom row this blanks the row, as inserting does: deleting a line
// that then stays on the screen would be a plainly wrong picture.
void Display::final_delete_lines(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  const Bounds w = window();
  const int top = std::max<int>(row_, w.top);
  if (top <= w.bottom) {
    const int lines = std::min<int>(count_parameter(), w.bottom - top + 1);
    // Rows below the cursor move up and the blank lines come in at the window's bottom.
    pc_.video.scroll_up(static_cast<uint8_t>(top), w.left, w.bottom, w.right,
                        static_cast<uint8_t>(lines), kScrollBlank);
  }
  column_ = static_cast<uint8_t>(w.left);
}

void Display::final_save(std::span<const uint8_t> before) {
  if (!before.empty()) return;
  saved_row = row_;
  saved_column = column_;
  saved_attribute = current_attribute;
}

void Display::final_restore(std::span<const uint8_t> before) {
  if (!before.empty()) return;
  // Limited to the screen so that a saved position cannot lie outside it; the window in force may
  // be another one than at the save.
  row_ = std::min<uint8_t>(saved_row, pc::kRows - 1);
  column_ = std::min<uint8_t>(saved_column, pc::kColumns - 1);
  current_attribute = saved_attribute;
}

// Here "l" shows and "h" hides, the reverse of the common "?25" cursor sequences.
void Display::final_cursor_show(std::span<const uint8_t> before) {
  if (is_cursor_private(before)) cursor_show();
}

void Display::final_cursor_hide(std::span<const uint8_t> before) {
  if (is_cursor_private(before)) cursor_hide();
}

// The new code does not build on the current attribute: "5;31" goes from E1h to E3h for blink,
// then to 43h for colour 2. A list that fails to parse leaves the attribute untouched.
void Display::final_colours(std::span<const uint8_t> before) {
  if (!parse_parameters(before)) return;
  uint8_t code = kWhiteCode;
  for (size_t i = 0; i < parameter_count_; ++i) code = apply_colour_parameter(code, parameters_[i]);
  current_attribute = attribute_to_screen(code);
}

}  // namespace kv
