// Text searches of the command programs: the plain search of a text in
// received data, and the wildcard pattern, whose elements each match one
// byte ("?" any, "%" a decimal digit, "&" anything but a decimal digit, "$" a
// hexadecimal digit, "\" escaping one of these or itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

// The searches look at no more than this many bytes of the searched data.
inline constexpr size_t kSearchLimit = 1024;

// True when the pattern's bytes occur consecutively in the data (exact,
// case-sensitive). An empty pattern occurs everywhere.
bool plain_contains(std::span<const uint8_t> data, std::span<const uint8_t> pattern);

// The number of elements of a wildcard pattern (a "\" with the byte it
// escapes is one element; a "\" as the last byte ends the pattern).
size_t wildcard_elements(std::span<const uint8_t> pattern);

// True when the wildcard pattern matches a run of bytes somewhere in the data.
bool wildcard_contains(std::span<const uint8_t> data, std::span<const uint8_t> pattern);

// True when the text has exactly as many bytes as the pattern has elements
// and each byte matches its element (a whole-string match).
bool wildcard_equals(std::span<const uint8_t> text, std::span<const uint8_t> pattern);

}  // namespace kv
