// The file name check, the file-name prompt with its contexts and restart,
// and the file selection list with its paging, scrolling and sliding.
#include "screen/file_select.h"

#include <algorithm>
#include <string_view>

#include "pc/machine.h"
#include "screen/display.h"
#include "screen/input_field.h"
#include "screen/windows.h"
#include "sys/bytes.h"
#include "sys/services.h"
#include "sys/shared_state.h"

namespace kv {

namespace {

constexpr std::string_view kWrongName = "\r\n\e[41m Input file name is wrong     \r\n";
constexpr std::string_view kNoMatchTitle = "hit any key";
constexpr std::string_view kNoMatchText = "no correspondence";
constexpr std::string_view kProgramExtension = ".PRG";

constexpr std::string_view list_title(FileContext context) {
  switch (context) {
    case FileContext::kProgramStart:
      return " Program Start";
    case FileContext::kTextUpload:
      return " File Selection CR,T";
    case FileContext::kBinaryUpload:
      return " Binary up file CR";
    default:
      return "";
  }
}

constexpr Colour kFieldColour{1, 60};  // yellow
constexpr uint8_t kFieldNormalCode = 0xC1;
constexpr uint8_t kFieldCursorCode = 0xC5;  // black on yellow
constexpr uint8_t kFieldCapacity = 58;      // 57 characters and the terminator
constexpr uint8_t kInputRow = 2, kInputColumn = 2;  // the prompt box's input row, from 1
constexpr Colour kListTitleColour{1, 52};
constexpr Colour kListTextColour{1, 70};
constexpr uint8_t kListLeft = 1, kListRight = 32;
constexpr BoxRect kNoMatchBox{1, 1, 3, 20};
constexpr uint8_t kNormalFiles = 0x00;
constexpr size_t kFoundNameLength = 13;

// Options (",R", ",E", ",D") follow a program name and are not part of it.
std::span<const uint8_t> without_options(std::span<const uint8_t> name) {
  const auto comma = std::find(name.begin(), name.end(), static_cast<uint8_t>(','));
  return name.first(static_cast<size_t>(comma - name.begin()));
}

}  // namespace

FileNameCheck FileSelect::check_file_name(std::span<const uint8_t> name) const {
  const pc::Dos& dos = pc_.dos;
  FileNameCheck check;
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t dot = kNone;
  // A second byte of a double-byte character may be a "\" (5Ch) and is no
  // separator, so the walk steps over each pair whole.
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t b = name[i];
    if (dos.is_lead_byte(b) && i + 1 < name.size()) {
      ++i;
    } else if (b == '*' || b == '?') {
      check.wildcard = true;
    } else if (b == '.') {
      dot = i;
    } else if (b == '\\' || b == ':') {
      check.prefix_length = static_cast<uint8_t>(i + 1);
    }
  }
  if (name.empty()) return check;
  // A dot inside the directory part ("..\") starts no extension.
  check.has_extension = dot != kNone && dot >= check.prefix_length;
  const size_t base_end = check.has_extension ? dot : name.size();
  const size_t base = base_end - check.prefix_length;
  const size_t extension = check.has_extension ? name.size() - dot - 1 : 0;
  check.bad = base == 0 || base > 8 || extension > 3;
  return check;
}

FileNameAnswer FileSelect::ask_file_name(FileContext context, bool use_buffer_text) {
  Display& d = display_;
  const bool was_hidden = d.cursor_hidden;
  chosen_from_list = false;
  if (context == FileContext::kTextUpload) upload_type_mode = false;
  uint8_t key = 0;
  for (;;) {
    d.cursor_hide();
    if (context != FileContext::kTextUpload || !keep_list) {
      keep_list = false;
      key = run_field(context, use_buffer_text);
      if (key == key::kEsc) {
        shared_.file_name.set("");
        break;
      }
      const Judgement judgement = judge(context);
      if (judgement == Judgement::kWrong) {
        wrong_name();
        continue;
      }
      if (judgement == Judgement::kAccept) break;
      highlighted_ = 1;  // a new name lists from its first match
    }
    key = list_until_chosen(context);
    break;
  }
  if (!was_hidden) d.cursor_show();
  return {key, shared_.file_name.length};
}

uint8_t FileSelect::run_field(FileContext context, bool use_buffer_text) {
  FileNameBuffer& name = shared_.file_name;
  switch (context) {
    case FileContext::kProgramStart:
      name.set(patterns_.program_pattern.view());
      break;
    case FileContext::kTextUpload:
      name.set(patterns_.upload_pattern.view());
      break;
    case FileContext::kBinaryUpload:
      if (!use_buffer_text) name.set(patterns_.binary_pattern.view());
      break;
    case FileContext::kBinaryDownload:
      if (!use_buffer_text) name.set("");
      break;
    case FileContext::kNone:
      name.set("");
      break;
  }
  name.length = std::min<uint8_t>(name.length, FileNameBuffer::kCapacity);
  name.text[name.length] = 0;

  display_.set_colour(kFieldColour.flags, kFieldColour.number);
  EditLineParams field;
  field.text = name.text;
  field.terminator = 0;
  field.capacity = kFieldCapacity;
  field.display = true;
  field.mode = EditMode::kRun;
  field.end_keys = {key::kEsc, key::kEsc, key::kEsc, key::kEsc};
  field.highlight = true;
  field.normal_code = kFieldNormalCode;
  field.cursor_code = kFieldCursorCode;
  const EditLineResult result = input_field_.edit_line(field);
  name.length = result.length;
  return result.key;
}

FileSelect::Judgement FileSelect::judge(FileContext context) {
  FileNameBuffer& name = shared_.file_name;
  const std::span<const uint8_t> text(name.text.data(), name.length);
  const FileNameCheck check =
      check_file_name(context == FileContext::kProgramStart ? without_options(text) : text);
  if (check.bad) return Judgement::kWrong;
  prefix_length_ = check.prefix_length;

  TextField<19>* pattern = nullptr;
  switch (context) {
    case FileContext::kProgramStart:
      pattern = &patterns_.program_pattern;
      break;
    case FileContext::kTextUpload:
      pattern = &patterns_.upload_pattern;
      break;
    case FileContext::kBinaryUpload:
      pattern = &patterns_.binary_pattern;
      break;
    default:
      return check.wildcard ? Judgement::kWrong : Judgement::kAccept;
  }
  // The pattern field holds 19 bytes: a longer entry is kept up to the last
  // whole character that fits.
  const size_t kept = character_boundary(pc_.dos, text, TextField<19>::capacity());
  pattern->set(as_text(text.first(kept)));
  saved_name = name;

  if (context == FileContext::kProgramStart && check.has_extension) return Judgement::kWrong;
  if (!check.wildcard) return Judgement::kAccept;
  return prepare_pattern(context) ? Judgement::kList : Judgement::kWrong;
}

// Programs are listed by their extension, which the user does not type.
bool FileSelect::prepare_pattern(FileContext context) {
  if (context != FileContext::kProgramStart) return true;
  FileNameBuffer& name = shared_.file_name;
  if (name.length + kProgramExtension.size() > FileNameBuffer::kCapacity) return false;
  std::copy(kProgramExtension.begin(), kProgramExtension.end(), name.text.begin() + name.length);
  name.length = static_cast<uint8_t>(name.length + kProgramExtension.size());
  name.text[name.length] = 0;
  return true;
}

uint8_t FileSelect::list_until_chosen(FileContext context) {
  for (;;) {
    const uint8_t key = select_file(context, prefix_length_);
    if (key == kEdgeUp) {
      // Up past the start of a list that has dropped names: search again
      // from the first match with the name as it was accepted.
      shared_.file_name = saved_name;
      prepare_pattern(context);
      highlighted_ = 1;
      continue;
    }
    if (key == key::kEsc) shared_.file_name.set("");
    return key;
  }
}

void FileSelect::wrong_name() {
  Display& d = display_;
  Windows& windows = windows_;
  services_.beep();
  d.print_string(kWrongName);
  windows.cursor_to(kInputRow, kInputColumn);
  d.set_colour(kFieldColour.flags, kFieldColour.number);
  for (uint8_t i = 0; i < kFieldCapacity; ++i) d.put_char(' ');
  // The field starts again where the prompt put it.
  windows.cursor_to(kInputRow, kInputColumn);
  shared_.file_name.set("");
}

uint8_t FileSelect::select_file(FileContext context, uint8_t prefix_length) {
  Services& services = services_;
  Windows& windows = windows_;
  prefix_length_ = prefix_length;
  if (!keep_list) {
    if (!search()) return no_correspondence();
    page_offset_ = 0;
  }
  keep_list = false;

  ListDescription list;
  list.title = list_title(context);
  list.title_colour = kListTitleColour;
  list.text_colour = kListTextColour;
  list.item_stride = kNameStride;
  list.item_row_offset = 0;
  list.first_selectable = 1;
  list.edge_codes = true;
  bool redraw = true;
  for (;;) {
    const uint8_t page = std::min(loaded_, kPageLength);
    if (highlighted_ < 1 || highlighted_ > page) highlighted_ = 1;
    list.rect = {1, kListLeft, static_cast<uint8_t>(page + 2), kListRight};
    list.items = names_[page_offset_].data();
    list.item_count = page;
    list.last_selectable = page;
    list.current = highlighted_;
    windows.list_reset();
    list.already_drawn = !redraw;
    const ListResult result = windows.select_list(list);
    highlighted_ = list.current;
    redraw = false;

    if (result.chosen) {
      if (take_highlighted()) {
        chosen_from_list = true;
        return key::kEnter;
      }
      services.beep();
      continue;
    }
    switch (result.key) {
      case 0:  // ESC leaves the returned key as list_reset left it
        take_highlighted();
        return key::kEsc;
      case 'T':
      case 't':
        if (context == FileContext::kTextUpload && take_highlighted()) {
          chosen_from_list = true;
          keep_list = true;
          upload_type_mode = true;
          return result.key;
        }
        services.beep();
        break;
      case kEdgeUp:
        if (page_offset_ > 0) {
          --page_offset_;
          redraw = true;
        } else {
          services.beep();
          if (shifted_) return kEdgeUp;
        }
        break;
      case kEdgeDown:
        if (page_offset_ + page < loaded_) {
          ++page_offset_;
          redraw = true;
        } else if (search_state_ != SearchState::kAllRead && slide()) {
          redraw = true;
        } else {
          services.beep();
        }
        break;
      default:
        services.beep();
        break;
    }
  }
}

bool FileSelect::search() {
  Services& services = services_;
  const FileNameBuffer& name = shared_.file_name;
  for (auto& entry : names_) entry.fill(0);
  loaded_ = 0;
  shifted_ = false;
  const std::span<const uint8_t> pattern(name.text.data(), name.length);
  if (services.find_first(as_text(pattern), kNormalFiles, find_area_) != 0) {
    search_state_ = SearchState::kNoMatch;
    return false;
  }
  for (;;) {
    load_name(loaded_++);
    if (loaded_ == kNames) {
      search_state_ = SearchState::kMore;
      break;
    }
    // A failing search ends the loading as if every name had been read.
    if (services.find_next() != 0) {
      search_state_ = SearchState::kAllRead;
      break;
    }
  }
  return true;
}

void FileSelect::load_name(size_t index) {
  std::array<uint8_t, kNameStride>& entry = names_[index];
  entry.fill(0);
  for (size_t i = 0; i < kFoundNameLength; ++i) {
    const uint8_t b = find_area_[pc::find_area::kName + i];
    if (b == 0) break;
    entry[i] = b;
  }
}

// The buffer moves forward one name: the first is dropped, the next found
// name comes in at the end.
bool FileSelect::slide() {
  if (services_.find_next() != 0) {
    search_state_ = SearchState::kAllRead;
    return false;
  }
  std::move(names_.begin() + 1, names_.begin() + loaded_, names_.begin());
  load_name(loaded_ - 1u);
  shifted_ = true;
  return true;
}

// A name that would not fit after the directory prefix is not taken: a cut
// name would name another file.
bool FileSelect::take_highlighted() {
  FileNameBuffer& name = shared_.file_name;
  const std::array<uint8_t, kNameStride>& entry = names_[page_offset_ + highlighted_ - 1u];
  size_t n = 0;
  while (n < kFoundNameLength && entry[n] != 0) ++n;
  if (prefix_length_ + n > FileNameBuffer::kCapacity) return false;
  std::copy_n(entry.begin(), n, name.text.begin() + prefix_length_);
  name.length = static_cast<uint8_t>(prefix_length_ + n);
  name.text[name.length] = 0;
  return true;
}

uint8_t FileSelect::no_correspondence() {
  Services& services = services_;
  services.beep();
  windows_.message_box(kNoMatchBox, kNoMatchTitle, kListTitleColour, kListTextColour);
  display_.print_string(kNoMatchText);
  pc::Machine& pc = pc_;
  uint8_t key = services.read_key();
  while (key == 0 && !pc.input_finished() && !pc.terminated()) {
    services.background_step();
    services.idle_turn();
    key = services.read_key();
  }
  // The second code of a function key is no key of its own.
  if (shared_.pending_key != 0) services.read_key();
  return key::kEsc;
}

}  // namespace kv
