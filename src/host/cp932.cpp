// Code page 932 through iconv, and the glyph layout of screen rows.
#include "host/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <array>

namespace host {

namespace {

// Turns the PC's character cells into UTF-8 glyphs and text. layout_row walks a row and asks Cp932
// for a pair's glyph first, then for a single byte's; screen_text joins the glyphs into lines.
// Converted texts are kept in tables inside Cp932, and glyphs point into them, so a Glyph must not
// outlive its converter. This value is what iconv_open returns on failure, and it also marks a
// converter not yet opened.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

Cp932::Cp932() : to_utf8_(kNoConverter), from_utf8_(kNoConverter) {}

void* Cp932::to_utf8() {
  // The flag is set whether or not the open succeeds, so a missing converter is not looked for
  // again at each character; convert then gives empty texts.
  if (!to_opened_) {
    to_opened_ = true;
    to_utf8_ = iconv_open("UTF-8", "CP932");
  }
  return to_utf8_;
}

void* Cp932::from_utf8() {
  if (!from_opened_) {
    from_opened_ = true;
    from_utf8_ = iconv_open("CP932", "UTF-8");
  }
  return from_utf8_;
}

Cp932::~Cp932() {
  if (to_utf8_ != kNoConverter) iconv_close(static_cast<iconv_t>(to_utf8_));
  if (from_utf8_ != kNoConverter) iconv_close(static_cast<iconv_t>(from_utf8_));
}

std::string Cp932::convert(void* cd, std::string_view in) {
  if (cd == kNoConverter || in.empty()) return {};
  // Puts the descriptor back in its initial state, so that a conversion that failed midway cannot
  // affect this one.
  iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
  std::array<char, kMostUtf8> buffer{};
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = buffer.data();
  size_t dst_left = buffer.size();
  // An invalid or cut sequence, or a result longer than the buffer, gives an empty text, not a
  // partial one.
  if (iconv(static_cast<iconv_t>(cd), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
      src_left != 0)
    return {};
  return std::string(buffer.data(), buffer.size() - dst_left);
}

std::string Cp932::pair_to_utf8(uint8_t lead, uint8_t trail) {
  if (!is_sjis_lead(lead) || !is_sjis_trail(trail)) return {};
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  return convert(to_utf8(), std::string_view(pair, 2));
}

std::string Cp932::byte_to_utf8(uint8_t b) {
  std::string out;
  if (b == 0x00) {
    out.push_back(' ');
  } else if (b < 0x20) {
    // 0x01 becomes U+2401, 0x1F becomes U+241F.
    append_utf8(0x2400 + b, out);  // the control pictures: always one cell wide
  } else if (b == 0x7F) {
    append_utf8(0x2421, out);
  } else if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else if (is_half_katakana(b)) {
    // Code page 932 puts the half-width katakana in Unicode's order.
    append_utf8(0xFF61 + (b - 0xA1), out);
  } else {
    out.push_back('?');
  }
  return out;
}

std::string Cp932::utf8_to_sjis(std::string_view utf8) { return convert(from_utf8(), utf8); }

bool is_wide_code_point(char32_t c) {
  // The range ending at 0xFF60 stops just before the half-width katakana, which take one cell.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

// A sequence cut short gives 0, but continuation bytes are not checked. E3 81 82 gives 0x3000 |
// 0x40 | 0x02, which is U+3042.
char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(s[i])); };
  const char32_t c = b(0);
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0 && s.size() >= 2) return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  if ((c & 0xF0) == 0xE0 && s.size() >= 3)
    return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if ((c & 0xF8) == 0xF0 && s.size() >= 4)
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0;
}

bool Cp932::pair_glyph(uint8_t lead, uint8_t trail, Glyph& glyph) {
  if (!is_sjis_lead(lead) || !is_sjis_trail(trail)) return false;
  // Closes the gap between the two lead ranges: 0x81 to 0x9F give rows 0 to 30, 0xE0 to 0xFC rows
  // 31 to 59.
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
  std::unique_ptr<PairText[]>& texts = pairs_[static_cast<size_t>(row)];
  if (!texts) texts = std::make_unique<PairText[]>(kTrails);
  PairText& p = texts[trail - 0x40];
  if (p.state == 0) {
    const std::string text = pair_to_utf8(lead, trail);
    // A failed conversion is remembered too, so a pair without a character goes through iconv
    // once.
    p.state = text.empty() ? 2 : 1;
    p.wide = !text.empty() && is_wide_code_point(first_code_point(text));
    p.size = static_cast<uint8_t>(text.size());
    // Fits, because convert gives at most kMostUtf8 bytes.
    std::copy(text.begin(), text.end(), p.bytes.begin());
  }
  // The glyph must still be untouched here: layout_row goes on to use it for a single byte, with
  // its default width of 1.
  if (p.state == 2) return false;
  glyph.width = 2;
  glyph.surely_wide = p.wide;
  glyph.size = p.size;
  // A row of the table is not moved or freed before the converter goes, so the pointer stays good
  // when more pairs are added.
  glyph.data = p.bytes.data();
  return true;
}

void Cp932::make_singles() {
  singles_made_ = true;
  for (size_t i = 0; i < single_.size(); ++i) {
    const std::string text = byte_to_utf8(static_cast<uint8_t>(i));
    // The longest text byte_to_utf8 gives is three bytes, so the four of an entry hold it whole.
    single_size_[i] = static_cast<uint8_t>(std::min(text.size(), single_[i].size()));
    std::copy_n(text.begin(), single_size_[i], single_[i].begin());
  }
}

void layout_row(std::span<const pc::Cell> cells, Cp932& cp932, std::vector<Glyph>& glyphs) {
  glyphs.clear();
  const size_t n = cells.size();
  for (size_t c = 0; c < n;) {
    Glyph& g = glyphs.emplace_back();
    g.column = static_cast<uint8_t>(c);
    g.attr = cells[c].attr;
    const uint8_t b = cells[c].ch;
    // A lead byte in the last column, or before a cell that makes no pair with it, is shown alone
    // as "?", and the next cell is looked at afresh. So 0x81 0x20 gives "?" and a blank, each one
    // cell wide.
    if (is_sjis_lead(b) && c + 1 < n && cp932.pair_glyph(b, cells[c + 1].ch, g)) {
      c += 2;
      continue;
    }
    cp932.byte_glyph(b, g);
    ++c;
  }
}

std::string screen_text(const pc::Video& video, Cp932& cp932) {
  std::string out;
  std::vector<Glyph> glyphs;
  for (int r = 0; r < pc::kRows; ++r) {
    // Relies on the cells of a row lying one after another in memory.
    layout_row(std::span<const pc::Cell>(&video.cell(r, 0), pc::kColumns), cp932, glyphs);
    std::string line;
    for (const Glyph& g : glyphs) line += g.text();
    // In a blank row nothing is found, and npos + 1 wraps to 0, which erases the whole line. NUL
    // cells are cut as well, since they became blanks.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace host
