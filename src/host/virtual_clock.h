// The virtual clock of --virtual-clock (headless runs): time stands still
// while the system works and jumps ahead when it waits with nothing to do,
// straight to the moment it waits for, so that long waits of a program take
// no time and a run gives the same results however loaded the host is.
#pragma once

#include "host/clock.h"

namespace host {

class VirtualClock final : public Clock {
 public:
  // Starts at the host's time, so the DOS clock shows today.
  VirtualClock();

  int64_t monotonic_us() override { return monotonic_; }
  int64_t local_epoch_us() override { return local_start_ + monotonic_ - monotonic_start_; }
  int64_t local_offset_s(int64_t utc_epoch_s) override { return real_.local_offset_s(utc_epoch_s); }
  // Looks (without waiting) whether a descriptor has input; when none has,
  // the time of the wait passes at once. A wait without bound really waits,
  // as only the outside can end it.
  int wait(std::span<const int> fds, int64_t timeout_us) override;
  bool real_time() const override { return false; }

  static constexpr int64_t kLeastStepUs = 1;

 private:
  RealClock real_;
  int64_t monotonic_ = 0;
  int64_t monotonic_start_ = 0;
  int64_t local_start_ = 0;
};

}  // namespace host
