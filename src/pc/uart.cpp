// The 8250/16450 UART: registers, interrupt identification, the paced
// transmitter and receiver, loopback and the link to the line backend.
#include "pc/uart.h"

#include <algorithm>

namespace pc {

namespace {

// How far the line's schedule may fall behind the clock when service points
// come late (a host that wakes up a millisecond late must not slow a 115200
// line to a byte per wake-up); beyond it the line simply went idle.
constexpr int64_t kLagLimitNs = 20'000'000;

}  // namespace

void Uart::attach(std::unique_ptr<host::LineBackend> backend) {
  backend_ = std::move(backend);
  backend_receives_ = backend_ && backend_->receives();
  settled_ = false;
  rx_streaming_ = false;
  notice_.clear();
  notice_changed_ = true;
  if (!backend_) return;
  pushed_format_ = format();
  backend_->configure(pushed_format_);
  pushed_dtr_ = !loopback() && (mcr_ & mcr_bit::kDtr) != 0;
  pushed_rts_ = !loopback() && (mcr_ & mcr_bit::kRts) != 0;
  backend_->set_modem_control(pushed_dtr_, pushed_rts_);
  backend_->set_break(!loopback() && (lcr_ & lcr_bit::kBreak) != 0);
  update_modem_status(false);
}

host::LineFormat Uart::format() const {
  host::LineFormat f;
  f.divisor = divisor_ == 0 ? 65536u : divisor_;
  if (f.divisor == 1) f.host_baud = rate_at_divisor_one_;
  f.data_bits = static_cast<uint8_t>(5 + (lcr_ & 0x03));
  if ((lcr_ & lcr_bit::kTwoStopBits) == 0)
    f.stop_half_bits = 2;
  else
    f.stop_half_bits = f.data_bits == 5 ? 3 : 4;
  if ((lcr_ & lcr_bit::kParityOn) == 0)
    f.parity = host::Parity::kNone;
  else if ((lcr_ & lcr_bit::kStickParity) != 0)
    f.parity = (lcr_ & lcr_bit::kEvenParity) != 0 ? host::Parity::kSpace : host::Parity::kMark;
  else
    f.parity = (lcr_ & lcr_bit::kEvenParity) != 0 ? host::Parity::kEven : host::Parity::kOdd;
  return f;
}

void Uart::set_rate_at_divisor_one(uint32_t baud) {
  rate_at_divisor_one_ = baud;
  if (backend_) {
    pushed_format_ = format();
    backend_->configure(pushed_format_);
  }
}

int64_t Uart::paced_character_ns() const { return format().character_ns(); }

// --- registers ---

void Uart::write_data(uint8_t value) {
  const int64_t now = now_ns();
  // A byte written in answer to a transmitter-empty interrupt counts from the
  // moment the interrupt was raised.
  int64_t written = now;
  if (thre_pending_)
    written = std::max(thre_raised_ns_, now - kLagLimitNs);
  else if (thre_credit_)
    written = std::max(thre_credit_ns_, now - kLagLimitNs);
  thre_pending_ = false;
  thr_ = value;
  thr_full_ = true;
  thr_written_ns_ = std::min(written, now);
  if (tsr_full_) return;
  start_transmitter(now);
  // Without line timing the byte is on the wire at once, so that a handler
  // that keeps the holding register full empties its ring in one service
  // point instead of two bytes at each.
  if (!paced() && !loopback()) advance_transmitter(now);
}

void Uart::enable_transmit_interrupt(uint8_t value) {
  ier_ = value & 0x0F;
  // Every write with the bit set while the holding register is empty raises
  // the interrupt, as the 8250 does; the driver relies on it to start sending.
  if (!thr_full_ && !thre_pending_) {
    const int64_t now = now_ns();
    int64_t at = now;
    if (thre_credit_)
      at = std::min(now, std::max({thr_empty_since_ns_, thre_credit_ns_, now - kLagLimitNs}));
    raise_transmit_empty(at);
  }
}

void Uart::write_line_control(uint8_t value) {
  const uint8_t old = lcr_;
  lcr_ = value;
  if (((old ^ value) & lcr_bit::kBreak) != 0) {
    const bool on = (value & lcr_bit::kBreak) != 0;
    if (loopback()) {
      // The spacing line reaches the receiver as one break character.
      if (on && loop_count_ < kLoopDepth) loop_[loop_count_++] = {0x00, host::line_error::kBreak};
    } else if (backend_) {
      backend_->set_break(on);
    }
  }
  if ((value & lcr_bit::kDivisorLatch) == 0 && backend_) {
    const host::LineFormat f = format();
    if (!(f == pushed_format_)) {
      pushed_format_ = f;
      backend_->configure(f);
    }
  }
}

void Uart::write_modem_control(uint8_t value) {
  mcr_ = value & 0x1F;
  push_outputs();
  update_modem_status(true);
}

void Uart::push_outputs() {
  // In loopback the outputs are cut off from the line and read as inactive.
  const bool dtr = !loopback() && (mcr_ & mcr_bit::kDtr) != 0;
  const bool rts = !loopback() && (mcr_ & mcr_bit::kRts) != 0;
  if (dtr == pushed_dtr_ && rts == pushed_rts_) return;
  pushed_dtr_ = dtr;
  pushed_rts_ = rts;
  if (backend_) backend_->set_modem_control(dtr, rts);
}

void Uart::update_modem_status(bool with_deltas) {
  host::ModemInputs in;
  if (loopback()) {
    in.cts = (mcr_ & mcr_bit::kRts) != 0;
    in.dsr = (mcr_ & mcr_bit::kDtr) != 0;
    in.ri = (mcr_ & mcr_bit::kOut1) != 0;
    in.dcd = (mcr_ & mcr_bit::kOut2) != 0;
  } else if (backend_) {
    in = backend_->modem_inputs();
  }
  const uint8_t now =
      static_cast<uint8_t>((in.cts ? msr_bit::kCts : 0) | (in.dsr ? msr_bit::kDsr : 0) |
                           (in.ri ? msr_bit::kRi : 0) | (in.dcd ? msr_bit::kDcd : 0));
  const uint8_t before = msr_ & 0xF0;
  uint8_t deltas = msr_ & msr_bit::kDeltas;
  if (with_deltas) {
    const uint8_t changed = now ^ before;
    if ((changed & msr_bit::kCts) != 0) deltas |= msr_bit::kDeltaCts;
    if ((changed & msr_bit::kDsr) != 0) deltas |= msr_bit::kDeltaDsr;
    if ((changed & msr_bit::kDcd) != 0) deltas |= msr_bit::kDeltaDcd;
    if ((before & msr_bit::kRi) != 0 && (now & msr_bit::kRi) == 0) deltas |= msr_bit::kTrailingRi;
  }
  msr_ = static_cast<uint8_t>(now | deltas);
}

// --- transmitter ---

void Uart::raise_transmit_empty(int64_t at_ns) {
  thre_pending_ = true;
  thre_raised_ns_ = at_ns;
  thre_credit_ = false;
}

// Moves the holding register into the shift register: the byte goes on the
// wire when the line is free and the holding register is empty again.
void Uart::start_transmitter(int64_t now_ns) {
  const int64_t start = std::max({tx_free_ns_, thr_written_ns_, now_ns - kLagLimitNs});
  tsr_ = thr_;
  tsr_full_ = true;
  tsr_done_ns_ = start + character_ns();
  thr_full_ = false;
  thr_empty_since_ns_ = start;
  if ((ier_ & ier_bit::kTransmitEmpty) != 0) raise_transmit_empty(start);
}

// The byte has left the shift register: to the receiver in loopback, to the
// peer otherwise. False when it cannot go yet.
bool Uart::hand_over(uint8_t byte) {
  byte &= word_mask();
  if (loopback()) {
    if (loop_count_ == kLoopDepth) return false;
    loop_[loop_count_++] = {byte, 0};
    return true;
  }
  // A line held in the break condition carries no characters.
  if ((lcr_ & lcr_bit::kBreak) != 0 || !backend_) return true;
  return backend_->transmit(byte);
}

void Uart::advance_transmitter(int64_t now_ns) {
  while (tsr_full_ && tsr_done_ns_ <= now_ns) {
    tx_stalled_ = !hand_over(tsr_);
    if (tx_stalled_) return;
    tsr_full_ = false;
    tx_free_ns_ = tsr_done_ns_;
    if (thr_full_) start_transmitter(now_ns);
  }
}

// --- receiver ---

// (Inline in the receiver, which takes every byte through it.)
[[gnu::always_inline]] inline bool Uart::fetch(host::ReceivedByte& byte) {
  if (loopback()) {
    if (loop_count_ == 0) return false;
    byte = loop_[0];
    for (int i = 1; i < loop_count_; ++i) loop_[i - 1] = loop_[i];
    --loop_count_;
    return true;
  }
  // RTS off holds the peer back: its bytes stay where they are.
  if ((mcr_ & mcr_bit::kRts) == 0 || !backend_) return false;
  uint8_t plain = 0;
  if (backend_->take_plain(plain)) {
    byte = {plain, 0};
    return true;
  }
  return backend_->receive(byte);
}

void Uart::advance_receiver(int64_t now_ns) {
  for (;;) {
    if (rsr_full_) {
      if (rsr_done_ns_ > now_ns) return;
      if ((lsr_ & lsr_bit::kDataReady) != 0) {
        if (!loopback()) return;  // held back until the system reads the buffer
        lsr_ |= lsr_bit::kOverrun;
      }
      rbr_ = (rsr_.errors & host::line_error::kBreak) != 0
                 ? 0
                 : static_cast<uint8_t>(rsr_.value & word_mask());
      lsr_ |= static_cast<uint8_t>(
          lsr_bit::kDataReady |
          (rsr_.errors & (lsr_bit::kParity | lsr_bit::kFraming | lsr_bit::kBreak)));
      rsr_full_ = false;
      rx_free_ns_ = rsr_done_ns_;
      continue;
    }
    // Straight into the shift register (what a failed fetch leaves there is
    // never read): a byte built on the stack and copied cost a stalled load.
    if (!fetch(rsr_)) {
      rx_streaming_ = false;
      return;
    }
    const int64_t start = rx_streaming_ ? std::max(rx_free_ns_, now_ns - kLagLimitNs) : now_ns;
    rsr_full_ = true;
    // In loopback the receiver shifted the byte in while the transmitter shifted it out.
    rsr_done_ns_ = loopback() ? now_ns : start + character_ns();
    rx_streaming_ = true;
    // A byte behind a full buffer waits there (the usual case: the buffer
    // was refilled just before); the loop would only find that out again.
    if ((lsr_ & lsr_bit::kDataReady) != 0 && !loopback()) return;
  }
}

size_t Uart::run_receiver(size_t (*take)(void*, std::span<const uint8_t>), void* context) {
  // A backend without a run leaves its bytes to the handler one by one.
  const std::span<const uint8_t> run = backend_->plain_run();
  if (run.empty()) return 0;
  settled_ = false;
  size_t taken = 0;
  if (rsr_full_) {
    // Without line timing the byte on the wire is complete already.
    if (rsr_.errors != 0) return 0;
    const uint8_t byte = rsr_.value;
    if (take(context, std::span(&byte, 1)) == 0) return 0;
    rsr_full_ = false;
    rx_free_ns_ = rsr_done_ns_;
    taken = 1;
  }
  const size_t n = take(context, run);
  backend_->take_plain_run(n);
  return taken + n;
}

// The first byte goes as write_data takes it, which sets the transmitter's
// times; on a line without timing each later one starts and ends at that
// same moment, so the rest need only reach the backend. The byte the
// backend refuses waits in the shift register, as write_data leaves it.
size_t Uart::send_run(void* uart, std::span<const uint8_t> bytes) {
  Uart& u = *static_cast<Uart*>(uart);
  if (bytes.empty()) return 0;
  u.settled_ = false;
  u.write_data(bytes[0]);
  if (u.tsr_full_) return 1;
  const std::span<const uint8_t> rest = bytes.subspan(1);
  const size_t n = u.backend_->transmit_run(rest);
  if (n < rest.size()) {
    u.write_data(rest[n]);
    return n + 2;
  }
  return bytes.size();
}

// --- the host side ---

void Uart::service(int64_t now_us) {
  const int64_t now = now_us * 1000;
  last_service_ns_ = now;
  settled_ = false;
  if (backend_) {
    backend_->service(now_us);
    const std::string_view n = backend_->notice();
    if (n != notice_) {
      notice_.assign(n);
      notice_changed_ = true;
    }
  }
  update_modem_status(true);
  advance_transmitter(now);
  advance_receiver(now);
}

bool Uart::take_notice_change() {
  const bool changed = notice_changed_;
  notice_changed_ = false;
  return changed;
}

int Uart::fd() const {
  if (!backend_ || loopback() || rsr_full_ || (mcr_ & mcr_bit::kRts) == 0) return -1;
  return backend_->fd();
}

int64_t Uart::next_event_us(bool lenient) const {
  int64_t next_ns = -1;
  auto consider = [&](int64_t t_ns) {
    // A moment already passed is one the UART is stuck at (a peer that takes
    // nothing, a receiver buffer not read): nothing to wake up for.
    if (t_ns > last_service_ns_ && (next_ns < 0 || t_ns < next_ns)) next_ns = t_ns;
  };
  // A byte written in answer to a late interrupt may be complete already: due
  // at once, unless the peer has just refused it.
  if (tsr_full_ && tsr_done_ns_ <= last_service_ns_ && !tx_stalled_) return last_service_ns_ / 1000;
  if (tsr_full_) {
    const bool streaming = lenient && thr_full_ && paced() && !loopback();
    consider(streaming ? tsr_done_ns_ + kStreamLagUs * 1000 : tsr_done_ns_);
  }
  if (rsr_full_) {
    // A complete byte held back while the receiver buffer was full is due at
    // once when the buffer has been read since.
    if (rsr_done_ns_ <= last_service_ns_ && ((lsr_ & lsr_bit::kDataReady) == 0 || loopback()))
      return last_service_ns_ / 1000;
    consider(rsr_done_ns_);
  }
  int64_t next_us = next_ns < 0 ? -1 : (next_ns + 999) / 1000;
  if (backend_) {
    const int64_t b = backend_->next_event_us();
    if (b >= 0 && (next_us < 0 || b < next_us)) next_us = b;
  }
  return next_us;
}

}  // namespace pc
