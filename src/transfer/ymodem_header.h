// The YMODEM file header (block 0) and its arithmetic: the split byte count,
// the octal seconds since 1970 and the DOS date and time they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

struct FileNameBuffer;

// 13 octal digits as characters "0".."7", most significant first.
struct OctalRegister {
  static constexpr size_t kDigits = 13;
  std::array<uint8_t, kDigits> digits{};

  static OctalRegister from_value(uint64_t value);
  // Loads digits right-aligned; missing leading digits are 0.
  static OctalRegister from_digits(std::span<const uint8_t> text);
  uint64_t value() const;
  // Adds or subtracts digit by digit with a carry or borrow through all 39
  // bits; returns true when a borrow left the top (the result wraps).
  bool add(const OctalRegister& operand);
  bool subtract(const OctalRegister& operand);
};

// A byte count in two parts: ten-thousands and the rest (0..9999). The high
// part is wider than the PC's byte so that lengths of 2,560,000 and more are
// counted right.
struct SplitByteCount {
  uint16_t high = 0;
  uint16_t low = 0;
  uint32_t value() const { return uint32_t{high} * 10000 + low; }
  void add(uint32_t bytes);
  bool operator==(const SplitByteCount&) const = default;
};

// A DOS directory entry's date and time in their packed forms.
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The DOS local time as seconds since 1970 on the local calendar (no zone).
uint64_t local_seconds_of(DosStamp stamp);
// DOS local time, `zone_offset_s` ahead of UTC (the host's offset on that
// date), to seconds since 1970 UTC.
OctalRegister header_time_of(DosStamp stamp, int64_t zone_offset_s);
// Received octal digits to the DOS date and time in a zone `zone_offset_s`
// ahead of UTC; false when the date lies beyond what the DOS date field
// holds (after 2107).
bool dos_stamp_of(std::span<const uint8_t> digits, int64_t zone_offset_s, DosStamp& stamp);

enum class HeaderParse : uint8_t { kBad, kNameOnly, kComplete };

struct ParsedHeader {
  HeaderParse result = HeaderParse::kBad;
  SplitByteCount expected_length{};
  // Up to 7 decimal digits and a zero, for the status display.
  std::array<uint8_t, 8> length_text{};
  // Up to 12 octal digits and a zero.
  std::array<uint8_t, 13> time_digits{};
  uint8_t time_length = 0;
};

// Reads block 0's data. A name is stored in the file name buffer; an empty
// name (the end of a batch) or one without its zero byte is bad.
ParsedHeader parse_header(std::span<const uint8_t> data, FileNameBuffer& name);
// Writes the header for a file into the 128 data bytes (zero-filled) and
// returns the position after the time field.
size_t build_header(std::string_view name, uint32_t length, DosStamp stamp, int64_t zone_offset_s,
                    std::span<uint8_t> data);

// Counts a received block against the expected length: the total grows by
// the block's bytes, and the result is how many of them belong to the file.
uint16_t count_block(SplitByteCount& total, uint16_t block_bytes, bool length_known,
                     const SplitByteCount& expected);

}  // namespace kv
