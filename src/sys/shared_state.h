// The few values every layer reads and writes: the file name buffer, the
// pending second code of a two-code key, the status word and the pacing factor.
#pragma once

#include <cstdint>

#include "sys/text_field.h"

namespace kv {

// Status word bits (reported by STATUS).
namespace status_bit {
inline constexpr uint16_t kCom1Dead = 0x8000, kCom2Dead = 0x4000;
inline constexpr uint16_t kReceiveRunning = 0x2000, kSendRunning = 0x1000;
inline constexpr uint16_t kReceiveFailed = 0x0800, kSendFailed = 0x0400;
inline constexpr uint16_t kMenuCom2 = 0x0200, kMenuRelay = 0x0100;
inline constexpr uint16_t kInterruptA = 0x0080, kInterruptB = 0x0040, kInterruptK = 0x0020;
}  // namespace status_bit

struct SharedState {
  FileNameBuffer file_name;
  uint8_t pending_key = 0;  // second code of a two-code key
  uint8_t pacing_factor = 15;
  uint16_t status_word = 0;

  // Sets or clears the status bits of `bits`.
  void set_status(uint16_t bits, bool on) {
    status_word = static_cast<uint16_t>(on ? status_word | bits : status_word & ~bits);
  }
};

}  // namespace kv
