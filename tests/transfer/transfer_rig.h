// A whole system with a scripted XMODEM/YMODEM peer on COM1: the peer waits
// for a byte from the system and answers it with blocks it was given, main
// loop passes run a millisecond apart on the manual clock, and the line is
// unpaced so that a block arrives in a few passes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/rig.h"
#include "transfer/transfer_state.h"

namespace transfer_testing {

inline constexpr char kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15,
                      kCan = 0x18;

enum class Check { kSum, kCrc };

// A block as a sender sends it; `spoil` changes the last check byte.
inline std::string block(uint8_t number, std::string data, Check check, size_t size,
                         bool spoil = false) {
  data.resize(size, '\0');
  std::string b;
  b += size == 1024 ? kStx : kSoh;
  b += static_cast<char>(number);
  b += static_cast<char>(0xFF - number);
  b += data;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (check == Check::kSum) {
    b += static_cast<char>(kv::block_checksum(bytes));
  } else {
    const uint16_t crc = kv::block_crc(bytes);
    b += static_cast<char>(crc >> 8);
    b += static_cast<char>(crc & 0xFF);
  }
  if (spoil) b.back() = static_cast<char>(b.back() ^ 0x5A);
  return b;
}

// Data that shows where each byte came from.
inline std::string data_of(size_t n, int seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 13 + static_cast<size_t>(seed) * 71) & 0xFF);
  return s;
}

// What the peer waits for and what it then sends.
struct Answer {
  char on;
  std::string send;
};

class TransferRig : public testing_support::Rig {
 public:
  TransferRig() {
    machine.set_unpaced(true);
    system.services.beep_off = true;
    system.app.start_up();
    line(0).take_transmitted();
  }

  // The peer answers in turn: each answer waits for its byte among what the
  // system sent since the previous one.
  void script(std::vector<Answer> answers) {
    answers_ = std::move(answers);
    next_ = 0;
    react();
  }

  // Passes for this long, or until the receive and send have ended.
  void run(int64_t limit_ms, bool until_idle = true) {
    for (int64_t t = 0; t < limit_ms; ++t) {
      react();
      system.app.pass();
      clock.advance_us(1000);
      if (until_idle && !system.transfer.running()) break;
    }
    react();
  }

  // Everything the system has sent on COM1.
  const std::string& sent() const { return sent_; }
  bool running() const { return system.transfer.running(); }
  size_t answered() const { return next_; }

 private:
  void react() {
    const std::string fresh = line(0).take_transmitted();
    sent_ += fresh;
    unseen_ += fresh;
    while (next_ < answers_.size()) {
      const size_t at = unseen_.find(answers_[next_].on);
      if (at == std::string::npos) break;
      unseen_.erase(0, at + 1);
      line(0).push(answers_[next_].send);
      ++next_;
    }
  }

  std::vector<Answer> answers_;
  size_t next_ = 0;
  std::string sent_;
  std::string unseen_;
};

}  // namespace transfer_testing
