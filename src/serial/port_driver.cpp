// The port driver: UART registers, the 8259 mask, the interrupt handler with
// its rings and flow control, and the main-loop side that sends and receives.
#include "serial/port_driver.h"

#include "sys/services.h"
#include "sys/shared_state.h"

namespace kv {

namespace {

// UART registers, as offsets from the base address.
constexpr uint16_t kData = 0;             // divisor latch low while DLAB is set
constexpr uint16_t kInterruptEnable = 1;  // divisor latch high while DLAB is set
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;

constexpr uint8_t kDivisorLatchAccess = 0x80;
constexpr uint8_t kDataReady = 0x01, kHoldingEmpty = 0x20;
constexpr uint8_t kClearToSend = 0x10;

// Interrupt enable values: received data, and transmitter empty beside it.
constexpr uint8_t kInterruptsOff = 0x00, kReceiveOnly = 0x01, kTransmitOnly = 0x02;
constexpr uint8_t kReceiveAndTransmit = 0x03;
// Modem control values.
constexpr uint8_t kModemOff = 0x00, kDtrRtsOut2 = 0x0B, kDtrOut2 = 0x09;

constexpr uint8_t kEndOfInterrupt = 0x20;

// Where the vector of our handler points, for whoever reads it as an address.
constexpr uint16_t kHandlerSegment = 0x1000;
constexpr uint16_t kHandlerOffset = 0x0100;

// line_send's pacing thresholds on the transmit ring.
constexpr int kPacingAbove = 1032;
constexpr int kPacingStillFull = 256;
constexpr uint8_t kPacingHundredths = 50;
constexpr uint64_t kBusyTransmitterTurns = 50000;
constexpr uint64_t kTurnsPerPacingStep = 125;

constexpr std::array<uint16_t, 12> kDivisors = {1536, 768, 384, 192, 96, 48, 24, 12, 6, 3, 2, 1};

}  // namespace

uint16_t baud_divisor(uint8_t baud_index) {
  if (baud_index >= 1 && baud_index <= kDivisors.size()) return kDivisors[baud_index - 1];
  return 1;
}

uint8_t line_control_of(uint8_t mode_byte) {
  uint8_t lcr = static_cast<uint8_t>((mode_byte >> 2) & 0x03);  // word length
  if (mode_byte & 0x80) lcr |= 0x04;                            // two stop bits
  if (mode_byte & mode_bit::kParityOn) lcr |= 0x08;
  if (mode_byte & mode_bit::kParityEven) lcr |= 0x10;
  return lcr;
}

PortDriver::PortDriver(pc::Machine& pc, Services& services, SharedState& shared,
                       const PortSettings& stored, int port)
    : pc_(pc),
      services_(services),
      shared_(shared),
      stored_(stored),
      port_(port),
      vector_number_(port == 0 ? pc::kVectorCom1 : pc::kVectorCom2),
      mask_bit_(port == 0 ? 0x10 : 0x08),
      dead_status_bit_(port == 0 ? status_bit::kCom1Dead : status_bit::kCom2Dead) {}

void PortDriver::port_install() {
  pc::Machine& pc = pc_;
  if (!installed_) saved_vector_ = pc.get_vector(vector_number_);
  installed_ = true;
  base_ = pc.peek_word(0x0040, static_cast<uint16_t>(port_ * 2));
  uart_ = pc.uart_at(base_);
  pc::Vector ours;
  ours.handler = &PortDriver::port_interrupt;
  ours.receive_run = &PortDriver::port_receive_run;
  ours.transmit_run = &PortDriver::port_transmit_run;
  ours.context = this;
  ours.segment = kHandlerSegment;
  ours.offset = static_cast<uint16_t>(kHandlerOffset + port_ * 0x40);
  pc.set_vector(vector_number_, ours);
}

void PortDriver::port_restore() {
  mask_interrupt();
  write_register(kModemControl, kModemOff);
  write_register(kInterruptEnable, kInterruptsOff);
  if (installed_) pc_.set_vector(vector_number_, saved_vector_);
  installed_ = false;
}

void PortDriver::mask_interrupt() {
  pc::Machine& pc = pc_;
  pc.cli();
  pc.out(pc::port::kPicMask, static_cast<uint8_t>(pc.in(pc::port::kPicMask) | mask_bit_));
  pc.sti();
}

void PortDriver::unmask_interrupt() {
  pc::Machine& pc = pc_;
  pc.cli();
  pc.out(pc::port::kPicMask, static_cast<uint8_t>(pc.in(pc::port::kPicMask) & ~mask_bit_));
  pc.sti();
}

void PortDriver::clear_receive_ring() {
  pc_.cli();
  receive_.clear();
  want_runs(true);
  pc_.sti();
}

void PortDriver::clear_transmit_ring() {
  pc_.cli();
  transmit_.clear();
  pc_.sti();
}

void PortDriver::clear_flow_flags() {
  pc_.cli();
  xon_pending_ = false;
  xoff_pending_ = false;
  receive_throttled_ = false;
  pc_.sti();
}

void PortDriver::allow_transmit() {
  pc_.cli();
  transmit_allowed_ = true;
  pc_.sti();
}

void PortDriver::setup_wait() {
  pc_.wait_loop_turns(20u + 2u * shared_.pacing_factor);
}

void PortDriver::port_setup(const PortSettings& settings) {
  dead_ = false;
  want_runs(receive_.count < kReleaseBelow);
  shared_.set_status(dead_status_bit_, false);
  mask_interrupt();
  const uint16_t divisor = baud_divisor(settings.baud_index);
  write_register(kLineControl, kDivisorLatchAccess);
  setup_wait();
  write_register(kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  setup_wait();
  write_register(kData, static_cast<uint8_t>(divisor & 0xFF));
  setup_wait();
  if (settings.mode_byte & mode_bit::kXonXoff)
    flow_mode_ = kFlowXonXoff;
  else
    flow_mode_ = settings.hardware_flow == 1 ? kFlowRtsCts : kFlowNone;
  tell_machine_about_runs();
  write_register(kLineControl, line_control_of(settings.mode_byte));
  setup_wait();
  write_register(kModemControl, kDtrRtsOut2);
  setup_wait();
  write_register(kInterruptEnable, kReceiveOnly);
  unmask_interrupt();
}

void PortDriver::ring_put(uint8_t byte) {
  transmit_.put(byte);
  write_register(kInterruptEnable, kTransmitOnly);
}

uint16_t PortDriver::ring_get() {
  if (receive_.count == 0) return kNoByte;
  const uint8_t byte = receive_.take();
  after_take();
  return byte;
}

void PortDriver::after_take() {
  if (receive_.count >= kReleaseBelow) return;
  want_runs(true);
  if (!receive_throttled_) return;
  receive_throttled_ = false;
  if (flow_mode_ == kFlowXonXoff) {
    xon_pending_ = true;
    write_register(kInterruptEnable, kReceiveAndTransmit);
  } else if (flow_mode_ == kFlowRtsCts) {
    write_register(kModemControl, kDtrRtsOut2);
  }
}

// Between two polls nothing reaches the ring or the port, so what they do
// after each byte is done once, after the last: the count only falls, and
// the transmitter's restart asks the same of the UART each time.
size_t PortDriver::transfer_take(std::span<uint8_t> out) {
  size_t taken = 0;
  while (taken < out.size() && receive_.count > 0) {
    const std::span<const uint8_t> part = receive_.readable();
    const size_t n = std::min(part.size(), out.size() - taken);
    std::copy_n(part.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(taken));
    receive_.skip(n);
    taken += n;
  }
  if (taken == 0) return 0;
  after_take();
  kick_transmitter();
  return taken;
}

void PortDriver::restart_transmitter() { write_register(kInterruptEnable, kReceiveAndTransmit); }

void PortDriver::wait_for_room(uint8_t hundredths) {
  pc::Machine& pc = pc_;
  if (!pc_.unpaced()) {
    services_.delay_hundredths(hundredths);
    return;
  }
  // Unpaced lines give up the fixed waits but not the bytes: the wait ends
  // as soon as the transmitter has made room, within the same bound.
  const int64_t deadline = pc.monotonic_us() + int64_t{hundredths} * 10000 + 10000;
  while (transmit_.count > kPacingAbove && pc.monotonic_us() < deadline && !pc.terminated())
    pc.wait_us(50);
}

void PortDriver::line_send(uint8_t byte) {
  if (!transfer_hold_) send(byte);
}

void PortDriver::transfer_send(uint8_t byte) {
  send(byte);
}

void PortDriver::send(uint8_t byte) {
  if (dead_) return;
  pc::Machine& pc = pc_;
  const bool unpaced = pc.unpaced();
  if (transmit_state_ != kTransmitIdle && !unpaced) pc.wait_loop_turns(kBusyTransmitterTurns);
  if (transmit_.count > kPacingAbove) {
    if (!pacing_latch_) {
      wait_for_room(kPacingHundredths);
      if (transmit_.count >= kPacingStillFull) wait_for_room(kPacingHundredths);
      if (transmit_.count > kPacingAbove) pacing_latch_ = true;
    }
  } else {
    pacing_latch_ = false;
  }
  if (!unpaced) {
    const uint64_t steps = static_cast<uint8_t>(shared_.pacing_factor - 13);
    pc.wait_loop_turns(steps * kTurnsPerPacingStep);
  }
  ring_put(byte);
  kick_transmitter();
}

uint16_t PortDriver::transfer_receive() {
  return receive();
}

uint16_t PortDriver::receive() {
  const uint16_t result = ring_get();
  kick_transmitter();
  return result;
}

void PortDriver::line_cut() {
  mask_interrupt();
  write_register(kModemControl, kModemOff);
  services_.delay_ticks(20);
  clear_receive_ring();
  clear_transmit_ring();
  clear_flow_flags();
  allow_transmit();
  port_setup(stored_);
  unmask_interrupt();
}

void PortDriver::port_interrupt(void* context) {
  static_cast<PortDriver*>(context)->interrupt();
}

size_t PortDriver::port_receive_run(void* context, std::span<const uint8_t> bytes) {
  return static_cast<PortDriver*>(context)->receive_run(bytes);
}

// What interrupt() does with each of these bytes when it has nothing to send
// (CTS on and the peer's XOFF in force, or the transmit ring empty with no
// XON or XOFF of ours due): the byte goes into the receive ring, the
// transmitter is idle (waiting for CTS, while CTS is off) and the interrupt
// enable stays at receive only. The
// run stops before a byte the handler treats otherwise (XON or XOFF under
// XON/XOFF flow) and, so that a run never fills the ring faster than the
// handler one byte at a time would, before the count at which the peer is
// held back; the handler takes those.
size_t PortDriver::receive_run(std::span<const uint8_t> bytes) {
  if (receive_.count >= kThrottleAbove) {
    want_runs(false);
    return 0;
  }
  if (dead_) return 0;
  const bool held = !transmit_allowed_;
  const bool cts = (read_register(kModemStatus) & kClearToSend) != 0;
  // With CTS off the handler sends nothing either: only an empty ring with
  // nothing of ours due leaves it with no more than the byte to take.
  if ((!held || !cts) && (xon_pending_ || xoff_pending_ || transmit_.count != 0)) return 0;
  const uint8_t line_status = read_register(kLineStatus);
  if ((line_status & (kDataReady | kHoldingEmpty)) != kHoldingEmpty) return 0;
  size_t n = 0;
  const bool xon_xoff = flow_mode_ == kFlowXonXoff;
  for (; n < bytes.size() && receive_.count < kThrottleAbove; ++n) {
    const uint8_t byte = bytes[n];
    if (xon_xoff && (byte == kXon || byte == kXoff)) break;
    receive_.put(byte);
  }
  if (receive_.count >= kThrottleAbove) want_runs(false);
  if (n > 0) {
    transmit_state_ = cts ? kTransmitIdle : kTransmitCtsOff;
    if (!held && cts) stall_counter_ = 0;
  }
  return n;
}

size_t PortDriver::port_transmit_run(void* context,
                                     size_t (*send)(void* line, std::span<const uint8_t> bytes),
                                     void* line) {
  return static_cast<PortDriver*>(context)->transmit_run(send, line);
}

// What interrupt() does interrupt after interrupt while the holding register
// is empty again at each (a transmitter that puts every byte on the wire at
// once) and nothing was received: with CTS on, sending allowed and no XON or
// XOFF of ours due, it writes the next byte of the ring, and after the last
// leaves only the receiver's interrupt enabled.
size_t PortDriver::transmit_run(size_t (*send)(void* line, std::span<const uint8_t> bytes),
                                void* line) {
  if (dead_ || transmit_.count == 0 || !transmit_allowed_ || xon_pending_ || xoff_pending_)
    return 0;
  const uint8_t line_status = read_register(kLineStatus);
  if ((line_status & (kDataReady | kHoldingEmpty)) != kHoldingEmpty) return 0;
  if ((read_register(kModemStatus) & kClearToSend) == 0) return 0;
  write_register(kInterruptEnable, kInterruptsOff);
  size_t sent = 0;
  while (transmit_.count > 0) {
    const std::span<const uint8_t> part = transmit_.readable();
    const size_t n = send(line, part);
    transmit_.skip(n);
    sent += n;
    if (n < part.size()) break;
  }
  transmit_state_ = kTransmitIdle;
  stall_counter_ = 0;
  write_register(kInterruptEnable, transmit_.count == 0 ? kReceiveOnly : kReceiveAndTransmit);
  return sent;
}

void PortDriver::receive_byte(uint8_t byte) {
  if (flow_mode_ == kFlowXonXoff && (byte == kXoff || byte == kXon)) {
    transmit_allowed_ = byte == kXon;
    return;
  }
  receive_.put(byte);  // a full ring drops the byte
  if (receive_.count > kThrottleAbove && flow_mode_ != kFlowNone && !receive_throttled_) {
    receive_throttled_ = true;
    if (flow_mode_ == kFlowXonXoff)
      xoff_pending_ = true;
    else
      write_register(kModemControl, kDtrOut2);
  }
}

// Interrupts stay enabled while the handler runs (the virtual PC never holds
// them back for it); silencing our own UART first keeps it from re-entering.
void PortDriver::interrupt() {
  write_register(kInterruptEnable, kInterruptsOff);
  if (!dead_) {
    // Line status errors (overrun, parity, framing) do not discard the byte.
    const uint8_t line_status = read_register(kLineStatus);
    if (line_status & kDataReady) receive_byte(read_register(kData));

    transmit_state_ = kTransmitIdle;
    const uint8_t modem_status = read_register(kModemStatus);
    bool settled = false;
    if ((modem_status & kClearToSend) == 0) {
      transmit_state_ = kTransmitCtsOff;
    } else if ((line_status & kHoldingEmpty) == 0) {
      transmit_state_ = kTransmitBusy;
    } else if (!transmit_allowed_) {
      write_register(kInterruptEnable, kReceiveOnly);
      settled = true;
    } else {
      stall_counter_ = 0;
      if (xon_pending_) {
        xon_pending_ = false;
        write_register(kData, kXon);
      } else if (xoff_pending_) {
        xoff_pending_ = false;
        write_register(kData, kXoff);
      } else if (transmit_.count == 0) {
        write_register(kInterruptEnable, kReceiveOnly);
        settled = true;
      } else {
        write_register(kData, transmit_.take());
      }
    }

    if (!settled) {
      if (transmit_.count == 0) {
        write_register(kInterruptEnable, kReceiveOnly);
      } else if (transmit_state_ == kTransmitIdle) {
        write_register(kInterruptEnable, kReceiveAndTransmit);
      } else if (++stall_counter_ > kStallLimit) {
        // The transmitter is stuck for good; the port goes quiet until set up again.
        stall_counter_ = 0;
        dead_ = true;
        shared_.set_status(dead_status_bit_, true);
      } else {
        write_register(kInterruptEnable,
                       transmit_state_ == kTransmitCtsOff ? kReceiveOnly : kReceiveAndTransmit);
      }
    }
  }
  pc_.out(pc::port::kPicCommand, kEndOfInterrupt);
}

}  // namespace kv
