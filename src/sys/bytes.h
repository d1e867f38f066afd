// Small byte-string routines on plain byte buffers, and the ASCII classes of
// one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

struct ContainsResult {
  bool found = false;
  size_t index = 0;  // just after the first match
};

// Substring search in at most the first 256 bytes of the text. An empty
// pattern is found only in an empty text.
ContainsResult contains(std::span<const uint8_t> pattern, std::span<const uint8_t> text);
// 0 when the zero-terminated strings are equal, 1 otherwise.
int equal_strings(const uint8_t* a, const uint8_t* b);
// 0 when lengths and bytes are equal (two empty buffers are equal), 1 otherwise.
int equal_buffers(std::span<const uint8_t> a, std::span<const uint8_t> b);

struct CopyResult {
  int result = 0;     // 0 the end byte was copied, 1 the limit stopped the copy
  size_t count = 0;   // bytes copied
};
// Copies up to and including the end byte, at most `limit` bytes.
CopyResult copy_to_byte(const uint8_t* source, uint8_t* destination, uint8_t end_byte,
                        size_t limit);
void copy_count(const uint8_t* source, uint8_t* destination, size_t count);
// Replaces every old byte by the new one up to the end byte or the limit;
// returns the number replaced.
size_t replace_byte(uint8_t* text, uint8_t old_byte, uint8_t new_byte, uint8_t end_byte,
                    size_t limit);
struct FindResult {
  int result = 1;    // 0 found, 1 not found within the limit
  size_t index = 0;
};
FindResult find_byte(const uint8_t* text, uint8_t byte, size_t limit);
// Moves `count` bytes inside `area` by `distance`: upward (working from the
// end, to open a gap) or downward (working from the start, to close one).
void shift_bytes(std::span<uint8_t> area, size_t position, size_t distance, size_t count,
                 bool upward);

// The ASCII classes and case of one byte; every other byte (double-byte
// halves included) is neither a digit nor a letter.
constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex_digit(uint8_t c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr uint8_t upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 0x20) : c;
}

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace kv
