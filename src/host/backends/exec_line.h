// "exec:COMMAND": a child run through /bin/sh -c with its standard input and
// output on the line (its standard error ours, or the descriptor given). A
// child that ends leaves the port without carrier once its last output has
// been read; DTR dropped and raised again starts it anew.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "host/backends/fd_stream.h"
#include "host/line_backend.h"

namespace host {

class ExecLine final : public LineBackend {
 public:
  static std::unique_ptr<ExecLine> open(std::string_view command, std::string& error,
                                        int stderr_fd = -1);
  ~ExecLine() override { close(); }
  void close() override;

  std::string describe() const override { return "exec " + command_; }
  void set_modem_control(bool dtr, bool rts) override;
  ModemInputs modem_inputs() const override { return {running(), running(), false, running()}; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  size_t transmit_run(std::span<const uint8_t> bytes) override;
  void flush() override;
  void mark_readable() override { stream_.mark_readable(); }
  void service(int64_t now_us) override;
  int fd() const override { return stream_.fd(); }
  size_t queued() const override { return stream_.deliverable(); }
  int64_t next_event_us() const override;
  std::string_view notice() const override { return notice_; }

  pid_t child() const { return pid_; }

 private:
  ExecLine(std::string command, int stderr_fd)
      : command_(std::move(command)), stderr_fd_(stderr_fd) {
    plain_ = &stream_.input();
  }
  bool start(std::string& error);
  bool running() const { return stream_.is_open(); }
  void ended();
  void reap(bool wait);
  void describe_end();

  std::string command_;
  int stderr_fd_;  // the child's standard error (-1: ours)
  FdStream stream_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = true;
  bool dtr_ = false, rts_ = false, dtr_dropped_ = false;
  int64_t now_us_ = 0, next_look_us_ = 0;
  std::string notice_;
};

}  // namespace host
