// The plain and the wildcard search.
#include "program/wildcard.h"

#include <algorithm>
#include <cstring>

#include "sys/bytes.h"

namespace kv {

namespace {

constexpr uint8_t kBackslash = '\\';

bool escapable(uint8_t c) {
  return c == '?' || c == '%' || c == '&' || c == '$' || c == kBackslash;
}

// One element of a pattern: what it accepts, and how many pattern bytes it
// took. `taken` 0 means the pattern has ended (a lone "\" at its end).
struct Element {
  enum class Kind : uint8_t { kByte = 0, kAny = 1, kDigit = 2, kNonDigit = 3, kHexDigit = 4 };
  Kind kind = Kind::kByte;
  uint8_t byte = 0;
  size_t taken = 0;

  bool accepts(uint8_t c) const {
    switch (kind) {
      case Kind::kAny: return true;
      case Kind::kDigit: return is_digit(c);
      case Kind::kNonDigit: return !is_digit(c);
      case Kind::kHexDigit: return is_hex_digit(c);
      case Kind::kByte: break;
    }
    return c == byte;
  }
};

Element element_at(std::span<const uint8_t> pattern, size_t at) {
  const uint8_t c = pattern[at];
  switch (c) {
    case '?': return {Element::Kind::kAny, c, 1};
    case '%': return {Element::Kind::kDigit, c, 1};
    case '&': return {Element::Kind::kNonDigit, c, 1};
    case '$': return {Element::Kind::kHexDigit, c, 1};
    case kBackslash:
      if (at + 1 == pattern.size()) return {Element::Kind::kByte, c, 0};
      // Before anything but a wildcard character the backslash is itself.
      if (escapable(pattern[at + 1])) return {Element::Kind::kByte, pattern[at + 1], 2};
      return {Element::Kind::kByte, c, 1};
    default:
      return {Element::Kind::kByte, c, 1};
  }
}

// Matches the pattern against the bytes from `text` on: the number of bytes
// matched when every element matched, or -1. `text` may be longer.
ptrdiff_t match_prefix(std::span<const uint8_t> text, std::span<const uint8_t> pattern) {
  size_t p = 0, t = 0;
  while (p < pattern.size()) {
    const Element e = element_at(pattern, p);
    if (e.taken == 0) break;
    if (t == text.size() || !e.accepts(text[t])) return -1;
    p += e.taken;
    ++t;
  }
  return static_cast<ptrdiff_t>(t);
}

}  // namespace

bool plain_contains(std::span<const uint8_t> data, std::span<const uint8_t> pattern) {
  data = data.first(std::min(data.size(), kSearchLimit));
  if (pattern.empty()) return true;
  if (pattern.size() > data.size()) return false;
  const uint8_t first = pattern[0];
  const size_t last_start = data.size() - pattern.size();
  for (size_t at = 0; at <= last_start;) {
    const void* hit = std::memchr(data.data() + at, first, last_start - at + 1);
    if (hit == nullptr) return false;
    at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data.data());
    if (std::memcmp(data.data() + at, pattern.data(), pattern.size()) == 0) return true;
    ++at;
  }
  return false;
}

size_t wildcard_elements(std::span<const uint8_t> pattern) {
  size_t count = 0;
  for (size_t p = 0; p < pattern.size();) {
    const Element e = element_at(pattern, p);
    if (e.taken == 0) break;
    p += e.taken;
    ++count;
  }
  return count;
}

bool wildcard_contains(std::span<const uint8_t> data, std::span<const uint8_t> pattern) {
  data = data.first(std::min(data.size(), kSearchLimit));
  const size_t length = wildcard_elements(pattern);
  if (length > data.size()) return false;
  for (size_t at = 0; at + length <= data.size(); ++at) {
    if (match_prefix(data.subspan(at), pattern) >= 0) return true;
  }
  return false;
}

bool wildcard_equals(std::span<const uint8_t> text, std::span<const uint8_t> pattern) {
  return match_prefix(text, pattern) == static_cast<ptrdiff_t>(text.size());
}

}  // namespace kv
