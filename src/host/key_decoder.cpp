// Terminal input to BIOS key events.
#include "host/key_decoder.h"

#include <array>

namespace host {

namespace {

// Turns terminal bytes into BIOS key events and appends them to a queue the caller owns.
// KeyDecoder::feed runs a state machine one byte at a time, so a sequence may be split over
// several calls: ground opens a sequence or emits a plain key, and csi_final and ss3_final
// translate a finished one. state_, started_us_, params_ and utf8_ carry the unfinished part
// between calls, and tick ends it once it is too old. key_for_byte and keys_for_utf8 keep no
// decoder state, so the key script uses them too.
constexpr uint8_t kEsc = 0x1B, kDel = 0x7F, kCr = 0x0D, kBs = 0x08, kTab = 0x09;
constexpr size_t kMaxParams = 16;

// Scan codes of the US PC keyboard for the printable ASCII bytes 20h-7Eh.
constexpr std::array<uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// Keys of "CSI n ~" by n.
struct TildeKey {
  int number;
  uint8_t scan;
};
// The numbers have gaps (no 9, 10, 16 or 22), so csi_final searches by number instead of indexing.
// 1 and 7 give the same key, as do 4 and 8, because terminals differ in which they send.
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, pc::scan::kHome}, {2, 0x52}, {3, pc::scan::kDel}, {4, 0x4F},
    {5, pc::scan::kPgUp}, {6, pc::scan::kPgDn}, {7, pc::scan::kHome}, {8, 0x4F},
    {11, pc::scan::kF1}, {12, pc::scan::kF2}, {13, pc::scan::kF3}, {14, pc::scan::kF4},
    {15, pc::scan::kF5}, {17, pc::scan::kF6}, {18, pc::scan::kF7}, {19, pc::scan::kF8},
    {20, pc::scan::kF9}, {21, pc::scan::kF10}, {23, 0x85}, {24, 0x86},
}};

// Finals shared by CSI and SS3: cursor keys, Home, End, F1-F4.
bool common_final(uint8_t final, pc::KeyEvent& key) {
  // The key is written only together with a true result, so callers test the result before they
  // use it.
  switch (final) {
    case 'A': key = extended_key(pc::scan::kUp); return true;
    case 'B': key = extended_key(pc::scan::kDown); return true;
    case 'C': key = extended_key(pc::scan::kRight); return true;
    case 'D': key = extended_key(pc::scan::kLeft); return true;
    case 'H': key = extended_key(pc::scan::kHome); return true;
    case 'F': key = extended_key(0x4F); return true;
    case 'P': key = extended_key(pc::scan::kF1); return true;
    case 'Q': key = extended_key(pc::scan::kF2); return true;
    case 'R': key = extended_key(pc::scan::kF3); return true;
    case 'S': key = extended_key(pc::scan::kF4); return true;
    default: return false;
  }
}

}  // namespace

pc::KeyEvent key_for_byte(uint8_t b) {
  switch (b) {
    case kCr: return {kCr, pc::scan::kEnter};
    case kBs:
    case kDel: return {kBs, pc::scan::kBackspace};
    case kTab: return {kTab, pc::scan::kTab};
    case kEsc: return {kEsc, pc::scan::kEsc};
    case 0x00: return {0x00, 0x03};  // Ctrl+@ as the PC gives it
    case 0x1C: return {0x1C, 0x2B};  // Ctrl+\, the menu key
    case 0x1D: return {0x1D, 0x1B};
    case 0x1E: return {0x1E, 0x07};
    case 0x1F: return {0x1F, 0x0C};
    default: break;
  }
  // Here b is 01h to 1Ah. Ctrl+A, 01h, becomes 41h - 20h = index 33, the entry of "A", scan code
  // 1Eh.
  if (b < 0x20) return {b, kPrintableScan['A' + b - 1 - 0x20]};  // Ctrl+letter
  // 7Fh was handled above, so the index runs from 0 to 94, the whole table.
  if (b < 0x7F) return {b, kPrintableScan[b - 0x20]};
  // Bytes from 80h up belong to multi-byte characters, which keys_for_utf8 converts.
  return {};
}

bool keys_for_utf8(std::string_view utf8, Cp932& cp932, std::deque<pc::KeyEvent>& out) {
  bool all = true;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out.push_back(key_for_byte(b));
      ++i;
      continue;
    }
    // The length comes from the lead byte: E3h gives 3. A stray continuation byte counts as one
    // byte, so the loop still moves on.
    size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    // A character cut off at the end of the text is passed on with the bytes that are there.
    if (i + n > utf8.size()) n = utf8.size() - i;
    const std::string sjis = cp932.utf8_to_sjis(utf8.substr(i, n));
    // A character without a Shift-JIS form clears the result, but the rest of the text still gives
    // its keys.
    all = all && !sjis.empty();
    // A double-byte character becomes two events, lead byte first.
    for (char s : sjis) out.push_back(pc::KeyEvent{static_cast<uint8_t>(s), 0});
    i += n;
  }
  return all;
}

int64_t KeyDecoder::deadline_us() const {
  // The time counts from the first byte of the sequence; later bytes don't extend it. An ESC at
  // 1,000,000 us gives 1,050,000.
  return state_ == State::kGround ? -1 : started_us_ + kEscTimeoutUs;
}

void KeyDecoder::tick(int64_t now_us, std::deque<pc::KeyEvent>& out) {
  // A call at exactly the time deadline_us gives already ends the sequence, so a caller that
  // sleeps until then needn't wake twice.
  if (state_ == State::kGround || now_us < started_us_ + kEscTimeoutUs) return;
  // ESC alone, or ESC and "[" or "O" typed by hand; a longer partial
  // sequence is dropped.
  if (state_ == State::kEsc) {
    out.push_back(key_for_byte(kEsc));
  } else if ((state_ == State::kCsi && params_.empty()) || state_ == State::kSs3) {
    out.push_back(key_for_byte(kEsc));
    out.push_back(key_for_byte(state_ == State::kCsi ? '[' : 'O'));
  }
  state_ = State::kGround;
  params_.clear();
  utf8_.clear();
}

void KeyDecoder::feed(std::span<const uint8_t> bytes, int64_t now_us,
                      std::deque<pc::KeyEvent>& out) {
  // Old input is settled before the new bytes are read: if "[A" arrives 60 ms after an ESC, the
  // ESC becomes a key and "[A" is plain text.
  tick(now_us, out);
  for (uint8_t b : bytes) {
    switch (state_) {
      case State::kGround:
        ground(b, now_us, out);
        break;
      case State::kEsc:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
          overlong_ = false;
        } else if (b == 'O') {
          state_ = State::kSs3;
        } else if (b == 'h' || b == 'H') {
          out.push_back(extended_key(pc::scan::kAltH));
          state_ = State::kGround;
        } else {
          // No known sequence, so the ESC was a key of its own and the byte is decoded afresh.
          // state_ is reset before ground runs, since ground may open a new sequence: of two ESCs
          // in a row, the second stays pending.
          out.push_back(key_for_byte(kEsc));
          state_ = State::kGround;
          ground(b, now_us, out);
        }
        break;
      case State::kCsi:
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E. The second "[" counts only
        // directly after the first; later it is an ordinary final byte.
        if (b == '[' && params_.empty()) {
          state_ = State::kCsiBracket;
        } else if (b >= 0x20 && b <= 0x3F) {
          // Past kMaxParams bytes the sequence is still read up to its final byte, which then
          // gives no key, so its tail doesn't show up as typed text.
          if (params_.size() < kMaxParams) params_ += static_cast<char>(b);
          else overlong_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::kGround;
          if (!overlong_) csi_final(b, out);
          params_.clear();
        } else {
          // Broken off: the sequence is dropped, the byte counts on its own.
          state_ = State::kGround;
          params_.clear();
          ground(b, now_us, out);
        }
        break;
      case State::kCsiBracket:
        state_ = State::kGround;
        // "C" gives kF1 + 2, the scan code of F3. Other bytes are swallowed, apart from control
        // bytes, which count on their own.
        if (b >= 'A' && b <= 'E') out.push_back(extended_key(pc::scan::kF1 + (b - 'A')));
        else if (b < 0x20 || b == kDel) ground(b, now_us, out);
        break;
      case State::kSs3:
        state_ = State::kGround;
        if (b >= 0x40 && b <= 0x7E) ss3_final(b, out);
        else ground(b, now_us, out);
        break;
      case State::kUtf8:
        // A byte that doesn't continue the character drops the part collected so far and is then
        // decoded itself, so an ESC or a letter after a broken character isn't lost.
        if ((b & 0xC0) != 0x80) {
          state_ = State::kGround;
          utf8_.clear();
          ground(b, now_us, out);
          break;
        }
        utf8_ += static_cast<char>(b);
        if (utf8_.size() == utf8_needed_) {
          state_ = State::kGround;
          // The result is ignored: a typed character that code page 932 lacks simply gives no key.
          keys_for_utf8(utf8_, cp932_, out);
          utf8_.clear();
        }
        break;
    }
  }
}

// Expects state_ to be kGround, since a plain byte leaves the state as it is.
void KeyDecoder::ground(uint8_t b, int64_t now_us, std::deque<pc::KeyEvent>& out) {
  if (b == kEsc) {
    state_ = State::kEsc;
    started_us_ = now_us;
  } else if (b < 0x80) {
    out.push_back(key_for_byte(b));
  } else if (b >= 0xC2 && b <= 0xF4) {
    state_ = State::kUtf8;
    started_us_ = now_us;
    utf8_.assign(1, static_cast<char>(b));
    // C2h to DFh lead two bytes, E0h to EFh three, F0h to F4h four. The lead byte is already in
    // utf8_ and counts.
    utf8_needed_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  // Other bytes above 7Fh begin no UTF-8 character and are dropped.
}

void KeyDecoder::csi_final(uint8_t final, std::deque<pc::KeyEvent>& out) {
  // Private forms ("<" mouse reports, "?" replies) are no keys.
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
  // Modifiers ("1;5A", "15;2~") are ignored: the PC keys carry none.
  int first = 0;
  // The number ends at the first non-digit: "15;2" gives 15, which is F5. Without parameters it
  // stays 0, which the table doesn't hold.
  for (char c : params_) {
    if (c < '0' || c > '9') break;
    first = first * 10 + (c - '0');
  }
  pc::KeyEvent key;
  if (final == '~') {
    for (const TildeKey& t : kTildeKeys)
      if (t.number == first) out.push_back(extended_key(t.scan));
    return;
  }
  if (final == 'Z') {
    out.push_back(extended_key(pc::scan::kTab));  // Shift+Tab
    return;
  }
  if (common_final(final, key)) out.push_back(key);
}

void KeyDecoder::ss3_final(uint8_t final, std::deque<pc::KeyEvent>& out) {
  pc::KeyEvent key;
  if (common_final(final, key)) {
    out.push_back(key);
    return;
  }
  // The keypad in application mode gives its characters.
  static constexpr std::string_view kKeypad = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=";
  if (final == 'M') {
    out.push_back(key_for_byte(kCr));
    return;
  }
  // The string holds pairs of final byte and character, "p" then "0". The step of two keeps the
  // characters from being matched as finals.
  for (size_t i = 0; i + 1 < kKeypad.size(); i += 2)
    if (kKeypad[i] == final) out.push_back(key_for_byte(static_cast<uint8_t>(kKeypad[i + 1])));
}

}  // namespace host
