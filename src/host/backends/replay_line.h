// The far end of a recorded session (replay:FILE): it answers what the
// program sends with what the peer answered in the recording, each answer at
// its recorded delay after the byte of the program it followed. A byte the
// recording did not expect ends the replay through the divergence handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/line_backend.h"
#include "host/recording.h"

namespace host {

class ReplayLine final : public LineBackend {
 public:
  using Divergence = std::function<void(const std::string& message)>;

  // The events of one port (1 or 2) of a recording read and checked before.
  ReplayLine(std::string name, int port, const std::vector<RecordedEvent>& events, Divergence on_divergence);

  std::string describe() const override { return "replay of " + name_; }
  void set_modem_control(bool, bool) override {}
  ModemInputs modem_inputs() const override { return inputs_; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  void service(int64_t now_us) override;
  int64_t next_event_us() const override;

  // How much of the recording has been played (for tests).
  size_t answered() const { return next_answer_; }

 private:
  enum class Kind : uint8_t { kAnswer = 0, kRequest = 1, kModem = 2 };
  struct Item {
    int64_t t_us;
    Kind kind;
    uint8_t byte;
    std::string_view name;  // of a modem input
    bool value;
    int64_t after_request;  // the index of the last request before it, -1: none
  };
  // When the answer at `index` is due (-1: its request has not come yet).
  int64_t due_us(size_t index) const;
  void advance_answers();
  void apply(const Item& item);

  std::string name_;
  int port_;
  Divergence on_divergence_;
  std::vector<Item> items_;
  std::vector<int64_t> matched_at_us_;  // per item: when its request came (requests only)
  size_t next_answer_ = 0;   // the next answer or modem change to give, in order
  size_t next_request_ = 0;  // the next byte the program should send
  size_t requests_matched_ = 0;
  int64_t start_us_ = -1;
  int64_t now_us_ = 0;
  bool diverged_ = false;
  ModemInputs inputs_{true, true, false, true};
};

// Reads the recording and makes the replay of one of its ports; null with
// "FILE:LINE: ..." in `error` when the file is not a whole recording.
std::unique_ptr<ReplayLine> open_replay_line(const std::string& path, int port, ReplayLine::Divergence on_divergence,
                                             std::string& error);

}  // namespace host
