// Time as the virtual PC sees it: the host's clock, or a manual clock in tests.
// The clock also owns waiting, so that a manual clock can turn a wait into a
// jump of its time.
#pragma once

#include <cstdint>
#include <span>

namespace host {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in microseconds (for durations).
  virtual int64_t monotonic_us() = 0;
  // Local wall-clock time in microseconds since 1970-01-01 00:00 local time
  // (the UTC epoch shifted by the local zone offset), for the DOS clock.
  virtual int64_t local_epoch_us() = 0;
  // The local zone offset in seconds at the given UTC epoch second.
  virtual int64_t local_offset_s(int64_t utc_epoch_s) = 0;
  // Waits until one of the descriptors is readable or the timeout passes
  // (timeout < 0: no limit). Returns the number of readable descriptors.
  virtual int wait(std::span<const int> fds, int64_t timeout_us) = 0;
  // As wait, and sets ready[i] when fds[i] is readable (or hung up); a clock
  // that cannot tell marks every descriptor ready.
  virtual int wait_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t timeout_us);
  // Looks at the descriptors again and again without sleeping, until one is
  // readable or max_us have passed; the number readable, with ready set as
  // wait_ready does. -1 at once from a clock that does not look so: a
  // test's, or the host's where one processor runs everything (the looking
  // would keep the peer it waits for from running).
  virtual int look_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t max_us) {
    (void)fds, (void)ready, (void)max_us;
    return -1;
  }
  // False for a clock that only moves when waited on: short waits must then
  // wait on it instead of spinning.
  virtual bool real_time() const { return true; }
};

// The host's own clock; wait() is poll(2).
class RealClock final : public Clock {
 public:
  RealClock();
  int64_t monotonic_us() override;
  int64_t local_epoch_us() override;
  int64_t local_offset_s(int64_t utc_epoch_s) override;
  int wait(std::span<const int> fds, int64_t timeout_us) override;
  int wait_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t timeout_us) override;
  int look_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t max_us) override;

 private:
  bool may_look_ = false;  // more than one processor to run on
  int64_t offset_second_ = -1;  // the UTC second offset_s_ was found for
  int64_t offset_s_ = 0;
};

// A clock that moves only when told to, or when something waits on it: a wait
// advances it by the timeout (or by `idle_step_us` when the wait has no limit).
// Every read can also advance it by `read_step_us`, so that busy-waits that
// watch the clock finish in tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t local_epoch_us = kDefaultEpochUs) : local_(local_epoch_us) {}

  // 2019-07-05 09:03:00 local time.
  static constexpr int64_t kDefaultEpochUs = 1562317380LL * 1000000;

  int64_t monotonic_us() override { return step_read(), monotonic_; }
  int64_t local_epoch_us() override { return step_read(), local_ + monotonic_; }
  int64_t local_offset_s(int64_t) override { return zone_offset_s_; }
  int wait(std::span<const int> fds, int64_t timeout_us) override;
  bool real_time() const override { return false; }

  void advance_us(int64_t us) { monotonic_ += us; }
  void advance_ms(int64_t ms) { monotonic_ += ms * 1000; }
  void set_local_epoch_us(int64_t us) { local_ = us - monotonic_; }
  void set_read_step_us(int64_t us) { read_step_us_ = us; }
  void set_zone_offset_s(int64_t s) { zone_offset_s_ = s; }
  void set_idle_step_us(int64_t us) { idle_step_us_ = us; }
  int64_t waits() const { return waits_; }

 private:
  void step_read() { monotonic_ += read_step_us_; }

  int64_t local_;
  int64_t monotonic_ = 0;
  int64_t read_step_us_ = 0;
  int64_t idle_step_us_ = 10000;
  int64_t waits_ = 0;
  int64_t zone_offset_s_ = 0;
};

}  // namespace host
