// The receive window of one line: the most recent bytes received while a
// program runs, the receiving flag, the receive pause time and the receive
// pause event that the wait commands and program interrupts look at.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kv {

class ReceiveWindow {
 public:
  static constexpr size_t kCapacity = 1023;

  // A byte received on the line (only while a program runs).
  void feed(uint8_t byte);
  // A main-loop pass without a byte on the line; `hundredths` is the DOS
  // clock's hundredths value now. Raises the pause event once the line has
  // been quiet for longer than the pause time after receiving.
  void idle(uint8_t hundredths);
  // Empties the window and clears the receiving flag and the pause event.
  void clear();

  std::span<const uint8_t> content() const { return {buffer_.data(), length_}; }
  size_t length() const { return length_; }
  // Removes the first n bytes (SETINCR); the rest moves to the front.
  void drop_front(size_t n);
  // How many bytes have entered the window since it was made (wrapping):
  // a search that looked at the window before needs to look again only at
  // what came since.
  uint32_t fed_total() const { return fed_total_; }

  bool receiving = false;
  bool pause_event = false;
  uint16_t pause_time_hundredths = 35;

 private:
  std::array<uint8_t, kCapacity + 1> buffer_{};  // kept zero-terminated
  size_t length_ = 0;
  bool idle_started_ = false;
  uint8_t last_hundredths_ = 0;
  uint32_t idle_hundredths_ = 0;
  uint32_t fed_total_ = 0;
};

}  // namespace kv
