// The check values of a block: the 8-bit checksum and the XMODEM CRC-16.
#include <array>

#include "transfer/transfer_state.h"

namespace kv {

uint8_t block_checksum(std::span<const uint8_t> data) {
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

namespace {

// The CRC-16 of each byte value (polynomial 1021h, most significant bit first).
constexpr std::array<uint16_t, 256> make_crc_table() {
  constexpr uint16_t kPolynomial = 0x1021;
  std::array<uint16_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    uint16_t crc = static_cast<uint16_t>(v << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ kPolynomial : crc << 1);
    table[static_cast<size_t>(v)] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

}  // namespace

uint16_t block_crc(std::span<const uint8_t> data) {
  uint16_t crc = 0;
  for (uint8_t b : data) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ b]);
  return crc;
}

}  // namespace kv
