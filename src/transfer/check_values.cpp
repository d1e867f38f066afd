// The check values of a block: the 8-bit checksum and the XMODEM CRC-16.
#include "transfer/transfer_state.h"

namespace kv {

uint8_t block_checksum(std::span<const uint8_t> data) {
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

uint16_t block_crc(std::span<const uint8_t> data) {
  constexpr uint16_t kPolynomial = 0x1021;
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc = static_cast<uint16_t>(crc ^ (uint16_t{b} << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ kPolynomial : crc << 1);
  }
  return crc;
}

}  // namespace kv
