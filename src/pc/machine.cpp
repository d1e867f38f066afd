// The virtual PC: port space, interrupt controller, timer and speaker,
// vectors, low memory and the service points.
#include "pc/machine.h"

#include <algorithm>
#include <string>

namespace pc {

namespace {
constexpr uint8_t kIrqCom2 = 3;
constexpr uint8_t kIrqCom1 = 4;
constexpr int kMaxDeliveriesPerService = 4096;
// How often a waiting machine looks whether its child has ended: soon at
// first (most commands are short), then every 10 ms.
constexpr int64_t kFirstChildPollUs = 500, kChildPollUs = 10000;
// A timed wait sleeps but for about the time a wake-up takes, and spins
// only when less than kSpinUs is left.
constexpr int64_t kSpinUs = 40, kWakeUpUs = 25;
// Waits in a row (one that begins within kWaitOverrunUs of where the last
// one ended by its count) share a time line: what a wait is owed returns at
// once while it is less than kWaitGrainUs, and the overrun of a sleep, up to
// kWaitOverrunUs, is taken off the next wait.
constexpr int64_t kWaitGrainUs = 1000, kWaitOverrunUs = 200;
// Characters a late service point may send to catch up with a paced line.
constexpr int kMaxCatchUp = 64;
// Service points close together share one clock reading, so that a busy
// loop reads the clock about this often rather than at every pass.
constexpr int64_t kClockGrainUs = 20;
constexpr uint32_t kMaxClockSkip = 255;
// How often a machine that never sleeps looks which lines have data: the
// lines are read only after a look (or a sleep) saw them readable. A look
// that finds data brings the next one close (a peer that sends has more to
// say, or answers what we sent back); each quiet look doubles the distance
// up to kLookUs.
constexpr int64_t kFirstLookUs = 25, kLookUs = 1000;
// How long after a transfer's turn the machine looks for the peer's answer
// (see look_for_answer), and how many turns in a row at most sleep at once
// after answers that did not come in that time.
constexpr int64_t kAnswerLookUs = 500;
constexpr uint32_t kMaxAnswerSkips = 64;
// What DOS gathered for its files waits at most this long for a reading of
// the clock to write it out (a full block, a sleep or another DOS call write
// it sooner): a log taken at full speed goes out in whole blocks, and a
// process killed outright loses no more than what came in this last while.
constexpr int64_t kWriteBehindUs = 5000;
}  // namespace

Machine::Machine(host::Clock& clock, host::FileSystem& fs, host::Console& console)
    : dos_clock(clock),
      dos(*this, fs),
      uarts{Uart(clock), Uart(clock)},
      clock_(clock),
      fs_(fs),
      console_(console),
      real_time_(clock.real_time()) {
  // BIOS data area: the serial port base addresses, then the equipment word
  // with two serial ports and a colour display.
  bios_data_[0x00] = 0xF8;
  bios_data_[0x01] = 0x03;
  bios_data_[0x02] = 0xF8;
  bios_data_[0x03] = 0x02;
  bios_data_[0x10] = 0x21;
  bios_data_[0x11] = 0x04;
  bios_data_[0x49] = 0x03;  // video mode 3, 80 x 25 colour text
  bios_data_[0x4A] = 80;
  for (int i = 0; i < 256; ++i) vectors_[i].offset = static_cast<uint16_t>(0xFF53 - i);
}

void Machine::release_console() {
  if (!console_held_ || dos_key_read_) return;
  console_held_ = false;
  console_.resume();
  present(true);
}

void Machine::host_status(std::string_view text, bool until_key) {
  console_.status(text);
  status_until_key_ = until_key;
}

KeyEvent Machine::read_key() {
  release_console();
  for (;;) {
    service();
    if (keyboard.available()) {
      if (status_until_key_) host_status({});
      return keyboard.take();
    }
    // Nobody can answer: ESC, the key that ends every wait for one.
    if (terminated_ || console_.input_finished()) return KeyEvent{0x1B, scan::kEsc};
    idle(-1);
  }
}

uint32_t Machine::bios_ticks() {
  service();
  return dos_clock.bios_ticks();
}

DosTime Machine::dos_time() {
  service();
  return dos_clock.get_time();
}

DosDate Machine::dos_date() {
  service();
  return dos_clock.get_date();
}

int64_t Machine::monotonic_us() {
  service();
  return clock_.monotonic_us();
}

uint8_t Machine::in_other(uint16_t p) {
  switch (p) {
    case port::kPicCommand:
      return 0;
    case port::kPicMask:
      return pic_mask_;
    case port::kSpeaker:
      return speaker_;
    default:
      return 0xFF;
  }
}

void Machine::out_other(uint16_t p, uint8_t value) {
  switch (p) {
    case port::kPicMask:
      pic_mask_ = value;
      break;
    case port::kPitControl:
      pit_control_ = value;
      pit_low_next_ = true;
      break;
    case port::kPitChannel2:
      if (pit_low_next_)
        pit_divisor_ = static_cast<uint16_t>((pit_divisor_ & 0xFF00) | value);
      else
        pit_divisor_ = static_cast<uint16_t>((pit_divisor_ & 0x00FF) | (value << 8));
      pit_low_next_ = !pit_low_next_;
      break;
    case port::kSpeaker: {
      const bool was_on = (speaker_ & 0x03) == 0x03;
      speaker_ = value;
      if (!was_on && (speaker_ & 0x03) == 0x03) {
        ++beeps_;
        console_.bell();
      }
      break;
    }
    default:
      break;
  }
}

uint8_t Machine::peek(uint16_t segment, uint16_t offset) const {
  const uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
  if (linear < 0x400) {
    const Vector& v = vectors_[linear / 4];
    const uint16_t word = (linear & 2) ? v.segment : v.offset;
    return static_cast<uint8_t>((linear & 1) ? word >> 8 : word & 0xFF);
  }
  if (linear < 0x500) return bios_data_[linear - 0x400];
  return 0;
}

uint16_t Machine::peek_word(uint16_t segment, uint16_t offset) const {
  return static_cast<uint16_t>(peek(segment, offset) | (peek(segment, offset + 1) << 8));
}

void Machine::poke(uint16_t segment, uint16_t offset, uint8_t value) {
  const uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
  if (linear < 0x400) {
    Vector& v = vectors_[linear / 4];
    uint16_t& word = (linear & 2) ? v.segment : v.offset;
    word = (linear & 1) ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                        : static_cast<uint16_t>((word & 0xFF00) | value);
    v.handler = nullptr;  // a vector written by hand no longer reaches a routine of ours
  } else if (linear < 0x500) {
    bios_data_[linear - 0x400] = value;
  }
}

void Machine::deliver_interrupts() {
  constexpr uint8_t kCom2Bit = 1u << kIrqCom2, kCom1Bit = 1u << kIrqCom1;
  for (int n = 0; n < kMaxDeliveriesPerService && interrupts_enabled(); ++n) {
    uint8_t requests = 0;
    if (uarts[1].interrupt_pending()) requests |= kCom2Bit;
    if (uarts[0].interrupt_pending()) requests |= kCom1Bit;
    requests &= static_cast<uint8_t>(~pic_mask_);
    if (requests == 0) return;
    // The lower line first; a request in service at the same or a higher
    // priority holds a line back.
    int irq = -1;
    if ((requests & kCom2Bit) != 0 && (pic_in_service_ & ((kCom2Bit << 1) - 1)) == 0)
      irq = kIrqCom2;
    else if ((requests & kCom1Bit) != 0 && (pic_in_service_ & ((kCom1Bit << 1) - 1)) == 0)
      irq = kIrqCom1;
    if (irq < 0) return;
    const Vector& v = vectors_[8 + irq];
    // A transmitter that takes every byte at once: what the handler would
    // write interrupt after interrupt goes as one run.
    if (v.transmit_run != nullptr) {
      Uart& uart = uarts[irq == kIrqCom1 ? 0 : 1];
      if (uart.transmit_run_ready()) {
        const size_t sent = v.transmit_run(v.context, &Uart::send_run, &uart);
        if (sent > 0) {
          handled_interrupts_ += sent;
          continue;
        }
      }
    }
    pic_in_service_ |= static_cast<uint8_t>(1u << irq);
    if (v.handler != nullptr) {
      ++handled_interrupts_;
      v.handler(v.context);
    } else {
      pic_in_service_ &= static_cast<uint8_t>(~(1u << irq));
      // Without a handler nobody silences the UART; stop rather than spin.
      return;
    }
  }
}

// A line without timing whose receiver waits with nothing raised but its
// data interrupts hands what the host holds ready to a handler that can take
// a run: the interrupts it stands for, delivered at once. At the poll of an
// empty ring, and at every service point for the ports that welcome runs.
void Machine::receive_runs(uint8_t ports) {
  if (!interrupts_enabled()) return;
  for (int i = 0; i < 2; ++i) {
    if ((ports & (1u << i)) == 0) continue;
    Uart& uart = uarts[i];
    if (!uart.receive_run_ready()) continue;
    const int irq = i == 0 ? kIrqCom1 : kIrqCom2;
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if ((pic_mask_ & bit) != 0 || (pic_in_service_ & ((bit << 1) - 1)) != 0) continue;
    const Vector& v = vectors_[8 + irq];
    if (v.receive_run == nullptr) continue;
    handled_interrupts_ += uart.run_receiver(v.receive_run, v.context);
  }
}

// False when this service point shares the last one's reading.
bool Machine::read_clock(int64_t& now_us) {
  // While a peer's answer is expected every service point reads the clock
  // and so looks at the lines (see look_at_lines).
  bool timing = !real_time_ || answer_expected_us_ >= 0;
  for (const Uart& uart : uarts) timing |= uart.timing_active();
  if (!timing && clock_skip_left_ > 0) {
    --clock_skip_left_;
    now_us = now_us_;
    // The DOS clock goes on taking its time from that reading too.
    if (real_time_) dos_clock.share_reading(now_us_);
    return false;
  }
  const int64_t now = clock_.monotonic_us();
  now_us = now;
  // A test's clock is read through: it may set the local time by itself.
  if (real_time_) dos_clock.share_reading(now);
  if (timing) {
    clock_skip_ = 0;
  } else if (now - now_us_ < kClockGrainUs / 2) {
    clock_skip_ = std::min(kMaxClockSkip, clock_skip_ * 2 + 1);
  } else if (now - now_us_ > kClockGrainUs) {
    clock_skip_ /= 2;
  }
  clock_skip_left_ = clock_skip_;
  return true;
}

bool Machine::poll_host() {
  int64_t now = 0;
  if (!read_clock(now)) {
    // Between two readings only the lines move: keys, the backends' own
    // work and the frame wait for the next reading (some microseconds).
    for (Uart& uart : uarts) uart.move_bytes();
    return false;
  }
  now_us_ = now;
  look_at_lines(now);
  console_.poll_keys(keyboard, video, now);
  for (Uart& uart : uarts) uart.service(now);
  report_lines();
  // What DOS gathered for its files goes out at the first reading of the
  // clock kWriteBehindUs after it began to wait, at once on a test's clock.
  if (!dos.writes_pending()) {
    write_due_us_ = -1;
  } else if (!real_time_) {
    dos.write_out();
  } else if (write_due_us_ < 0) {
    write_due_us_ = now + kWriteBehindUs;
  } else if (now >= write_due_us_) {
    dos.write_out();
    write_due_us_ = -1;
  }
  return true;
}

// A lost or returning peer shows on the console's own status line, never on
// the PC screen.
void Machine::report_lines() {
  bool changed = false;
  for (Uart& uart : uarts) changed |= uart.take_notice_change();
  if (!changed) return;
  std::string text;
  for (size_t i = 0; i < uarts.size(); ++i) {
    if (uarts[i].notice().empty()) continue;
    if (!text.empty()) text += "  ";
    text += i == 0 ? "COM1: " : "COM2: ";
    text += uarts[i].notice();
  }
  // Only what the lines put there is theirs to take away again.
  if (text == lines_status_) return;
  lines_status_ = text;
  host_status(text);
}

void Machine::look_at_lines(int64_t now_us) {
  if (!real_time_) {
    // A test's clock stands still between its steps: every service point looks.
    for (Uart& uart : uarts) uart.mark_readable();
    return;
  }
  // While a peer's answer is expected, every reading of the clock looks,
  // until the answer comes or kAnswerLookUs after the turn.
  if (answer_expected_us_ >= 0 && now_us - answer_expected_us_ >= kAnswerLookUs)
    answer_expected_us_ = -1;
  if (answer_expected_us_ < 0 && now_us - last_look_us_ < look_every_us_ && now_us >= last_look_us_)
    return;
  last_look_us_ = now_us;
  const std::array<int, 2> fds = {uarts[0].look_fd(), uarts[1].look_fd()};
  if (fds[0] < 0 && fds[1] < 0) return;
  std::array<uint8_t, 2> ready{};
  clock_.wait_ready(fds, ready, 0);
  bool found = false;
  for (size_t i = 0; i < uarts.size(); ++i) {
    if (ready[i] == 0) continue;
    uarts[i].mark_readable();
    found = true;
  }
  look_every_us_ = found ? kFirstLookUs : std::min(kLookUs, look_every_us_ * 2);
  if (found && answer_expected_us_ >= 0) {
    answer_expected_us_ = -1;
    answer_skips_ = answer_skips_left_ = 0;
  }
}

// Sleeps on the console and the lines; what the lines gathered goes out
// first, and a line seen readable may be read again.
void Machine::host_wait(int64_t timeout_us) {
  if (timeout_us != 0) {
    send_gathered();
    dos.write_out();
  }
  const std::array<int, 6> fds = wait_fds();
  std::array<uint8_t, 6> ready{};
  if (!look_for_answer(fds, ready, timeout_us)) clock_.wait_ready(fds, ready, timeout_us);
  for (size_t i = 0; i < uarts.size(); ++i) {
    if (ready[2 + i] == 0) continue;
    uarts[i].mark_readable();
    look_every_us_ = kFirstLookUs;
  }
  last_look_us_ = clock_.monotonic_us();
  clock_skip_ = clock_skip_left_ = 0;  // after a sleep the next service point reads the clock
  dos_clock.drop_shared_reading();
}

// A paced line's answer takes its time, and a test's clock looks at every
// service point anyway.
void Machine::expect_answer() {
  if (real_time_ && (uarts[0].host_speed() || uarts[1].host_speed())) answer_expected_us_ = now_us_;
}

// A peer at the host's speed (a process, a pty, a socket) answers a block or
// an acknowledgement within some tens of microseconds, and a sleep costs
// about as much again in waking up, on both sides of every turn. So the
// first sleep after a transfer had its turn looks at the lines without
// sleeping until kAnswerLookUs after the turn (true: something came, no
// sleep is needed; timeout_us is what is left of the sleep otherwise). An
// answer that did not come in that time makes the next turn sleep at once,
// the next two after another miss, and so on up to kMaxAnswerSkips, so that
// a slow peer costs little looking; one that came ends the skipping.
bool Machine::look_for_answer(std::span<const int> fds, std::span<uint8_t> ready,
                              int64_t& timeout_us) {
  if (answer_expected_us_ < 0 || timeout_us == 0) return false;
  const int64_t start = clock_.monotonic_us();
  const int64_t window = answer_expected_us_ + kAnswerLookUs - start;
  answer_expected_us_ = -1;
  if (window <= 0) return false;
  if (answer_skips_left_ > 0) {
    --answer_skips_left_;
    return false;
  }
  const bool cut = timeout_us >= 0 && timeout_us < window;
  const int found = clock_.look_ready(fds, ready, cut ? timeout_us : window);
  if (found < 0) return false;
  if (found > 0) {
    answer_skips_ = answer_skips_left_ = 0;
    return true;
  }
  // A sleep shorter than the look says nothing of the peer.
  if (!cut) {
    answer_skips_ = std::min(kMaxAnswerSkips, answer_skips_ == 0 ? 1 : answer_skips_ * 2);
    answer_skips_left_ = answer_skips_;
  }
  if (timeout_us > 0)
    timeout_us = std::max<int64_t>(0, timeout_us - (clock_.monotonic_us() - start));
  return false;
}

void Machine::present(bool force) {
  // A forced frame (before a sleep, at the end) is shown at the real time;
  // the frame rate is judged on the time the service point read.
  console_.present(video, force ? clock_.monotonic_us() : now_us_, force);
}

void Machine::full_service() {
  if (in_service_) return;
  if (exit_flag_ != nullptr && *exit_flag_ != 0 && !exiting_) {
    // The exit routine runs with the service points working as usual, so
    // that it can close files and restore the ports; before the system has
    // set its hook the machine simply ends.
    exiting_ = true;
    if (exit_hook_) exit_hook_();
    else terminate(0);
    return;
  }
  in_service_ = true;
  const bool fresh = poll_host();
  deliver_interrupts();
  if (runs_welcome_ != 0) receive_runs(runs_welcome_);
  if (uarts[0].transmit_due() || uarts[1].transmit_due()) catch_up_lines();
  if (fresh) present(false);
  in_service_ = false;
}

// A paced line served late (a sleep may outlast a streaming transmitter's
// moment, see next_deadline_us) has more than the two bytes of its
// registers due: each goes now, with its interrupt, at the line's own pace
// counted from when it fell due.
void Machine::catch_up_lines() {
  for (int n = 0; n < kMaxCatchUp; ++n) {
    bool due = false;
    for (Uart& uart : uarts) {
      if (!uart.transmit_due()) continue;
      due = true;
      uart.move_bytes();
    }
    if (!due) return;
    deliver_interrupts();
  }
}

int64_t Machine::next_deadline_us() {
  int64_t deadline = console_.next_deadline_us();
  for (const Uart& uart : uarts) {
    const int64_t t = uart.next_event_us(real_time_);
    if (t >= 0 && (deadline < 0 || t < deadline)) deadline = t;
  }
  return deadline;
}

void Machine::idle(int64_t max_us) {
  if (keyboard.available()) {
    service();
    return;
  }
  sleep_us(max_us, true);
}

void Machine::pause_us(int64_t max_us) { sleep_us(max_us, false); }

// The service point before the sleep may itself bring work: a byte a handler
// took from a line, or (for an idle loop) a key. Sleeping then would leave it
// waiting for the next event, which may never come.
void Machine::sleep_us(int64_t max_us, bool keys_wake) {
  const uint64_t handled = handled_interrupts_;
  service();
  if (handled_interrupts_ != handled || (keys_wake && keyboard.available())) return;
  // The screen stands drawn while the loop sleeps; a frame the console holds
  // back for a moment is among the deadlines that bound the sleep.
  if (terminated_) present(true);
  else console_.present_before_sleep(video, clock_.monotonic_us());
  int64_t timeout = max_us;
  const int64_t deadline = next_deadline_us();
  if (deadline >= 0) {
    const int64_t until = std::max<int64_t>(0, deadline - clock_.monotonic_us());
    if (timeout < 0 || until < timeout) timeout = until;
  }
  if (!terminated_) host_wait(timeout);
  service();
}

std::array<int, 6> Machine::wait_fds() const {
  return {console_.input_fd(), console_.wake_fd(), uarts[0].fd(),
          uarts[1].fd(),       uarts[0].wake_fd(),  uarts[1].wake_fd()};
}

void Machine::wait_on_manual_clock(int64_t us) {
  const int64_t deadline = clock_.monotonic_us() + us;
  for (;;) {
    service();
    const int64_t now = clock_.monotonic_us();
    if (now >= deadline || terminated_) return;
    // A manual clock jumps; it stops at each device event on the way, so a
    // paced line moves as it would in real time.
    int64_t slice = deadline - now;
    const int64_t device = next_deadline_us();
    if (device > now) slice = std::min(slice, device - now);
    clock_.wait({}, slice);
    for (Uart& uart : uarts) uart.mark_readable();
  }
}

void Machine::wait_us(int64_t us) {
  if (!clock_.real_time()) {
    wait_on_manual_clock(us);
    return;
  }
  const int64_t start = clock_.monotonic_us();
  const bool in_row = waited_until_us_ >= start - kWaitOverrunUs;
  const int64_t deadline =
      (in_row ? std::max(waited_until_us_, start - wait_overrun_us_) : start) + us;
  waited_until_us_ = deadline;
  wait_overrun_us_ = 0;
  service();
  int64_t now = clock_.monotonic_us();
  // Too little owed for a sleep: the waits that follow take it with theirs.
  if (in_row && deadline - now < kWaitGrainUs) return;
  while (now < deadline && !terminated_) {
    const int64_t remaining = deadline - now;
    // In a row the sleep's overrun comes off the next wait; a wait on its own
    // sleeps but for its last stretch, which spins, so that it is not late
    // by the time the host takes to wake us.
    if (in_row || remaining > kSpinUs) {
      int64_t slice = in_row ? remaining : remaining - kWakeUpUs;
      const int64_t device = next_deadline_us();
      if (device >= 0) slice = std::min(slice, std::max<int64_t>(0, device - now));
      host_wait(slice);
    }
    service();
    now = clock_.monotonic_us();
  }
  if (in_row) wait_overrun_us_ = std::clamp<int64_t>(now - deadline, 0, kWaitOverrunUs);
}

void Machine::terminate(uint8_t code) {
  dos.write_out();
  terminated_ = true;
  exit_code_ = code;
  present(true);
  flush_lines();
  // The process may end in the callback, past every destructor: the lines
  // put back what they hold on the host (a device's settings, a pty link,
  // a child) now.
  for (Uart& uart : uarts) uart.close_line();
  if (on_terminate_) on_terminate_(code);
}

}  // namespace pc

namespace pc {

// What the UARTs and the backends still hold reaches the peers (as fast as
// they take it, at most kCloseFlushUs) before the lines close.
void Machine::flush_lines() {
  const int64_t deadline = clock_.monotonic_us() + kCloseFlushUs;
  for (;;) {
    const int64_t now = clock_.monotonic_us();
    bool pending = false;
    for (Uart& uart : uarts) {
      uart.service(now);
      uart.flush_line();
      pending |= uart.transmit_pending();
    }
    if (!pending || now >= deadline) return;
    clock_.wait({}, 1000);
  }
}

void Machine::reset() {
  dos.write_out();
  reset_requested_ = true;
  terminated_ = true;
  present(true);
  flush_lines();
  for (Uart& uart : uarts) uart.close_line();
  if (on_reset_) on_reset_();
}

bool Machine::run_child(const host::ChildCommand& command, host::ChildError& error,
                        uint8_t& exit_code) {
  exit_code = 0;
  if (child_runner_ == nullptr) {
    error = host::ChildError::kNotFound;
    return false;
  }
  present(true);
  dos.write_out();  // the child may read what we wrote
  console_held_ = false;
  console_.suspend();
  error = child_runner_->start(command);
  if (error != host::ChildError::kNone) {
    console_.resume();
    present(true);
    return false;
  }
  // Only the lines are served: the keys belong to the child until it ends.
  const std::array<int, 4> fds = {uarts[0].fd(), uarts[1].fd(), uarts[0].wake_fd(),
                                  uarts[1].wake_fd()};
  int64_t poll_us = kFirstChildPollUs;
  while (!child_runner_->finished(exit_code)) {
    if (exit_flag_ != nullptr && *exit_flag_ != 0) {
      // We are asked to end: the child goes first, then the exit routine
      // runs at the next service point as usual.
      child_runner_->stop();
      break;
    }
    const int64_t now = clock_.monotonic_us();
    for (Uart& uart : uarts) uart.service(now);
    in_service_ = true;
    deliver_interrupts();
    in_service_ = false;
    int64_t timeout = poll_us;
    poll_us = std::min(poll_us * 2, kChildPollUs);
    for (const Uart& uart : uarts) {
      const int64_t t = uart.next_event_us();
      if (t >= 0) timeout = std::min(timeout, std::max<int64_t>(0, t - now));
    }
    send_gathered();
    std::array<uint8_t, 4> ready{};
    clock_.wait_ready(fds, ready, timeout);
    for (size_t i = 0; i < uarts.size(); ++i)
      if (ready[i] != 0) uarts[i].mark_readable();
  }
  clock_skip_ = clock_skip_left_ = 0;
  dos_clock.drop_shared_reading();
  console_.hold();
  console_held_ = true;
  return true;
}

}  // namespace pc
