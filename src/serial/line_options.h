// Line settings from the command line (--line1, --line2): the Unix spellings
// (115200,8N1,rtscts) and the PC's own settings text, turned into what the
// settings text parser takes at start-up, and the rates the PC cannot name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv {

struct LineRequest {
  static constexpr size_t kMaxText = 64;

  bool given = false;
  // The settings text the parser gets at start-up, after "HPRI", exactly as
  // an "HPRI" R line would pass it.
  std::array<uint8_t, kMaxText> text{};
  uint8_t text_length = 0;
  // A rate of the PC's table that its text cannot name (75, 150, 600): this
  // baud index is set after the text (0: none).
  uint8_t baud_index = 0;
  // A rate outside the PC's table: the PC runs 115200 and the host this
  // rate in its place (0: none).
  uint32_t host_baud = 0;

  std::span<const uint8_t> text_view() const { return {text.data(), text_length}; }
};

// Reads one option value into `out`; false with the reason on a value that
// cannot be taken.
bool read_line_option(std::string_view value, LineRequest& out, std::string& error);

}  // namespace kv
