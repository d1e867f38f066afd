// Readers of the start-up settings file and of the 12-line editor's text.
#include "app/settings_files.h"

#include <algorithm>

#include "app/system.h"
#include "screen/display.h"

namespace kv {

namespace {
constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr size_t kEditorLineLength = 58;
constexpr size_t kShellEntries = 4;

template <size_t N>
std::span<uint8_t> span_of(TextField<N>& field) {
  return {field.bytes.data(), field.capacity()};
}

}  // namespace

std::span<uint8_t> SettingsFileReader::field_for(uint8_t key, size_t entry) {
  StartupSettings& settings = system_.settings;
  switch (key) {
    case 'P':
      return span_of(settings.file_patterns.program_pattern);
    case 'U':
      return span_of(settings.file_patterns.upload_pattern);
    case 'B':
      return span_of(settings.file_patterns.binary_pattern);
    case 'D':
      return span_of(settings.interpreter_path);
    case 'E':
      return span_of(settings.shell_entries[entry]);
    case 'R':
      return {value_, sizeof value_ - 1};
    default:  // the one-character keys
      return {};
  }
}

void SettingsFileReader::start_value(uint8_t key) {
  key_ = key;
  length_ = 0;
  line_started_ = false;
  field_ = field_for(key, entry_);
  state_ = State::kValue;
}

void SettingsFileReader::end_value() {
  // An empty value line leaves the field as it was.
  if (length_ > 0) {
    if (key_ == 'R') system_.app.apply_line_settings_text(std::span<const uint8_t>(value_, length_));
  }
  if (key_ == 'E' && ++entry_ < kShellEntries) {
    start_value('E');
    return;
  }
  state_ = State::kIdle;
}

void SettingsFileReader::feed(uint8_t byte) {
  switch (state_) {
    case State::kIdle:
      if (byte == '*') state_ = State::kKey;
      return;
    case State::kKey:
      state_ = State::kIdle;
      switch (byte) {
        case 'C':
          system_.settings.start_in_editor = true;
          return;
        case 'L':
          return;
        case 'S':
          system_.services.beep_off = true;
          return;
        case 'J':
          system_.terminal.lf_after_cr = true;
          return;
        case 'V':
          system_.display.reverse_high_bit = true;
          return;
        case 'P':
        case 'U':
        case 'R':
        case 'E':
        case 'D':
        case 'B':
        case 'A':
        case 'H':
        case 'M':
          key_ = byte;
          entry_ = 0;
          state_ = State::kSkipKeyLine;
          return;
        default:
          return;  // unknown letters, lower case included
      }
    case State::kSkipKeyLine:
      if (byte == kLf) start_value(key_);
      return;
    case State::kValue:
      // The LF that ends the previous line of a multi-line value is no part
      // of the next one.
      if (byte == kLf && !line_started_) return;
      line_started_ = true;
      if (byte == kCr) {
        end_value();
        return;
      }
      if (key_ == 'A' || key_ == 'H' || key_ == 'M') {
        if (key_ == 'A') system_.settings.startup_colour_digit = byte;
        if (key_ == 'H') system_.shared.pacing_factor = byte;
        length_ = 1;
        state_ = State::kIdle;  // the rest of the line is read in the idle state
        return;
      }
      field_[length_++] = byte;
      field_[length_] = 0;
      if (length_ == field_.size()) {
        if (key_ == 'R') system_.app.apply_line_settings_text(std::span<const uint8_t>(value_, length_));
        if (key_ == 'E') {
          // A longer entry line is skipped to its end; the next line is the next entry.
          state_ = State::kSkipValueRest;
          return;
        }
        state_ = State::kIdle;
      }
      return;
    case State::kSkipValueRest:
      if (byte == kCr) {
        length_ = 0;  // already stored
        if (++entry_ < kShellEntries) {
          start_value('E');
        } else {
          state_ = State::kIdle;
        }
      }
      return;
  }
}

void EditorTextReader::feed(uint8_t byte) {
  if (done()) return;
  auto& slot = system_.send_editor.lines[line_];
  if (byte == kCr) {
    slot[std::min(column_, kEditorLineLength)] = 0;
    ++line_;
    column_ = 0;
    return;
  }
  if (byte < 0x20) return;
  if (column_ < kEditorLineLength) {
    slot[column_++] = byte;
    slot[column_] = 0;
  }
}

}  // namespace kv
