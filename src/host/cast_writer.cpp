// The asciicast v2 lines: the header and the events, their text as JSON.
#include "host/cast_writer.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace host {

namespace {

// How many bytes the UTF-8 sequence that `lead` begins has (1 for a byte
// that cannot begin one, which is then written as it stands).
size_t sequence_length(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      std::array<char, 8> u{};
      std::snprintf(u.data(), u.size(), "\\u%04x", b);
      out += u.data();
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void CastWriter::start(int columns, int rows) {
  if (started_) return;
  started_ = true;
  start_us_ = clock_.monotonic_us();
  const long long timestamp = static_cast<long long>(std::time(nullptr));
  file_.write("{\"version\": 2, \"width\": " + std::to_string(columns) + ", \"height\": " +
              std::to_string(rows) + ", \"timestamp\": " + std::to_string(timestamp) +
              ", \"env\": {\"TERM\": \"xterm-256color\"}, \"title\": \"korvetun\"}\n");
  event('o', "\x1b[0m\x1b[2J\x1b[H");
}

void CastWriter::event(char kind, std::string_view text) {
  std::array<char, 40> time{};
  const int64_t t = clock_.monotonic_us() - start_us_;
  std::snprintf(time.data(), time.size(), "[%lld.%06lld, \"%c\", ", static_cast<long long>(t / 1000000),
                static_cast<long long>(t % 1000000), kind);
  std::string line = time.data();
  append_json_string(line, text);
  line += "]\n";
  file_.write(line);
}

void CastWriter::output(std::string_view bytes) {
  if (!started_ || bytes.empty()) return;
  std::string text = partial_;
  text += bytes;
  partial_.clear();
  // Keep back a character whose bytes are not all here yet.
  size_t at = text.size();
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<uint8_t>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    if (sequence_length(b) > back) at = text.size() - back;
    break;
  }
  partial_ = text.substr(at);
  text.resize(at);
  if (!text.empty()) event('o', text);
}

void CastWriter::resize(int columns, int rows) {
  if (started_) event('r', std::to_string(columns) + "x" + std::to_string(rows));
}

}  // namespace host
