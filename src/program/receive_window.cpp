// Receive windows: the last 1,023 received bytes and the pause detection.
#include "program/receive_window.h"

#include <algorithm>
#include <cstring>

namespace kv {

void ReceiveWindow::feed(uint8_t byte) {
  if (length_ < kCapacity) {
    ++length_;
  } else {
    // The oldest byte goes and the rest move down, so the content stays one run from the start of
    // the buffer, which content() relies on.
    std::memmove(buffer_.data(), buffer_.data() + 1, kCapacity - 1);
  }
  buffer_[length_ - 1] = byte;
  buffer_[length_] = 0;
  receiving = true;
  idle_started_ = false;
  ++fed_total_;
}

void ReceiveWindow::idle(uint8_t hundredths) {
  if (!idle_started_) {
    // The quiet time counts from the first pass without a byte.
    idle_started_ = true;
    last_hundredths_ = hundredths;
    idle_hundredths_ = 0;
  } else if (hundredths != last_hundredths_) {
    // The clock value wraps at 100: from 98 to 3 counts 3 + 100 - 98 = 5. Passes must therefore
    // come less than a second apart for the sum to hold.
    idle_hundredths_ += hundredths > last_hundredths_ ? hundredths - last_hundredths_
                                                      : hundredths + 100u - last_hundredths_;
    last_hundredths_ = hundredths;
  }
  // With a pause time of 35 the event comes at 36 hundredths, with 0 at the first idle pass.
  // Clearing receiving keeps one quiet spell to one event.
  if (receiving && idle_hundredths_ >= pause_time_hundredths &&
      (idle_hundredths_ > pause_time_hundredths || pause_time_hundredths == 0)) {
    receiving = false;
    pause_event = true;
  }
}

void ReceiveWindow::clear() {
  length_ = 0;
  buffer_[0] = 0;
  receiving = false;
  pause_event = false;
}

void ReceiveWindow::drop_front(size_t n) {
  n = std::min(n, length_);
  std::memmove(buffer_.data(), buffer_.data() + n, length_ - n);
  length_ -= n;
  buffer_[length_] = 0;
}

}  // namespace kv
