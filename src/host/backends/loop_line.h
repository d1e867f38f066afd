// "loop": a loopback plug on the line. Transmitted bytes come back as
// received ones, RTS is wired to CTS and DTR to DSR and DCD, and a break
// comes back as a break character.
#pragma once

#include <deque>

#include "host/line_backend.h"

namespace host {

class LoopLine final : public LineBackend {
 public:
  std::string describe() const override { return "loop"; }
  void set_modem_control(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  void set_break(bool on) override;
  ModemInputs modem_inputs() const override { return {rts_, dtr_, false, dtr_}; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;

  static constexpr size_t kCapacity = 4096;

 private:
  std::deque<ReceivedByte> loop_;
  bool dtr_ = false, rts_ = false, break_ = false;
};

}  // namespace host
