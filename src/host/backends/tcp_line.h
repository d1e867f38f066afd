// "tcp:HOST:PORT": a TCP client. The connection is made when the backend is
// opened; a peer that goes later leaves the port without carrier until DTR
// is dropped and raised again, which connects anew.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/backends/fd_stream.h"
#include "host/backends/net_address.h"
#include "host/line_backend.h"

namespace host {

class TcpLine final : public LineBackend {
 public:
  static std::unique_ptr<TcpLine> open(std::string_view address, std::string& error);

  std::string describe() const override { return "tcp " + name_; }
  void set_modem_control(bool dtr, bool rts) override;
  ModemInputs modem_inputs() const override;
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  void flush() override;
  void mark_readable() override { stream_.mark_readable(); }
  void service(int64_t now_us) override;
  int fd() const override { return connected_ ? stream_.fd() : -1; }
  size_t queued() const override { return connected_ ? stream_.deliverable() : 0; }
  int64_t next_event_us() const override;
  std::string_view notice() const override { return notice_; }
  ~TcpLine() override { close(); }
  void close() override;

 private:
  TcpLine(std::string name, std::vector<SocketAddress> addresses, int fd);
  void lost(std::string_view why);

  std::string name_;
  std::vector<SocketAddress> addresses_;
  FdStream stream_;
  bool connected_ = false;
  int connecting_fd_ = -1;
  size_t next_address_ = 0;
  bool dtr_ = false, rts_ = false, dtr_dropped_ = false;
  int64_t now_us_ = 0;
  int64_t next_look_us_ = 0;
  std::string notice_;
};

}  // namespace host
