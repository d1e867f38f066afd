// A non-blocking descriptor as a byte stream for the line backends: a small
// read-ahead (so that a receiver holding back leaves the rest with the OS)
// and a bounded write queue drained whenever the descriptor takes more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class FdStream {
 public:
  enum class Read : uint8_t { kByte, kNothing, kClosed };

  FdStream() = default;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;
  ~FdStream() { close(); }

  // Takes the descriptor (made non-blocking); a socket is written without SIGPIPE.
  void reset(int fd, bool socket);
  void close();
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  Read read_byte(uint8_t& byte);
  // False when the queue is full.
  bool queue(uint8_t byte);
  // Writes what the descriptor takes now; false when the peer is gone.
  bool flush();
  size_t queued() const { return out_.size() - out_pos_; }
  // What is queued and can still go: nothing once the descriptor failed.
  size_t deliverable() const { return fd_ >= 0 && last_error_ == 0 ? queued() : 0; }
  // A socket whose peer has closed its side with nothing left to read: the
  // look a backend takes at a peer while the UART is not reading (RTS off).
  bool peer_finished() const;
  // The errno of the failure that closed the stream, 0 for an orderly end.
  int last_error() const { return last_error_; }

  static constexpr size_t kQueueLimit = 4096;

 private:
  int fd_ = -1;
  bool socket_ = false;
  std::array<uint8_t, 128> in_{};
  size_t in_pos_ = 0, in_len_ = 0;
  std::string out_;
  size_t out_pos_ = 0;
  int last_error_ = 0;
};

// Drops the descriptor's blocking mode and keeps it from child processes.
void make_nonblocking(int fd);

}  // namespace host
