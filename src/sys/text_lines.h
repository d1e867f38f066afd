// Line ends of the text files the program reads as DOS text: its lines end
// in CR LF. A file written on Unix ends them in LF alone; with --unix-text
// such a LF (one that does not follow a CR) is read as CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kv {

class TextLines {
 public:
  explicit TextLines(bool unix_text) : unix_text_(unix_text) {}

  // The bytes the reader takes for the next byte of the file: the byte
  // itself, or CR and then LF for a LF that stands alone and is converted.
  std::span<const uint8_t> take(uint8_t byte) {
    const bool lone_lf = byte == kLf && previous_ != kCr;
    previous_ = byte;
    lone_lf_seen_ = lone_lf_seen_ || lone_lf;
    out_ = {kCr, byte};
    if (lone_lf && unix_text_) return out_;
    return std::span<const uint8_t>(out_).subspan(1);
  }
  // take() for each of these bytes, none of them a LF: each is taken as it
  // is.
  void pass_over(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) previous_ = bytes.back();
  }
  // True once, when the first LF without CR has been read unconverted: the
  // file does not read as its writer meant, and the user should hear why.
  bool take_hint() {
    if (hinted_ || !lone_lf_seen_ || unix_text_) return false;
    hinted_ = true;
    return true;
  }

 private:
  static constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
  bool unix_text_;
  bool lone_lf_seen_ = false;
  bool hinted_ = false;
  uint8_t previous_ = 0;
  std::array<uint8_t, 2> out_{};
};

}  // namespace kv
