// What the command fuzz targets share: an operand text taken from the input,
// with the bytes that would end a program line or its quotes made commas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// data[1] gives the operand's length; its bytes follow from data[2]. at is
// left on the first byte after them.
inline std::string operand_from_input(const uint8_t* data, size_t size, size_t& at) {
  at = 2;
  const size_t length = std::min<size_t>(data[1], size - at);
  std::string operand;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = data[at + i];
    operand += (c == '"' || c == '\r' || c == '\n' || c == 0x1A || c == 0) ? ','
                                                                            : static_cast<char>(c);
  }
  at += length;
  return operand;
}

}  // namespace fuzz_support
