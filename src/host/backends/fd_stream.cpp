// The non-blocking byte stream of the line backends.
#include "host/backends/fd_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace host {

void make_nonblocking(int fd) {
  // Each flag word is read first and only added to, so flags already set on the descriptor stay
  // set.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Closing first drops the old descriptor with its unread and unsent bytes. readable_ starts true
// so that the first read_byte() tries a read without waiting for a poll.
void FdStream::reset(int fd, bool socket) {
  close();
  fd_ = fd;
  socket_ = socket;
  last_error_ = 0;
  readable_ = true;
  if (fd_ >= 0) make_nonblocking(fd_);
}

void FdStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Only the positions are cleared: the view's stop byte, which a backend sets once, must outlast
  // a reopen. last_error_ also stays until reset().
  in_view_.pos = in_view_.len = 0;
  out_.clear();
  out_pos_ = 0;
  queued_since_us_ = -1;
  seen_queued_ = 0;
}

FdStream::Read FdStream::read_byte(uint8_t& byte) {
  if (in_view_.pos == in_view_.len) {
    if (fd_ < 0 || !readable_) return Read::kNothing;
    const ssize_t n = ::read(fd_, in_.data(), in_.size());
    if (n == 0) return Read::kClosed;
    if (n < 0) {
      // readable_ stays set here, so the next call tries the read again.
      if (errno == EINTR) return Read::kNothing;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        readable_ = false;
        return Read::kNothing;
      }
      last_error_ = errno;
      return Read::kClosed;
    }
    in_view_.pos = 0;
    in_view_.len = static_cast<size_t>(n);
    // A read of 100 bytes clears readable_: once those are taken, calls return kNothing without a
    // system call until mark_readable(). A full 65536 keeps it set, as more may be waiting.
    readable_ = in_view_.len == in_.size();
  }
  byte = in_[in_view_.pos++];
  return Read::kByte;
}

bool FdStream::queue(uint8_t byte) {
  if (queued() >= kQueueLimit) return false;
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  out_ += static_cast<char>(byte);
  return true;
}

FdStream::Put FdStream::put(uint8_t byte) {
  // A flush() that succeeds may still have written nothing; queue() then refuses the byte and the
  // caller keeps it.
  if (queued() >= kQueueLimit && !flush()) return Put::kLost;
  return queue(byte) ? Put::kQueued : Put::kFull;
}

size_t FdStream::put_run(std::span<const uint8_t> bytes) {
  size_t taken = 0;
  while (taken < bytes.size()) {
    if (queued() >= kQueueLimit) {
      if (!flush()) {
        ++taken;  // lost, as put() loses it
        continue;
      }
      if (queued() >= kQueueLimit) break;
    }
    if (out_pos_ == out_.size()) {
      out_.clear();
      out_pos_ = 0;
    }
    // With 4000 queued and a run of 200, 96 go in and the next pass flushes; if the descriptor
    // takes nothing, 96 is returned.
    const size_t n = std::min(kQueueLimit - queued(), bytes.size() - taken);
    out_.append(reinterpret_cast<const char*>(bytes.data() + taken), n);
    taken += n;
  }
  return taken;
}

bool FdStream::service_output(int64_t now_us) {
  if (queued() == 0) {
    queued_since_us_ = -1;
    return true;
  }
  // The wait counts from the first service that finds bytes queued, not from queue() itself.
  if (queued_since_us_ < 0) queued_since_us_ = now_us;
  if (queued() != seen_queued_) {
    seen_queued_ = queued();
    grown_at_us_ = now_us;
  }
  // With all the peer has sent taken in, the peer may be waiting for what
  // is queued (an acknowledgement, the answer to a prompt): it goes as soon
  // as the burst it belongs to has stopped growing.
  const bool drained = in_view_.pos == in_view_.len && !readable_;
  const bool burst_over = drained && now_us - grown_at_us_ >= kBurstGapUs;
  if (!burst_over && now_us - queued_since_us_ < kGatherUs) return true;
  // Set before flush(), which puts -1 here when the queue empties; bytes left behind begin a new
  // wait.
  queued_since_us_ = now_us;
  return flush();
}

bool FdStream::flush() {
  while (fd_ >= 0 && queued() > 0) {
    const char* data = out_.data() + out_pos_;
    const ssize_t n =
        socket_ ? ::send(fd_, data, queued(), MSG_NOSIGNAL) : ::write(fd_, data, queued());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full descriptor is no failure: the rest stays queued from out_pos_ on.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      last_error_ = errno;
      return false;
    }
    out_pos_ += static_cast<size_t>(n);
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
    queued_since_us_ = -1;
    // The next burst grows from nothing: one as long as this one is new all the same.
    seen_queued_ = 0;
  }
  return true;
}

bool FdStream::peer_finished() const {
  if (fd_ < 0 || in_view_.pos != in_view_.len) return false;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return false;
  int available = 0;
  // A hang-up can be reported while bytes still wait in the kernel; those must be read before the
  // peer counts as finished.
  return ioctl(fd_, FIONREAD, &available) != 0 || available == 0;
}

}  // namespace host
