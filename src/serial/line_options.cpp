// The command line's line settings: each item is a Unix spelling turned into
// the PC's own item, or one of the PC's items checked by its parser.
#include "serial/line_options.h"

#include "serial/line_settings.h"

namespace kv {

namespace {

// A rate a Unix user types, and how the PC takes it.
struct RateEntry {
  uint32_t baud;
  std::string_view pc_item;  // what the settings text says; empty: not sayable
  uint8_t baud_index;
};
// 11520 and 115200 carry the same item and index because the PC's text drops the last zero: typing
// 11520 also runs the port at 115200 baud.
constexpr std::array<RateEntry, 13> kRates = {{{75, "", 1},
                                               {150, "", 2},
                                               {300, "B300", 3},
                                               {600, "", 4},
                                               {1200, "B1200", 5},
                                               {2400, "B2400", 6},
                                               {4800, "B4800", 7},
                                               {9600, "B9600", 8},
                                               {19200, "B19200", 9},
                                               {38400, "B38400", 10},
                                               {57600, "B57600", 11},
                                               {115200, "B11520", 12},
                                               {11520, "B11520", 12}}};
constexpr std::string_view kPcFastest = "B11520";
constexpr uint32_t kMinBaud = 50, kMaxBaud = 16'000'000;

struct FlowWord {
  std::string_view word;
  std::string_view pc_item;
};
constexpr std::array<FlowWord, 3> kFlowWords = {{{"none", "XN"}, {"rtscts", "XH"}, {"xonxoff", "XY"}}};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

std::string quoted(std::string_view s) {
  std::string text;
  text.reserve(s.size() + 2);
  text += '"';
  text += s;
  text += '"';
  return text;
}

// Collects the request item by item. A refused item leaves in place what earlier ones wrote, so
// the request counts only if no call returned false.
class Builder {
 public:
  explicit Builder(LineRequest& out) : out_(out) {}

  bool add(std::string_view item, std::string& error) {
    // The separating comma counts too: after B11520, adding C8 needs 3 bytes, making 9. The length
    // is tested before anything is written, so the text never ends in half an item.
    const size_t extra = (out_.text_length == 0 ? 0 : 1) + item.size();
    if (out_.text_length + extra > LineRequest::kMaxText) {
      error = "the settings are too long";
      return false;
    }
    if (out_.text_length != 0) out_.text[out_.text_length++] = ',';
    for (char c : item) out_.text[out_.text_length++] = static_cast<uint8_t>(c);
    return true;
  }

  bool rate(std::string_view digits, std::string& error) {
    // Nine digits stay below 2^32, so the sum cannot wrap; longer input is refused even when the
    // extra digits are leading zeros.
    if (digits.size() > 9) return bad_rate(digits, error);
    uint32_t baud = 0;
    for (char c : digits) baud = baud * 10 + static_cast<uint32_t>(c - '0');
    if (baud < kMinBaud || baud > kMaxBaud) return bad_rate(digits, error);
    // The last rate wins. For 75,9600 the first item leaves baud index 1, which is set after the
    // text and would override B9600 unless cleared here.
    out_.baud_index = 0;
    out_.host_baud = 0;
    for (const RateEntry& r : kRates) {
      if (r.baud != baud) continue;
      // Nothing is added to the text, and an earlier B item may stay there: 9600,75 gives B9600
      // with baud index 1, and the index is applied last.
      if (r.pc_item.empty()) {
        out_.baud_index = r.baud_index;
        return true;
      }
      return add(r.pc_item, error);
    }
    // For 250000 the text says B11520 and the host rate carries the real number.
    out_.host_baud = baud;
    return add(kPcFastest, error);
  }

  // 8N1 and its kind: data bits, parity letter, stop bits.
  bool format(std::string_view f, std::string& error) {
    const char bits = f[0], parity = upper(f[1]), stop = f[2];
    if (bits != '7' && bits != '8') {
      error = quoted(f) + ": " + std::string(1, bits) + " data bits; the PC's ports take 7 or 8";
      return false;
    }
    if (parity == 'M' || parity == 'S') {
      error = quoted(f) + ": " + (parity == 'M' ? "mark" : "space") +
              " parity; the PC's ports take none (N), odd (O) or even (E)";
      return false;
    }
    const std::string_view parity_item = parity == 'N' ? "PN" : parity == 'O' ? "PYO" : "PYE";
    // 7E1 becomes C7,PYE,S1. Each add runs only if the one before it fitted, so the error is that
    // of the first item that did not.
    return add(bits == '7' ? "C7" : "C8", error) && add(parity_item, error) &&
           add(stop == '1' ? "S1" : "S2", error);
  }

  // One of the PC's own items, as its parser takes it.
  bool pc_item(std::string_view item, std::string& error) {
    if (LineSettings::check_text(item) != 0) {
      // The parser reads at most five digits after the B, so B115200 leaves a 0 where a comma is
      // due and ends up here, as does B75, whose digits it does not know.
      if (item.size() > 1 && item[0] == 'B' && all_digits(item.substr(1))) {
        const std::string_view digits = item.substr(1);
        error = quoted(item) + " is not a rate of the PC's settings text" +
                (digits == "115200" ? " (it writes 115200 baud as B11520)" : "") +
                "; give the rate as a number, as in " + std::string(digits);
      } else {
        error = quoted(item) +
                " is not a line setting: give a rate (115200), a format (8N1, 7E1, 8N2),"
                " none, rtscts or xonxoff, or the PC's own items (B11520, C8, S1, PYE, XH)";
      }
      return false;
    }
    // A rate the PC's text names replaces one named before it.
    if (item[0] == 'B') {
      // Otherwise 75,B9600 would still run at 75 baud, as the index is set after the text.
      out_.baud_index = 0;
      out_.host_baud = 0;
    }
    return add(item, error);
  }

 private:
  bool bad_rate(std::string_view digits, std::string& error) {
    error = quoted(digits) + " is not a rate this program can run (" + std::to_string(kMinBaud) +
            " to " + std::to_string(kMaxBaud) + " baud)";
    return false;
  }

  LineRequest& out_;
};

// Lets through 5 and 6 data bits and mark and space parity, so that format() can refuse them with
// a reason of their own instead of the general message.
bool is_format(std::string_view s) {
  if (s.size() != 3) return false;
  const char p = upper(s[1]);
  return s[0] >= '5' && s[0] <= '8' && (p == 'N' || p == 'O' || p == 'E' || p == 'M' || p == 'S') &&
         (s[2] == '1' || s[2] == '2');
}

}  // namespace

bool read_line_option(std::string_view value, LineRequest& out, std::string& error) {
  // The request starts afresh at each call and is marked as given even when the value is then
  // refused.
  out = LineRequest{};
  out.given = true;
  Builder builder(out);
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string_view item =
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Catches an empty value and a leading, doubled or trailing comma: after "9600," the search
    // resumes at the end of the value and yields an empty item. pc_item relies on this when it
    // reads item[0].
    if (item.empty()) {
      error = "an empty item in " + quoted(value);
      return false;
    }
    bool ok = false;
    if (all_digits(item)) {
      ok = builder.rate(item, error);
    } else if (is_format(item)) {
      ok = builder.format(item, error);
    } else {
      const FlowWord* flow = nullptr;
      for (const FlowWord& f : kFlowWords)
        if (f.word == item) flow = &f;
      ok = flow != nullptr ? builder.add(flow->pc_item, error) : builder.pc_item(item, error);
    }
    if (!ok) return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace kv
