// Calendar arithmetic on the timer variables' date-time records: month
// lengths with leap years, the carries of SETTIME and ADDTIME, comparison
// and the seconds between two moments of SUBTIME.
#pragma once

#include <cstdint>

#include "program/variables.h"

namespace kv::calendar {

bool leap_year(uint16_t year);
// Days in the month. A timer that was never set holds month 0; it (and any
// other value outside 1..12) counts as January, so that no arithmetic on it
// reads past the table.
uint8_t month_length(uint16_t year, uint8_t month);

// Carries minutes into hours, hours into days, days into months by their
// lengths and months into years, until every field is in range. The fields
// are wide here because ADDTIME's amounts take them far past their range.
struct WideDateTime {
  uint16_t year = 0;
  uint32_t month = 0, day = 0, hour = 0, minute = 0;
};
void normalise(WideDateTime& t);

// The timer advanced by the amounts: days first, then hours, then minutes,
// each carried as far as it goes. The second stays.
void advance(DateTime& t, uint32_t days, uint32_t hours, uint32_t minutes);
// The date and time fields of SETTIME carried into range (second kept).
void settle(DateTime& t);

// Negative, zero or positive as a is earlier than, equal to or later than
// b, to the minute (seconds not compared).
int compare_to_minute(const DateTime& a, const DateTime& b);

// Seconds from `from` to `to`: 0 when `to` is not later; 65535 when they lie
// more than one calendar day apart or the count does not fit in 16 bits.
uint16_t seconds_between(const DateTime& from, const DateTime& to);

}  // namespace kv::calendar
