// The serial device line.
#include "host/backends/device_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/backends/messages.h"
#include "host/backends/termios_format.h"

namespace host {

namespace {
// Modem inputs of a driver that cannot wait for their changes are polled.
constexpr int64_t kLookIntervalUs = 10000;
constexpr uint8_t kMark = 0xFF;
}  // namespace

std::unique_ptr<DeviceLine> DeviceLine::open(std::string_view path, std::string& error) {
  std::unique_ptr<DeviceLine> line(new DeviceLine(std::string(path)));
  if (!line->attach(error)) return nullptr;
  return line;
}

bool DeviceLine::attach(std::string& error) {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  if (!isatty(fd) || tcgetattr(fd, &original_) != 0) {
    error = std::string(line_text::kNotATerminal) + path_;
    ::close(fd);
    return false;
  }
  stream_.reset(fd, false);
  mark_state_ = 0;
  apply();
  push_modem_control();
  read_inputs();
  polling_ = !watch_.start(fd);
  notice_.clear();
  return true;
}

void DeviceLine::close() {
  watch_.stop();
  if (stream_.is_open()) tcsetattr(stream_.fd(), TCSANOW, &original_);
  stream_.close();
  inputs_ = {};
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
}

void DeviceLine::configure(const LineFormat& format) {
  format_ = format;
  apply();
}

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
  const bool redial = dtr && !dtr_ && dtr_dropped_ && !stream_.is_open();
  dtr_ = dtr;
  rts_ = rts;
  if (redial) {
    std::string error;
    if (!attach(error))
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
  // Gone from under us (unplugged): nothing to put back.
  stream_.close();
  inputs_ = {};
  notice_ = std::string(line_text::kDeviceLost) + path_ +
            (error != 0 ? ": " + std::string(std::strerror(error)) : "") +
            std::string(line_text::kRedialHint);
}

bool DeviceLine::receive(ReceivedByte& out) {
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
  if (!stream_.is_open()) return true;
  const int queued = static_cast<int>(stream_.queued());
  if (kernel_pending_ + queued >= kOutputWindow) {
    int pending = 0;
    if (ioctl(stream_.fd(), TIOCOUTQ, &pending) != 0) pending = 0;
    kernel_pending_ = pending;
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
  if (!stream_.is_open()) return -1;
  if (stream_.queued() > 0 || output_blocked_) return now_us_ + 1000;
  return polling_ ? next_look_us_ : -1;
}

}  // namespace host
