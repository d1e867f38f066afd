// Helpers for tests that run the serial ports over the rig's memory lines.
#pragma once

#include <string>

#include "serial/port_driver.h"
#include "support/rig.h"

namespace line_fixture {

// Installs and programs a port as start-up does.
inline kv::PortDriver& start_port(testing_support::Rig& rig, int port, kv::PortSettings settings) {
  kv::PortDriver& driver = rig.system.ports[port];
  driver.port_install();
  driver.clear_receive_ring();
  driver.clear_transmit_ring();
  driver.clear_flow_flags();
  driver.allow_transmit();
  driver.port_setup(settings);
  return driver;
}

// Lets the lines run for a while of virtual time.
inline void run_line(testing_support::Rig& rig, int64_t us) {
  rig.machine.wait_us(us);
}

// Everything the main loop can take from the port now.
inline std::string take_received(kv::PortDriver& driver) {
  std::string s;
  for (uint16_t b = driver.line_receive(); b != kv::kNoByte; b = driver.line_receive())
    s += static_cast<char>(b);
  return s;
}

// Bytes that are easy to tell apart and cover every value.
inline std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

}  // namespace line_fixture
