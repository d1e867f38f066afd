// The pseudo-terminal line.
#include "host/backends/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "host/backends/line_rate.h"
#include "host/backends/messages.h"
#include "host/backends/termios_format.h"

namespace host {

namespace {
constexpr int64_t kLookIntervalUs = 50000;
}

std::unique_ptr<PtyLine> PtyLine::open(std::string_view link, std::string& error) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  std::array<char, 128> name{};
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 ||
      ptsname_r(fd, name.data(), name.size()) != 0) {
    error = "pty: " + std::string(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::unique_ptr<PtyLine> line(new PtyLine());
  line->master_.reset(fd, false);
  line->slave_ = name.data();
  // On Linux the master's termios calls reach the slave: start it raw, so
  // that no echo or line editing gets between us and the peer.
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
  }
  if (!link.empty()) {
    const std::string path(link);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      // A stale link from an earlier run is replaced; anything else is kept.
      if (!S_ISLNK(st.st_mode)) {
        error = std::string(line_text::kLinkExists) + path;
        return nullptr;
      }
      unlink(path.c_str());
    }
    if (symlink(line->slave_.c_str(), path.c_str()) != 0) {
      error = "pty: " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    line->link_ = path;
  }
  return line;
}

void PtyLine::close() {
  master_.close();
  hung_up_ = true;
  if (link_.empty()) return;
  // Only our own link goes: another run may have taken the name since.
  std::array<char, 256> target{};
  const ssize_t n = readlink(link_.c_str(), target.data(), target.size() - 1);
  if (n > 0 && slave_ == std::string_view(target.data(), static_cast<size_t>(n)))
    unlink(link_.c_str());
  link_.clear();
}

std::string PtyLine::describe() const {
  std::string text = "pty " + slave_;
  if (!link_.empty()) text += " (linked at " + link_ + ")";
  return text;
}

void PtyLine::configure(const LineFormat& format) {
  termios t{};
  if (tcgetattr(master_.fd(), &t) != 0) return;
  apply_format(t, format);
  tcsetattr(master_.fd(), TCSANOW, &t);
  // A rate with no speed code shows in the slave's termios all the same.
  if (!has_standard_speed(format)) set_line_rate(master_.fd(), format.baud());
}

// A master reports a hang-up once the last program that had the slave open
// has closed it; it clears when one opens it again.
void PtyLine::look() {
  pollfd p{master_.fd(), POLLIN, 0};
  const bool hup = poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
  if (hup && !hung_up_) notice_ = std::string(line_text::kPtyClosed) + slave_;
  if (!hup && hung_up_) notice_.clear();
  hung_up_ = hup;
}

bool PtyLine::receive(ReceivedByte& out) {
  uint8_t b = 0;
  switch (master_.read_byte(b)) {
    case FdStream::Read::kByte:
      out = {b, 0};
      return true;
    case FdStream::Read::kClosed:
      look();  // EIO: nobody has the slave open any more
      return false;
    default:
      return false;
  }
}

bool PtyLine::transmit(uint8_t byte) {
  if (hung_up_) return true;
  return master_.put(byte) != FdStream::Put::kFull;
}

size_t PtyLine::transmit_run(std::span<const uint8_t> bytes) {
  if (hung_up_) return bytes.size();
  return master_.put_run(bytes);
}

void PtyLine::flush() {
  if (master_.queued() > 0) master_.flush();
}

void PtyLine::service(int64_t now_us) {
  now_us_ = now_us;
  master_.service_output(now_us);
  if (now_us >= next_look_us_) {
    next_look_us_ = now_us + kLookIntervalUs;
    look();
  }
}

int64_t PtyLine::next_event_us() const {
  if (master_.queued() > 0) return now_us_ + 2000;
  if (hung_up_ || !rts_) return next_look_us_;
  return -1;
}

}  // namespace host
