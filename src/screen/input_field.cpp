// edit_line: the key table of the line input field, its double-byte
// handling, and how each change is shown on the screen.
#include "screen/input_field.h"

#include <algorithm>
#include <cstring>

#include "pc/dos.h"
#include "pc/machine.h"
#include "screen/display.h"
#include "sys/services.h"

namespace kv {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kBackSpace = 0x08;
constexpr uint8_t kFormFeed = 0x0C;  // put_char's cursor right
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kDeleteLetter = 'D';  // what follows 1Dh (or ESC) to delete

}  // namespace

size_t character_boundary(const pc::Dos& dos, std::span<const uint8_t> text, size_t limit) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t size = (dos.is_lead_byte(text[i]) && i + 1 < text.size()) ? 2 : 1;
    if (i + size > limit) break;
    i += size;
  }
  return i;
}

EditLineResult InputField::edit_line(const EditLineParams& params) {
  begin(params);
  bumped_ = false;
  bool used = true;
  switch (params.mode) {
    case EditMode::kPoll: {
      const uint8_t key = services_.read_key();
      if (key == 0)
        used = false;
      else
        take(key, params.mode);
      break;
    }
    case EditMode::kOneKey:
      take(wait_key(), params.mode);
      break;
    case EditMode::kGivenKey:
      take(params.key, params.mode);
      break;
    case EditMode::kGivenKeyThenRun:
      if (take(params.key, params.mode)) break;
      while (!take(wait_key(), params.mode)) {
      }
      break;
    case EditMode::kRun:
      while (!take(wait_key(), params.mode)) {
      }
      break;
  }

  // The result goes back with the terminator, never past the caller's buffer.
  const size_t room = std::min(params.text.size(), capacity_);
  if (room > 0) {
    const size_t n = std::min(length_, room - 1);
    std::copy_n(work_.begin(), n, params.text.begin());
    params.text[n] = terminator_;
  }
  saved_position = static_cast<uint8_t>(position_);
  display_engine_.get_cursor(saved_row, saved_column);

  EditLineResult result;
  result.length = static_cast<uint8_t>(length_);
  result.key = used ? last_key_ : 0;
  result.bumped = bumped_;
  result.key_used = used;
  return result;
}

void InputField::begin(const EditLineParams& params) {
  Display& d = display_engine_;
  capacity_ = std::clamp<size_t>(params.capacity, 1, kMaxCapacity);
  if (!params.text.empty()) capacity_ = std::min(capacity_, params.text.size());
  terminator_ = params.terminator;
  display_ = params.display;
  end_on_full_ = params.end_on_full;
  end_keys_ = params.end_keys;
  highlight_ = params.highlight;
  normal_attribute_ = d.attribute_to_screen(params.normal_code);
  cursor_attribute_ = d.attribute_to_screen(params.cursor_code);
  painted_width_ = 0;
  // A lead byte left waiting belongs to the field being continued only.
  if (!params.keep_position) lead_pending_ = false;

  d.get_cursor(start_row_, start_column_);
  // One byte past the capacity is looked at, so that a cut at the capacity
  // can tell whether it would part a double-byte character.
  size_t n = 0;
  while (n < capacity_ && n < params.text.size() && params.text[n] != terminator_) {
    work_[n] = params.text[n];
    ++n;
  }
  length_ = character_boundary(pc_.dos, std::span<const uint8_t>(work_.data(), n), capacity_ - 1);
  work_[length_] = 0;

  const bool resume = params.keep_position && saved_position <= length_;
  position_ = resume ? saved_position : length_;
  if (display_) {
    for (size_t i = 0; i < length_; ++i) d.put_char(work_[i]);
    if (resume) {
      uint8_t row = 0, column = 0;
      d.get_cursor(row, column);
      d.set_cursor(row, saved_column);
    }
    paint();
  }
}

bool InputField::take(uint8_t key, EditMode mode) {
  if (key == 0) return no_more_keys();
  if (handle(key) == Outcome::kEnd) return true;
  if (!lead_pending_) return false;
  // The second byte of a double-byte character is read at once.
  uint8_t next = services_.read_key();
  if (next == 0) {
    if (mode == EditMode::kPoll) return false;  // it stays pending for the next call
    next = wait_key();
    if (next == 0) return no_more_keys();
  }
  return handle(next) == Outcome::kEnd;
}

// Nobody can type any more (a key script has run out, the machine has
// ended): the field ends as with ESC rather than wait for ever.
bool InputField::no_more_keys() {
  lead_pending_ = false;
  last_key_ = key::kEsc;
  return true;
}

InputField::Outcome InputField::handle(uint8_t key) {
  last_key_ = key;
  if (lead_pending_) return second_byte(key);
  if (is_lead(key)) {
    lead_pending_ = true;
    lead_byte_ = key;
    lead_fits_ = position_ + 2 < capacity_;
    return Outcome::kGoOn;
  }
  if (key == kCr) return Outcome::kEnd;
  if (key == key::kDel || (key == key::kEsc && !is_end_key(key::kEsc))) {
    const uint8_t next = services_.read_key();
    if (next == kDeleteLetter) {
      delete_here();
      return Outcome::kGoOn;
    }
    if (next != 0) return handle(next);
    // Nothing followed: a lone ESC, which goes on down the table.
    key = key::kEsc;
    last_key_ = key;
  }
  if (is_end_key(key)) return Outcome::kEnd;
  switch (key) {
    case kBackSpace:
      back_space();
      return Outcome::kGoOn;
    case key::kLeft:
      move_left();
      return Outcome::kGoOn;
    case key::kRight:
      move_right();
      return Outcome::kGoOn;
    case key::kHome:
      clear_all();
      return Outcome::kGoOn;
    default:
      break;
  }
  if (key < kSpace) {
    services_.beep();
    return Outcome::kGoOn;
  }
  return printable(key);
}

InputField::Outcome InputField::second_byte(uint8_t key) {
  lead_pending_ = false;
  if (!lead_fits_ || position_ + 2 >= capacity_) {
    services_.beep();
    bumped_ = true;
    return end_on_full_ ? Outcome::kEnd : Outcome::kGoOn;
  }
  const std::array<uint8_t, 2> pair = {lead_byte_, key};
  insert(pair);
  return Outcome::kGoOn;
}

InputField::Outcome InputField::printable(uint8_t key) {
  if (position_ + 1 >= capacity_) {
    services_.beep();
    bumped_ = true;
    return end_on_full_ ? Outcome::kEnd : Outcome::kGoOn;
  }
  const std::array<uint8_t, 1> single = {key};
  insert(single);
  return Outcome::kGoOn;
}

void InputField::back_space() {
  if (position_ == 0) {
    services_.beep();
    return;
  }
  unpaint();
  const size_t start = char_start_before(position_);
  if (display_) display_engine_.erase_back();
  remove(start, position_ - start);
  position_ = start;
  if (display_) show_rest(position_, 0);
  paint();
}

void InputField::delete_here() {
  if (position_ >= length_) {
    services_.beep();
    return;
  }
  unpaint();
  remove(position_, char_size_at(position_));
  if (display_) show_rest(position_, 0);
  paint();
}

void InputField::move_left() {
  if (position_ == 0) {
    services_.beep();
    bumped_ = true;
    return;
  }
  unpaint();
  const size_t start = char_start_before(position_);
  if (display_)
    for (size_t i = start; i < position_; ++i) display_engine_.put_char(kBackSpace);
  position_ = start;
  paint();
}

void InputField::move_right() {
  if (position_ >= length_ || position_ + 1 >= capacity_) {
    services_.beep();
    bumped_ = true;
    return;
  }
  unpaint();
  const size_t size = char_size_at(position_);
  if (display_)
    for (size_t i = 0; i < size; ++i) display_engine_.put_char(kFormFeed);
  position_ += size;
  paint();
}

void InputField::clear_all() {
  unpaint();
  length_ = 0;
  position_ = 0;
  work_[0] = 0;
  if (display_) {
    Display& d = display_engine_;
    d.set_cursor(start_row_, start_column_);
    blank(capacity_);
    d.set_cursor(start_row_, start_column_);
  }
  paint();
}

uint8_t InputField::wait_key() {
  Services& services = services_;
  for (;;) {
    const uint8_t key = services.read_key();
    if (key != 0) return key;
    if (pc_.input_finished() || pc_.terminated()) return 0;
    // A transfer started before the field goes on under it.
    services.background_step();
    services.idle_turn();
  }
}

bool InputField::is_end_key(uint8_t key) const {
  return std::find(end_keys_.begin(), end_keys_.end(), key) != end_keys_.end();
}

bool InputField::is_lead(uint8_t byte) const {
  return pc_.dos.is_lead_byte(byte);
}

uint8_t InputField::char_size_at(size_t index) const {
  return (index + 1 < length_ && is_lead(work_[index])) ? 2 : 1;
}

// The lead-byte table cannot be read backwards (a second byte may look like
// a lead byte), so the text is walked from its start.
size_t InputField::char_start_before(size_t index) const {
  size_t start = 0;
  for (size_t i = 0; i < index; i += char_size_at(i)) start = i;
  return start;
}

void InputField::insert(std::span<const uint8_t> bytes) {
  unpaint();
  const size_t from = position_;
  std::memmove(&work_[from + bytes.size()], &work_[from], length_ - from);
  std::copy(bytes.begin(), bytes.end(), work_.begin() + static_cast<ptrdiff_t>(from));
  length_ += bytes.size();
  // What no longer fits falls off the end, a double-byte character whole.
  length_ =
      character_boundary(pc_.dos, std::span<const uint8_t>(work_.data(), length_), capacity_ - 1);
  work_[length_] = 0;
  position_ = from + bytes.size();
  if (display_) show_rest(from, bytes.size());
  paint();
}

void InputField::remove(size_t index, size_t count) {
  std::memmove(&work_[index], &work_[index + count], length_ - index - count);
  length_ -= count;
  work_[length_] = 0;
}

void InputField::unpaint() {
  if (painted_width_ == 0) return;
  display_engine_.fill_rect(painted_row_, painted_row_, painted_column_,
                            static_cast<uint8_t>(painted_column_ + painted_width_ - 1),
                            normal_attribute_, 1);
  painted_width_ = 0;
}

void InputField::paint() {
  if (!display_ || !highlight_) return;
  Display& d = display_engine_;
  d.get_cursor(painted_row_, painted_column_);
  const uint8_t width = (position_ < length_ && char_size_at(position_) == 2) ? 2 : 1;
  painted_width_ =
      static_cast<uint8_t>(std::min<int>(width, pc::kColumns - painted_column_));
  d.fill_rect(painted_row_, painted_row_, painted_column_,
              static_cast<uint8_t>(painted_column_ + painted_width_ - 1), cursor_attribute_, 1);
}

// The field from `from` to its end is blanked, then the new bytes and the
// rest of the text are written, and the cursor goes back to just after the
// new bytes. The cursor stands on the cell of `from` when called.
void InputField::show_rest(size_t from, size_t new_bytes) {
  Display& d = display_engine_;
  uint8_t row = 0, column = 0;
  d.get_cursor(row, column);
  blank(capacity_ - from);
  d.set_cursor(row, column);
  for (size_t i = 0; i < new_bytes; ++i) d.put_char(work_[from + i]);
  d.get_cursor(row, column);
  const size_t rest = from + new_bytes;
  d.print_until(std::span<const uint8_t>(work_.data() + rest, length_ - rest), terminator_,
                length_ - rest);
  d.set_cursor(row, column);
}

void InputField::blank(size_t cells) {
  for (size_t i = 0; i < cells; ++i) display_engine_.put_char(kSpace);
}

}  // namespace kv
