// The line settings records, the formatter of the line settings string and
// the parser of the comma-separated settings text.
#include "serial/line_settings.h"

namespace kv {

namespace {

// The baud names as the string shows them, shorter ones padded to four.
// 115200 baud has five characters like the field: "11520".
constexpr std::array<std::string_view, 12> kBaudNames = {"75  ",  "150 ",  "300 ",  "600 ",
                                                         "1200",  "2400",  "4800",  "9600",
                                                         "19200", "38400", "57600", "11520"};

// The baud digits the settings text accepts, and their baud index.
struct BaudText {
  std::string_view digits;
  uint8_t index;
};
constexpr std::array<BaudText, 9> kBaudTexts = {{{"300", 3},
                                                 {"1200", 5},
                                                 {"2400", 6},
                                                 {"4800", 7},
                                                 {"9600", 8},
                                                 {"19200", 9},
                                                 {"38400", 10},
                                                 {"57600", 11},
                                                 {"11520", 12}}};

// Positions in the line settings string.
constexpr size_t kBaudField = 1, kBaudFieldWidth = 5, kFormatMark = 6;
// Offsets into a string such as B1200-C8-S1-PN--XY, with the B at 0. format() rewrites these
// places and the baud field; the letters between them stay.
constexpr size_t kDataBitsAt = 7, kStopBitsAt = 10, kParityAt = 13, kParityKindAt = 14;
constexpr size_t kFlowAt = 17;

// Reads the settings text item by item. Every routine consumes what it
// accepted and returns false on anything it does not.
class SettingsText {
 public:
  explicit SettingsText(std::span<const uint8_t> text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size() || text_[pos_] == 0; }
  uint8_t peek() const { return at_end() ? 0 : text_[pos_]; }
  // Returns 0 at the end without moving on. No item contains a zero byte, so text that stops
  // short, such as PY, fails like a wrong letter.
  uint8_t next() { return at_end() ? 0 : text_[pos_++]; }

  // One item into `s`.
  bool item(PortSettings& s) {
    switch (next()) {
      case 'B':
        return baud(s);
      case 'C':
        return choice(s.mode_byte, mode_bit::kDataBits, '7', mode_bit::kSevenBits, '8',
                      mode_bit::kEightBits);
      case 'S':
        return choice(s.mode_byte, mode_bit::kStopBits, '1', mode_bit::kOneStopBit, '2',
                      mode_bit::kTwoStopBits);
      case 'P':
        return parity(s);
      case 'X':
        return flow(s);
      default:
        return false;
    }
  }

 private:
  // Needs an exact match, so 0300 is refused. For B115200 it accepts 11520 and leaves the last 0,
  // which the caller refuses because a comma must follow.
  bool baud(PortSettings& s) {
    const size_t start = pos_;
    while (pos_ - start < 5 && peek() >= '0' && peek() <= '9') ++pos_;
    const std::string_view digits(reinterpret_cast<const char*>(text_.data()) + start,
                                  pos_ - start);
    for (const BaudText& b : kBaudTexts) {
      if (b.digits == digits) {
        s.baud_index = b.index;
        return true;
      }
    }
    return false;  // no digit, or an unknown speed
  }

  bool choice(uint8_t& mode, uint8_t field, uint8_t first, uint8_t first_bits, uint8_t second,
              uint8_t second_bits) {
    const uint8_t c = next();
    if (c != first && c != second) return false;
    // The whole field is cleared first, so a later item replaces an earlier one; the bits outside
    // it are kept.
    mode = static_cast<uint8_t>((mode & ~field) | (c == first ? first_bits : second_bits));
    return true;
  }

  bool parity(PortSettings& s) {
    const uint8_t on = next();
    if (on == 'N') {
      // The kind after PN is accepted and has no effect.
      if (peek() == 'O' || peek() == 'E') ++pos_;
      // The kind bit keeps its value, so after PYE,PN the string shows N followed by E.
      s.mode_byte &= static_cast<uint8_t>(~mode_bit::kParityOn);
      return true;
    }
    if (on != 'Y') return false;
    const uint8_t kind = next();
    if (kind != 'O' && kind != 'E') return false;
    s.mode_byte |= mode_bit::kParityOn;
    if (kind == 'E')
      s.mode_byte |= mode_bit::kParityEven;
    else
      s.mode_byte &= static_cast<uint8_t>(~mode_bit::kParityEven);
    return true;
  }

  // XY leaves hardware_flow as it was: after XH,XY both are set, and port_setup and format() test
  // XON/XOFF first, so it wins. XN clears both.
  bool flow(PortSettings& s) {
    switch (next()) {
      case 'N':
        s.mode_byte &= static_cast<uint8_t>(~mode_bit::kXonXoff);
        s.hardware_flow = 0;
        return true;
      case 'Y':
        s.mode_byte |= mode_bit::kXonXoff;
        return true;
      case 'H':
        s.mode_byte &= static_cast<uint8_t>(~mode_bit::kXonXoff);
        s.hardware_flow = 1;
        return true;
      default:
        return false;
    }
  }

  std::span<const uint8_t> text_;
  size_t pos_ = 0;
};

}  // namespace

void LineSettings::load(int port) {
  working = records[port];
  working_port = static_cast<uint8_t>(port);
}

void LineSettings::store(int port) {
  records[port] = working;
}

void LineSettings::format() {
  // An index outside 1 to 12 leaves the baud characters of the last call standing.
  if (working.baud_index >= 1 && working.baud_index <= kBaudNames.size()) {
    const std::string_view name = kBaudNames[working.baud_index - 1];
    for (size_t i = 0; i < kBaudFieldWidth; ++i) {
      const uint8_t c = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
      string_[kBaudField + i] = c;
      // A four-character name gets a zero in the fifth place, which the next loop turns into a
      // dash: 1200 becomes 1200-, while 19200 fills the field.
      if (c == 0) break;
    }
    for (size_t i = kBaudField; i < kFormatMark; ++i)
      if (string_[i] == 0) string_[i] = '-';
  }
  const uint8_t mode = working.mode_byte;
  string_[kDataBitsAt] = (mode & 0x04) ? '8' : '7';  // bit 2 of the data bits pair
  string_[kStopBitsAt] = (mode & 0x80) ? '2' : '1';  // bit 7 of the stop bits pair
  string_[kParityAt] = (mode & mode_bit::kParityOn) ? 'Y' : 'N';
  string_[kParityKindAt] = (mode & mode_bit::kParityEven) ? 'E' : 'O';
  string_[kFlowAt] = (mode & mode_bit::kXonXoff) ? 'Y' : working.hardware_flow ? 'H' : 'N';
}

// Items go straight into the working settings, with undo as the copy to return to, so a bad third
// item also takes back the first two. Empty text is valid and changes nothing. kApply and
// kSettingsFile act alike here.
int LineSettings::parse(std::span<const uint8_t> text, ParseMode mode) {
  undo = working;
  SettingsText reader(text);
  while (!reader.at_end()) {
    // The comma is consumed before the end is tested again, so a trailing comma passes, while a
    // leading or doubled one is read as an item and refused.
    if (!reader.item(working) || (!reader.at_end() && reader.next() != ',')) {
      working = undo;
      return 1;
    }
  }
  if (mode == ParseMode::kCheck) working = undo;
  return 0;
}

int LineSettings::parse(std::string_view text, ParseMode mode) {
  return parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
               mode);
}

// Takes the working settings as they stand; loading the record first would discard what was just
// parsed. setup_port goes the other way, from record to port.
void LineSettings::apply_to_port(int port) {
  working_port = static_cast<uint8_t>(port);
  ports_[port].port_setup(working);
  format();
  store(port);
}

void LineSettings::setup_port(int port) {
  load(port);
  ports_[port].port_setup(working);
}

// Fields the text does not name come from the working settings as they stand, and both ports get
// the same result.
int LineSettings::apply_settings_file(std::span<const uint8_t> text) {
  if (parse(text, ParseMode::kSettingsFile) != 0) return 1;
  store(0);
  store(1);
  return 0;
}

int LineSettings::check_text(std::string_view text) {
  // Only acceptance counts; the values read are thrown away. The loop has to match the one in
  // parse, or the command line could accept text that fails at start-up.
  PortSettings scratch;
  SettingsText reader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  while (!reader.at_end())
    if (!reader.item(scratch) || (!reader.at_end() && reader.next() != ',')) return 1;
  return 0;
}

void LineSettings::apply_command_line() {
  for (int port = 0; port < 2; ++port) {
    const LineRequest& request = command_line[port];
    if (!request.given) continue;
    // Starting from the port's own record keeps what the request does not name.
    // apply_settings_file overwrites both records, so it has to run before this.
    load(port);
    if (parse(request.text_view(), ParseMode::kSettingsFile) != 0) continue;
    // Set after the parse so that it beats a B item in the text: 9600,75 parses as B9600 and then
    // gets index 1, which is 75 baud.
    if (request.baud_index != 0) working.baud_index = request.baud_index;
    store(port);
  }
}

}  // namespace kv
