// "listen:[HOST:]PORT": a TCP server for one peer at a time, on the loopback
// address unless a host is given. A peer that leaves leaves the port without
// carrier until the next one connects; callers beyond the first are turned
// away while one is connected.
#pragma once

#include <memory>
#include <string>

#include "host/backends/fd_stream.h"
#include "host/line_backend.h"

namespace host {

class ListenLine final : public LineBackend {
 public:
  static std::unique_ptr<ListenLine> open(std::string_view address, std::string& error);
  ~ListenLine() override { close(); }
  void close() override;

  std::string describe() const override { return "listening on " + local_; }
  void set_modem_control(bool dtr, bool rts) override { (void)dtr, rts_ = rts; }
  ModemInputs modem_inputs() const override {
    return {connected(), connected(), false, connected()};
  }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  void flush() override;
  void mark_readable() override {
    if (connected()) peer_.mark_readable();
    else accept_due_ = true;
  }
  void service(int64_t now_us) override;
  int fd() const override { return connected() ? peer_.fd() : listen_fd_; }
  size_t queued() const override { return connected() ? peer_.deliverable() : 0; }
  int64_t next_event_us() const override;
  std::string_view notice() const override { return notice_; }

  // The address it listens on ("127.0.0.1:2323"), the port chosen when 0 was asked for.
  const std::string& local_address() const { return local_; }

 private:
  explicit ListenLine(int listen_fd, std::string local)
      : listen_fd_(listen_fd), local_(std::move(local)) {}
  bool connected() const { return peer_.is_open(); }
  void accept_peer();
  void lost();

  int listen_fd_;
  std::string local_;
  FdStream peer_;
  bool rts_ = false;
  bool accept_due_ = true;  // the listening socket may have a caller
  int64_t now_us_ = 0, next_look_us_ = 0;
  std::string notice_;
};

}  // namespace host
