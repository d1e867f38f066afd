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

// kCrcTables[k][v]: what byte value v does to the CRC-16 (polynomial 1021h,
// most significant bit first) when k more bytes follow it, for k = 0..7. A
// block is taken eight bytes at a time, each byte looked up at once instead
// of one after another.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc_tables() {
  constexpr uint16_t kPolynomial = 0x1021;
  std::array<std::array<uint16_t, 256>, 8> tables{};
  for (int v = 0; v < 256; ++v) {
    uint16_t crc = static_cast<uint16_t>(v << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ kPolynomial : crc << 1);
    tables[0][static_cast<size_t>(v)] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (size_t v = 0; v < 256; ++v) {
      const uint16_t before = tables[k - 1][v];
      tables[k][v] = static_cast<uint16_t>((before << 8) ^ tables[0][before >> 8]);
    }
  return tables;
}

constexpr std::array<std::array<uint16_t, 256>, 8> kCrcTables = make_crc_tables();

}  // namespace

uint16_t block_crc(std::span<const uint8_t> data) {
  const auto& t = kCrcTables;
  uint16_t crc = 0;
  size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    const uint8_t* b = data.data() + i;
    crc = static_cast<uint16_t>(t[7][(crc >> 8) ^ b[0]] ^ t[6][(crc & 0xFF) ^ b[1]] ^ t[5][b[2]] ^
                                t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; i < data.size(); ++i) crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ data[i]]);
  return crc;
}

}  // namespace kv
