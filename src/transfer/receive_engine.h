// The receive engine: one file downloaded over COM1 with XMODEM (checksum,
// CRC, 1K), YMODEM or YMODEM-G, set up by its start and then advanced by
// the main loop's background step while the terminal stays live.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "transfer/transfer_report.h"

namespace kv {

class System;

class ReceiveEngine {
 public:
  explicit ReceiveEngine(System& system) : system_(system) {}

  // Menu command L: the protocol menu and, for XMODEM, the file prompt.
  void start_from_menu();
  // BINDN: the protocol number (1..5) is given and the file name stands in
  // the file name buffer (for XMODEM; YMODEM takes it from the header).
  void start(uint8_t protocol_number);
  // One step of a running receive; true when it took or sent something.
  bool step();

 private:
  void begin(uint8_t protocol_number);
  bool step_once();
  void begin_blocks();
  void send_start_character();
  bool poll_step();
  bool stream_step();
  // Appends a received byte; true when it was an EOT that was handled.
  bool take(uint8_t byte);
  bool block_complete() const;
  void validate();
  void accept();
  void accept_header();
  void bad_block_or_time_out(bool time_out);
  void end_of_file();
  void cancel();
  // Every end; `report` false when the status line already says how it went.
  void finish(TransferOutcome outcome, bool report = true);
  void failure();
  int prepare_file();
  bool exists(std::string_view name);
  int keep_backup(std::string_view name);
  void set_time_from_header();
  void close_file();

  uint16_t receive();
  // One poll of the step: a byte the line brought meanwhile counts.
  uint16_t poll_line();
  void send(uint8_t byte);
  void discard_waiting();
  void restart_silence();
  bool silence_reached();
  void set_running(bool on);

  System& system_;
  uint8_t expected_block_ = 1;
  bool block_seen_ = false;
  bool abort_after_block_ = false;
  bool file_open_ = false;
  // The engine steps only a receive it started itself.
  bool active_ = false;
  bool said_ = false;  // the step sent something: it goes out when the step ends
  bool heard_ = false;  // a byte came since the silence timer last restarted
  bool prompt_cancelled_ = false;
  // The ACK of the YMODEM header went out: asking for block 1 again is "C" alone.
  bool header_acked_ = false;
  // A YMODEM file ended with its EOT; the next header (or the empty one that
  // ends the batch) is asked for.
  bool batch_next_ = false;
  // A file of this batch was lost to a data error.
  bool batch_data_error_ = false;
  bool any_block_ = false;  // a block was examined since the start
  uint32_t silence_start_ticks_ = 0;
};

}  // namespace kv
