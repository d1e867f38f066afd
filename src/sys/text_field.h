// Fixed-capacity text fields: the zero-terminated fields of the settings and
// the file name buffer with its length byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv {

// A zero-terminated text field of fixed capacity (the settings fields).
template <size_t N>
struct TextField {
  std::array<uint8_t, N + 1> bytes{};
  constexpr TextField() = default;
  explicit constexpr TextField(std::string_view text) { set(text); }
  constexpr void set(std::string_view text) {
    size_t n = 0;
    for (; n < text.size() && n < N; ++n) bytes[n] = static_cast<uint8_t>(text[n]);
    bytes[n] = 0;
  }
  size_t size() const {
    size_t n = 0;
    while (n < N && bytes[n] != 0) ++n;
    return n;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), size()}; }
  static constexpr size_t capacity() { return N; }
};

// One length byte, up to 58 characters and a terminating zero.
struct FileNameBuffer {
  static constexpr size_t kCapacity = 58;
  uint8_t length = 0;
  std::array<uint8_t, kCapacity + 1> text{};

  FileNameBuffer() { set("AUTOEXEC.PRG"); }
  void set(std::string_view name) {
    length = 0;
    for (; length < name.size() && length < kCapacity; ++length)
      text[length] = static_cast<uint8_t>(name[length]);
    text[length] = 0;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(text.data()), length}; }
};

}  // namespace kv
