// Shift-JIS (code page 932) to UTF-8 and back through iconv, and the glyphs
// that the renderer and the screen dump show for the PC's character cells.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/video.h"

namespace host {

inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_sjis_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
inline bool is_half_katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// The converters are opened at the first character that needs one, so that a
// session showing only ASCII never loads them.
class Cp932 {
 public:
  Cp932();
  ~Cp932();
  Cp932(const Cp932&) = delete;
  Cp932& operator=(const Cp932&) = delete;

  // The UTF-8 text of a double-byte character; empty when the pair is none.
  std::string pair_to_utf8(uint8_t lead, uint8_t trail);
  // The UTF-8 text of a one-byte cell: ASCII, half-width katakana, a control
  // picture for a control byte, a blank for NUL, "?" for bytes with no glyph.
  std::string byte_to_utf8(uint8_t b);
  // The Shift-JIS bytes of one UTF-8 character; empty when code page 932 has
  // no such character.
  std::string utf8_to_sjis(std::string_view utf8);

 private:
  std::string convert(void* cd, std::string_view in);
  void* to_utf8();
  void* from_utf8();
  void* to_utf8_;
  void* from_utf8_;
  bool to_opened_ = false, from_opened_ = false;
};

// One glyph of a screen row: one cell, or the two cells of a double-byte
// character.
struct Glyph {
  uint8_t column = 0;
  uint8_t width = 1;
  uint8_t attr = 0x07;
  // True when every terminal shows the glyph two cells wide; an ambiguous
  // double-byte glyph (Greek, box drawing, some symbols) may show narrow.
  bool surely_wide = false;
  std::string text;
};

// The glyphs of one row of 80 cells, left to right, covering every column.
void layout_row(std::span<const pc::Cell> cells, Cp932& cp932, std::vector<Glyph>& glyphs);

// The screen as UTF-8 text: one line per row, each ended by "\n", trailing
// blanks cut.
std::string screen_text(const pc::Video& video, Cp932& cp932);

// True for code points that East Asian terminals and all others show wide.
bool is_wide_code_point(char32_t c);
// The first code point of a UTF-8 text (0 when there is none).
char32_t first_code_point(std::string_view utf8);

}  // namespace host
