// The virtual PC: screen, keyboard, clock, DOS, the I/O port space with two
// UARTs, the 8259 interrupt controller, the timer and speaker, the interrupt
// vectors and the BIOS data area. The system calls it as the PC program
// called DOS, the BIOS and the hardware.
//
// Interrupts: the UARTs raise their lines; at every service point (keyboard
// check, clock read, wait, DOS call; never a video write) the machine hands
// each pending, unmasked interrupt to the handler in its vector, unless
// interrupts are disabled (cli).
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/dos.h"
#include "pc/dos_clock.h"
#include "pc/keyboard.h"
#include "pc/uart.h"
#include "pc/video.h"

namespace pc {

// An interrupt vector: the routine the system installed there (or none, the
// BIOS default, which only acknowledges), and the far address it stands for.
struct Vector {
  void (*handler)(void* context) = nullptr;
  void* context = nullptr;
  uint16_t segment = 0xF000;
  uint16_t offset = 0xFF53;
  // A handler of a UART's received-data interrupt may also say what it does
  // with a run of received bytes when nothing else is due: the same as its
  // runs for each would, byte by byte; it returns how many it took (it stops
  // before one it would treat otherwise). Null: the handler runs per byte.
  size_t (*receive_run)(void* context, std::span<const uint8_t> bytes) = nullptr;
  // And of its transmitter-empty interrupts while the transmitter takes each
  // byte at once: it hands `send` the bytes it would write to the holding
  // register one interrupt after another, in as few spans as it likes, and
  // stops at the first span `send` does not take whole; it returns how many
  // went and leaves the UART's interrupt enable as its last interrupt would.
  size_t (*transmit_run)(void* context, size_t (*send)(void* line, std::span<const uint8_t> bytes),
                         void* line) = nullptr;
  bool operator==(const Vector&) const = default;
};

// I/O ports the machine decodes.
namespace port {
inline constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8;
inline constexpr uint16_t kPicCommand = 0x20, kPicMask = 0x21;
inline constexpr uint16_t kPitChannel2 = 0x42, kPitControl = 0x43, kSpeaker = 0x61;
}  // namespace port

// Interrupt vectors of the serial ports.
inline constexpr uint8_t kVectorCom1 = 0x0C, kVectorCom2 = 0x0B;

// The registers a program's interrupt call passes and gets back; the segment
// registers are the system's own, so services that take a far pointer are
// not offered.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool carry = false;
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
};

// One loop turn of the PC program's busy-wait loops, as a timed wait: long
// enough that the default send pacing (250 turns) does not outrun a 115200
// baud line (see PortDriver).
inline constexpr int64_t kLoopTurnNs = 350;

class Machine {
 public:
  Machine(host::Clock& clock, host::FileSystem& fs, host::Console& console);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Video video;
  Keyboard keyboard;
  DosClock dos_clock;
  Dos dos;
  std::array<Uart, 2> uarts;  // COM1, COM2

  host::Clock& clock() { return clock_; }
  host::Console& console() { return console_; }
  host::FileSystem& file_system() { return fs_; }
  // The host's status line below the PC screen (the latest text wins); a
  // text shown until_key goes away at the next key read.
  void host_status(std::string_view text, bool until_key = false);

  // BIOS keyboard (interrupt 16h): both are service points.
  bool key_available() {   // 01h
    if (console_held_) release_console();
    service();
    return keyboard.available();
  }
  // No key waits and the console will bring none (a headless run whose key
  // script has ended): waiting for a key would wait for ever.
  bool input_finished() const { return !keyboard.available() && console_.input_finished(); }
  KeyEvent read_key();      // 00h, waits for a key

  // Clock reads (service points).
  uint32_t bios_ticks();
  DosTime dos_time();
  DosDate dos_date();
  int64_t monotonic_us();
  // The clock without a service point, for what only watches the system
  // (the trace) and must not change what it sees.
  int64_t quiet_monotonic_us() const { return clock_.monotonic_us(); }

  // The UART whose registers start at `base` (null: none does).
  Uart* uart_at(uint16_t base) {
    if (base == port::kCom1) return &uarts[0];
    if (base == port::kCom2) return &uarts[1];
    return nullptr;
  }
  // I/O port space: the UARTs' registers, the interrupt controller, the
  // timer and the speaker. Inline, a constant port (the end of interrupt a
  // handler writes at every byte) goes straight to its register.
  uint8_t in(uint16_t p) {
    if (p >= port::kCom1 && p < port::kCom1 + 8) return uarts[0].read_register(p - port::kCom1);
    if (p >= port::kCom2 && p < port::kCom2 + 8) return uarts[1].read_register(p - port::kCom2);
    return in_other(p);
  }
  // (The end of interrupt, written at every byte, is decoded here too.)
  void out(uint16_t p, uint8_t value) {
    if (p >= port::kCom1 && p < port::kCom1 + 8) return uarts[0].write_register(p - port::kCom1, value);
    if (p >= port::kCom2 && p < port::kCom2 + 8) return uarts[1].write_register(p - port::kCom2, value);
    if (p == port::kPicCommand) return end_of_interrupt(value);
    out_other(p, value);
  }

  // A non-specific end of interrupt: the highest-priority request in service ends.
  void end_of_interrupt(uint8_t command) {
    if ((command & 0xE0) == 0x20 && pic_in_service_ != 0)
      pic_in_service_ &= static_cast<uint8_t>(pic_in_service_ - 1);
  }

  // Interrupt flag, as a nesting count: delivery waits while it is above 0.
  void cli() { ++cli_depth_; }
  void sti() {
    if (cli_depth_ > 0) --cli_depth_;
  }
  bool interrupts_enabled() const { return cli_depth_ == 0; }

  Vector get_vector(uint8_t number) const { return vectors_[number]; }
  void set_vector(uint8_t number, Vector vector) { vectors_[number] = vector; }

  // BIOS data area and low memory (0000:0000 to 0000:04FF, the vectors apart).
  uint8_t peek(uint16_t segment, uint16_t offset) const;
  uint16_t peek_word(uint16_t segment, uint16_t offset) const;
  void poke(uint16_t segment, uint16_t offset, uint8_t value);

  // A service point: takes keys and line data from the host, delivers
  // pending interrupts, and shows the screen at the frame rate. Between two
  // readings of the clock, with both lines settled and no interrupt due, it
  // has nothing to do but count.
  void service() {
    if (!in_service_ && clock_skip_left_ > 0 && real_time_ &&
        (exit_flag_ == nullptr || *exit_flag_ == 0) && line_quiet(0) && line_quiet(1)) {
      --clock_skip_left_;
      dos_clock.share_reading(now_us_);
      return;
    }
    full_service();
  }
  // How many service points from now have nothing to do but count, as
  // long as nothing touches the lines, the keyboard or the machine in
  // between; and counting off n of them (n > 0) at once.
  uint32_t counting_service_points() const {
    if (in_service_ || !real_time_ || (exit_flag_ != nullptr && *exit_flag_ != 0) ||
        !line_quiet(0) || !line_quiet(1))
      return 0;
    return clock_skip_left_;
  }
  void count_service_points(uint32_t n) {
    clock_skip_left_ -= n;
    dos_clock.share_reading(now_us_);
  }
  // A poll of a receive ring that the line interrupts fill. On the PC an
  // interrupt can come between any two polls of a loop that runs with
  // interrupts enabled; here the lines move what they already hold (no
  // reading of the clock, no host call, so a paced line brings nothing
  // before its time) and pending interrupts are delivered; what a line
  // without timing holds ready reaches a handler that takes runs as one.
  void line_interrupt_point() {
    if (in_service_) return;
    in_service_ = true;
    for (Uart& uart : uarts) uart.move_bytes();
    deliver_interrupts();
    receive_runs();
    in_service_ = false;
  }
  // Lets every service point (not only line_interrupt_point) hand a run to
  // port 0 or 1 (COM1, COM2): while a transfer takes the port's data in
  // blocks, or while a terminal's ring has room for a run worth taking.
  void welcome_receive_runs(int port, bool on) {
    const auto bit = static_cast<uint8_t>(1u << port);
    runs_welcome_ = on ? static_cast<uint8_t>(runs_welcome_ | bit)
                       : static_cast<uint8_t>(runs_welcome_ & ~bit);
  }
  // Lets the service points between two readings of the clock leave the
  // bytes that port 0's or 1's line brings (a line without timing, nothing
  // else due) to the next full service point: while the port's ring has
  // plenty and flow control holds the peer.
  void let_receive_wait(int port, bool on) {
    const auto bit = static_cast<uint8_t>(1u << port);
    receive_may_wait_ = on ? static_cast<uint8_t>(receive_may_wait_ | bit)
                           : static_cast<uint8_t>(receive_may_wait_ & ~bit);
  }
  // Nothing to do: shows the screen and sleeps until input arrives, a device
  // or the console needs attention, or max_us passes (< 0: no limit).
  void idle(int64_t max_us);
  // As idle, but sleeps even while keys wait in the keyboard buffer: for
  // waits that watch the clock and leave the keys to whoever reads them next.
  void pause_us(int64_t max_us);
  // Timed busy-waits that keep servicing the devices. Waits that follow each
  // other closely keep one time line: one that is owed less than a sleep is
  // worth returns at once and leaves its time to the next, and a sleep that
  // overran is taken off the next, so that a loop of short waits takes the
  // sum of its waits with a sleep about every millisecond instead of a
  // wake-up (and a spin) for each.
  void wait_us(int64_t us);
  void wait_loop_turns(uint64_t turns) { wait_us(static_cast<int64_t>(turns * kLoopTurnNs / 1000)); }

  // A software interrupt with registers (the INT command): interrupt 21h and
  // 15h serve the functions that need no pointer (date and time, keys,
  // character output, drives, free space, seek, close, file time, version,
  // a child's return code, terminate; the 15h wait). Any other returns with
  // carry set.
  void interrupt(uint8_t number, Registers& regs);

  // The end of the process (DOS 4Ch). The callback, set by the host side,
  // normally leaves the process; in tests it records the code and returns.
  void terminate(uint8_t code);
  // The screen as it stood when the system began to leave (before its exit
  // routine cleared it), for the screen dump; the current one if never kept.
  void keep_screen() { kept_screen_ = video; screen_kept_ = true; }
  const Video& screen_at_exit() const { return screen_kept_ ? kept_screen_ : video; }
  bool terminated() const { return terminated_; }
  uint8_t exit_code() const { return exit_code_; }
  void set_terminate_handler(std::function<void(uint8_t)> handler) { on_terminate_ = std::move(handler); }

  // The processor's reset entry (FFFF:0000): the machine stops here and the
  // callback, set by the host side, starts the whole program afresh; in
  // tests it records the restart and returns.
  void reset();
  bool reset_requested() const { return reset_requested_; }
  void set_reset_handler(std::function<void()> handler) { on_reset_ = std::move(handler); }

  // DOS program execution: hands the console to a host program and waits
  // for it to end. The serial interrupts go on being served meanwhile, so a
  // driver left installed keeps filling its rings. Without a runner (a test
  // that set none) no program can be found.
  void set_child_runner(host::ChildRunner* runner) { child_runner_ = runner; }
  bool run_child(const host::ChildCommand& command, host::ChildError& error, uint8_t& exit_code);
  // After a child the console is held (its output still in view) until the
  // first key check; DOS's own "$" output and key read belong to the held
  // terminal, so a "press a key" after the child shows below its output.
  bool console_held() const { return console_held_; }
  void show_held_text(std::string_view text) {
    if (console_held_) console_.show_text(text);
  }
  void set_dos_key_read(bool active) { dos_key_read_ = active; }

  // An outside request to end (a signal): the first service point after it
  // calls the exit hook, which the system sets to its exit routine.
  void set_exit_request_flag(const volatile std::sig_atomic_t* flag) { exit_flag_ = flag; }
  void set_exit_hook(std::function<void()> hook) { exit_hook_ = std::move(hook); }

  // Counts of speaker beeps (the console rings its bell for each).
  int beeps() const { return beeps_; }

  // Writes what the lines gathered for their peers: a block or an answer is
  // complete. (The machine does so by itself before it sleeps.)
  void send_gathered() {
    for (Uart& uart : uarts) uart.flush_line();
  }
  // Said by a transfer that has had its turn (a block, an acknowledgement):
  // the peer answers next. On a line at the host's speed a busy loop looks
  // at the lines at every service point until the answer comes, and a sleep
  // first looks for it a moment (see look_for_answer).
  void expect_answer();

  // Lines without a speed of their own run as fast as the host allows
  // instead of at the programmed speed (--unpaced).
  void set_unpaced(bool unpaced) {
    unpaced_ = unpaced;
    for (Uart& uart : uarts) uart.set_unpaced(unpaced);
  }
  bool unpaced() const { return unpaced_; }

  // Text files with Unix line ends (--unix-text): whether the system's text
  // readers read a lone LF as CR LF, and the host's hint when they find one
  // in the file open on a handle and do not.
  void set_unix_text(bool on) { unix_text_ = on; }
  bool unix_text() const { return unix_text_; }
  void set_unix_text_handler(std::function<void(const std::string& host_path)> handler) {
    on_unix_text_ = std::move(handler);
  }
  void report_unix_text(uint16_t handle) {
    if (on_unix_text_) on_unix_text_(dos.handle_path(handle));
  }

 private:
  void full_service();
  void catch_up_lines();
  void wait_on_manual_clock(int64_t us);
  uint8_t in_other(uint16_t port);
  void out_other(uint16_t port, uint8_t value);
  void deliver_interrupts();
  void receive_runs(uint8_t ports = 0x03);
  void release_console();
  void dos_call(Registers& regs);
  void bios_system_call(Registers& regs);
  std::array<int, 6> wait_fds() const;
  void host_wait(int64_t timeout_us);
  bool look_for_answer(std::span<const int> fds, std::span<uint8_t> ready, int64_t& timeout_us);
  // idle and pause_us: a service point, then the sleep unless it brought work.
  void sleep_us(int64_t max_us, bool keys_wake);
  void look_at_lines(int64_t now_us);
  bool poll_host();
  void present(bool force);
  void report_lines();
  void flush_lines();
  static constexpr int64_t kCloseFlushUs = 2000000;
  int64_t next_deadline_us();

  host::Clock& clock_;
  host::FileSystem& fs_;
  host::Console& console_;
  const bool real_time_;  // the clock moves by itself (it is no test's)
  std::array<Vector, 256> vectors_{};
  std::array<uint8_t, 0x100> bios_data_{};
  int cli_depth_ = 0;
  uint8_t pic_mask_ = 0xB8;  // timer, keyboard, cascade and disk enabled at boot
  uint8_t pic_in_service_ = 0;
  uint8_t pit_control_ = 0;
  uint16_t pit_divisor_ = 0;
  bool pit_low_next_ = true;
  uint8_t speaker_ = 0;
  int beeps_ = 0;
  bool unpaced_ = false;
  bool unix_text_ = false;
  std::string lines_status_;  // the lines' last report on the console's status line
  std::function<void(const std::string&)> on_unix_text_;
  bool in_service_ = false;
  bool terminated_ = false;
  bool reset_requested_ = false;
  bool console_held_ = false;
  bool dos_key_read_ = false;
  bool screen_kept_ = false;
  Video kept_screen_;
  bool exiting_ = false;
  bool status_until_key_ = false;
  uint8_t exit_code_ = 0;
  const volatile std::sig_atomic_t* exit_flag_ = nullptr;
  std::function<void()> exit_hook_;
  std::function<void(uint8_t)> on_terminate_;
  std::function<void()> on_reset_;
  host::ChildRunner* child_runner_ = nullptr;
  int64_t now_us_ = 0;  // the clock as the last service point read it
  uint64_t handled_interrupts_ = 0;  // handlers run so far: new work for the program
  int64_t last_look_us_ = 0;
  int64_t write_due_us_ = -1;  // when what DOS gathered is written out at the latest (-1: none waits)
  int64_t look_every_us_ = 1000;  // the distance to the next look at the lines
  int64_t answer_expected_us_ = -1;  // when a transfer had its turn (-1: no answer expected)
  // Answers looked for in vain in a row make the turns after them sleep at
  // once: answer_skips_ of them (doubled at each miss), answer_skips_left_ still to go.
  uint32_t answer_skips_ = 0, answer_skips_left_ = 0;
  uint32_t clock_skip_ = 0, clock_skip_left_ = 0;
  bool read_clock(int64_t& now_us);
  // The time line of waits in a row: where the last one ended by its count,
  // and by how much its sleep overran that.
  int64_t waited_until_us_ = 0, wait_overrun_us_ = 0;
  uint8_t runs_welcome_ = 0;  // the ports whose every service point takes receive runs
  uint8_t receive_may_wait_ = 0;  // the ports whose received byte may wait (let_receive_wait)
  bool line_quiet(int i) const {
    return uarts[i].quiet() || (((receive_may_wait_ >> i) & 1) != 0 && uarts[i].only_receiving());
  }
};

}  // namespace pc
