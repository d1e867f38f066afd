// The serial device line.
#include "host/backends/device_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/backends/line_rate.h"
#include "host/backends/messages.h"
#include "host/backends/termios_format.h"
#include "host/serial_devices.h"

namespace host {

namespace {
// Modem inputs of a driver that cannot wait for their changes are polled.
constexpr int64_t kLookIntervalUs = 10000;
constexpr int64_t kReconnectIntervalUs = 1000000;
constexpr uint8_t kMark = 0xFF;
}  // namespace

std::unique_ptr<DeviceLine> DeviceLine::open(std::string_view path, std::string& error,
                                             const DeviceOptions& options) {
  std::unique_ptr<DeviceLine> line(new DeviceLine(std::string(path), options));
  if (!line->attach(error)) return nullptr;
  if (options.reconnect) line->by_id_ = serial_by_id_name(path);
  return line;
}

// Opens the device for this program alone: the advisory lock the other
// serial programs take and test (so each refuses the other), and the
// terminal's exclusive mode, which keeps out anyone who does not look for
// locks. Both go with the descriptor, on every way out.
int DeviceLine::open_exclusive(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == EBUSY ? path + std::string(line_text::kInUse) : path + ": " + std::strerror(errno);
    return -1;
  }
  if (!isatty(fd) || tcgetattr(fd, &original_) != 0) {
    error = std::string(line_text::kNotATerminal) + path;
    ::close(fd);
    return -1;
  }
  if (options_.lock) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      error = errno == EWOULDBLOCK ? path + std::string(line_text::kInUse)
                                   : path + ": " + std::strerror(errno);
      ::close(fd);
      return -1;
    }
    ioctl(fd, TIOCEXCL);
  }
  return fd;
}

bool DeviceLine::attach(std::string& error) {
  const int fd = open_exclusive(path_, error);
  if (fd < 0) return false;
  stream_.reset(fd, false);
  struct stat st {};
  // The kernel's Unix 98 pty slaves (/dev/pts/N) have majors 136 to 143.
  pty_ = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
  looking_ = false;
  last_pending_ = kernel_pending_ = 0;
  clear_marks();
  notice_.clear();
  apply();
  push_modem_control();
  read_inputs();
  watch_inputs(fd);
  return true;
}

void DeviceLine::close() {
  watch_.stop();
  applied_ = false;
  if (stream_.is_open()) {
    ioctl(stream_.fd(), TIOCNXCL);
    tcsetattr(stream_.fd(), TCSANOW, &original_);
  }
  stream_.close();
  inputs_ = {};
  closed_ = true;
  looking_ = false;
}

// Raw, receiver on, modem lines ours (no hardware flow in the kernel: the
// system watches CTS itself), errors and breaks marked in the data.
void DeviceLine::apply() {
  if (!stream_.is_open()) return;
  termios t = original_;
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
  t.c_iflag |= PARMRK | (format_.parity != Parity::kNone ? INPCK : 0);
  // VMIN 1 so that a non-blocking read with nothing there fails with EAGAIN
  // and a read of 0 bytes means the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  apply_format(t, format_);
  tcsetattr(stream_.fd(), TCSANOW, &t);
  set_rate();
  applied_ = true;
}

// A rate without a speed code goes through termios2; a driver that runs
// another rate than the one asked for says so on the status line.
void DeviceLine::set_rate() {
  const uint32_t baud = format_.baud();
  if (!has_standard_speed(format_)) set_line_rate(stream_.fd(), baud);
  const uint32_t running = line_rate(stream_.fd());
  const bool refused = running != 0 && (running > baud + baud / 50 || running + baud / 50 < baud);
  const std::string refusal = std::to_string(baud) + std::string(line_text::kRateRefused) + path_;
  if (refused) notice_ = refusal;
  else if (notice_ == refusal) notice_.clear();
}

bool DeviceLine::accepts_rate(uint32_t baud, std::string& error) {
  if (!stream_.is_open()) return true;
  LineFormat trial = format_;
  trial.host_baud = baud;
  std::swap(trial, format_);
  apply();
  std::swap(trial, format_);
  const bool refused = !notice_.empty();
  if (refused) error = notice_;
  notice_.clear();
  apply();
  return !refused;
}

void DeviceLine::configure(const LineFormat& format) {
  // The port is programmed a register at a time: the same format again
  // needs no call.
  if (applied_ && stream_.is_open() && format == format_) return;
  format_ = format;
  apply();
}

// The modem inputs are watched by a helper thread; a terminal without modem
// lines (a pty) has nothing to watch and gets none.
void DeviceLine::watch_inputs(int fd) { polling_ = !inputs_fixed_ && !watch_.start(fd); }

void DeviceLine::push_modem_control() {
  if (!stream_.is_open()) return;
  int bits = 0;
  if (ioctl(stream_.fd(), TIOCMGET, &bits) != 0) return;
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (dtr_) bits |= TIOCM_DTR;
  if (rts_) bits |= TIOCM_RTS;
  ioctl(stream_.fd(), TIOCMSET, &bits);
}

void DeviceLine::set_modem_control(bool dtr, bool rts) {
  if (!dtr && dtr_) dtr_dropped_ = true;
  const bool redial = dtr && !dtr_ && dtr_dropped_ && !stream_.is_open() && !closed_;
  dtr_ = dtr;
  rts_ = rts;
  if (redial) {
    std::string error;
    // While it is being looked for, the notice says so already.
    if (!attach(error) && !looking_)
      notice_ = std::string(line_text::kDeviceLost) + error + std::string(line_text::kRedialHint);
    return;
  }
  push_modem_control();
}

void DeviceLine::set_break(bool on) {
  break_ = on;
  if (stream_.is_open()) ioctl(stream_.fd(), on ? TIOCSBRK : TIOCCBRK);
}

void DeviceLine::read_inputs() {
  int bits = 0;
  if (!stream_.is_open()) {
    inputs_ = {};
    return;
  }
  if (ioctl(stream_.fd(), TIOCMGET, &bits) != 0) {
    // A terminal without modem lines reads as a three-wire cable with the
    // handshake looped back in its plug, so the port can send at all.
    inputs_ = {true, true, false, true};
    inputs_fixed_ = true;
    return;
  }
  inputs_fixed_ = false;
  inputs_ = {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RNG) != 0,
             (bits & TIOCM_CAR) != 0};
}

void DeviceLine::lost(int error) {
  // Gone from under us (unplugged): nothing to put back. What the device
  // and our queue still held is gone with it; the status line says how much
  // when the device is back.
  watch_.stop();
  applied_ = false;
  last_pending_ += static_cast<int>(stream_.queued());
  stream_.close();
  const std::string reason = error != 0 ? ": " + std::string(std::strerror(error)) : "";
  if (options_.reconnect) {
    // A cable pulled out: the peer's lines drop, but the transmitter stays
    // ready so that what the port sends waits for the device to come back
    // rather than stalling the port to death.
    inputs_ = {inputs_.cts, false, false, false};
    looking_ = true;
    next_try_us_ = now_us_ + kReconnectIntervalUs;
    notice_ = std::string(line_text::kDeviceLost) + path_ + reason + std::string(line_text::kLookingAgain);
    return;
  }
  inputs_ = {};
  notice_ = std::string(line_text::kDeviceLost) + path_ + reason + std::string(line_text::kRedialHint);
}

// The device again, at its own path or at its /dev/serial/by-id name
// (where it stays when the kernel gives it another ttyUSB number).
void DeviceLine::look_for_device() {
  next_try_us_ = now_us_ + kReconnectIntervalUs;
  const int lost_bytes = last_pending_;
  std::string error;
  const bool by_id = !by_id_.empty() && ::access(by_id_.c_str(), F_OK) == 0;
  const int fd = open_exclusive(by_id ? by_id_ : path_, error);
  if (fd < 0) return;
  stream_.reset(fd, false);
  looking_ = false;
  last_pending_ = 0;
  clear_marks();
  apply();
  push_modem_control();
  read_inputs();
  watch_inputs(fd);
  kernel_pending_ = 0;
  if (break_) ioctl(stream_.fd(), TIOCSBRK);
  notice_ = path_ + std::string(line_text::kBack);
  if (lost_bytes > 0)
    notice_ += " (up to " + std::to_string(lost_bytes) + std::string(line_text::kBackLost);
}

bool DeviceLine::receive(ReceivedByte& out) {
  const bool got = take_marked(out);
  // In the middle of a mark the next bytes are the mark's: only this call may take them.
  plain_ = mark_state_ == 0 ? &stream_.input() : nullptr;
  return got;
}

bool DeviceLine::take_marked(ReceivedByte& out) {
  for (;;) {
    uint8_t b = 0;
    const FdStream::Read r = stream_.read_byte(b);
    if (r == FdStream::Read::kClosed) {
      lost(stream_.last_error());
      return false;
    }
    if (r != FdStream::Read::kByte) return false;
    switch (mark_state_) {
      case 0:
        if (b == kMark) {
          mark_state_ = 1;
          continue;
        }
        out = {b, 0};
        return true;
      case 1:
        if (b == kMark) {
          mark_state_ = 0;
          out = {kMark, 0};
          return true;
        }
        mark_state_ = 2;
        continue;
      default:
        mark_state_ = 0;
        // The kernel does not tell parity from framing errors; a 00h after
        // the mark is a break.
        out = {b, b == 0 ? line_error::kBreak : line_error::kParity};
        return true;
    }
  }
}

bool DeviceLine::transmit(uint8_t byte) {
  if (looking_) return false;  // held until the device is back
  if (!stream_.is_open()) return true;
  const int queued = static_cast<int>(stream_.queued());
  if (kernel_pending_ + queued >= kOutputWindow) {
    int pending = 0;
    if (ioctl(stream_.fd(), TIOCOUTQ, &pending) != 0) pending = 0;
    kernel_pending_ = last_pending_ = pending;
    output_blocked_ = pending + queued >= kOutputWindow;
    if (output_blocked_) return false;
  }
  output_blocked_ = false;
  stream_.queue(byte);
  return true;
}

bool DeviceLine::write_gathered() {
  const size_t before = stream_.queued();
  if (!stream_.flush()) {
    lost(stream_.last_error());
    return false;
  }
  kernel_pending_ += static_cast<int>(before - stream_.queued());
  return true;
}

void DeviceLine::flush() {
  if (stream_.is_open() && stream_.queued() > 0) write_gathered();
}

void DeviceLine::service(int64_t now_us) {
  now_us_ = now_us;
  if (looking_ && now_us >= next_try_us_) look_for_device();
  if (!stream_.is_open()) return;
  // The window is small: what is gathered goes out at every service point.
  if (stream_.queued() > 0 && !write_gathered()) return;
  if (!polling_ && watch_.take_change()) {
    read_inputs();
    if (watch_.unsupported()) {
      watch_.stop();
      polling_ = !inputs_fixed_;
    }
  }
  if (polling_ && now_us >= next_look_us_) {
    next_look_us_ = now_us + kLookIntervalUs;
    read_inputs();
  }
}

int64_t DeviceLine::next_event_us() const {
  if (looking_) return next_try_us_;
  if (!stream_.is_open()) return -1;
  if (stream_.queued() > 0 || output_blocked_) return now_us_ + 1000;
  return polling_ ? next_look_us_ : -1;
}

}  // namespace host
