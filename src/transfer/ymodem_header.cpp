// The YMODEM header block and the date arithmetic of its octal time.
#include "transfer/ymodem_header.h"

#include "sys/text_field.h"

namespace kv {

namespace {

// Turns a file's name, length and DOS time into a YMODEM header block and back, and counts data
// bytes against the announced length. The time is written as octal seconds since 1970 and worked
// out in a 13-digit OctalRegister that adds and subtracts digit by digit. build_header gets its
// time from header_time_of; in the other direction parse_header cuts out the fields and
// dos_stamp_of turns the time digits into a date.
constexpr uint64_t kRegisterLimit = uint64_t{1} << 39;  // 8^13
// 365 and 366 days of 86400 seconds.
constexpr uint64_t kCommonYear = 31536000, kLeapYear = 31622400;
constexpr uint64_t kDay = 86400, kHour = 3600, kMinute = 60;
// The DOS clock keeps the local time of a zone nine hours ahead of UTC.
constexpr size_t kNameLimit = 57;  // a name and its zero byte within these
constexpr size_t kLengthDigits = 7, kTimeDigits = 12;
constexpr int kDosYearBase = 10;  // 1980 counted from 1970
constexpr int kDosYearLimit = 127;

// 1972 and every fourth year after it; no century rule.
bool leap_year(int years_since_1970) { return years_since_1970 >= 2 && (years_since_1970 - 2) % 4 == 0; }

uint64_t year_seconds(int years_since_1970) {
  return leap_year(years_since_1970) ? kLeapYear : kCommonYear;
}

uint64_t month_seconds(int month, bool leap) {
  switch (month) {
    case 4: case 6: case 9: case 11:
      return 30 * kDay;
    case 2:
      return (leap ? 29 : 28) * kDay;
    // Also taken for numbers above 12, which the four-bit month field of a DOS date can hold.
    default:
      return 31 * kDay;
  }
}

}  // namespace

OctalRegister OctalRegister::from_value(uint64_t value) {
  OctalRegister r;
  // Values of 8^13 and more wrap round, as a sum in add does.
  value %= kRegisterLimit;
  for (size_t i = kDigits; i-- > 0;) {
    r.digits[i] = static_cast<uint8_t>('0' + (value & 7));
    value >>= 3;
  }
  return r;
}

OctalRegister OctalRegister::from_digits(std::span<const uint8_t> text) {
  OctalRegister r;
  r.digits.fill('0');
  // Short text is padded with zeros on the left and long text keeps its last 13 digits: "17"
  // becomes 0000000000017, which is 15.
  const size_t n = text.size() < kDigits ? text.size() : kDigits;
  for (size_t i = 0; i < n; ++i)
    r.digits[kDigits - n + i] = static_cast<uint8_t>('0' + ((text[text.size() - n + i] - '0') & 7));
  return r;
}

uint64_t OctalRegister::value() const {
  uint64_t v = 0;
  for (uint8_t d : digits) v = (v << 3) | static_cast<uint64_t>((d - '0') & 7);
  return v;
}

// Works from the last digit up: 7 + 1 leaves 0 and carries 1. True means a carry left the top
// digit and the register has wrapped.
bool OctalRegister::add(const OctalRegister& operand) {
  unsigned carry = 0;
  for (size_t i = kDigits; i-- > 0;) {
    const unsigned sum = static_cast<unsigned>((digits[i] - '0') & 7) +
                         static_cast<unsigned>((operand.digits[i] - '0') & 7) + carry;
    digits[i] = static_cast<uint8_t>('0' + (sum & 7));
    carry = sum >> 3;
  }
  return carry != 0;
}

// True means the operand was the larger one. The register has then wrapped and no longer holds a
// usable difference, which is why dos_stamp_of tries it on a copy.
bool OctalRegister::subtract(const OctalRegister& operand) {
  int borrow = 0;
  for (size_t i = kDigits; i-- > 0;) {
    int d = ((digits[i] - '0') & 7) - ((operand.digits[i] - '0') & 7) - borrow;
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += 8;
    digits[i] = static_cast<uint8_t>('0' + d);
  }
  return borrow != 0;
}

// Keeps low under 10000, which the display relies on: low 9900 plus 1024 is 10924, so high goes up
// by 1 and low becomes 924.
void SplitByteCount::add(uint32_t bytes) {
  const uint32_t sum = uint32_t{low} + bytes % 10000;
  high = static_cast<uint16_t>(high + bytes / 10000 + sum / 10000);
  low = static_cast<uint16_t>(sum % 10000);
}

namespace {

// Moves a register by a zone offset of either sign.
void shift_by_zone(OctalRegister& r, int64_t zone_offset_s, bool forward) {
  // The register has no sign, so it gets the size of the offset, and the sign chooses between add
  // and subtract.
  const OctalRegister amount =
      OctalRegister::from_value(static_cast<uint64_t>(zone_offset_s < 0 ? -zone_offset_s : zone_offset_s));
  if ((zone_offset_s >= 0) == forward) r.add(amount);
  else r.subtract(amount);
}

}  // namespace

// With a zone offset of 0 nothing is shifted, so the seconds stay local.
uint64_t local_seconds_of(DosStamp stamp) { return header_time_of(stamp, 0).value(); }

OctalRegister header_time_of(DosStamp stamp, int64_t zone_offset_s) {
  // A DOS date packs the year from 1980 in the top 7 bits, then 4 bits of month and 5 of day; the
  // time has 5 bits of hour, 6 of minute and 5 of two-second units.
  const int years = (stamp.date >> 9) + kDosYearBase;
  const int month = (stamp.date >> 5) & 0x0F;
  const int day = stamp.date & 0x1F;
  const int hour = stamp.time >> 11;
  const int minute = (stamp.time >> 5) & 0x3F;
  const int second = (stamp.time & 0x1F) * 2;
  OctalRegister r = OctalRegister::from_value(0);
  // Whole years are added first, then whole months, then the rest. For 1 January 1980 that is ten
  // years with two leap years, 3652 days or 315532800 seconds.
  for (int y = 0; y < years; ++y) r.add(OctalRegister::from_value(year_seconds(y)));
  for (int m = 1; m < month; ++m)
    r.add(OctalRegister::from_value(month_seconds(m, leap_year(years))));
  // Days count from 1, so one is taken off; a day field of 0 is treated as day 1.
  const uint64_t rest = static_cast<uint64_t>(day > 0 ? day - 1 : 0) * kDay +
                        static_cast<uint64_t>(hour) * kHour + static_cast<uint64_t>(minute) * kMinute +
                        static_cast<uint64_t>(second);
  r.add(OctalRegister::from_value(rest));
  // Local time minus the offset gives UTC; dos_stamp_of shifts the other way.
  shift_by_zone(r, zone_offset_s, false);
  return r;
}

bool dos_stamp_of(std::span<const uint8_t> digits, int64_t zone_offset_s, DosStamp& stamp) {
  OctalRegister r = OctalRegister::from_digits(digits);
  shift_by_zone(r, zone_offset_s, true);
  // Each unit is taken off for as long as that leaves no underflow.
  auto take = [&r](uint64_t unit) {
    // The subtraction runs on a copy, so a unit that does not fit leaves r as it was and ends the
    // loop that asked.
    OctalRegister trial = r;
    if (trial.subtract(OctalRegister::from_value(unit))) return false;
    r = trial;
    return true;
  };
  int years = 0;
  while (take(year_seconds(years))) ++years;
  int month = 1;
  while (month < 12 && take(month_seconds(month, leap_year(years)))) ++month;
  const uint64_t rest = r.value();
  const int day = static_cast<int>(rest / kDay) + 1;
  const int hour = static_cast<int>(rest % kDay / kHour);
  const int minute = static_cast<int>(rest % kHour / kMinute);
  const int second = static_cast<int>(rest % kMinute);
  // Years before 1980 cannot be stored and become 1980, while month, day and time stay as they
  // are.
  const int year_field = years < kDosYearBase ? 0 : years - kDosYearBase;
  // The field has 7 bits, so 2107 is the last year; beyond it stamp is left untouched.
  if (year_field > kDosYearLimit) return false;
  stamp.date = static_cast<uint16_t>((year_field << 9) | (month << 5) | day);
  // Seconds are stored in twos, so 59 comes back as 58.
  stamp.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return true;
}

ParsedHeader parse_header(std::span<const uint8_t> data, FileNameBuffer& name) {
  ParsedHeader h;
  size_t end = 0;
  while (end < data.size() && end < kNameLimit && data[end] != 0) ++end;
  // An empty name, or one without a zero byte within the limit, returns before name.set, so the
  // caller's buffer keeps its old content.
  if (end == 0 || end == kNameLimit || end >= data.size()) return h;
  name.set(std::string_view(reinterpret_cast<const char*>(data.data()), end));
  h.result = HeaderParse::kNameOnly;

  // Digits are any bytes from "0" up, as the sender's fields stand.
  auto field = [&data](size_t& at, size_t limit, std::span<uint8_t> out) -> size_t {
    size_t n = 0;
    while (at < data.size() && data[at] >= '0') {
      // at is a reference and stays where the field broke off, but a result of 0 makes
      // parse_header stop, so nothing is read from there.
      if (n == limit) return 0;  // one too many spoils the field
      out[n++] = data[at++];
    }
    return n;
  };
  size_t at = end + 1;
  std::array<uint8_t, kLengthDigits> length{};
  const size_t length_n = field(at, kLengthDigits, length);
  if (length_n == 0) return h;
  for (size_t i = 0; i < length_n; ++i) {
    h.length_text[i] = length[i];
    const uint16_t digit = static_cast<uint16_t>(length[i] - '0');
    // The last four digits go to low and those before them to high: "1234567" gives high 123 and
    // low 4567.
    if (length_n - i > 4)
      h.expected_length.high = static_cast<uint16_t>(h.expected_length.high * 10 + digit);
    else
      h.expected_length.low = static_cast<uint16_t>(h.expected_length.low * 10 + digit);
  }
  ++at;  // the separator
  const size_t time_n = field(at, kTimeDigits, std::span(h.time_digits).first(kTimeDigits));
  if (time_n == 0) {
    // A field that was too long has already left digits here, so they are cleared. The result
    // stays kNameOnly although the length fields are filled.
    h.time_digits.fill(0);
    return h;
  }
  h.time_length = static_cast<uint8_t>(time_n);
  h.result = HeaderParse::kComplete;
  return h;
}

size_t build_header(std::string_view name, uint32_t length, DosStamp stamp, int64_t zone_offset_s,
                    std::span<uint8_t> data) {
  // The zeroing also supplies the padding after the last field. data must have room for at least
  // one byte, as the name's zero byte is stored without a test.
  for (uint8_t& b : data) b = 0;
  size_t start = 0;
  // Only the part after the last ':' or '\' is sent: "A:\DIR\F.TXT" gives "F.TXT".
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':' || name[i] == '\\') start = i + 1;
  size_t at = 0;
  for (size_t i = start; i < name.size() && at + 1 < data.size(); ++i)
    data[at++] = static_cast<uint8_t>(name[i]);
  data[at++] = 0;
  std::array<uint8_t, 10> digits{};
  size_t n = 0;
  for (uint32_t v = length; v != 0; v /= 10) digits[n++] = static_cast<uint8_t>('0' + v % 10);
  while (n > 0 && at < data.size()) data[at++] = digits[--n];
  if (at < data.size()) data[at++] = ' ';
  const OctalRegister time = header_time_of(stamp, zone_offset_s);
  // Leading zeros are dropped, but one digit is left even for a time of 0.
  size_t first = 0;
  while (first + 1 < OctalRegister::kDigits && time.digits[first] == '0') ++first;
  for (size_t i = first; i < OctalRegister::kDigits && at < data.size(); ++i)
    data[at++] = time.digits[i];
  if (at < data.size()) data[at] = 0;
  // The zero byte after the time is not counted.
  return at;
}

uint16_t count_block(SplitByteCount& total, uint16_t block_bytes, bool length_known,
                     const SplitByteCount& expected) {
  // The old total is needed below, because add has already changed it by the time the limit is
  // tested.
  const uint32_t before = total.value();
  total.add(block_bytes);
  if (!length_known || total.value() <= expected.value()) return block_bytes;
  // The padding of the last block is not counted. With 1500 bytes expected, the first 1024-byte
  // block returns 1024; the second would make 2048, so the total is set to 1500 and 476 is
  // returned. A further block returns 0.
  total = expected;
  return before >= expected.value() ? 0 : static_cast<uint16_t>(expected.value() - before);
}

}  // namespace kv
