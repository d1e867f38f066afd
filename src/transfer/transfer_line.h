// COM1 as both transfer engines use it: every byte they take or give passes
// the port's transfer hold, so that only they reach the line while a
// transfer runs; and the BIOS tick count across midnight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pc {
class Machine;
}

namespace kv {

class System;

uint16_t transfer_receive(System& system);
// As transfer_receive, for the engine's polls: the line's interrupts come
// between two of them.
uint16_t transfer_poll(System& system);
// As many polls as out has room for while each finds a byte waiting, as one
// copy (0: none waits).
size_t transfer_take(System& system, std::span<uint8_t> out);
void transfer_send(System& system, uint8_t byte);
// What the engine said is complete (the receiver's answer): the line's
// interrupts take it from the ring as they would at once on the PC, and it
// goes to the peer now rather than when the loop next sleeps, which looks
// for the peer's answer a moment before it sleeps.
void transfer_said(System& system);
// What the engine gave the line so far goes to the peer now, with no answer
// expected yet: a block's first step, so that a peer at the host's
// speed, which takes some tens of microseconds to wake, wakes while the
// rest of the block is made.
void transfer_send_now(System& system);
// Ticks from start to now; the BIOS count starts again at midnight.
uint32_t ticks_since(pc::Machine& pc, uint32_t start);

// A transfer runs without flow control; COM1 gets its own mode back at the end.
void take_flow(System& system);
void give_back_flow(System& system);
// What was said last still reaches the peer; a stalled port gives up after 5 s.
void drain_transmitter(System& system);
// What the peer says in about 4 s, kept up to the size of said; with
// stop_when_full the wait ends once said is full, otherwise the rest is read
// and dropped. Returns the number of bytes kept.
size_t collect_peer_text(System& system, std::span<uint8_t> said, bool stop_when_full);

}  // namespace kv
