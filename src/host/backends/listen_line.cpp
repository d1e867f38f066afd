// The TCP server line.
#include "host/backends/listen_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/backends/messages.h"
#include "host/backends/net_address.h"

namespace host {

namespace {
// Runs a non-blocking TCP server that carries the bytes of one peer. open() keeps the first
// resolved address that both binds and listens; from then on service() accepts a caller while no
// peer is there and looks after the peer once it is. A peer found gone while reading, writing or
// looking goes through lost(), which leaves the listening socket open for the next caller.
constexpr int64_t kLookIntervalUs = 200000;
}

std::unique_ptr<ListenLine> ListenLine::open(std::string_view address, std::string& error) {
  std::string host_name, port;
  if (!split_host_port(address, true, host_name, port, error)) return nullptr;
  if (host_name.empty()) host_name = "127.0.0.1";
  std::vector<SocketAddress> addresses;
  if (!resolve(host_name, port, true, addresses, error)) return nullptr;
  std::string why = "no address";
  for (const SocketAddress& a : addresses) {
    const int fd = socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0 ||
        listen(fd, 4) != 0) {
      // Read before close(), which may overwrite errno.
      why = std::strerror(errno);
      ::close(fd);
      continue;
    }
    // The socket is asked for its own address because with port 0 the kernel picks the port, and
    // the text must show the real one.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return std::unique_ptr<ListenLine>(
        new ListenLine(fd, address_text(reinterpret_cast<const sockaddr*>(&local), length)));
  }
  error = "listen:" + std::string(address) + ": " + why;
  return nullptr;
}

void ListenLine::close() {
  peer_.close();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

void ListenLine::accept_peer() {
  if (listen_fd_ < 0) return;
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (connected()) {
    ::close(fd);  // one peer at a time
    return;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  peer_.reset(fd, true);
  notice_.clear();
}

void ListenLine::lost() {
  peer_.close();
  // A caller may already wait in the backlog, so the next service() tries accept at once.
  accept_due_ = true;
  notice_ = std::string(line_text::kPeerLeft) + local_;
}

bool ListenLine::receive(ReceivedByte& out) {
  if (!connected()) return false;
  uint8_t b = 0;
  switch (peer_.read_byte(b)) {
    case FdStream::Read::kByte:
      out = {b, 0};
      return true;
    case FdStream::Read::kClosed:
      lost();
      return false;
    default:
      return false;
  }
}

// False only on kFull, when the byte was not taken. With no peer, or one lost on this very byte,
// the byte is dropped and counts as sent.
bool ListenLine::transmit(uint8_t byte) {
  if (!connected()) return true;
  const FdStream::Put put = peer_.put(byte);
  if (put == FdStream::Put::kLost) lost();
  return put != FdStream::Put::kFull;
}

void ListenLine::flush() {
  if (connected() && peer_.queued() > 0 && !peer_.flush()) lost();
}

void ListenLine::service(int64_t now_us) {
  now_us_ = now_us;
  if (!connected()) {
    // Only a poll that saw the socket readable sends us to accept().
    if (accept_due_) {
      accept_due_ = false;
      accept_peer();
    }
  } else if (now_us >= next_look_us_) {
    next_look_us_ = now_us + kLookIntervalUs;
    accept_peer();  // turns away a second caller
    // With RTS on, the end of the stream is left to receive(), which sees it as kClosed.
    if (!rts_ && peer_.peer_finished()) lost();
  }
  if (connected() && !peer_.service_output(now_us)) lost();
}

// Queued output asks for a call 2 ms on. Otherwise a peer, or RTS off, asks for the next look: one
// made at 1000000 makes the next due at 1200000. With neither, -1 sets no time.
int64_t ListenLine::next_event_us() const {
  if (connected() && peer_.queued() > 0) return now_us_ + 2000;
  if (connected() || !rts_)
    return next_look_us_ > now_us_ ? next_look_us_ : now_us_ + kLookIntervalUs;
  return -1;
}

}  // namespace host
