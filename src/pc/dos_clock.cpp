// The BIOS tick count and the DOS date and time.
#include "pc/dos_clock.h"

#include <algorithm>

namespace pc {

namespace {
constexpr int64_t kUsPerDay = 86400LL * 1000000;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

// Howard Hinnant's civil calendar algorithms.
int64_t DosClock::days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void DosClock::civil_from_days(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

bool DosClock::valid_date(uint16_t year, uint8_t month, uint8_t day) {
  static constexpr uint8_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const uint8_t length = month == 2 && leap ? 29 : kLengths[month - 1];
  return day <= length;
}

int64_t DosClock::local_us() {
  if (shares_left_ == 0) return clock_.local_epoch_us();
  --shares_left_;
  const int64_t at = shared_monotonic_us_;
  if (!synced_ || at - synced_at_us_ >= kResyncUs || at < synced_at_us_) {
    local_minus_monotonic_us_ = clock_.local_epoch_us() - clock_.monotonic_us();
    synced_at_us_ = at;
    synced_ = true;
  }
  return at + local_minus_monotonic_us_;
}

uint32_t DosClock::bios_ticks() { return ticks_at(now_us()); }

// The tick count moves some 18 times a second while the clock is read far
// more often: the span of the last tick is kept, and a reading inside it
// costs a comparison.
uint32_t DosClock::ticks_at(int64_t us) {
  if (us >= tick_from_us_ && us < tick_until_us_) return tick_;
  const int64_t midnight = floor_div(us, kUsPerDay) * kUsPerDay;
  const int64_t tick = (us - midnight) * kTicksPerDay / kUsPerDay;
  // The microseconds whose tick count is `tick`: from the first at or past
  // tick * day / ticks-per-day to the first at or past the next tick's.
  tick_from_us_ = midnight + (tick * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  tick_until_us_ = midnight + ((tick + 1) * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  tick_ = static_cast<uint32_t>(tick);
  return tick_;
}

DosDate DosClock::get_date() {
  const int64_t days = floor_div(now_us(), kUsPerDay);
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  DosDate date;
  date.year = static_cast<uint16_t>(y);
  date.month = static_cast<uint8_t>(m);
  date.day = static_cast<uint8_t>(d);
  date.day_of_week = static_cast<uint8_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return date;
}

DosTime DosClock::get_time() {
  // DOS derives the time from the tick count, so it moves in tick steps.
  const uint32_t ticks = bios_ticks();
  if (time_valid_ && ticks == time_tick_) return time_;
  const uint64_t hundredths = uint64_t{ticks} * 8640000 / kTicksPerDay;
  DosTime& t = time_;
  t.hour = static_cast<uint8_t>(hundredths / 360000);
  t.minute = static_cast<uint8_t>(hundredths / 6000 % 60);
  t.second = static_cast<uint8_t>(hundredths / 100 % 60);
  t.hundredths = static_cast<uint8_t>(hundredths % 100);
  time_tick_ = ticks;
  time_valid_ = true;
  return t;
}

int64_t DosClock::us_to_next_second() {
  const int64_t us = now_us();
  const int64_t into_day = us - floor_div(us, kUsPerDay) * kUsPerDay;
  const int64_t ticks = into_day * kTicksPerDay / kUsPerDay;
  const int64_t next_hundredths = (ticks * 8640000 / kTicksPerDay / 100 + 1) * 100;
  // The first tick whose time reads as that second, and when it begins.
  const int64_t tick = (next_hundredths * kTicksPerDay + 8640000 - 1) / 8640000;
  const int64_t at_us = (tick * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return std::max<int64_t>(0, at_us - into_day) + 1;
}

bool DosClock::set_date(uint16_t year, uint8_t month, uint8_t day) {
  if (!valid_date(year, month, day)) return false;
  const int64_t us = now_us();
  const int64_t today = floor_div(us, kUsPerDay);
  const int64_t target = days_from_civil(year, month, day);
  offset_us_ += (target - today) * kUsPerDay;
  return true;
}

bool DosClock::set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths) {
  if (hour > 23 || minute > 59 || second > 59 || hundredths > 99) return false;
  const int64_t us = now_us();
  const int64_t midnight = floor_div(us, kUsPerDay) * kUsPerDay;
  const int64_t wanted =
      midnight + ((hour * 60LL + minute) * 60 + second) * 1000000 + hundredths * 10000LL;
  offset_us_ += wanted - us;
  return true;
}

}  // namespace pc
