// The TCP client line.
#include "host/backends/tcp_line.h"

#include <unistd.h>

#include <cstring>

#include "host/backends/messages.h"

namespace host {

namespace {
// Carries the port's bytes over a TCP connection that can be lost and dialled again. Opening waits
// for the first connection, but a redial is only started by set_modem_control() and then carried
// on by service(), which tries the resolved addresses in turn. The line is connected, connecting
// or idle, and carrier follows the first of these. Reads, writes and flushes that find the peer
// gone all end in lost(), which keeps the addresses for the next call.
constexpr int kConnectTimeoutMs = 5000;
}

std::unique_ptr<TcpLine> TcpLine::open(std::string_view address, std::string& error) {
  std::string host_name, port;
  std::vector<SocketAddress> addresses;
  if (!split_host_port(address, false, host_name, port, error)) return nullptr;
  if (!resolve(host_name, port, false, addresses, error)) return nullptr;
  std::string why;
  const int fd = connect_within(addresses, kConnectTimeoutMs, why);
  if (fd < 0) {
    error = "tcp:" + std::string(address) + ": " + why;
    return nullptr;
  }
  return std::unique_ptr<TcpLine>(new TcpLine(std::string(address), std::move(addresses), fd));
}

TcpLine::TcpLine(std::string name, std::vector<SocketAddress> addresses, int fd)
    : name_(std::move(name)), addresses_(std::move(addresses)) {
  stream_.reset(fd, true);
  connected_ = true;
}

// A redial needs a fall of DTR followed by a rise, with no connection and no attempt under way.
// The first rise after opening does not dial, because dtr_ starts false and no drop has been seen.
void TcpLine::set_modem_control(bool dtr, bool rts) {
  if (!dtr && dtr_) dtr_dropped_ = true;
  if (dtr && !dtr_ && dtr_dropped_ && !connected_ && connecting_fd_ < 0) {
    // Raised again after a drop with the peer gone: call again.
    next_address_ = 0;
    connecting_fd_ = start_connect(addresses_[0]);
    notice_ = std::string(line_text::kConnecting) + name_;
    if (connecting_fd_ < 0)
      notice_ = std::string(line_text::kConnectFailed) + std::strerror(errno) +
                std::string(line_text::kRedialHint);
  }
  dtr_ = dtr;
  rts_ = rts;
}

ModemInputs TcpLine::modem_inputs() const {
  return {connected_, connected_, false, connected_};
}

// Closes an unfinished attempt as well as the stream. The -1 keeps a second call, such as the
// destructor's, from closing a descriptor number that may by then belong to something else.
void TcpLine::close() {
  stream_.close();
  connected_ = false;
  if (connecting_fd_ >= 0) ::close(connecting_fd_);
  connecting_fd_ = -1;
}

void TcpLine::lost(std::string_view why) {
  stream_.close();
  connected_ = false;
  notice_ = std::string(why) + std::string(line_text::kRedialHint);
}

bool TcpLine::receive(ReceivedByte& out) {
  if (!connected_) return false;
  uint8_t b = 0;
  switch (stream_.read_byte(b)) {
    case FdStream::Read::kByte:
      out = {b, 0};
      return true;
    case FdStream::Read::kClosed:
      lost(line_text::kPeerClosed);
      return false;
    default:
      return false;
  }
}

// False means only that the output is full and the byte must be offered again. Without a peer the
// byte counts as sent and is dropped, so a program that keeps writing does not stall.
bool TcpLine::transmit(uint8_t byte) {
  if (!connected_) return true;  // nobody to hear it
  const FdStream::Put put = stream_.put(byte);
  if (put == FdStream::Put::kLost) lost(line_text::kPeerClosed);
  return put != FdStream::Put::kFull;
}

void TcpLine::flush() {
  if (connected_ && stream_.queued() > 0 && !stream_.flush()) lost(line_text::kPeerClosed);
}

void TcpLine::service(int64_t now_us) {
  now_us_ = now_us;
  if (connecting_fd_ >= 0) {
    std::string why;
    const int progress = connect_progress(connecting_fd_, why);
    if (progress == 1) {
      stream_.reset(connecting_fd_, true);
      connecting_fd_ = -1;
      connected_ = true;
      notice_.clear();
    } else if (progress < 0) {
      ::close(connecting_fd_);
      connecting_fd_ = -1;
      // The failed address is passed over and the next one started at once; its outcome is seen on
      // a later service() call. The failure notice appears only when no attempt is left running.
      if (++next_address_ < addresses_.size()) {
        connecting_fd_ = start_connect(addresses_[next_address_]);
      }
      if (connecting_fd_ < 0)
        notice_ =
            std::string(line_text::kConnectFailed) + why + std::string(line_text::kRedialHint);
    }
  }
  if (connected_ && !stream_.service_output(now_us)) lost(line_text::kPeerClosed);
  // Checked again because the output step above may just have lost the peer. The look is limited
  // to once in 250 ms.
  if (connected_ && !rts_ && now_us >= next_look_us_) {
    next_look_us_ = now_us + 250000;
    if (stream_.peer_finished()) lost(line_text::kPeerClosed);
  }
}

int64_t TcpLine::next_event_us() const {
  // fd() gives -1 until the connection stands, so a pending attempt is followed by time, 10 ms
  // after the last service() call. Queued output asks for a retry after 2 ms.
  if (connecting_fd_ >= 0) return now_us_ + 10000;
  if (connected_ && stream_.queued() > 0) return now_us_ + 2000;
  // With RTS off nobody reads the socket; look now and then for a peer that left.
  if (connected_ && !rts_) return next_look_us_;
  return -1;
}

}  // namespace host
