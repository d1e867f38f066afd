// The loaded program: the program store (stored commands back to back) and
// the line table (where each command index begins). Positions and indexes can
// come from an image file that nothing has checked, so every access here is
// bounds-checked: a read outside the store gives the zero byte that ends an
// operand, a write outside it is dropped.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

class ProgramStore {
 public:
  static constexpr uint32_t kStoreSize = 0xC800;  // 51,200 bytes
  static constexpr uint16_t kLineTableSize = 5632;
  static constexpr uint16_t kMaxCommands = kLineTableSize - 1;

  uint8_t at(uint32_t position) const { return position < kStoreSize ? store_[position] : 0; }
  void put(uint32_t position, uint8_t byte) {
    if (position < kStoreSize) store_[position] = byte;
  }
  // The store position of a command index; kStoreSize for an index outside
  // the table.
  uint32_t line(uint32_t index) const {
    return index < kLineTableSize ? line_table_[index] : kStoreSize;
  }
  void set_line(uint32_t index, uint16_t position) {
    if (index < kLineTableSize) line_table_[index] = position;
  }
  // The command number of a command index (0 when there is none).
  uint8_t command_at(uint32_t index) const {
    return index < command_count ? at(line(index)) : 0;
  }

  // The line of the program file (from 1, counted at each CR) a command
  // index was read from; 0 for an image, which has no text.
  uint32_t source_line(uint32_t index) const {
    return index < kLineTableSize ? source_lines_[index] : 0;
  }
  void set_source_line(uint32_t index, uint32_t line) {
    if (index < kLineTableSize) source_lines_[index] = line;
  }
  void clear_source_lines() { source_lines_.fill(0); }

  // The raw areas, for the image reader.
  std::array<uint8_t, kStoreSize>& store_bytes() { return store_; }
  std::array<uint16_t, kLineTableSize>& line_table() { return line_table_; }

  uint16_t command_count = 0;
  // The program's size in bytes as the last load left it.
  uint16_t size = 0;

 private:
  std::array<uint8_t, kStoreSize> store_{};
  std::array<uint16_t, kLineTableSize> line_table_{};
  std::array<uint32_t, kLineTableSize> source_lines_{};
};

}  // namespace kv
