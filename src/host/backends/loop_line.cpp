// The loopback plug.
#include "host/backends/loop_line.h"

namespace host {

// Bytes and breaks share one queue, so a break keeps its place among the data; at 4096 entries
// transmit() refuses and a break is dropped.
void LoopLine::set_break(bool on) {
  if (on && !break_ && loop_.size() < kCapacity) loop_.push_back({0x00, line_error::kBreak});
  break_ = on;
}

bool LoopLine::receive(ReceivedByte& out) {
  if (loop_.empty()) return false;
  out = loop_.front();
  loop_.pop_front();
  return true;
}

bool LoopLine::transmit(uint8_t byte) {
  if (loop_.size() >= kCapacity) return false;
  loop_.push_back({byte, 0});
  return true;
}

}  // namespace host
