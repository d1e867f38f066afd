// "none": nothing attached to the port.
#pragma once

#include "host/line_backend.h"

namespace host {

// No modem inputs, nothing received, transmitted
// bytes go nowhere.
class NoLine final : public LineBackend {
 public:
  std::string describe() const override { return "none"; }
  void set_modem_control(bool, bool) override {}
  ModemInputs modem_inputs() const override { return {}; }
  bool receive(ReceivedByte&) override { return false; }
  bool receives() const override { return false; }
  bool transmit(uint8_t) override { return true; }
};

}  // namespace host
