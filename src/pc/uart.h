// An 8250/16450-compatible UART of the virtual PC. The machine reaches it
// through its eight registers and asks it whether its interrupt line is up;
// the line backend behind it is attached by the host side.
//
// Line timing: a backend with no speed of its own is paced at the programmed
// speed and character format in both directions (one character per start,
// data, parity and stop bits at the divisor's baud rate). A byte the peer
// sends while the receiver still holds an unread one is held back with the
// peer (the line stretches) rather than overrun: a virtual line has no reason
// to lose data, and with RTS/CTS flow control nothing may be lost at any
// speed. Only the internal loopback overruns, as the chip does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/line_backend.h"

namespace pc {

// Register offsets from the port's base address.
namespace uart_register {
inline constexpr uint8_t kData = 0, kInterruptEnable = 1, kInterruptId = 2, kLineControl = 3;
inline constexpr uint8_t kModemControl = 4, kLineStatus = 5, kModemStatus = 6, kScratch = 7;
}  // namespace uart_register

namespace ier_bit {
inline constexpr uint8_t kReceived = 0x01, kTransmitEmpty = 0x02, kLineStatus = 0x04,
                         kModemStatus = 0x08;
}
// Interrupt identification values, highest priority first.
namespace iir_value {
inline constexpr uint8_t kLineStatus = 0x06, kReceived = 0x04, kTransmitEmpty = 0x02;
inline constexpr uint8_t kModemStatus = 0x00, kNone = 0x01;
}  // namespace iir_value
namespace lcr_bit {
inline constexpr uint8_t kTwoStopBits = 0x04, kParityOn = 0x08, kEvenParity = 0x10;
inline constexpr uint8_t kStickParity = 0x20, kBreak = 0x40, kDivisorLatch = 0x80;
}  // namespace lcr_bit
namespace mcr_bit {
inline constexpr uint8_t kDtr = 0x01, kRts = 0x02, kOut1 = 0x04, kOut2 = 0x08, kLoopback = 0x10;
}
namespace lsr_bit {
inline constexpr uint8_t kDataReady = 0x01, kOverrun = 0x02, kParity = 0x04, kFraming = 0x08;
inline constexpr uint8_t kBreak = 0x10, kThrEmpty = 0x20, kTransmitterEmpty = 0x40;
inline constexpr uint8_t kErrors = 0x1E;
}  // namespace lsr_bit
namespace msr_bit {
inline constexpr uint8_t kDeltaCts = 0x01, kDeltaDsr = 0x02, kTrailingRi = 0x04, kDeltaDcd = 0x08;
inline constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
inline constexpr uint8_t kDeltas = 0x0F;
}  // namespace msr_bit

class Uart {
 public:
  explicit Uart(host::Clock& clock) : clock_(clock) {}

  uint8_t read_register(uint8_t offset);
  void write_register(uint8_t offset, uint8_t value);
  // The INTR output as it reaches the interrupt controller (gated by OUT2).
  // (Asked twice for every interrupt delivered: a port with only its
  // receiver's interrupt enabled, the common case, is answered first.)
  bool interrupt_pending() const {
    if ((mcr_ & mcr_bit::kOut2) == 0) return false;
    if ((ier_ & ier_bit::kReceived) != 0 && (lsr_ & lsr_bit::kDataReady) != 0) return true;
    if ((ier_ & ~ier_bit::kReceived) == 0) return false;
    return interrupt_id() != iir_value::kNone;
  }
  // Nothing moves and no interrupt is due until a register is touched or the
  // line is serviced at a new reading of the clock.
  bool quiet() const { return settled_ && !interrupt_pending(); }
  // Exchanges bytes with the backend and advances the line timing.
  void service(int64_t now_us);
  // The part of service that moves bytes, for service points between two
  // readings of the clock: the backend and the modem inputs wait for the next.
  void move_bytes() {
    if (settled_) return;
    if (tsr_full_) advance_transmitter(last_service_ns_);
    if (backend_receives_ || rsr_full_ || loop_count_ > 0) advance_receiver(last_service_ns_);
    // Nothing on its way and the peer brought nothing: until a register is
    // touched or the line is serviced at a new reading, nothing will move.
    settled_ = !thr_full_ && !tsr_full_ && !rsr_full_ && loop_count_ == 0;
  }
  // A descriptor that becomes readable when the backend has data for a
  // receiver that can take it (-1: none, or the receiver is holding back).
  int fd() const;
  // fd, for a look between sleeps: none while the backend still holds bytes
  // it read ahead (on a pty, a look right after a read would wait for the
  // kernel to move the next block in).
  int look_fd() const { return backend_ && backend_->plain_waiting() ? -1 : fd(); }
  // The backend's own wake-up descriptor (modem input changes), -1: none.
  int wake_fd() const { return backend_ ? backend_->wake_fd() : -1; }
  // The next moment the UART has something to do by itself (-1: none).
  // `lenient`: a paced transmitter with a byte waiting behind the one on
  // the wire may be served up to kStreamLagUs late, since a late service
  // sends what fell due in between at the line's own pace (see
  // transmit_due); only the last byte of a burst must go out on time.
  int64_t next_event_us(bool lenient = false) const;
  static constexpr int64_t kStreamLagUs = 1000;
  // Received bytes are all the UART may have for the system (in its buffer,
  // its shift register or the backend's read-ahead): a line without timing,
  // only the data interrupt enabled, the transmitter empty, no error or
  // modem change to report.
  bool only_receiving() const {
    return (lsr_ & lsr_bit::kErrors) == 0 && ier_ == ier_bit::kReceived && !thr_full_ &&
           !tsr_full_ && loop_count_ == 0 && (msr_ & msr_bit::kDeltas) == 0 && !paced();
  }
  // A receiver without line timing, eight bits a character, with nothing
  // raised and only its data interrupt enabled, its buffer empty: what the
  // host holds ready may go to a handler that takes a run at once.
  bool receive_run_ready() const {
    constexpr uint8_t kOutputs = mcr_bit::kOut2 | mcr_bit::kRts;
    return backend_receives_ && backend_->plain_waiting() && ier_ == ier_bit::kReceived &&
           (mcr_ & kOutputs) == kOutputs &&
           (mcr_ & mcr_bit::kLoopback) == 0 && (lcr_ & 0x03) == 0x03 &&
           (lsr_ & (lsr_bit::kDataReady | lsr_bit::kErrors)) == 0 && !thr_full_ &&
           !thre_pending_ && (msr_ & msr_bit::kDeltas) == 0 && !paced();
  }
  // Hands the byte in the shift register and then the backend's plain run
  // to `take` (see Vector::receive_run); the number of bytes it took.
  size_t run_receiver(size_t (*take)(void* context, std::span<const uint8_t> bytes), void* context);
  // A transmitter without line timing, eight bits a character, its
  // transmitter-empty interrupt raised and nothing else, the holding and
  // shift registers empty, CTS on: a handler that keeps the holding register
  // full may hand the bytes it would write as a run.
  bool transmit_run_ready() const {
    constexpr uint8_t kFormat = 0x03 | lcr_bit::kBreak | lcr_bit::kDivisorLatch;
    return backend_ && thre_pending_ && (ier_ & ier_bit::kTransmitEmpty) != 0 && !thr_full_ &&
           !tsr_full_ && (mcr_ & (mcr_bit::kOut2 | mcr_bit::kLoopback)) == mcr_bit::kOut2 &&
           (lcr_ & kFormat) == 0x03 && (lsr_ & (lsr_bit::kDataReady | lsr_bit::kErrors)) == 0 &&
           (msr_ & (msr_bit::kDeltas | msr_bit::kCts)) == msr_bit::kCts && !paced();
  }
  // What the handler's run hands over (see Vector::transmit_run): the bytes
  // as written to the holding register one after another, each on the wire
  // at once; how many the UART took.
  static size_t send_run(void* uart, std::span<const uint8_t> bytes);
  // The byte in the shift register is complete and the peer has not just
  // refused it: a service point that is late has more to send.
  bool transmit_due() const { return tsr_full_ && tsr_done_ns_ <= last_service_ns_ && !tx_stalled_; }

  // Puts a backend behind the UART (null: nothing attached) and tells it the
  // current format and modem control outputs.
  void attach(std::unique_ptr<host::LineBackend> backend);
  host::LineBackend* backend() const { return backend_.get(); }
  // Lets the backend give back what it holds on the host (the process is ending).
  void close_line() {
    if (!backend_) return;
    backend_->flush();
    backend_->close();
  }
  // Writes what the backend gathered for the peer (the machine is about to
  // sleep, or a burst is complete).
  void flush_line() {
    if (backend_) backend_->flush();
  }
  // A poll saw the backend's descriptor readable.
  void mark_readable() {
    settled_ = false;
    if (backend_) backend_->mark_readable();
  }
  // Bytes written to the UART that have not yet reached the peer: in the
  // holding or shift register, or queued in the backend.
  bool transmit_pending() const {
    return thr_full_ || tsr_full_ || (backend_ && backend_->queued() > 0);
  }
  // Lifts the line timing: every byte moves at the next service point.
  void set_unpaced(bool unpaced) {
    unpaced_ = unpaced;
    settled_ = false;
  }
  bool unpaced() const { return unpaced_; }
  // Whether bytes move as fast as the host and the peer allow (a line run
  // unpaced, or one with a speed of its own) rather than at the line's pace.
  bool host_speed() const { return !paced(); }
  // A paced line with a byte on its way needs the clock at every service
  // point; otherwise a slightly older reading will do.
  bool timing_active() const { return (thr_full_ || tsr_full_ || rsr_full_) && paced(); }
  // The rate the line runs whenever the divisor is 1 (115200 baud), for a
  // line given a rate the PC's table lacks (0: 115200 itself).
  void set_rate_at_divisor_one(uint32_t baud);
  // The character format the registers select.
  host::LineFormat format() const;

  // The backend's word on its peer ("" while all is well), and whether it
  // changed since the last call.
  std::string_view notice() const { return notice_; }
  bool take_notice_change();

 private:
  uint8_t word_mask() const { return static_cast<uint8_t>(0xFF >> (3 - (lcr_ & 0x03))); }
  bool loopback() const { return (mcr_ & mcr_bit::kLoopback) != 0; }
  int64_t character_ns() const { return paced() ? paced_character_ns() : 0; }
  int64_t paced_character_ns() const;
  // A line without timing of its own needs no clock between service points:
  // the time the last one read will do.
  bool paced() const { return !unpaced_ && !(backend_ && backend_->own_speed()); }
  int64_t now_ns() const { return paced() ? clock_.monotonic_us() * 1000 : last_service_ns_; }
  uint8_t interrupt_id() const {
    if ((ier_ & ier_bit::kLineStatus) != 0 && (lsr_ & lsr_bit::kErrors) != 0)
      return iir_value::kLineStatus;
    if ((ier_ & ier_bit::kReceived) != 0 && (lsr_ & lsr_bit::kDataReady) != 0)
      return iir_value::kReceived;
    if ((ier_ & ier_bit::kTransmitEmpty) != 0 && thre_pending_) return iir_value::kTransmitEmpty;
    if ((ier_ & ier_bit::kModemStatus) != 0 && (msr_ & msr_bit::kDeltas) != 0)
      return iir_value::kModemStatus;
    return iir_value::kNone;
  }
  void write_data(uint8_t value);
  // Inline: the handler writes the register twice for every byte, and only
  // enabling the transmitter's interrupt has more to do.
  void write_interrupt_enable(uint8_t value) {
    if ((value & ier_bit::kTransmitEmpty) != 0) {
      // A driver that queues a byte enables the interrupt with each: while
      // it is raised already, or the holding register is full, there is no
      // edge to raise.
      if (thr_full_ || thre_pending_) {
        ier_ = value & 0x0F;
        return;
      }
      return enable_transmit_interrupt(value);
    }
    // Masking a raised transmitter-empty interrupt (the handler's first move)
    // remembers when it was raised; any other write forgets it.
    thre_credit_ = thre_pending_ && (ier_ & ier_bit::kTransmitEmpty) != 0;
    thre_credit_ns_ = thre_raised_ns_;
    thre_pending_ = false;
    ier_ = value & 0x0F;
  }
  void enable_transmit_interrupt(uint8_t value);
  void write_line_control(uint8_t value);
  void write_modem_control(uint8_t value);
  void raise_transmit_empty(int64_t at_ns);
  void start_transmitter(int64_t now_ns);
  bool hand_over(uint8_t byte);
  void advance_transmitter(int64_t now_ns);
  bool fetch(host::ReceivedByte& byte);
  void advance_receiver(int64_t now_ns);
  void push_outputs();
  void update_modem_status(bool with_deltas);

  host::Clock& clock_;
  std::unique_ptr<host::LineBackend> backend_;
  bool backend_receives_ = false;  // a backend that can bring bytes at all
  bool settled_ = false;           // the last move_bytes found nothing to move
  bool unpaced_ = false;
  uint32_t rate_at_divisor_one_ = 0;

  uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  uint16_t divisor_ = 12;  // 9600 8N1, as the BIOS leaves the port
  uint8_t rbr_ = 0;
  uint8_t lsr_ = 0;  // data ready and error bits; THRE and TEMT come from the transmitter
  uint8_t msr_ = 0;
  host::LineFormat pushed_format_;
  bool pushed_dtr_ = false, pushed_rts_ = false;

  // Transmitter: holding register, shift register, the moment the line is
  // free, and the transmitter-empty interrupt with the moment it was raised.
  // A holding register written in answer to that interrupt counts from the
  // moment it was raised (within kLagLimitNs), so that late service points
  // do not slow a busy line below its speed.
  uint8_t thr_ = 0, tsr_ = 0;
  bool thr_full_ = false, tsr_full_ = false;
  bool tx_stalled_ = false;  // the peer refused the complete byte at the last try
  int64_t thr_written_ns_ = 0, tsr_done_ns_ = 0, tx_free_ns_ = 0, thr_empty_since_ns_ = 0;
  bool thre_pending_ = false;
  int64_t thre_raised_ns_ = 0;
  // The raise moment of a transmitter-empty interrupt that the handler masked
  // on entry (IER 00h); its re-enable at exit keeps counting from there.
  bool thre_credit_ = false;
  int64_t thre_credit_ns_ = 0;

  // Receiver: the shift register holds the byte on the wire until it is
  // complete and the receiver buffer is free.
  host::ReceivedByte rsr_{};
  bool rsr_full_ = false;
  int64_t rsr_done_ns_ = 0, rx_free_ns_ = 0;
  bool rx_streaming_ = false;  // the peer had more to send when the last byte started

  // The internal loopback path from the transmitter to the receiver.
  static constexpr int kLoopDepth = 2;
  std::array<host::ReceivedByte, kLoopDepth> loop_{};
  int loop_count_ = 0;

  int64_t last_service_ns_ = 0;
  std::string notice_;
  bool notice_changed_ = false;
};

// The registers are read and written several times an interrupt; inline,
// a driver that names its register gets the code for that register alone.
inline uint8_t Uart::read_register(uint8_t offset) {
  settled_ = false;
  const bool dlab = (lcr_ & lcr_bit::kDivisorLatch) != 0;
  switch (offset & 7) {
    case uart_register::kData:
      if (dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
      lsr_ &= static_cast<uint8_t>(~lsr_bit::kDataReady);
      return rbr_;
    case uart_register::kInterruptEnable:
      return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case uart_register::kInterruptId: {
      const uint8_t id = interrupt_id();
      // Reading the identification acknowledges a transmitter-empty interrupt.
      if (id == iir_value::kTransmitEmpty) {
        thre_pending_ = false;
        thre_credit_ = false;
      }
      return id;
    }
    case uart_register::kLineControl:
      return lcr_;
    case uart_register::kModemControl:
      return mcr_;
    case uart_register::kLineStatus: {
      uint8_t value = lsr_;
      if (!thr_full_) value |= lsr_bit::kThrEmpty;
      if (!thr_full_ && !tsr_full_) value |= lsr_bit::kTransmitterEmpty;
      lsr_ &= static_cast<uint8_t>(~lsr_bit::kErrors);
      return value;
    }
    case uart_register::kModemStatus: {
      const uint8_t value = msr_;
      msr_ &= static_cast<uint8_t>(~msr_bit::kDeltas);
      return value;
    }
    default:
      return scr_;
  }
}

inline void Uart::write_register(uint8_t offset, uint8_t value) {
  settled_ = false;
  const bool dlab = (lcr_ & lcr_bit::kDivisorLatch) != 0;
  switch (offset & 7) {
    case uart_register::kData:
      if (dlab)
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      else
        write_data(value);
      break;
    case uart_register::kInterruptEnable:
      if (dlab)
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      else
        write_interrupt_enable(value);
      break;
    case uart_register::kLineControl:
      write_line_control(value);
      break;
    case uart_register::kModemControl:
      write_modem_control(value);
      break;
    case uart_register::kScratch:
      scr_ = value;
      break;
    default:  // the FIFO control of later chips and the read-only registers
      break;
  }
}

}  // namespace pc
