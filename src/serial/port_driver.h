// The UART driver of one serial port: rings, flow control, pacing, line cut.
#pragma once

namespace kv {

class System;

class PortDriver {
 public:
  PortDriver(System& system, int port) : system_(system), port_(port) {}

 private:
  [[maybe_unused]] System& system_;
  [[maybe_unused]] int port_;
};

}  // namespace kv
