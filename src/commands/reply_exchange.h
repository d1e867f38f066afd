// The state of a request and its reply (SRBAT, SRBATB) while the command
// waits across main-loop passes for the reply.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

struct ReplyExchange {
  static constexpr uint16_t kBufferSize = 255;
  std::array<uint8_t, kBufferSize> buffer{};
  uint16_t fill = 0;
  bool received = false;
  // What ends the reply and where it goes.
  std::array<uint8_t, 257> end_text{};
  uint16_t end_length = 0;
  uint8_t destination = 0;
  // The time kept in half-second periods: the DOS clock's hundredths last
  // seen, the hundredths counted in this period, the extra periods so far.
  uint8_t noted_hundredths = 0;
  uint8_t counted_hundredths = 0;
  uint8_t extra_periods = 0;
};

}  // namespace kv
