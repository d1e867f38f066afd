// The line maps and the UTF-8 line character set.
#include "host/line_maps.h"

#include <array>

namespace host {

namespace {

// Turns option texts into map lists and puts a converting backend between a UART and its line.
// map_line wraps the inner backend in a MappedLine: receive decodes UTF-8 first and maps
// afterwards, transmit maps first and encodes afterwards, so the maps work on the PC's side of the
// character set in both directions. One byte can become none or several, so each direction has a
// queue, and an unfinished character waits in LineConversion between calls. plain_ stays null
// here, which sends each received byte through receive.
constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr char kUnknown = '?';

struct MapName {
  std::string_view name;
  ByteMap map;
};
constexpr std::array<MapName, 4> kInMaps = {{{"lfcrlf", ByteMap::kLfToCrLf},
                                             {"crlf", ByteMap::kCrToCrLf},
                                             {"crcrlf", ByteMap::kCrToCrLf},
                                             {"igncr", ByteMap::kDropCr}}};
constexpr std::array<MapName, 2> kOutMaps = {{{"crlf", ByteMap::kCrToCrLf}, {"crcrlf", ByteMap::kCrToCrLf}}};

// Looks up each item between commas as a whole, case included. An empty item matches no name, so
// an empty text, a doubled comma and a trailing one all fail: after "lfcrlf," start equals the
// text's size and substr gives an empty item. After a failure maps still holds the items before
// the bad one.
template <size_t N>
bool parse_maps(std::string_view text, const std::array<MapName, N>& names, std::string_view known,
                std::vector<ByteMap>& maps, std::string& error) {
  maps.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const MapName* found = nullptr;
    for (const MapName& n : names)
      if (n.name == item) found = &n;
    if (found == nullptr) {
      error.assign(1, '"');
      error += item;
      error += "\" is not a map (";
      error += known;
      error += ')';
      return false;
    }
    maps.push_back(found->map);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// The length of the UTF-8 character a byte begins (0: it begins none), and
// the range its second byte must lie in (no overlong forms, no surrogates,
// nothing past U+10FFFF).
struct Utf8Lead {
  size_t length;
  uint8_t second_min, second_max;
};
Utf8Lead utf8_lead(uint8_t b) {
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  // ED has to be tested before this range, which includes it and would let surrogates through.
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

bool parse_in_maps(std::string_view text, std::vector<ByteMap>& maps, std::string& error) {
  return parse_maps(text, kInMaps, "lfcrlf, crlf or igncr", maps, error);
}

bool parse_out_maps(std::string_view text, std::vector<ByteMap>& maps, std::string& error) {
  return parse_maps(text, kOutMaps, "crlf", maps, error);
}

// On failure utf8 keeps the value it had.
bool parse_charset(std::string_view text, bool& utf8, std::string& error) {
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
  if (lower == "utf-8" || lower == "utf8") {
    utf8 = true;
    return true;
  }
  error.assign(1, '"');
  error += text;
  error += "\" is not a line character set this program speaks (utf-8)";
  return false;
}

// Runs each map over the whole result of the one before, so the order counts: for CR LF from the
// line, "igncr,lfcrlf" gives CR LF, while "lfcrlf,igncr" gives LF alone. The maps keep no state,
// so they can be run on one byte's output at a time.
void LineConversion::apply(const std::vector<ByteMap>& maps, std::string& bytes) {
  for (ByteMap map : maps) {
    std::string next;
    for (char c : bytes) {
      const uint8_t b = static_cast<uint8_t>(c);
      if (map == ByteMap::kDropCr && b == kCr) continue;
      if ((map == ByteMap::kLfToCrLf && b == kLf) || (map == ByteMap::kCrToCrLf && b == kCr)) {
        next += static_cast<char>(kCr);
        next += static_cast<char>(kLf);
        continue;
      }
      next += c;
    }
    bytes.swap(next);
  }
}

void LineConversion::received(uint8_t byte, std::string& out) {
  std::string bytes;
  if (maps_.utf8) decode_utf8(byte, bytes);
  else bytes += static_cast<char>(byte);
  // Mapping decoded text cannot split a character, since the second byte of a Shift-JIS pair is
  // 0x40 or above and so is no CR or LF.
  apply(maps_.in, bytes);
  out += bytes;
}

void LineConversion::sent(uint8_t byte, std::string& out) {
  std::string bytes(1, static_cast<char>(byte));
  apply(maps_.out, bytes);
  if (!maps_.utf8) {
    out += bytes;
    return;
  }
  for (char c : bytes) encode_sjis(static_cast<uint8_t>(c), out);
}

// An empty utf8_ means no character is under way; otherwise it holds bytes already checked, and
// utf8_need_ tells when to convert. For E3 81 82 the first two calls append nothing and the third
// hands all three bytes to cp932_.
void LineConversion::decode_utf8(uint8_t byte, std::string& out) {
  if (!utf8_.empty()) {
    const Utf8Lead lead = utf8_lead(static_cast<uint8_t>(utf8_[0]));
    // Only the second byte's range depends on the lead. E0 80 fails here: E0 becomes a "?", then
    // 80, which begins no character, becomes another below.
    const bool fits = utf8_.size() == 1 ? byte >= lead.second_min && byte <= lead.second_max
                                        : byte >= 0x80 && byte <= 0xBF;
    if (!fits) {
      // What came so far is no character: a "?" each, and the byte starts afresh.
      out.append(utf8_.size(), kUnknown);
      utf8_.clear();
    } else {
      utf8_ += static_cast<char>(byte);
      if (utf8_.size() < utf8_need_) return;
      const std::string sjis = cp932_.utf8_to_sjis(utf8_);
      // A complete character without a Shift-JIS form becomes a single "?", not one for each of
      // its bytes.
      out += sjis.empty() ? std::string(1, kUnknown) : sjis;
      utf8_.clear();
      return;
    }
  }
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  const Utf8Lead lead = utf8_lead(byte);
  if (lead.length == 0) {
    out += kUnknown;
    return;
  }
  utf8_ = static_cast<char>(byte);
  utf8_need_ = lead.length;
}

// Holds a lead byte back until the next call brings its partner. Zero can stand for no lead,
// because bytes below 0x80 are passed on before the lead test.
void LineConversion::encode_sjis(uint8_t byte, std::string& out) {
  if (sjis_lead_ != 0) {
    const uint8_t lead = sjis_lead_;
    sjis_lead_ = 0;
    if (is_sjis_trail(byte)) {
      const std::string utf8 = cp932_.pair_to_utf8(lead, byte);
      out += utf8.empty() ? std::string(1, kUnknown) : utf8;
      return;
    }
    out += kUnknown;  // a lead byte alone; the byte after it counts for itself
  }
  if (byte < 0x80) out += static_cast<char>(byte);
  else if (is_sjis_lead(byte)) sjis_lead_ = byte;
  else if (is_half_katakana(byte)) out += cp932_.byte_to_utf8(byte);
  else out += kUnknown;
}

namespace {

// received_ holds converted bytes the UART has not taken yet, to_send_ those the inner backend has
// refused so far.
class MappedLine final : public LineBackend {
 public:
  MappedLine(std::unique_ptr<LineBackend> inner, const LineMaps& maps)
      : inner_(std::move(inner)), conversion_(maps) {}

  std::string describe() const override { return inner_->describe(); }
  bool own_speed() const override { return inner_->own_speed(); }
  bool receives() const override { return inner_->receives(); }
  void configure(const LineFormat& format) override { inner_->configure(format); }
  void set_modem_control(bool dtr, bool rts) override { inner_->set_modem_control(dtr, rts); }
  void set_break(bool on) override { inner_->set_break(on); }
  ModemInputs modem_inputs() const override { return inner_->modem_inputs(); }

  bool receive(ReceivedByte& out) override {
    // Reads on while a byte becomes nothing, such as a dropped CR or the start of a character, so
    // false means that the inner backend has no more for now.
    while (received_.empty()) {
      ReceivedByte b;
      if (!inner_->receive(b)) return false;
      std::string bytes;
      conversion_.received(b.value, bytes);
      for (size_t i = 0; i < bytes.size(); ++i)
        received_.push_back({static_cast<uint8_t>(bytes[i]), i == 0 ? b.errors : uint8_t{0}});
    }
    out = received_.front();
    received_.pop_front();
    return true;
  }

  // Refuses while older output waits, which keeps the order and limits to_send_ to what one byte
  // becomes. Once converted, a byte counts as taken even if the inner backend refuses it: sent may
  // have changed the conversion's state, and a second try would convert it twice.
  bool transmit(uint8_t byte) override {
    if (!hand_on()) return false;
    conversion_.sent(byte, to_send_);
    hand_on();
    return true;
  }

  void service(int64_t now_us) override {
    now_us_ = now_us;
    inner_->service(now_us);
    hand_on();
  }
  void flush() override {
    // Goes before the inner flush, so that waiting bytes can still be part of what it writes.
    hand_on();
    inner_->flush();
  }
  void mark_readable() override { inner_->mark_readable(); }
  size_t queued() const override { return inner_->queued() + to_send_.size(); }
  int fd() const override { return inner_->fd(); }
  int wake_fd() const override { return inner_->wake_fd(); }
  int64_t next_event_us() const override {
    // Bytes already converted wait here, where no descriptor shows them; a
    // short look again rather than a spin while the UART or the peer holds back.
    if (!received_.empty() || !to_send_.empty()) return now_us_ + kRetryUs;
    return inner_->next_event_us();
  }
  void close() override { inner_->close(); }
  std::string_view notice() const override { return inner_->notice(); }
  bool accepts_rate(uint32_t baud, std::string& error) override {
    return inner_->accepts_rate(baud, error);
  }

 private:
  // Hands on what the conversion made; true when nothing is left.
  bool hand_on() {
    size_t done = 0;
    while (done < to_send_.size() && inner_->transmit(static_cast<uint8_t>(to_send_[done]))) ++done;
    to_send_.erase(0, done);
    return to_send_.empty();
  }

  static constexpr int64_t kRetryUs = 1000;

  std::unique_ptr<LineBackend> inner_;
  LineConversion conversion_;
  std::deque<ReceivedByte> received_;
  std::string to_send_;
  int64_t now_us_ = 0;
};

}  // namespace

std::unique_ptr<LineBackend> map_line(std::unique_ptr<LineBackend> inner, const LineMaps& maps) {
  // A null inner comes back as null, so the result of a failed open can be passed straight in.
  if (maps.empty() || !inner) return inner;
  return std::make_unique<MappedLine>(std::move(inner), maps);
}

}  // namespace host
