// A tap on a line: the backend behind it works as before, and what passes is
// also recorded (--record: every byte either way, modem line changes and
// breaks, with times, as JSON Lines) and, for --tee, the received text shown
// on standard output as UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/cp932.h"
#include "host/line_backend.h"
#include "host/line_file.h"

namespace host {

// The recording of both ports, one JSON object a line. Bytes of one port
// and direction within a millisecond of the first share a line.
class SessionRecorder {
 public:
  SessionRecorder(Clock& clock, LineFile& file) : clock_(clock), file_(file), start_us_(clock.monotonic_us()) {}
  ~SessionRecorder() { flush(); }

  void data(int port, bool received, uint8_t byte);
  // `received` marks a break that came from the peer ("dir": "rx").
  void event(int port, std::string_view name, int value, bool received = false);
  // Writes the line that is still gathering bytes.
  void flush();

 private:
  void write_time(std::string& line, int64_t us) const;

  Clock& clock_;
  LineFile& file_;
  int64_t start_us_;
  // The data line being gathered.
  int pending_port_ = 0;
  bool pending_received_ = false;
  int64_t pending_us_ = 0;
  std::string pending_hex_;
};

// The text that arrives, as UTF-8 on a file (standard output).
class TextTee {
 public:
  explicit TextTee(std::FILE* out) : out_(out) {}
  void byte(uint8_t b);
  void flush();

 private:
  std::FILE* out_;
  Cp932 cp932_;
  uint8_t lead_ = 0;
  bool dirty_ = false;
};

class TapLine final : public LineBackend {
 public:
  // `recorder` and `tee` may be null; port is 1 or 2.
  TapLine(std::unique_ptr<LineBackend> inner, int port, SessionRecorder* recorder, TextTee* tee)
      : inner_(std::move(inner)), port_(port), recorder_(recorder), tee_(tee) {}

  std::string describe() const override { return inner_->describe(); }
  bool own_speed() const override { return inner_->own_speed(); }
  bool receives() const override { return inner_->receives(); }
  void configure(const LineFormat& format) override { inner_->configure(format); }
  void set_modem_control(bool dtr, bool rts) override;
  void set_break(bool on) override;
  ModemInputs modem_inputs() const override;
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  void service(int64_t now_us) override;
  void flush() override { inner_->flush(); }
  void mark_readable() override { inner_->mark_readable(); }
  size_t queued() const override { return inner_->queued(); }
  int fd() const override { return inner_->fd(); }
  int wake_fd() const override { return inner_->wake_fd(); }
  int64_t next_event_us() const override { return inner_->next_event_us(); }
  void close() override;
  std::string_view notice() const override { return inner_->notice(); }

 private:
  std::unique_ptr<LineBackend> inner_;
  int port_;
  SessionRecorder* recorder_;
  TextTee* tee_;
  // What was last seen, so that only changes are recorded; -1 before the first.
  int dtr_ = -1, rts_ = -1, break_ = -1;
  mutable int cts_ = -1, dsr_ = -1, dcd_ = -1, ri_ = -1;
};

}  // namespace host
