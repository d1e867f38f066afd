// The screen recording of --cast: what the user's terminal is sent, with
// times, as an asciicast v2 file (a JSON header line, then one
// [time, "o", text] event a line), which the usual players play back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/line_file.h"

namespace host {

class CastWriter {
 public:
  CastWriter(Clock& clock, LineFile& file) : clock_(clock), file_(file) {}

  // The header, at the terminal's size; output before it is dropped.
  void start(int columns, int rows);
  bool started() const { return started_; }
  // Bytes sent to the terminal (UTF-8; a character cut between two writes
  // waits for the rest).
  void output(std::string_view bytes);
  // The terminal changed its size.
  void resize(int columns, int rows);

 private:
  void event(char kind, std::string_view text);

  Clock& clock_;
  LineFile& file_;
  bool started_ = false;
  int64_t start_us_ = 0;
  std::string partial_;  // the start of a UTF-8 character not yet complete
};

}  // namespace host
