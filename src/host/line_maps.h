// Line ends and the character set at the line, between a backend and its
// UART: received bytes are mapped before the PC sees them, sent bytes after
// the PC sent them (--imap, --omap, --charset). A line that speaks UTF-8
// reaches the PC as Shift-JIS and hears Shift-JIS back as UTF-8.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp932.h"
#include "host/line_backend.h"

namespace host {

enum class ByteMap : uint8_t { kLfToCrLf = 0, kCrToCrLf = 1, kDropCr = 2 };

struct LineMaps {
  std::vector<ByteMap> in, out;  // each applied in the order given
  bool utf8 = false;
  bool empty() const { return in.empty() && out.empty() && !utf8; }
};

// "lfcrlf,igncr" and the like; false with the reason on an unknown name.
bool parse_in_maps(std::string_view text, std::vector<ByteMap>& maps, std::string& error);
bool parse_out_maps(std::string_view text, std::vector<ByteMap>& maps, std::string& error);
// "utf-8"; false with the reason on any other character set.
bool parse_charset(std::string_view text, bool& utf8, std::string& error);

// The byte-level conversions of one line, both directions; each call takes
// one byte and appends what it becomes (possibly nothing yet: the rest of a
// character is still to come).
class LineConversion {
 public:
  explicit LineConversion(LineMaps maps) : maps_(std::move(maps)) {}
  void received(uint8_t byte, std::string& out);
  void sent(uint8_t byte, std::string& out);

 private:
  void decode_utf8(uint8_t byte, std::string& out);
  void encode_sjis(uint8_t byte, std::string& out);
  static void apply(const std::vector<ByteMap>& maps, std::string& bytes);

  LineMaps maps_;
  Cp932 cp932_;
  std::string utf8_;       // the start of a UTF-8 character from the line
  size_t utf8_need_ = 0;   // its whole length
  uint8_t sjis_lead_ = 0;  // the first byte of a double-byte character from the PC
};

// Wraps `inner` in the conversions of `maps` (returns it as it is when
// there are none).
std::unique_ptr<LineBackend> map_line(std::unique_ptr<LineBackend> inner, const LineMaps& maps);

}  // namespace host
