// The replay: answers gated on the requests before them, and the first byte
// of the program that the recording did not expect.
#include "host/backends/replay_line.h"

#include <cstdio>

namespace host {

namespace {

// Turns a recording into one ordered item list and walks it with two independent indexes.
// transmit() checks the program's bytes against the requests and stamps the time of each match;
// receive() and service() move the answer index, which cannot pass a request without a stamp.
// Those stamps shift the recorded delays onto the present clock. Time comes in through service()
// alone, so no answer is given before its first call. A divergence is final: later bytes are
// accepted and dropped, and receive() gives nothing more.
std::string byte_text(uint8_t b) {
  std::array<char, 24> text{};
  if (b >= 0x20 && b < 0x7F) std::snprintf(text.data(), text.size(), "0x%02x '%c'", b, b);
  else std::snprintf(text.data(), text.size(), "0x%02x", b);
  return text.data();
}

}  // namespace

// Flattens the events to one item per byte, so that a single byte can be matched and a single
// answer timed. Break and input names are taken from literals here and not from e.name, because an
// Item holds only a view and the events may be gone once the constructor returns.
ReplayLine::ReplayLine(std::string name, int port, const std::vector<RecordedEvent>& events, Divergence on_divergence)
    : name_(std::move(name)), port_(port), on_divergence_(std::move(on_divergence)) {
  int64_t last_request = -1;
  std::array<bool, 4> initial_seen{};
  for (const RecordedEvent& e : events) {
    if (e.port != port) continue;
    if (e.is_data) {
      for (char c : e.bytes) {
        const Kind kind = e.received ? Kind::kAnswer : Kind::kRequest;
        // Requests carry last_request too, but only answers and modem changes are timed by it. For
        // a request, then two answers, then a request, at indexes 0 to 3, both answers hold 0, and
        // what follows the second request holds 3.
        items_.push_back(Item{e.t_us, kind, static_cast<uint8_t>(c), {}, false, last_request});
        if (kind == Kind::kRequest) last_request = static_cast<int64_t>(items_.size() - 1);
      }
      continue;
    }
    if (e.name == "break" && e.received) {
      items_.push_back(Item{e.t_us, Kind::kAnswer, 0, "break", true, last_request});
      continue;
    }
    // The inputs the peer drives are answers too; what the PC drives is its own.
    static constexpr std::array<std::string_view, 4> kInputs = {"cts", "dsr", "ri", "dcd"};
    for (size_t i = 0; i < kInputs.size(); ++i) {
      if (e.name != kInputs[i]) continue;
      const Item item{e.t_us, Kind::kModem, 0, kInputs[i], e.value != 0, last_request};
      // The first value of each input is how the line stood from the start.
      if (!initial_seen[i]) {
        initial_seen[i] = true;
        apply(item);
      }
      items_.push_back(item);
    }
  }
  matched_at_us_.assign(items_.size(), -1);
}

void ReplayLine::apply(const Item& item) {
  if (item.name == "cts") inputs_.cts = item.value;
  else if (item.name == "dsr") inputs_.dsr = item.value;
  else if (item.name == "ri") inputs_.ri = item.value;
  else if (item.name == "dcd") inputs_.dcd = item.value;
}

// Keeps the recorded gap, not the recorded time. A request recorded at 2000000 and its answer at
// 2050000 are 50000 apart, so if the request is matched at 7000000 the answer is due at 7050000.
// Items before the first request count from the first service() call instead.
int64_t ReplayLine::due_us(size_t index) const {
  const Item& item = items_[index];
  if (item.after_request < 0) return start_us_ + item.t_us;
  const int64_t matched = matched_at_us_[static_cast<size_t>(item.after_request)];
  if (matched < 0) return -1;
  return matched + (item.t_us - items_[static_cast<size_t>(item.after_request)].t_us);
}

// Passes over the requests (they are the program's to send) and gives the
// modem changes that are due.
void ReplayLine::advance_answers() {
  while (next_answer_ < items_.size()) {
    const Item& item = items_[next_answer_];
    if (item.kind == Kind::kRequest) {
      if (matched_at_us_[next_answer_] < 0) return;
      ++next_answer_;
      continue;
    }
    const int64_t due = due_us(next_answer_);
    // A received byte stops the walk even when it is due, since only receive() can hand it over.
    // Modem changes behind it wait, which keeps the recorded order of bytes and line changes.
    if (due < 0 || due > now_us_ || item.kind != Kind::kModem) return;
    apply(item);
    ++next_answer_;
  }
}

void ReplayLine::service(int64_t now_us) {
  if (start_us_ < 0) start_us_ = now_us;
  now_us_ = now_us;
  advance_answers();
}

bool ReplayLine::receive(ReceivedByte& out) {
  if (diverged_ || start_us_ < 0) return false;
  // A request matched since the last service() may have opened the way to further items, so the
  // walk is repeated before looking for an answer.
  advance_answers();
  if (next_answer_ >= items_.size() || items_[next_answer_].kind != Kind::kAnswer) return false;
  const int64_t due = due_us(next_answer_);
  if (due < 0 || due > now_us_) return false;
  const Item& item = items_[next_answer_];
  out = ReceivedByte{item.byte, static_cast<uint8_t>(item.name == "break" ? line_error::kBreak : 0)};
  ++next_answer_;
  return true;
}

// Returns true in all cases, so the sender is not held up even after a divergence. The request
// index may run ahead of the answers: the program can send its next expected byte before it has
// taken the reply to the last one.
bool ReplayLine::transmit(uint8_t byte) {
  if (diverged_) return true;
  while (next_request_ < items_.size() && items_[next_request_].kind != Kind::kRequest) ++next_request_;
  std::string message;
  if (next_request_ >= items_.size()) {
    message = "COM" + std::to_string(port_) + " replay of " + name_ + ": the program sent " + byte_text(byte) +
              " after the last byte the recording expects (byte " + std::to_string(requests_matched_ + 1) +
              " of what it sent)";
  } else if (items_[next_request_].byte != byte) {
    const Item& expected = items_[next_request_];
    std::array<char, 32> t{};
    std::snprintf(t.data(), t.size(), "%.6f", static_cast<double>(expected.t_us) / 1e6);
    message = "COM" + std::to_string(port_) + " replay of " + name_ + ": the program sent " + byte_text(byte) +
              " where the recording has " + byte_text(expected.byte) + " (byte " +
              std::to_string(requests_matched_ + 1) + " of what it sent, recorded at t=" + t.data() + ")";
  }
  if (!message.empty()) {
    diverged_ = true;
    if (on_divergence_) on_divergence_(message);
    return true;
  }
  // This stamp releases the answers that follow the byte. It is the time of the latest service()
  // call, the same clock that receive() compares due times with.
  matched_at_us_[next_request_] = now_us_;
  ++next_request_;
  ++requests_matched_;
  return true;
}

// Looks past matched requests to the first item still to be given. At an unmatched request there
// is no time to wait for, because only a byte from the program can move the replay on.
int64_t ReplayLine::next_event_us() const {
  if (diverged_) return -1;
  for (size_t i = next_answer_; i < items_.size(); ++i) {
    if (items_[i].kind == Kind::kRequest) {
      if (matched_at_us_[i] < 0) return -1;
      continue;
    }
    // An answer already due waits for the UART to take it, which the UART
    // times itself; only a later one is a moment to wake up for.
    const int64_t due = due_us(i);
    return due > now_us_ ? due : -1;
  }
  return -1;
}

std::unique_ptr<ReplayLine> open_replay_line(const std::string& path, int port, ReplayLine::Divergence on_divergence,
                                             std::string& error) {
  std::vector<RecordedEvent> events;
  if (!read_recording(path, events, error)) return nullptr;
  return std::make_unique<ReplayLine>(path, port, events, std::move(on_divergence));
}

}  // namespace host
