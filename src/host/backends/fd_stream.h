// A non-blocking descriptor as a byte stream for the line backends: a large
// read-ahead filled only when the descriptor was seen readable, and a bounded
// write queue gathered into one write per burst.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/line_backend.h"

namespace host {

class FdStream {
 public:
  enum class Read : uint8_t { kByte, kNothing, kClosed };

  FdStream() : in_view_{in_.data(), 0, 0, -1} {}
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;
  ~FdStream() { close(); }

  // Takes the descriptor (made non-blocking); a socket is written without SIGPIPE.
  void reset(int fd, bool socket);
  void close();
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Reads from the descriptor only when the read-ahead is empty and the
  // descriptor may have more: after a full read, or once mark_readable()
  // says a poll saw it readable. A short read means it has been drained.
  Read read_byte(uint8_t& byte);
  void mark_readable() { readable_ = true; }
  bool readable() const { return readable_ || in_view_.pos != in_view_.len; }
  // The read-ahead, for the backend to offer the UART (its stop byte is the backend's).
  PlainInput& input() { return in_view_; }
  // False when the queue is full.
  bool queue(uint8_t byte);
  enum class Put : uint8_t { kQueued, kFull, kLost };
  // Queues a byte, writing the queue first when it has reached its bound.
  Put put(uint8_t byte);
  // put() for each byte in turn, up to the first that finds the queue full;
  // how many were queued or lost with the peer.
  size_t put_run(std::span<const uint8_t> bytes);
  // Writes what the descriptor takes now; false when the peer is gone.
  bool flush();
  // Writes the queue once its oldest byte has waited kGatherUs, so that a
  // loop that never sleeps still sends, or, when all input has been read,
  // once the queue has not grown for kBurstGapUs; false when the peer is gone.
  bool service_output(int64_t now_us);
  size_t queued() const { return out_.size() - out_pos_; }
  // What is queued and can still go: nothing once the descriptor failed.
  size_t deliverable() const { return fd_ >= 0 && last_error_ == 0 ? queued() : 0; }
  // A socket whose peer has closed its side with nothing left to read: the
  // look a backend takes at a peer while the UART is not reading (RTS off).
  bool peer_finished() const;
  // The errno of the failure that closed the stream, 0 for an orderly end.
  int last_error() const { return last_error_; }

  static constexpr size_t kQueueLimit = 4096;
  static constexpr size_t kReadAhead = 65536;
  static constexpr int64_t kGatherUs = 1000, kBurstGapUs = 15;

 private:
  int fd_ = -1;
  bool socket_ = false;
  bool readable_ = true;
  // Left uninitialised: only what a read put there is used, and untouched
  // pages cost no memory.
  std::array<uint8_t, kReadAhead> in_;
  PlainInput in_view_;  // over in_: what was read and what of it was taken
  int64_t queued_since_us_ = -1;
  size_t seen_queued_ = 0;  // the queue's length at the last service
  int64_t grown_at_us_ = 0;
  std::string out_;
  size_t out_pos_ = 0;
  int last_error_ = 0;
};

// Drops the descriptor's blocking mode and keeps it from child processes.
void make_nonblocking(int fd);

}  // namespace host
