// COM1 for the transfer engines, and the tick count across midnight.
#include "transfer/transfer_line.h"

#include "app/system.h"
#include "transfer/transfer_state.h"

namespace kv {

// Carries the engines' bytes to and from port 0's transfer calls, and holds the waits around them.
// An engine gives its bytes one at a time through transfer_send and then calls transfer_said,
// which pushes them out and marks an answer as expected. take_flow and give_back_flow work as a
// pair around a transfer through the mode saved in the transfer state.
uint16_t transfer_receive(System& system) {
  return system.ports[0].transfer_receive();
}

uint16_t transfer_poll(System& system) { return system.ports[0].transfer_poll(); }

size_t transfer_take(System& system, std::span<uint8_t> out) {
  return system.ports[0].transfer_take(out);
}

void transfer_send(System& system, uint8_t byte) {
  system.ports[0].transfer_send(byte);
}

void transfer_said(System& system) {
  transfer_send_now(system);
  system.pc.expect_answer();
}

void transfer_send_now(System& system) {
  system.pc.line_interrupt_point();
  system.pc.send_gathered();
}

uint32_t ticks_since(pc::Machine& pc, uint32_t start) {
  const uint32_t now = pc.bios_ticks();
  // A now below start means one midnight in between: from 10 ticks before the end of the day to
  // tick 5 gives 15.
  return now >= start ? now - start : now + pc::DosClock::kTicksPerDay - start;
}

void take_flow(System& system) {
  TransferState& t = system.transfer;
  PortDriver& com1 = system.ports[0];
  // Read before kFlowNone is set, otherwise the port's own mode would be lost.
  t.saved_flow_mode = com1.flow_mode();
  t.flow_changed = true;
  com1.set_flow_mode(kFlowNone);
}

void give_back_flow(System& system) {
  TransferState& t = system.transfer;
  // Without the flag, a call with no take_flow before it would set a stale mode.
  if (t.flow_changed) system.ports[0].set_flow_mode(t.saved_flow_mode);
  t.flow_changed = false;
}

void drain_transmitter(System& system) {
  PortDriver& com1 = system.ports[0];
  pc::Machine& pc = system.pc;
  const int64_t deadline = pc.monotonic_us() + 5000000;
  while (com1.transmit_count() > 0 && !com1.dead() && !pc.terminated() && pc.monotonic_us() < deadline)
    pc.wait_us(1000);
}

size_t collect_peer_text(System& system, std::span<uint8_t> said, bool stop_when_full) {
  // At about 18.2 ticks a second, 73 ticks are about 4 s.
  constexpr uint32_t kCollectTicks = 73;
  pc::Machine& pc = system.pc;
  size_t n = 0;
  const uint32_t start = pc.bios_ticks();
  while (!(stop_when_full && n == said.size()) && ticks_since(pc, start) < kCollectTicks &&
         !pc.terminated()) {
    const uint16_t b = transfer_receive(system);
    if (b == kNoByte) pc.pause_us(5000);
    else if (n < said.size()) said[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

}  // namespace kv
