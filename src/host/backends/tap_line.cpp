// The recording's lines, the tee's text and the tap between them and a line.
#include "host/backends/tap_line.h"

#include <array>
#include <cstdio>

namespace host {

namespace {

// Writes traffic as JSON lines and received bytes as UTF-8 text, while TapLine forwards its calls
// to the wrapped backend. Data bytes gather in one pending line shared by both ports; a change of
// port or direction, age, length or an event writes it out, so lines stay in the order things
// happened. TextTee likewise holds back the first byte of a two-byte character until the second
// arrives. Closing the tap flushes both outputs.
constexpr int64_t kShareLineUs = 1000;
constexpr size_t kMaxBytesPerLine = 64;

// The -1 that `last` starts with equals neither 0 nor 1, so the first state seen is recorded as
// well as later changes.
void note(SessionRecorder* recorder, int port, std::string_view name, int& last, bool now) {
  if (recorder == nullptr || last == static_cast<int>(now)) return;
  last = now;
  recorder->event(port, name, now);
}

}  // namespace

// Times count from the recorder's construction, with the microseconds padded to six digits:
// 1234567 gives "1.234567" and 50 gives "0.000050".
void SessionRecorder::write_time(std::string& line, int64_t us) const {
  std::array<char, 32> text{};
  const int64_t t = us - start_us_;
  const int n = std::snprintf(text.data(), text.size(), "%lld.%06lld", static_cast<long long>(t / 1000000),
                              static_cast<long long>(t % 1000000));
  line.append(text.data(), static_cast<size_t>(n));
}

void SessionRecorder::data(int port, bool received, uint8_t byte) {
  const int64_t now = clock_.monotonic_us();
  // Age is measured from the first byte of the line, not the latest. Bytes at 0 and 600 us share a
  // line, and one at 1000 us starts the next. Two hex digits a byte make the length limit 128
  // characters.
  if (!pending_hex_.empty() && (port != pending_port_ || received != pending_received_ ||
                                now - pending_us_ >= kShareLineUs ||
                                pending_hex_.size() >= 2 * kMaxBytesPerLine))
    flush();
  if (pending_hex_.empty()) {
    pending_port_ = port;
    pending_received_ = received;
    pending_us_ = now;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  pending_hex_ += kHex[byte >> 4];
  pending_hex_ += kHex[byte & 0x0F];
}

// Gathered bytes go out first, or an event would stand before data that preceded it. The name is
// written without escaping, so it must hold no quote or backslash.
void SessionRecorder::event(int port, std::string_view name, int value, bool received) {
  flush();
  std::string line = "{\"t\": ";
  write_time(line, clock_.monotonic_us());
  line += ", \"port\": " + std::to_string(port) + ", \"event\": \"" + std::string(name) +
          "\", \"value\": " + std::to_string(value) + (received ? ", \"dir\": \"rx\"" : "") + "}\n";
  file_.write(line);
}

void SessionRecorder::flush() {
  if (pending_hex_.empty()) return;
  std::string line = "{\"t\": ";
  write_time(line, pending_us_);
  line += ", \"port\": " + std::to_string(pending_port_) + ", \"dir\": \"" +
          (pending_received_ ? "rx" : "tx") + "\", \"hex\": \"" + pending_hex_ + "\"}\n";
  pending_hex_.clear();
  file_.write(line);
}

void TextTee::byte(uint8_t b) {
  std::string text;
  if (lead_ != 0) {
    // The second byte is consumed whatever its value, so a pair without a mapping shows as one
    // '?'. The byte 0xA0 completes a character after 0x82, but alone it falls through to the '?'
    // case below.
    text = cp932_.pair_to_utf8(lead_, b);
    lead_ = 0;
    if (text.empty()) text.push_back('?');
  } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
    lead_ = b;
    return;
  } else if (b >= 0xA1 && b <= 0xDF) {
    text = cp932_.byte_to_utf8(b);
  } else if (b >= 0x80) {
    text.push_back('?');
  } else if (b >= 0x20 || b == '\r' || b == '\n' || b == '\t' || b == '\b' || b == 0x1B) {
    // Control sequences go through: a log viewer may show their colours.
    text.push_back(static_cast<char>(b));
  } else {
    return;
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  dirty_ = true;
  if (b == '\n') flush();
}

void TextTee::flush() {
  if (!dirty_) return;
  std::fflush(out_);
  dirty_ = false;
}

void TapLine::set_modem_control(bool dtr, bool rts) {
  note(recorder_, port_, "dtr", dtr_, dtr);
  note(recorder_, port_, "rts", rts_, rts);
  inner_->set_modem_control(dtr, rts);
}

void TapLine::set_break(bool on) {
  note(recorder_, port_, "break", break_, on);
  inner_->set_break(on);
}

// Input changes are noticed only when somebody asks, so their recorded time is that of the query.
// The last seen values are mutable because this query is const.
ModemInputs TapLine::modem_inputs() const {
  const ModemInputs in = inner_->modem_inputs();
  note(recorder_, port_, "cts", cts_, in.cts);
  note(recorder_, port_, "dsr", dsr_, in.dsr);
  note(recorder_, port_, "dcd", dcd_, in.dcd);
  note(recorder_, port_, "ri", ri_, in.ri);
  return in;
}

bool TapLine::receive(ReceivedByte& out) {
  if (!inner_->receive(out)) return false;
  if (recorder_ != nullptr) {
    // A break is written as an event in place of its byte value, the form in which ReplayLine
    // turns it back into a break.
    if ((out.errors & line_error::kBreak) != 0) recorder_->event(port_, "break", 1, true);
    else recorder_->data(port_, true, out.value);
  }
  if (tee_ != nullptr) tee_->byte(out.value);
  return true;
}

bool TapLine::transmit(uint8_t byte) {
  // Recorded only once the inner line has taken the byte; otherwise one that was refused and
  // offered again would appear twice.
  if (!inner_->transmit(byte)) return false;
  if (recorder_ != nullptr) recorder_->data(port_, false, byte);
  return true;
}

void TapLine::service(int64_t now_us) {
  inner_->service(now_us);
  // Shows text that has no newline yet, such as a prompt, without a flush for each byte.
  if (tee_ != nullptr) tee_->flush();
}

void TapLine::close() {
  inner_->close();
  if (recorder_ != nullptr) recorder_->flush();
  if (tee_ != nullptr) tee_->flush();
}

}  // namespace host
