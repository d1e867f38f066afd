// A session recording (--record) read back: the JSON Lines file as a list of
// what happened on the ports, for the replay backend and --record-show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct RecordedEvent {
  int64_t t_us = 0;
  int port = 1;  // 1 or 2
  bool is_data = true;
  bool received = true;  // data: rx (the PC received it) or tx
  std::string bytes;     // data
  std::string name;      // event: dtr, rts, cts, dsr, dcd, ri, break
  int value = 0;
};

// Reads the whole recording; false with "FILE:LINE: what is wrong" when a
// line is not a complete JSON object of the recording's kinds (a file cut
// short ends in such a line) or the file cannot be read.
bool read_recording(const std::string& path, std::vector<RecordedEvent>& events, std::string& error);

// The readable listing of --record-show: time, port, direction, hex and text
// side by side, 16 bytes a row.
std::string recording_listing(const std::vector<RecordedEvent>& events);

}  // namespace host
