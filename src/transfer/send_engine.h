// The send engine: one file uploaded over COM1 with XMODEM (checksum, CRC,
// 1K), YMODEM or YMODEM-G, set up by its start and then advanced by the
// main loop's background step, a block sent over several passes.
#pragma once

#include <array>
#include <cstdint>

#include "transfer/transfer_report.h"

namespace kv {

class System;

class SendEngine {
 public:
  explicit SendEngine(System& system) : system_(system) {}

  // Menu command M: the protocol menu and the file prompt.
  void start_from_menu();
  // BINUP: the protocol number (1..5) is given and the file name stands in
  // the file name buffer.
  void start(uint8_t protocol_number);
  // One step of a running send; true when it sent or took something.
  bool step();

 private:
  void begin(uint8_t protocol_number, bool from_menu);
  void prepare_block();
  void send_chunk();
  bool wait_for_response();
  void on_ack();
  void on_request();
  void on_stream_byte(uint8_t byte);
  void begin_eot_phase();
  void send_eot();
  void collect_and_cancel(TransferOutcome outcome);
  // After the last EOT of a YMODEM send: the empty header that ends the
  // batch, when the receiver asks for the next file.
  void end_batch();
  bool end_batch_step();
  void finish(TransferOutcome outcome);
  void failure(bool open_error);
  void collect(bool show);

  uint16_t receive();
  void send(uint8_t byte);
  void restart_response(uint32_t limit_ticks);
  uint32_t response_ticks();
  void set_running(bool on);
  void close_file();

  System& system_;
  bool active_ = false;
  bool file_open_ = false;
  uint8_t data_kind_ = 1;
  uint8_t block_number_ = 0;
  uint8_t go_ = 0;  // 0 wait for the receiver, 1 it has asked, 2 the last block was acknowledged
  bool eof_ = false;
  uint8_t eot_count_ = 0;  // 2..4 once EOTs have been sent
  bool first_response_ = false;
  bool sending_ = false;
  uint16_t send_position_ = 0;
  bool data_start_ = false;
  uint8_t g_state_ = 0;
  uint8_t batch_end_ = 0;  // 1 waiting for the receiver's ask, 2 the empty header sent
  uint8_t batch_end_tries_ = 0;
  bool prompt_cancelled_ = false;
  uint32_t response_start_ = 0;
  uint32_t response_limit_ = 0;
};

}  // namespace kv
