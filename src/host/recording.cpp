// Reading the JSON Lines of a recording: a small parser for the flat objects
// the recorder writes (string and number values), strict about the rest.
#include "host/recording.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "host/text_file.h"

namespace host {

namespace {

// 256 MiB, 268435456 bytes; the limit given to read_text_file().
constexpr size_t kMaxRecordingBytes = 256u << 20;

// is_string tells which of the two other fields holds the value; the other keeps its default.
struct Value {
  bool is_string = false;
  std::string text;
  double number = 0;
};

// Reads one object from one line, moving pos_ forward only, so each line needs a parser of its
// own. Nested objects, arrays, true, false and null are refused, as they start neither a text nor
// a number.
class ObjectParser {
 public:
  explicit ObjectParser(std::string_view s) : s_(s) {}

  bool parse(std::map<std::string, Value>& fields, std::string& error) {
    blanks();
    if (!take('{')) return fail(error, "not a JSON object");
    blanks();
    // An empty object passes here; to_event() then refuses it for want of "t".
    if (take('}')) return end(error);
    for (;;) {
      std::string key;
      blanks();
      if (!string(key)) return fail(error, "a key in double quotes expected");
      blanks();
      if (!take(':')) return fail(error, "\":\" expected after \"" + key + "\"");
      blanks();
      Value v;
      if (peek() == '"') {
        v.is_string = true;
        if (!string(v.text)) return fail(error, "the text of \"" + key + "\" is not closed");
      } else if (!number(v.number)) {
        return fail(error, "the value of \"" + key + "\" is no number or text");
      }
      // A key given twice keeps its last value.
      fields[key] = v;
      blanks();
      // The next round insists on a key, so a comma before the closing brace is an error.
      if (take(',')) continue;
      if (take('}')) return end(error);
      return fail(error, "\",\" or \"}\" expected (the line may be cut short)");
    }
  }

 private:
  // At the end of the line this gives '\0', which none of the characters passed to take() equals,
  // so the callers need no check of the length.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  // Appends to out, so the caller passes an empty string. False means no opening quote or no
  // closing one.
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (pos_ >= s_.size()) return false;
        const char e = s_[pos_++];
        // Any other escaped character stands for itself, which covers \" and \\.
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        continue;
      }
      out += c;
    }
    return false;
  }
  // Takes the longest run of number characters and lets strtod() judge it. "1-2" is collected
  // whole, but strtod() stops after the 1, so it is refused; "1e999" overflows to infinity and is
  // refused too.
  bool number(double& out) {
    const size_t start = pos_;
    while (pos_ < s_.size() && (std::string_view("+-.eE0123456789").find(s_[pos_]) != std::string_view::npos))
      ++pos_;
    if (pos_ == start) return false;
    // strtod() needs a terminating zero, which a view into the line does not have.
    const std::string text(s_.substr(start, pos_ - start));
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
  }
  bool end(std::string& error) {
    blanks();
    if (pos_ != s_.size()) return fail(error, "text after the object");
    return true;
  }
  // Returns false so that a caller can set the message and leave in one statement.
  bool fail(std::string& error, const std::string& what) {
    error = what;
    return false;
  }

  // Only a view: the text of the line must outlive the parser.
  std::string_view s_;
  size_t pos_ = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the fields and fills e, which must be fresh because the bytes are appended to it. After a
// failure e may be half filled.
bool to_event(std::map<std::string, Value>& f, RecordedEvent& e, std::string& error) {
  const auto number = [&](const char* key, double& out) {
    const auto it = f.find(key);
    // A missing key and a text in place of a number get the same message.
    if (it == f.end() || it->second.is_string) {
      error = std::string("\"") + key + "\" must be a number";
      return false;
    }
    out = it->second.number;
    return true;
  };
  double t = 0, port = 0;
  if (!number("t", t) || !number("port", port)) return false;
  if (t < 0) return error = "\"t\" is negative", false;
  // Below this limit t * 1e6 stays under 1e15, where a double still holds whole microseconds
  // exactly.
  if (!(t < 1e9)) return error = "\"t\" is too large", false;  // some 31 years
  if (port != 1 && port != 2) return error = "\"port\" must be 1 or 2", false;
  // The cast cuts off the fraction, and t is not negative here, so adding a half rounds: 1.2345678
  // s becomes 1234568.3 and then 1234568.
  e.t_us = static_cast<int64_t>(t * 1e6 + 0.5);  // to the nearest microsecond
  e.port = static_cast<int>(port);
  const auto dir = f.find("dir");
  if (dir != f.end() && (!dir->second.is_string || (dir->second.text != "rx" && dir->second.text != "tx")))
    return error = "\"dir\" must be \"rx\" or \"tx\"", false;
  e.received = dir == f.end() || dir->second.text == "rx";
  // The presence of "event" decides the kind: with it, "hex" is not looked at.
  if (f.count("event") == 0) {
    if (dir == f.end()) return error = "neither \"dir\" nor \"event\"", false;
    const auto hex = f.find("hex");
    // The even length keeps text[i + 1] below within the text. An empty text passes and gives a
    // data event without bytes.
    if (hex == f.end() || !hex->second.is_string || hex->second.text.size() % 2 != 0)
      return error = "\"hex\" must be text of hexadecimal digit pairs", false;
    e.is_data = true;
    for (size_t i = 0; i < hex->second.text.size(); i += 2) {
      const int hi = hex_digit(hex->second.text[i]), lo = hex_digit(hex->second.text[i + 1]);
      if (hi < 0 || lo < 0) return error = "\"hex\" holds a character that is no hexadecimal digit", false;
      // "1b" gives 1 * 16 + 11 = 27.
      e.bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }
  const auto name = f.find("event");
  if (name == f.end() || !name->second.is_string) return error = "neither \"dir\" nor \"event\"", false;
  static constexpr std::array<std::string_view, 7> kNames = {"dtr", "rts", "cts", "dsr", "dcd", "ri", "break"};
  bool known = false;
  for (std::string_view n : kNames) known |= name->second.text == n;
  if (!known) return error = "unknown event \"" + name->second.text + "\"", false;
  double value = 0;
  // This message replaces the one number() has set. Only exactly 0 and 1 pass, so the cast to int
  // below loses nothing.
  if (!number("value", value) || (value != 0 && value != 1)) return error = "\"value\" must be 0 or 1", false;
  e.is_data = false;
  // Only a break has a direction: one from the peer is "rx".
  e.received = name->second.text == "break" && dir != f.end() && dir->second.text == "rx";
  e.name = name->second.text;
  e.value = static_cast<int>(value);
  return true;
}

}  // namespace

// An unreadable file leaves events untouched; after a bad line it holds the events before that
// line. An empty file is a valid recording without events.
bool read_recording(const std::string& path, std::vector<RecordedEvent>& events, std::string& error) {
  std::string content;
  if (!read_text_file(path, content, kMaxRecordingBytes)) {
    error = path + ": cannot be read";
    return false;
  }
  events.clear();
  size_t line_number = 0;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    const bool cut = end == std::string::npos;
    if (cut) end = content.size();
    const std::string_view line(content.data() + start, end - start);
    ++line_number;
    // For a last line without an end this is one past the size, which ends the loop.
    start = end + 1;
    // Blank lines are skipped but counted, so the numbers in the messages match the file.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::map<std::string, Value> fields;
    std::string what;
    ObjectParser parser(line);
    RecordedEvent e;
    if (!parser.parse(fields, what) || !to_event(fields, e, what)) {
      error = path + ":" + std::to_string(line_number) + ": " + what;
      return false;
    }
    // Checked after parsing, so a line broken in the middle reports its own error first. A
    // complete object without a line end is refused as well.
    if (cut) {
      // Every line the recorder writes ends; one that does not was cut off.
      error = path + ":" + std::to_string(line_number) + ": the last line has no end (the file is cut short)";
      return false;
    }
    // Equal times are allowed and keep the order of the file; the comparison is made after
    // rounding to microseconds.
    if (!events.empty() && e.t_us < events.back().t_us) {
      error = path + ":" + std::to_string(line_number) + ": \"t\" goes back in time";
      return false;
    }
    events.push_back(std::move(e));
  }
  return true;
}

std::string recording_listing(const std::vector<RecordedEvent>& events) {
  std::string out = "          time  port  dir  hex                                              text\n";
  // Ample: with seconds of up to seven digits a full data row takes 93 characters.
  std::array<char, 200> row{};
  // Bytes of one port and direction that follow each other fill rows of 16,
  // each row with the time of its first byte.
  std::string hex, text;
  // These three describe the row being filled and mean something only while hex is not empty.
  int64_t row_us = 0;
  int row_port = 0;
  bool row_received = false;
  const auto end_row = [&] {
    // With nothing collected this does nothing, so it can be called at every possible break.
    if (hex.empty()) return;
    // 1050000 microseconds print as 1.050000; the zero padding keeps the fraction right.
    std::snprintf(row.data(), row.size(), "%7lld.%06lld  COM%d  %-4s %-48s %s\n",
                  static_cast<long long>(row_us / 1000000), static_cast<long long>(row_us % 1000000), row_port,
                  row_received ? "rx" : "tx", hex.c_str(), text.c_str());
    out += row.data();
    hex.clear();
    text.clear();
  };
  for (const RecordedEvent& e : events) {
    if (!e.is_data) {
      // The bytes collected so far happened before this event and must be listed before it.
      end_row();
      std::snprintf(row.data(), row.size(), "%7lld.%06lld  COM%d  %-4s %s\n",
                    static_cast<long long>(e.t_us / 1000000), static_cast<long long>(e.t_us % 1000000), e.port,
                    e.received ? "rx" : "--", (e.name + (e.value != 0 ? " on" : " off")).c_str());
      out += row.data();
      continue;
    }
    // Bytes may join a row across events: two runs of 10 bytes give a row of 16 with the first
    // one's time and a row of 4 with the second one's.
    if (!hex.empty() && (e.port != row_port || e.received != row_received)) end_row();
    for (char c : e.bytes) {
      if (hex.empty()) {
        row_us = e.t_us;
        row_port = e.port;
        row_received = e.received;
      }
      // Without the cast a byte from 0x80 up could be negative and print as more than two digits.
      const auto b = static_cast<uint8_t>(c);
      // Two digits, a blank and the terminating zero.
      std::array<char, 4> h{};
      std::snprintf(h.data(), h.size(), "%02x ", b);
      hex += h.data();
      text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
      // text grows by one character per byte, so it counts them; 16 bytes make 48 characters of
      // hex, the width of that column.
      if (text.size() == 16) end_row();
    }
  }
  // The last row is seldom full and would be missing without this.
  end_row();
  return out;
}

}  // namespace host
