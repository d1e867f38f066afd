// The variables of a command program: numeric variables, work strings and
// timer variables, selected by the declaration index of their MEM, WMEM and
// TIMEM line, and the date and time work areas of the timer commands.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kv {

struct DateTime {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const DateTime&) const = default;
};

class Variables {
 public:
  static constexpr int kNumeric = 192;
  static constexpr int kWorkStrings = 128;
  static constexpr int kTimers = 32;
  static constexpr size_t kWorkSize = 256;
  static constexpr size_t kFieldSize = 32;

  // Numeric variable i (0-based: declaration index - 1).
  std::array<uint16_t, kNumeric> numeric{};

  // Work string slot i (0-based: declaration index - 1): its 256 bytes, of
  // which the first length() are the content.
  std::span<uint8_t, kWorkSize> work(size_t slot) { return work_[slot]; }
  std::span<const uint8_t, kWorkSize> work(size_t slot) const { return work_[slot]; }
  uint16_t length(size_t slot) const { return lengths_[slot]; }
  void set_length(size_t slot, uint16_t length) {
    lengths_[slot] = length > kWorkSize ? kWorkSize : length;
  }
  std::span<const uint8_t> content(size_t slot) const {
    return std::span<const uint8_t>(work_[slot]).first(lengths_[slot]);
  }

  // Timer variable i (0-based: declaration index - 1).
  std::array<DateTime, kTimers> timers{};

  // The work areas of the timer commands: two date-time records and the
  // days/hours/minutes amount of ADDTIME.
  DateTime work_a{}, work_b{};
  uint16_t amount_days = 0;
  uint8_t amount_hours = 0, amount_minutes = 0;
  // The quarter-second steps left of a running TIME.
  uint16_t time_steps = 0;

  // What a program starts with: every work string empty with the first byte
  // of each 32-byte field zero, every number 0, every timer cleared.
  void clear();
  void clear_time_work();

 private:
  std::array<std::array<uint8_t, kWorkSize>, kWorkStrings> work_{};
  std::array<uint16_t, kWorkStrings> lengths_{};
};

}  // namespace kv
