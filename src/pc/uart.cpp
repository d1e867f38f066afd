// The 8250/16450 UART register file.
#include "pc/uart.h"

namespace pc {

uint8_t Uart::read_register(uint8_t offset) {
  const bool dlab = (lcr_ & 0x80) != 0;
  switch (offset & 7) {
    case 0:
      return dlab ? static_cast<uint8_t>(divisor_ & 0xFF) : rbr_;
    case 1:
      return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case 2:
      return 0x01;
    case 3:
      return lcr_;
    case 4:
      return mcr_;
    case 5:
      return lsr_;
    case 6:
      return msr_;
    default:
      return scr_;
  }
}

void Uart::write_register(uint8_t offset, uint8_t value) {
  const bool dlab = (lcr_ & 0x80) != 0;
  switch (offset & 7) {
    case 0:
      if (dlab) divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      break;
    case 1:
      if (dlab)
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      else
        ier_ = value & 0x0F;
      break;
    case 3:
      lcr_ = value;
      break;
    case 4:
      mcr_ = value & 0x1F;
      break;
    case 7:
      scr_ = value;
      break;
    default:
      break;
  }
}

bool Uart::interrupt_pending() const { return false; }

void Uart::service(int64_t) { (void)clock_; }

}  // namespace pc
