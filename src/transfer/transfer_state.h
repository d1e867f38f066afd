// What the receive and the send engine share: the protocol and block kinds,
// the block buffer, the counters the status display shows, and the check
// values of a block.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "transfer/ymodem_header.h"

namespace kv {

namespace transfer_byte {
inline constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06;
inline constexpr uint8_t kNak = 0x15, kCan = 0x18, kCrcStart = 'C', kStreamStart = 'G';
}  // namespace transfer_byte

// Protocol numbers in the order of the protocol menu.
namespace protocol {
inline constexpr uint8_t kXmodemSum = 1, kXmodemCrc = 2, kXmodem1k = 3, kYmodem = 4, kYmodemG = 5;
}

// Block kinds: 128 bytes with a checksum, 128 with a CRC, 1024 with a CRC.
namespace block_kind {
inline constexpr uint8_t kSum128 = 1, kCrc128 = 2, kCrc1k = 3;
}

// YMODEM phases: plain XMODEM, waiting for the header, the file's data.
namespace ymodem_phase {
inline constexpr uint8_t kXmodem = 0, kHeader = 1, kData = 2;
}

inline constexpr size_t kBlockBufferSize = 1030;

// Data bytes and whole length (start byte to the last check byte) of a kind.
inline constexpr uint16_t block_data_size(uint8_t kind) { return kind == block_kind::kCrc1k ? 1024 : 128; }
inline constexpr uint16_t block_size(uint8_t kind) {
  return static_cast<uint16_t>(3 + block_data_size(kind) + (kind == block_kind::kSum128 ? 1 : 2));
}

// The low 8 bits of the sum of the data bytes.
uint8_t block_checksum(std::span<const uint8_t> data);
// CRC-16, polynomial 1021h, initial 0, most significant bit first, no final
// inversion.
uint16_t block_crc(std::span<const uint8_t> data);

struct TransferState {
  // Binary transfers on COM1 (receive, send) while they run.
  bool receive_running = false;
  bool send_running = false;
  bool running() const { return receive_running || send_running; }
  // ESC on the help screen asks a running transfer to stop.
  bool abort_request = false;

  uint8_t protocol = protocol::kXmodemSum;
  uint8_t kind = block_kind::kSum128;
  uint8_t phase = ymodem_phase::kXmodem;
  bool g_flag = false;
  bool g_data_error = false;

  std::array<uint8_t, kBlockBufferSize> block{};
  uint16_t fill = 0;

  uint16_t block_counter = 0;
  uint8_t error_count = 0;
  uint8_t repeat_count = 0;
  // A send started from the menu shows no repeat count.
  bool hide_repeat = false;
  uint16_t total_blocks = 0;  // send
  uint32_t file_length = 0;   // send, for the host's status line

  SplitByteCount byte_count{};
  SplitByteCount expected_length{};
  std::array<uint8_t, 8> expected_text{};
  bool header_complete = false;
  std::array<uint8_t, 13> header_time{};
  uint8_t header_time_length = 0;

  uint8_t saved_flow_mode = 0;
  bool flow_changed = false;

  // Every start begins from zero.
  void clear_counters() {
    block_counter = 0;
    error_count = 0;
    repeat_count = 0;
    total_blocks = 0;
    byte_count = {};
    expected_length = {};
    expected_text.fill(0);
    header_complete = false;
    header_time.fill(0);
    header_time_length = 0;
    g_data_error = false;
    fill = 0;
  }
};

}  // namespace kv
