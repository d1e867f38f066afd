// The UART driver of one serial port: rings, flow control, pacing, line cut,
// and the interrupt handler that fills and drains the rings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/machine.h"

namespace kv {

class Services;
struct SharedState;

// One port's line settings as the driver programs them.
struct PortSettings {
  uint8_t mode_byte = 0x4C;  // 8 data bits, 1 stop bit, parity off, no XON/XOFF
  uint8_t baud_index = 8;    // 9600 baud
  uint8_t hardware_flow = 0;
  bool operator==(const PortSettings&) const = default;
};

// Bits of the mode byte.
namespace mode_bit {
inline constexpr uint8_t kXonXoff = 0x01;
inline constexpr uint8_t kDataBits = 0x0C, kSevenBits = 0x08, kEightBits = 0x0C;
inline constexpr uint8_t kParityOn = 0x10, kParityEven = 0x20;
inline constexpr uint8_t kStopBits = 0xC0, kOneStopBit = 0x40, kTwoStopBits = 0xC0;
}  // namespace mode_bit

// The UART divisor of a baud index: 115200 / baud, with index 12 and every
// index outside the table at divisor 1.
uint16_t baud_divisor(uint8_t baud_index);
// The line control value for a mode byte (divisor latch access off).
uint8_t line_control_of(uint8_t mode_byte);

inline constexpr uint16_t kNoByte = 0xFFFF;
inline constexpr uint8_t kXon = 0x11, kXoff = 0x13;

// Flow modes.
inline constexpr uint8_t kFlowNone = 0, kFlowXonXoff = 1, kFlowRtsCts = 2;
// Transmit states the handler leaves for the main loop.
inline constexpr uint8_t kTransmitIdle = 0, kTransmitBusy = 1, kTransmitCtsOff = 2;

// Loop turns are timed waits of pc::kLoopTurnNs (350 ns) each. With the
// default pacing factor 15, line_send waits (15 - 13) x 125 = 250 turns,
// 87.5 us a byte, just more than a character takes on a 115200 baud line
// (86.8 us): the line runs at its rate and the transmit ring stays near
// empty. A sender faster than the line would fill the ring and then stand
// in the half-second pacing waits while the line drains in 90 ms. A larger
// factor is slower. On unpaced lines (pc.unpaced(), the
// --unpaced option) line_send gives up these fixed waits.
class PortDriver {
 public:
  static constexpr int kReceiveRingSize = 2048;
  static constexpr int kTransmitRingSize = 1042;
  static constexpr int kThrottleAbove = 1024;  // receive count that stops the peer
  static constexpr int kReleaseBelow = 512;    // receive count that lets it go on
  static constexpr uint16_t kStallLimit = 65000;

  // port 0 is COM1, 1 is COM2. `stored` is the port's record of the line
  // settings, which line_cut programs again.
  PortDriver(pc::Machine& pc, Services& services, SharedState& shared, const PortSettings& stored,
             int port);

  // Saves the port's interrupt vector, reads the base address from the BIOS
  // data area and points the vector at port_interrupt. The UART is untouched.
  void port_install();
  // Masks the interrupt, switches the modem outputs and the UART's
  // interrupts off and puts the saved vector back.
  void port_restore();

  void mask_interrupt();
  void unmask_interrupt();
  void clear_receive_ring();
  void clear_transmit_ring();
  void clear_flow_flags();
  void allow_transmit();

  // Revives a dead port and programs speed, format and flow mode; the rings
  // and flow flags are left as they are.
  void port_setup(const PortSettings& settings);

  // Queues a byte (dropped when the ring is full) and asks for a
  // transmitter-empty interrupt.
  void ring_put(uint8_t byte);
  // The oldest received byte, or kNoByte; lets a throttled peer go on once
  // fewer than 512 bytes wait.
  uint16_t ring_get();
  // What taking a byte from the ring leaves to do: a ring that runs low
  // takes runs again and lets a throttled peer go on.
  void after_take();
  // Restarts a transmitter that CTS stopped while bytes wait.
  void kick_transmitter() {
    if (!transmitter_needs_no_kick()) restart_transmitter();
  }

  // How everything sends: drops the byte on a dead port and on a port held
  // for a binary transfer, waits as the pacing asks, then queues it.
  void line_send(uint8_t byte);
  // A received byte or kNoByte. A port held for a binary transfer hands
  // nothing to others. Inline for the pass that finds nothing (most passes
  // on the second port).
  uint16_t line_receive() {
    if (receive_waiting()) return receive();
    kick_transmitter();
    return kNoByte;
  }
  // Whether line_receive would find a byte.
  bool receive_waiting() const { return !transfer_hold_ && receive_.count > 0; }
  // Passes in a row that each take a byte with line_receive, done as one:
  // the waiting bytes, in the ring's order, that such passes would take
  // before one of them lets the flow control or the receive runs change
  // (the last of these may); and taking n of them, as those passes would
  // leave the ring and the port.
  std::span<const uint8_t> bytes_for_passes() const {
    if (!receive_waiting()) return {};
    const std::span<const uint8_t> ready = receive_.readable();
    if (runs_wanted_ && !receive_throttled_) return ready;
    const int before_change =
        receive_.count >= kReleaseBelow ? receive_.count - kReleaseBelow + 1 : 1;
    return ready.first(std::min(ready.size(), static_cast<size_t>(before_change)));
  }
  void taken_by_passes(size_t n) {
    receive_.skip(n);
    after_take();
    kick_transmitter();
  }
  // Whether kick_transmitter would do nothing.
  bool transmitter_needs_no_kick() const {
    return transmit_.count == 0 || dead_ || transmit_state_ != kTransmitCtsOff;
  }
  // COM1's hold while a binary transfer runs on it: only the transfer
  // engines' own sends and receives below reach the line.
  void set_transfer_hold(bool on) {
    transfer_hold_ = on;
    tell_machine_about_runs();
  }
  bool transfer_hold() const { return transfer_hold_; }
  void transfer_send(uint8_t byte);
  uint16_t transfer_receive();
  // transfer_receive for a loop that polls the ring: an empty ring first
  // lets the line's pending interrupt in, as it would come between two polls.
  uint16_t transfer_poll() {
    if (receive_.count == 0) pc_.line_interrupt_point();
    return transfer_receive();
  }
  // As many transfer polls as out has room for, while each finds a byte in
  // the ring, taken as one copy; 0 when the ring is empty (a poll would
  // first let the line's interrupts bring bytes in).
  size_t transfer_take(std::span<uint8_t> out);
  // Drops DTR and RTS for twenty clock ticks, empties the rings and programs
  // the port again from its stored line settings.
  void line_cut();

  // The handler in the port's interrupt vector; the context is the driver.
  static void port_interrupt(void* context);
  // The handler's way with a run of received bytes (see pc::Vector).
  static size_t port_receive_run(void* context, std::span<const uint8_t> bytes);
  static size_t port_transmit_run(void* context,
                                  size_t (*send)(void* line, std::span<const uint8_t> bytes),
                                  void* line);

  int port() const { return port_; }
  uint16_t base_address() const { return base_; }
  bool dead() const { return dead_; }
  uint8_t flow_mode() const { return flow_mode_; }
  // A binary transfer takes XON and XOFF as data for its duration.
  void set_flow_mode(uint8_t mode) { flow_mode_ = mode; }
  uint8_t transmit_state() const { return transmit_state_; }
  bool receive_throttled() const { return receive_throttled_; }
  bool transmit_allowed() const { return transmit_allowed_; }
  bool pacing_latch() const { return pacing_latch_; }
  int receive_count() const { return receive_.count; }
  int transmit_count() const { return transmit_.count; }

 private:
  template <int N>
  struct Ring {
    std::array<uint8_t, N> bytes{};
    int count = 0;
    int write = 0;
    int read = 0;
    void clear() { count = write = read = 0; }
    bool put(uint8_t b) {
      if (count >= N) return false;
      bytes[write] = b;
      write = write + 1 == N ? 0 : write + 1;
      ++count;
      return true;
    }
    uint8_t take() {
      const uint8_t b = bytes[read];
      read = read + 1 == N ? 0 : read + 1;
      --count;
      return b;
    }
    // The unread bytes up to the end of the array, and taking some of them.
    std::span<const uint8_t> readable() const {
      return {bytes.data() + read, static_cast<size_t>(std::min(count, N - read))};
    }
    void skip(size_t n) {
      read = static_cast<int>((static_cast<size_t>(read) + n) % N);
      count -= static_cast<int>(n);
    }
  };

  void interrupt();
  size_t receive_run(std::span<const uint8_t> bytes);
  size_t transmit_run(size_t (*send)(void* line, std::span<const uint8_t> bytes), void* line);
  // Whether every service point offers this port's ready bytes as a run:
  // from when the ring has room for a run worth taking (below the count
  // that lets a held peer go on) until a run has filled it to the count
  // that holds the peer back. A terminal that takes a byte a pass from a
  // ring kept full would otherwise pay at each service point for a run
  // that takes nothing.
  void want_runs(bool on) {
    if (on == runs_wanted_) return;
    runs_wanted_ = on;
    tell_machine_about_runs();
  }
  // Passes the port's wish for runs (or a transfer's hold) to the machine.
  // While the port wants no run, its ring has enough for the passes to come:
  // with flow control to hold the peer, the line's data may then wait for
  // the next full service point (or the time the ring runs low) instead of
  // coming in byte by byte at every one. Without flow control a byte the
  // ring cannot take is lost when it arrives, so it arrives when it comes.
  void tell_machine_about_runs() {
    pc_.welcome_receive_runs(port_, runs_wanted_ || transfer_hold_);
    pc_.let_receive_wait(port_, !runs_wanted_ && !transfer_hold_ && flow_mode_ != kFlowNone);
  }
  void receive_byte(uint8_t byte);
  // The port's registers: through the I/O port space, straight to the UART
  // when one answers at the base address.
  [[gnu::always_inline]] void write_register(uint16_t offset, uint8_t value) {
    if (uart_ != nullptr) uart_->write_register(static_cast<uint8_t>(offset), value);
    else pc_.out(static_cast<uint16_t>(base_ + offset), value);
  }
  [[gnu::always_inline]] uint8_t read_register(uint16_t offset) {
    if (uart_ != nullptr) return uart_->read_register(static_cast<uint8_t>(offset));
    return pc_.in(static_cast<uint16_t>(base_ + offset));
  }
  void restart_transmitter();
  void setup_wait();
  // The pacing wait of line_send: `hundredths` on the DOS clock, or, on
  // unpaced lines, until the ring has room again within the same bound.
  void wait_for_room(uint8_t hundredths);
  // line_send and line_receive past the transfer hold.
  void send(uint8_t byte);
  uint16_t receive();

  pc::Machine& pc_;
  Services& services_;
  SharedState& shared_;
  const PortSettings& stored_;
  int port_;
  uint8_t vector_number_;
  uint8_t mask_bit_;
  uint16_t dead_status_bit_;
  uint16_t base_ = 0;
  pc::Uart* uart_ = nullptr;  // the UART at base_, if any
  bool installed_ = false;
  pc::Vector saved_vector_{};

  Ring<kReceiveRingSize> receive_;
  Ring<kTransmitRingSize> transmit_;
  uint8_t flow_mode_ = kFlowNone;
  bool transmit_allowed_ = true;
  bool receive_throttled_ = false;
  bool xon_pending_ = false;
  bool xoff_pending_ = false;
  uint16_t stall_counter_ = 0;
  bool dead_ = false;
  uint8_t transmit_state_ = kTransmitIdle;
  bool pacing_latch_ = false;
  bool transfer_hold_ = false;
  bool runs_wanted_ = false;
};

}  // namespace kv
