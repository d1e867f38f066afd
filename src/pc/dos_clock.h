// The PC's clock: the BIOS tick count (about 18.2 ticks a second since
// midnight) and the DOS date and time derived from it, which is the host's
// local time plus an offset. Setting the date or time moves the offset only.
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace pc {

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t day_of_week = 0;  // 0 Sunday
};

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

class DosClock {
 public:
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  explicit DosClock(host::Clock& clock) : clock_(clock) {}

  uint32_t bios_ticks();  // since midnight
  DosDate get_date();
  DosTime get_time();  // hundredths move in steps of one tick, as on the PC
  // Microseconds until the seconds value of get_time() next changes.
  int64_t us_to_next_second();
  // False when DOS refuses the value (a date outside 1980-2099 or one that
  // does not exist, a time out of range).
  bool set_date(uint16_t year, uint8_t month, uint8_t day);
  bool set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths);

  // Local time as DOS sees it, in microseconds since 1970 (local).
  int64_t now_us() { return local_us() + offset_us_; }
  // The machine's latest reading of the host's monotonic clock: the next few
  // readings of the DOS clock take their time from it instead of asking the
  // host again, as the PC's tick count moves only when its timer says so.
  void share_reading(int64_t monotonic_us) {
    shared_monotonic_us_ = monotonic_us;
    shares_left_ = kSharesPerReading;
  }
  // After a sleep or a child's run the shared reading is old: ask the host.
  void drop_shared_reading() { shares_left_ = 0; }
  int64_t offset_us() const { return offset_us_; }

  // Calendar helpers shared with the file date conversion.
  static int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
  static void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day);
  static bool valid_date(uint16_t year, uint8_t month, uint8_t day);

 private:
  // Readings of the DOS clock that one shared reading serves; after them a
  // loop that reads the clock without a service point asks the host.
  static constexpr int kSharesPerReading = 32;
  // How often the local time's distance from the monotonic clock is taken
  // again (the host's clock may be set, or its zone change).
  static constexpr int64_t kResyncUs = 1000000;

  int64_t local_us();
  uint32_t ticks_at(int64_t local_us);

  host::Clock& clock_;
  int64_t offset_us_ = 0;
  int64_t shared_monotonic_us_ = 0;
  int shares_left_ = 0;
  int64_t local_minus_monotonic_us_ = 0;
  int64_t synced_at_us_ = 0;
  bool synced_ = false;
  // The last tick read and the local microseconds it spans; the time of day
  // last derived and its tick.
  uint32_t tick_ = 0;
  int64_t tick_from_us_ = 0, tick_until_us_ = 0;
  DosTime time_;
  uint32_t time_tick_ = 0;
  bool time_valid_ = false;
};

}  // namespace pc
