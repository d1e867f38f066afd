// The wait state of the timed waits (WAIT and the WAITW family, the timed
// IFINKEY and TIMINKEY; TIME resets it): a count of the changes of the DOS
// clock's seconds value seen since the wait began. Only one command runs at
// a time, so one wait state serves them all.
#pragma once

#include <cstdint>

namespace kv {

struct WaitState {
  uint8_t seconds_counter = 0;
  uint8_t last_seconds = 0;  // the seconds value of the DOS clock seen last
  uint8_t timeout_seconds = 0;
  bool timed_out = false;
  // How far the WAITW family's search has looked: the window's fed_total()
  // at its last search.
  uint32_t searched_fed = 0;

  // A wait of `timeout` seconds begins now, `seconds_now` being the DOS
  // clock's seconds value. Counting from the value seen now makes a wait of
  // n seconds end at the n-th change, between n - 1 and n seconds later.
  void start(uint8_t timeout, uint8_t seconds_now) {
    reset();
    timeout_seconds = timeout;
    last_seconds = seconds_now;
  }
  // The counter and the flag back to zero: the count starts over.
  void reset() {
    seconds_counter = 0;
    timed_out = false;
  }
  // One check of the clock; true once the wait has timed out. A time-out of
  // 0 ends at the first change, as 1 does.
  bool advance(uint8_t seconds_now) {
    if (seconds_now != last_seconds) {
      last_seconds = seconds_now;
      if (seconds_counter < 0xFF) ++seconds_counter;
    }
    if (seconds_counter >= (timeout_seconds == 0 ? 1 : timeout_seconds)) timed_out = true;
    return timed_out;
  }
};

}  // namespace kv
