// The virtual clock's jumps.
#include "host/virtual_clock.h"

namespace host {

VirtualClock::VirtualClock()
    : monotonic_(real_.monotonic_us()), monotonic_start_(monotonic_), local_start_(real_.local_epoch_us()) {}

int VirtualClock::wait(std::span<const int> fds, int64_t timeout_us) {
  const int ready = real_.wait(fds, timeout_us < 0 ? -1 : 0);
  // Even a wait for a moment already due moves time on a little, as real
  // time would: something that waits for a moment nobody serves cannot
  // stop the clock.
  if (ready == 0 && timeout_us >= 0) monotonic_ += timeout_us > 0 ? timeout_us : kLeastStepUs;
  return ready;
}

}  // namespace host
