// Shift-JIS (code page 932) to UTF-8 and back through iconv, and the glyphs
// that the renderer and the screen dump show for the PC's character cells.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/video.h"

namespace host {

inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_sjis_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
inline bool is_half_katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// One glyph of a screen row: one cell, or the two cells of a double-byte
// character.
struct Glyph {
  uint8_t column = 0;
  uint8_t width = 1;
  uint8_t attr = 0x07;
  // True when every terminal shows the glyph two cells wide; an ambiguous
  // double-byte glyph (Greek, box drawing, some symbols) may show narrow.
  bool surely_wide = false;
  // The UTF-8 text, held by the converter that laid the row out.
  uint8_t size = 0;
  const char* data = nullptr;
  std::string_view text() const { return {data, size}; }
};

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
  // The glyph of a cell pair (text, width 2, surely_wide), false when the
  // pair is no double-byte character. Each pair is converted once.
  bool pair_glyph(uint8_t lead, uint8_t trail, Glyph& glyph);
  // The glyph text of a one-byte cell, as byte_to_utf8 gives it.
  void byte_glyph(uint8_t b, Glyph& glyph) {
    if (!singles_made_) make_singles();
    glyph.size = single_size_[b];
    glyph.data = single_[b].data();
  }

 private:
  void make_singles();
  // The longest text a conversion gives.
  static constexpr size_t kMostUtf8 = 16;
  // A converted pair: its UTF-8 text, the state 0 not yet converted, 1 a
  // character, 2 none.
  struct PairText {
    uint8_t state = 0;
    uint8_t size = 0;
    bool wide = false;
    std::array<char, kMostUtf8> bytes{};
  };
  static constexpr int kTrails = 0xFC - 0x40 + 1;
  static constexpr int kLeads = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
  // One row of trails per lead byte, made when a pair with that lead is first shown.
  std::array<std::unique_ptr<PairText[]>, kLeads> pairs_;
  std::array<std::array<char, 4>, 256> single_{};
  std::array<uint8_t, 256> single_size_{};
  bool singles_made_ = false;

  std::string convert(void* cd, std::string_view in);
  void* to_utf8();
  void* from_utf8();
  void* to_utf8_;
  void* from_utf8_;
  bool to_opened_ = false, from_opened_ = false;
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
