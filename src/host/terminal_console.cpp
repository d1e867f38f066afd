// The user's terminal as the PC's screen and keyboard.
#include "host/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "host/signals.h"

namespace host {

namespace {

// The console of the run, for the atexit fallback (a path out that missed
// shutdown()).
TerminalConsole* g_console = nullptr;

void shutdown_at_exit() {
  if (g_console != nullptr) g_console->shutdown();
}

}  // namespace

TerminalConsole::TerminalConsole(int in_fd, int out_fd, KeyScript* script)
    : in_fd_(in_fd), out_fd_(out_fd), decoder_(cp932_), renderer_(cp932_) {
  input_.set_script(script);
}

TerminalConsole::~TerminalConsole() {
  shutdown();
  if (g_console == this) g_console = nullptr;
}

bool TerminalConsole::start(std::string& error) {
  if (!::isatty(in_fd_) || !::isatty(out_fd_)) {
    error = "the standard input and output are not a terminal (use --headless)";
    return false;
  }
  if (::tcgetattr(in_fd_, &original_) != 0) {
    error = "the terminal's settings cannot be read";
    return false;
  }
  raw_ = original_;
  // Every key reaches the PC: no signals from Ctrl+C, Ctrl+Z or Ctrl+\, no
  // flow control from Ctrl+S and Ctrl+Q, no translation of CR.
  raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw_.c_cflag |= CS8;
  raw_.c_cc[VMIN] = 0;  // reads return at once with what is there
  raw_.c_cc[VTIME] = 0;
  signals::set_terminal_raw(raw_, vt::kEnter);
  g_console = this;
  static bool registered = false;
  if (!registered) registered = std::atexit(shutdown_at_exit) == 0;
  enter();
  started_ = true;
  ask_for_25_rows();
  renderer_.set_hint(kStartHint);
  hint_on_ = true;
  return true;
}

// A terminal one row short is asked once to grow to 25 rows (the xterm
// window size request; terminals that do not honour it ignore it, and the
// 24-row view shows the screen). Its width stays when it is wider than 80.
void TerminalConsole::ask_for_25_rows() {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_row >= pc::kRows) return;
  start_rows_ = ws.ws_row;
  start_columns_ = ws.ws_col;
  size_asked_ = true;
  write_all("\x1b[8;" + std::to_string(pc::kRows) + ";" +
            std::to_string(std::max<int>(ws.ws_col, pc::kColumns)) + "t");
}

void TerminalConsole::put_size_back() {
  if (!size_changed_) return;
  size_changed_ = false;
  write_all("\x1b[8;" + std::to_string(start_rows_) + ";" + std::to_string(start_columns_) + "t");
}

void TerminalConsole::drop_hint() {
  if (!hint_on_) return;
  if (input_.menu_key_delivered() || (!renderer_.has_status_row() && input_.any_key_delivered())) {
    renderer_.set_hint({});
    hint_on_ = false;
  }
}

void TerminalConsole::enter() {
  ::tcsetattr(in_fd_, TCSADRAIN, &raw_);
  signals::set_terminal_restore(out_fd_, original_, vt::kLeave);
  write_all(vt::kEnter);
  query_size();
  renderer_.invalidate();
}

void TerminalConsole::leave() {
  write_all(vt::kLeave);
  ::tcsetattr(in_fd_, TCSADRAIN, &original_);
  signals::clear_terminal_restore();
}

void TerminalConsole::set_cast(CastWriter* cast) {
  cast_ = cast;
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) ws = winsize{25, 80, 0, 0};
  cast_->start(ws.ws_col, ws.ws_row);
  renderer_.invalidate();
}

void TerminalConsole::write_all(std::string_view bytes) {
  if (cast_ != nullptr) cast_->output(bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing to show it on
    done += static_cast<size_t>(n);
  }
}

void TerminalConsole::query_size() {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    renderer_.resize(ws.ws_row, ws.ws_col);
    if (size_asked_ && ws.ws_row >= pc::kRows) size_changed_ = true;
    if (cast_ != nullptr) cast_->resize(ws.ws_col, ws.ws_row);
  }
}

int TerminalConsole::wake_fd() const { return signals::wake_fd(); }

void TerminalConsole::poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) {
  bool resumed = false;
  if (signals::drain_wake(resumed)) query_size();
  if (resumed) renderer_.invalidate();
  if (started_ && !suspended_ && !hung_up_ && now_us - last_read_us_ >= 1000) {
    last_read_us_ = now_us;
    pollfd p{in_fd_, POLLIN, 0};
    const bool ready = ::poll(&p, 1, 0) == 1;
    if (ready && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The terminal is gone: that is a hang-up, whether or not SIGHUP came.
      hung_up_ = true;
      signals::request_exit(SIGHUP);
    }
    // Nothing typed: no read either.
    std::array<uint8_t, 256> buffer{};
    for (int reads = 0; ready && reads < 8; ++reads) {
      const ssize_t n = ::read(in_fd_, buffer.data(), buffer.size());
      if (n <= 0 || hung_up_) break;
      decoder_.feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), now_us,
                    input_.typed());
      if (static_cast<size_t>(n) < buffer.size()) break;  // the terminal had no more
    }
  }
  decoder_.tick(now_us, input_.typed());
  input_.deliver(keyboard, video, now_us);
  drop_hint();
}

int64_t TerminalConsole::next_deadline_us() const {
  int64_t next = -1;
  // A frame held back is owed only to a terminal the program shows on.
  const bool owed = frame_owed_ && started_ && !suspended_ && !held_;
  for (const int64_t t : {decoder_.deadline_us(), input_.deadline_us(),
                          owed ? burst_start_us_ + kBurstFrameUs : int64_t{-1}})
    if (t >= 0 && (next < 0 || t < next)) next = t;
  return next;
}

void TerminalConsole::present(const pc::Video& video, int64_t now_us, bool force) {
  if (!started_ || suspended_ || held_) return;
  if (!force && (frame_owed_ ? now_us - burst_start_us_ < kBurstFrameUs
                             : now_us - last_frame_us_ < kFrameUs))
    return;
  last_frame_us_ = now_us;
  frame_owed_ = false;
  frame_.clear();
  renderer_.frame(video, frame_);
  if (frame_.empty()) return;
  // Only frames that draw something count towards a burst.
  if (now_us - burst_start_us_ >= kBurstFrameUs || now_us < burst_start_us_) {
    burst_start_us_ = now_us;
    burst_frames_ = 0;
  }
  ++burst_frames_;
  write_all(frame_);
}

void TerminalConsole::present_before_sleep(const pc::Video& video, int64_t now_us) {
  if (!started_ || suspended_ || held_) return;
  const int64_t since = now_us - burst_start_us_;
  if (since >= 0 && since < kBurstFrameUs && burst_frames_ >= kBurstFrames) {
    frame_owed_ = frame_owed_ || renderer_.pending(video);
    return;
  }
  present(video, now_us, true);
}

void TerminalConsole::bell() {
  if (started_ && !suspended_) write_all(vt::kBell);  // held: the child's screen may ring
}

void TerminalConsole::status(std::string_view text) { renderer_.set_status(text); }

void TerminalConsole::suspend() {
  if (!started_ || suspended_) return;
  if (held_) {
    // The user's screen is showing already: only the keys go back.
    ::tcsetattr(in_fd_, TCSADRAIN, &original_);
    signals::clear_terminal_restore();
  } else {
    leave();
  }
  held_ = false;
  suspended_ = true;
  signals::set_child_running(true);
}

void TerminalConsole::resume() {
  if (!started_ || (!suspended_ && !held_)) return;
  signals::set_child_running(false);
  suspended_ = false;
  held_ = false;
  enter();
}

// Raw mode for the keys, but the user's own screen with the child's output
// stays: the program's screen comes with resume().
void TerminalConsole::hold() {
  if (!started_ || !suspended_) return;
  signals::set_child_running(false);
  ::tcsetattr(in_fd_, TCSADRAIN, &raw_);
  signals::set_terminal_restore(out_fd_, original_, vt::kLeave);
  suspended_ = false;
  held_ = true;
}

void TerminalConsole::show_text(std::string_view text) {
  if (!started_ || !held_) return;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (lead && i + 1 < text.size()) {
      out += cp932_.pair_to_utf8(b, static_cast<uint8_t>(text[++i]));
    } else {
      out += cp932_.byte_to_utf8(b);
    }
  }
  write_all(out);
}

void TerminalConsole::shutdown() {
  if (!started_) return;
  put_size_back();
  if (!suspended_) leave();
  held_ = false;
  signals::set_child_running(false);
  started_ = false;
  suspended_ = false;
}

}  // namespace host
