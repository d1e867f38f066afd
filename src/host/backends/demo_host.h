// "demo": a small remote host built in, so that a first run has something
// real to talk to. It answers DTR with a banner and a login exchange (user
// "guest", password "guest", not echoed), then a prompt with a few commands;
// "bye" says goodbye and hangs up (DCD off) until DTR is dropped and raised
// again. It echoes what it is sent, takes CR as the end of a line and ends
// its own lines with CR LF, as a host behind a serial line does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/line_backend.h"

namespace host {

class DemoHost final : public LineBackend {
 public:
  // The host's local time in seconds since 1970 (local time, not UTC).
  using LocalSeconds = std::function<int64_t()>;
  explicit DemoHost(LocalSeconds local_seconds = {});

  std::string describe() const override { return "demo host"; }
  void set_modem_control(bool dtr, bool rts) override;
  ModemInputs modem_inputs() const override { return {true, true, false, carrier_}; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  std::string_view notice() const override { return notice_; }

 private:
  enum class State : uint8_t { kOnHook, kLogin, kPassword, kShell, kHangingUp };

  void call();
  void line_done();
  void run_command(std::string_view line);
  void send(std::string_view text) { out_ += text; }

  LocalSeconds local_seconds_;
  State state_ = State::kOnHook;
  bool dtr_ = false;
  bool carrier_ = false;
  std::string line_;
  std::string user_;
  std::string out_;
  size_t out_pos_ = 0;
  std::string notice_;
};

}  // namespace host
