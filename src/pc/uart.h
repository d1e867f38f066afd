// An 8250/16450-compatible UART of the virtual PC. The machine reaches it
// through its eight registers and asks it whether its interrupt line is up;
// the line backend behind it is attached by the host side.
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace pc {

class Uart {
 public:
  explicit Uart(host::Clock& clock) : clock_(clock) {}

  uint8_t read_register(uint8_t offset);
  void write_register(uint8_t offset, uint8_t value);
  // The INTR output as it reaches the interrupt controller (gated by OUT2).
  bool interrupt_pending() const;
  // Exchanges bytes with the backend and advances the line timing.
  void service(int64_t now_us);
  // A descriptor that becomes readable when the backend has data (-1: none).
  int fd() const { return -1; }
  // The next moment the UART has something to do by itself (-1: none).
  int64_t next_event_us() const { return -1; }

 private:
  host::Clock& clock_;
  uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = 0x60, msr_ = 0, scr_ = 0;
  uint16_t divisor_ = 12;
};

}  // namespace pc
