// Calendar arithmetic of the timer commands.
#include "commands/calendar.h"

#include <array>
#include <tuple>

namespace kv::calendar {

namespace {

// Date changes are made on a widened copy of the record: widen() gives the fields room,
// normalise() carries them into range and narrow() writes them back, leaving the second as it was.
// Both advance() and settle() take that path. The comparisons read the records directly, as tuples
// ordered from the year downwards, and seconds_between() uses month_length() to recognise the last
// day of a month.
constexpr std::array<uint8_t, 12> kMonthLengths = {31, 28, 31, 30, 31, 30,
                                                   31, 31, 30, 31, 30, 31};
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint16_t kTooFar = 0xFFFF;

WideDateTime widen(const DateTime& t) { return {t.year, t.month, t.day, t.hour, t.minute}; }

// Needs fields already carried into range: the casts keep just the low byte, so a day of 300 would
// become 44.
void narrow(const WideDateTime& wide, DateTime& t) {
  t.year = wide.year;
  t.month = static_cast<uint8_t>(wide.month);
  t.day = static_cast<uint8_t>(wide.day);
  t.hour = static_cast<uint8_t>(wide.hour);
  t.minute = static_cast<uint8_t>(wide.minute);
}

uint32_t seconds_of_day(const DateTime& t) {
  return (uint32_t{t.hour} * 60 + t.minute) * 60 + t.second;
}

}  // namespace

bool leap_year(uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint8_t month_length(uint16_t year, uint8_t month) {
  if (month < 1 || month > 12) return kMonthLengths[0];
  if (month == 2 && leap_year(year)) return 29;
  return kMonthLengths[month - 1];
}

void normalise(WideDateTime& t) {
  // Each pass carries at most one unit per field, and the loop ends after a pass without a carry.
  // Day 61 of January 2024 becomes day 30 of February, then, as 30 exceeds 29, day 1 of March.
  for (bool changed = true; changed;) {
    changed = false;
    if (t.minute > 59) {
      t.minute -= 60;
      ++t.hour;
      changed = true;
    }
    if (t.hour > 23) {
      t.hour -= 24;
      ++t.day;
      changed = true;
    }
    const uint8_t length = month_length(t.year, static_cast<uint8_t>(t.month));
    if (t.day > length) {
      t.day -= length;
      ++t.month;
      changed = true;
    }
    if (t.month > 12) {
      t.month -= 12;
      ++t.year;
      changed = true;
    }
  }
}

void advance(DateTime& t, uint32_t days, uint32_t hours, uint32_t minutes) {
  WideDateTime wide = widen(t);
  wide.day += days;
  normalise(wide);
  wide.hour += hours;
  normalise(wide);
  wide.minute += minutes;
  normalise(wide);
  narrow(wide, t);
}

void settle(DateTime& t) {
  WideDateTime wide = widen(t);
  normalise(wide);
  narrow(wide, t);
}

int compare_to_minute(const DateTime& a, const DateTime& b) {
  const auto key = [](const DateTime& t) {
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute);
  };
  if (key(a) < key(b)) return -1;
  return key(b) < key(a) ? 1 : 0;
}

uint16_t seconds_between(const DateTime& from, const DateTime& to) {
  const auto key = [](const DateTime& t) {
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  // Past this point the first field that differs is larger in `to`, so the differences taken below
  // are positive.
  if (!(key(from) < key(to))) return 0;
  bool across_midnight = false;
  if (to.year != from.year) {
    if (to.year - from.year > 1) return kTooFar;
    if (!(from.month == 12 && from.day == 31 && to.month == 1 && to.day == 1)) return kTooFar;
    across_midnight = true;
  } else if (to.month != from.month) {
    if (to.month - from.month > 1) return kTooFar;
    if (from.day != month_length(from.year, from.month) || to.day != 1) return kTooFar;
    across_midnight = true;
  } else if (to.day != from.day) {
    if (to.day - from.day > 1) return kTooFar;
    across_midnight = true;
  }
  // Across midnight, what remains of the first day is added to the seconds elapsed in the second:
  // 23:59:50 to 00:00:10 gives 86400 - 86390 + 10 = 20.
  const uint32_t seconds = across_midnight
                               ? kSecondsPerDay - seconds_of_day(from) + seconds_of_day(to)
                               : seconds_of_day(to) - seconds_of_day(from);
  return seconds > kTooFar ? kTooFar : static_cast<uint16_t>(seconds);
}

}  // namespace kv::calendar
