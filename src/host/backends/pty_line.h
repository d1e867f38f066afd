// "pty[:LINK]": a new pseudo-terminal for another program to attach to. Its
// slave path is in describe() and, when LINK is given, at a symbolic link
// there (removed again when the line closes). The slave starts raw, and the
// UART's speed and character format show in its termios. The peer is there
// from the start; one that closes the slave after using it leaves the port
// without carrier until a program opens it again. Linux ptys carry no modem
// lines, so DTR, RTS and break do not reach the slave.
#pragma once

#include <memory>
#include <string>

#include "host/backends/fd_stream.h"
#include "host/line_backend.h"

namespace host {

class PtyLine final : public LineBackend {
 public:
  static std::unique_ptr<PtyLine> open(std::string_view link, std::string& error);
  ~PtyLine() override { close(); }
  void close() override;

  std::string describe() const override;
  void configure(const LineFormat& format) override;
  void set_modem_control(bool, bool rts) override { rts_ = rts; }
  ModemInputs modem_inputs() const override { return {!hung_up_, !hung_up_, false, !hung_up_}; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  size_t transmit_run(std::span<const uint8_t> bytes) override;
  void flush() override;
  void mark_readable() override { master_.mark_readable(); }
  void service(int64_t now_us) override;
  int fd() const override { return hung_up_ ? -1 : master_.fd(); }
  size_t queued() const override { return hung_up_ ? 0 : master_.deliverable(); }
  int64_t next_event_us() const override;
  std::string_view notice() const override { return notice_; }

  const std::string& slave_path() const { return slave_; }

 private:
  PtyLine() { plain_ = &master_.input(); }
  void look();

  FdStream master_;
  std::string slave_;
  std::string link_;
  bool hung_up_ = false;
  bool rts_ = false;
  int64_t now_us_ = 0, next_look_us_ = 0;
  std::string notice_;
};

}  // namespace host
