// Byte-string routines.
#include "sys/bytes.h"

#include <algorithm>
#include <cstring>

namespace kv {

// Searches, compares, copies and edits raw byte buffers, keeping no state between calls. The
// routines that take bare pointers do no bounds checks beyond `limit` or `count`, so the caller
// must supply buffers that large.
ContainsResult contains(std::span<const uint8_t> pattern, std::span<const uint8_t> text) {
  if (text.size() > 256) text = text.first(256);
  if (pattern.empty()) return {text.empty(), 0};
  const auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end());
  if (it == text.end()) return {};
  // The index is past the match: "BC" in "ABCD" starts at 1 and gives 3.
  return {true, static_cast<size_t>(it - text.begin()) + pattern.size()};
}

int equal_strings(const uint8_t* a, const uint8_t* b) {
  // A shorter string differs at its zero byte, so neither is read past its end.
  for (;; ++a, ++b) {
    if (*a != *b) return 1;
    if (*a == 0) return 0;
  }
}

int equal_buffers(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // The sizes are compared first because `std::equal` reads as many bytes from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()) ? 0 : 1;
}

CopyResult copy_to_byte(const uint8_t* source, uint8_t* destination, uint8_t end_byte,
                        size_t limit) {
  // A limit of 0 copies nothing and returns this.
  CopyResult r{1, 0};
  while (r.count < limit) {
    const uint8_t b = source[r.count];
    destination[r.count++] = b;
    if (b == end_byte) {
      r.result = 0;
      break;
    }
  }
  return r;
}

void copy_count(const uint8_t* source, uint8_t* destination, size_t count) {
  std::memmove(destination, source, count);
}

size_t replace_byte(uint8_t* text, uint8_t old_byte, uint8_t new_byte, uint8_t end_byte,
                    size_t limit) {
  size_t replaced = 0;
  // The end byte is tested first, so it is never replaced, even when it equals `old_byte`.
  for (size_t i = 0; i < limit && text[i] != end_byte; ++i) {
    if (text[i] == old_byte) {
      text[i] = new_byte;
      ++replaced;
    }
  }
  return replaced;
}

FindResult find_byte(const uint8_t* text, uint8_t byte, size_t limit) {
  for (size_t i = 0; i < limit; ++i)
    if (text[i] == byte) return {0, i};
  return {1, limit};
}

void shift_bytes(std::span<uint8_t> area, size_t position, size_t distance, size_t count,
                 bool upward) {
  // A move that would leave `area` is dropped silently; vacated bytes keep their old values.
  if (upward) {
    if (position + distance + count > area.size()) return;
    std::memmove(area.data() + position + distance, area.data() + position, count);
  } else {
    if (position < distance || position + count > area.size()) return;
    std::memmove(area.data() + position - distance, area.data() + position, count);
  }
}

}  // namespace kv
