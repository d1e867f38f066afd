// The send engine: start, preparing and sending blocks, the receiver's
// answers, the EOT phase, YMODEM-G streaming, and every way a send ends.
#include "transfer/send_engine.h"

#include "app/system.h"
#include "screen/display.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_menu.h"
#include "transfer/transfer_messages.h"

namespace kv {

namespace {

using namespace transfer_byte;

constexpr uint16_t kBytesPerStep = 100;
constexpr uint8_t kLimit = 10;
constexpr uint8_t kLastEot = 4;
// Response limits in ticks of 1/18.2 s: 60 s, 12 s, and the 4 s after which
// a receiver that took the header but asks for no data gets it anyway.
constexpr uint32_t kFirstResponseTicks = 1093, kResponseTicks = 219, kDataStartTicks = 73;
// After the last EOT, about 4 s for a receiver that asks for the next file
// (ours waits 2.2 s in YMODEM-G), and as long for the ACK of the empty header.
constexpr uint32_t kBatchEndTicks = 73;
constexpr uint8_t kBatchEndTries = 3;
constexpr size_t kCollectLimit = 1024;
constexpr int kCancels = 4;
// The limits are 65536 blocks of 128 bytes and 65536 blocks of 1024 bytes; begin() refuses a file
// whose length reaches the one for its block size.
constexpr uint32_t kLimit128 = 8388608, kLimit1k = 67108864;
constexpr uint8_t kRead = 0, kFromEnd = 2;

}  // namespace

// --- the line ---

uint16_t SendEngine::receive() { return transfer_receive(system_); }

void SendEngine::send(uint8_t byte) { transfer_send(system_, byte); }

// The limit is stored along with the start tick, so prepare_block() can restart the clock and keep
// whatever limit its caller chose.
void SendEngine::restart_response(uint32_t limit_ticks) {
  response_start_ = system_.pc.bios_ticks();
  response_limit_ = limit_ticks;
}

uint32_t SendEngine::response_ticks() { return ticks_since(system_.pc, response_start_); }

// send_running must be stored before running() is asked, because the hold on COM1 is derived from
// the state that is now current.
void SendEngine::set_running(bool on) {
  active_ = on;
  system_.transfer.send_running = on;
  system_.ports[0].set_transfer_hold(system_.transfer.running());
  system_.shared.set_status(status_bit::kSendRunning, on);
}

// file_open_ makes a second call harmless, so prepare_block() can close at the end of the data and
// finish() or failure() can call this again.
void SendEngine::close_file() {
  if (!file_open_) return;
  system_.services.file_close(slot::kTransfer);
  file_open_ = false;
}

// --- start ---

void SendEngine::start_from_menu() {
  if (system_.transfer.running()) return;
  const uint8_t chosen = choose_protocol(system_, transfer_text::kUploadTitle);
  if (chosen == 0) return;
  if (!ask_transfer_file(system_, FileContext::kBinaryUpload, prompt_cancelled_)) {
    prompt_cancelled_ = true;
    return;
  }
  prompt_cancelled_ = false;
  begin(chosen, true);
}

void SendEngine::start(uint8_t protocol_number) {
  // Another transfer owns COM1 and file slot 3 until it ends.
  if (system_.transfer.running()) return;
  // A number outside the known range falls back to checksum XMODEM instead of being refused.
  if (protocol_number < protocol::kXmodemSum || protocol_number > protocol::kYmodemG)
    protocol_number = protocol::kXmodemSum;
  begin(protocol_number, false);
}

void SendEngine::begin(uint8_t protocol_number, bool from_menu) {
  TransferState& t = system_.transfer;
  Services& services = system_.services;
  system_.transfer.abort_request = false;
  t.clear_counters();
  t.hide_repeat = from_menu;
  t.flow_changed = false;
  t.protocol = protocol_number;
  t.g_flag = protocol_number == protocol::kYmodemG;
  g_state_ = 0;
  batch_end_ = 0;
  batch_end_tries_ = 0;
  eof_ = false;
  sending_ = false;
  data_start_ = false;
  first_response_ = false;
  file_open_ = false;
  const bool ymodem = protocol_number >= protocol::kYmodem;
  t.phase = ymodem ? ymodem_phase::kHeader : ymodem_phase::kXmodem;
  data_kind_ = ymodem ? block_kind::kCrc1k : protocol_number;

  const uint8_t start_character = protocol_number == protocol::kXmodemSum ? kNak
                                  : t.g_flag                              ? kStreamStart
                                                                          : kCrcStart;
  bool noted = false;
  // This empties the line of bytes that came before the start. If the receiver's start character
  // is among them, go_ becomes 1 below and the first block goes out without waiting for another
  // request.
  for (uint16_t b = receive(); b != kNoByte; b = receive())
    if (b == start_character) noted = true;

  const std::string_view name = transfer_file_name(system_);
  const FileNameCheck check = system_.file_select.check_file_name(
      std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  if (name.empty() || check.bad || check.wildcard) {
    failure(false);
    return;
  }
  uint32_t length = 0;
  if (services.file_open(name, kRead, slot::kTransfer) != 0) {
    failure(true);
    return;
  }
  // The file's own date and time, without a directory search that would end
  // the one a command program may be walking through.
  DosStamp stamp;
  services.file_get_time(slot::kTransfer, stamp.time, stamp.date);
  const int seek = services.file_seek(slot::kTransfer, kFromEnd, 0, length);
  // The file was opened only to read its stamp and length. It is closed here even when the seek
  // failed, since file_open_ is still false and close_file() would skip it.
  if (services.file_close(slot::kTransfer) != 0 || seek != 0) {
    failure(true);
    return;
  }
  t.file_length = length;
  const uint16_t data_size = block_data_size(data_kind_);
  if (length >= (data_size == 128 ? kLimit128 : kLimit1k)) {
    failure(false);
    return;
  }
  // The division rounds up, and YMODEM counts its header as one more block: 1025 bytes in 1K
  // blocks give (1025 + 1023) / 1024 = 2, plus 1, so 3.
  t.total_blocks = static_cast<uint16_t>((length + data_size - 1) / data_size + (ymodem ? 1 : 0));
  if (ymodem) {
    const int64_t zone = system_.pc.dos.utc_offset_at_local_s(static_cast<int64_t>(local_seconds_of(stamp)));
    build_header(name, length, stamp, zone, std::span(t.block.data() + 3, 128));
    t.kind = block_kind::kCrc128;
  } else {
    t.kind = data_kind_;
    if (services.file_open(name, kRead, slot::kTransfer) != 0) {
      failure(true);
      return;
    }
    file_open_ = true;
  }
  take_flow(system_);
  go_ = noted ? 1 : 0;
  eot_count_ = 0;
  block_number_ = 0;
  // This has to come before prepare_block(), which restarts the clock with the limit it finds when
  // no request has been noted yet.
  restart_response(kFirstResponseTicks);
  set_running(true);
  prepare_block();
  report_progress(system_, TransferDirection::kSend);
}

// --- blocks ---

void SendEngine::prepare_block() {
  TransferState& t = system_.transfer;
  const uint16_t size = block_data_size(t.kind);
  uint8_t* data = t.block.data() + 3;
  if (t.phase == ymodem_phase::kHeader) {
    // The header waits in the buffer since the start.
    t.block[1] = 0;
    t.block[2] = 0xFF;
  } else {
    uint16_t count = 0;
    // Data is read straight into the send buffer, which stays untouched until the next block is
    // prepared. A repeat therefore resends the buffer and never reads the file again.
    system_.services.file_read(slot::kTransfer, std::span(data, size), count);
    // A short read marks the end of the file. A 1500-byte file in 1K blocks ends with a read of
    // 476 bytes, while a 2048-byte file fills two blocks and ends on a third read of 0, which goes
    // directly to the EOT.
    if (count < size) {
      close_file();
      eof_ = true;
    }
    if (count == 0) {
      begin_eot_phase();
      return;
    }
    // The rest of a short block is filled with zeros, but byte_count grows only by the bytes that
    // came from the file.
    for (uint16_t i = count; i < size; ++i) data[i] = 0;
    ++block_number_;
    t.block[1] = block_number_;
    // The third byte is the complement of the second: block 1 carries 0x01 and 0xFE. On the wire
    // the number is one byte, so 255 is followed by 0.
    t.block[2] = static_cast<uint8_t>(0xFF - block_number_);
    t.byte_count.add(count);
    report_progress(system_, TransferDirection::kSend);
  }
  ++t.block_counter;
  t.block[0] = t.kind == block_kind::kCrc1k ? kStx : kSoh;
  const std::span<const uint8_t> bytes(data, size);
  // The check covers the data only, not the three bytes in front of it. It is one checksum byte,
  // or a CRC with the high byte first.
  if (t.kind == block_kind::kSum128) {
    data[size] = block_checksum(bytes);
  } else {
    const uint16_t crc = block_crc(bytes);
    data[size] = static_cast<uint8_t>(crc >> 8);
    data[size + 1] = static_cast<uint8_t>(crc & 0xFF);
  }
  send_position_ = 0;
  first_response_ = false;
  if (t.g_flag && t.phase == ymodem_phase::kHeader) {
    // The header goes out once, when the receiver has asked for it.
    if (go_ != 0) {
      g_state_ = 1;
      sending_ = true;
    }
    return;
  }
  // Without a request the finished block waits in the buffer. first_response_ keeps the request
  // that releases it from being counted as an error. In streaming, state 2 means the receiver has
  // already asked for data.
  if (go_ == 0 && !(t.g_flag && g_state_ == 2)) {
    first_response_ = true;
    restart_response(response_limit_);
    return;
  }
  if (t.g_flag && g_state_ == 2) g_state_ = 3;
  sending_ = true;
}

// One call queues at most 100 bytes, so a 1K block of 3 + 1024 + 2 = 1029 bytes takes eleven steps
// and the main loop runs between them.
void SendEngine::send_chunk() {
  const TransferState& t = system_.transfer;
  const uint16_t total = block_size(t.kind);
  const bool head = send_position_ == 0;
  for (uint16_t n = 0; n < kBytesPerStep && send_position_ < total; ++n) send(t.block[send_position_++]);
  if (send_position_ < total) {
    // A streaming receiver (YMODEM-G) never waits for a block to begin.
    if (head && !t.g_flag) transfer_send_now(system_);
    return;
  }
  // The whole block goes to the peer now, not when the loop next sleeps.
  transfer_said(system_);
  sending_ = false;
  // The permission is used up with the block: the next one needs an answer, or the streaming state
  // that stands in for it. The response clock starts only now, after the last byte was handed
  // over.
  go_ = 0;
  restart_response(kResponseTicks);
}

void SendEngine::begin_eot_phase() {
  eot_count_ = 2;
  if (system_.transfer.g_flag) g_state_ = 4;
  send(kEot);
  restart_response(kResponseTicks);
}

// --- the step ---

bool SendEngine::step() {
  if (!active_ || !system_.transfer.send_running) return false;
  // An abort is looked at before the next chunk, so it can end a send in the middle of a block.
  if (system_.transfer.abort_request) {
    system_.transfer.abort_request = false;
    collect_and_cancel(TransferOutcome::kCancelled);
    return true;
  }
  if (sending_) {
    send_chunk();
    return true;
  }
  return wait_for_response();
}

bool SendEngine::wait_for_response() {
  if (batch_end_ != 0) return end_batch_step();
  const TransferState& t = system_.transfer;
  const uint16_t b = receive();
  if (b == kNoByte) {
    // Streaming gets no ACK per block, so a quiet line in state 3 is treated as one and the next
    // block follows at once.
    if (t.g_flag && g_state_ == 3) {
      on_ack();
      return true;
    }
    if (response_ticks() >= response_limit_) {
      collect_and_cancel(TransferOutcome::kNoAnswer);
      return true;
    }
    if (data_start_ && response_ticks() >= kDataStartTicks && !t.g_flag) {
      on_request();
      return true;
    }
    return false;
  }
  if (b == kAck) {
    if (t.g_flag && g_state_ == 4) end_batch();
    else on_ack();
    return true;
  }
  if (b == kCan) {
    collect_and_cancel(TransferOutcome::kPeerCancelled);
    return true;
  }
  if (t.g_flag) on_stream_byte(static_cast<uint8_t>(b));
  else on_request();
  return true;
}

void SendEngine::on_ack() {
  TransferState& t = system_.transfer;
  if (t.phase == ymodem_phase::kHeader) {
    t.phase = ymodem_phase::kData;
    t.kind = block_kind::kCrc1k;
    data_start_ = true;
    // begin() closed the file after measuring it, so YMODEM opens it again here, once the header
    // has been taken, and block numbering restarts at 1.
    if (system_.services.file_open(transfer_file_name(system_), kRead, slot::kTransfer) != 0) {
      failure(true);
      return;
    }
    file_open_ = true;
    go_ = 0;
    eot_count_ = 0;
    block_number_ = 0;
    restart_response(kFirstResponseTicks);
    prepare_block();
    return;
  }
  data_start_ = false;
  go_ = 2;
  t.error_count = 0;
  // This test must precede the one on eof_, which is still set during the EOT phase; the other way
  // round, the ACK of the EOT would only bring another EOT.
  if (eot_count_ >= 2) {
    end_batch();
    return;
  }
  if (eof_) {
    begin_eot_phase();
    return;
  }
  restart_response(kResponseTicks);
  prepare_block();
}

// NAK, "C" or noise: the block (or the EOT) again, up to the limits.
void SendEngine::on_request() {
  TransferState& t = system_.transfer;
  if (t.phase != ymodem_phase::kData) system_.services.beep();
  // Requests that piled up are answered by one repeat instead of one each.
  while (receive() != kNoByte) {
  }
  // Ten counted requests are answered with a repeat and the eleventh cancels. An ACK for a data
  // block sets the count back to 0.
  if (t.error_count >= kLimit) {
    collect_and_cancel(TransferOutcome::kErrors);
    return;
  }
  if (first_response_) first_response_ = false;
  else ++t.error_count;
  if (eot_count_ >= 2) {
    // eot_count_ starts at 2 with the first EOT and reaches 4 with the third, so a further request
    // after three EOTs ends the send with an error.
    if (eot_count_ >= kLastEot) {
      finish(TransferOutcome::kErrors);
      return;
    }
    ++eot_count_;
    send(kEot);
    restart_response(kResponseTicks);
    return;
  }
  send_position_ = 0;
  sending_ = true;
}

// The first start character releases the header (state 0 to 1) and the second releases the data (1
// to 2). prepare_block() then moves to 3, where blocks stream, and begin_eot_phase() to 4, where
// an ACK ends the file. Other bytes are ignored.
void SendEngine::on_stream_byte(uint8_t byte) {
  if (g_state_ == 0 && byte == kStreamStart) {
    g_state_ = 1;
    send_position_ = 0;
    sending_ = true;
  } else if (g_state_ == 1 && byte == kStreamStart) {
    g_state_ = 2;
    on_ack();
  }
}

// --- ends ---

void SendEngine::collect(bool show) {
  std::array<uint8_t, kCollectLimit> said{};
  const size_t n = collect_peer_text(system_, said, false);
  if (show)
    for (size_t i = 0; i < n; ++i) system_.display.put_char(said[i]);
}

// --- the end of a YMODEM batch ---

void SendEngine::end_batch() {
  // XMODEM is finished with the ACK of its EOT. YMODEM stays running so that end_batch_step() can
  // answer a request for another file.
  if (system_.transfer.protocol < protocol::kYmodem) {
    finish(TransferOutcome::kDone);
    return;
  }
  batch_end_ = 1;
  restart_response(kBatchEndTicks);
}

bool SendEngine::end_batch_step() {
  TransferState& t = system_.transfer;
  const uint16_t b = receive();
  if (b == kNoByte) {
    // A receiver that asks for no next file ends the batch by itself.
    if (response_ticks() >= kBatchEndTicks) finish(TransferOutcome::kDone);
    return false;
  }
  const uint8_t ask = t.g_flag ? kStreamStart : kCrcStart;
  // batch_end_ is 1 until the first request and 2 once an empty header was sent. Only then does a
  // NAK count as a request to repeat it, and an ACK as the end. After three headers, one more
  // request also ends the batch as done.
  const bool asked = b == ask || (batch_end_ == 2 && b == kNak);
  if (b == kCan || (batch_end_ == 2 && b == kAck) || (asked && batch_end_tries_ >= kBatchEndTries)) {
    finish(TransferOutcome::kDone);
    return true;
  }
  // Any other byte is dropped without restarting the clock, so noise cannot prolong the wait.
  if (!asked) return true;
  ++batch_end_tries_;
  batch_end_ = 2;
  t.kind = block_kind::kCrc128;
  // An all-zero header names no file, which tells the receiver that the batch is over. The fill
  // also sets block number 0, and the CRC follows the data at 3 + 128 = 131.
  t.block.fill(0);
  t.block[0] = kSoh;
  t.block[2] = 0xFF;
  const uint16_t crc = block_crc(std::span(t.block.data() + 3, 128));
  t.block[131] = static_cast<uint8_t>(crc >> 8);
  t.block[132] = static_cast<uint8_t>(crc & 0xFF);
  send_position_ = 0;
  sending_ = true;
  return true;
}

// The peer's pending text is read and dropped before the four CANs go out, so it does not reach
// the screen.
void SendEngine::collect_and_cancel(TransferOutcome outcome) {
  collect(false);
  for (int i = 0; i < kCancels; ++i) send(kCan);
  finish(outcome);
}

void SendEngine::finish(TransferOutcome outcome) {
  drain_transmitter(system_);
  give_back_flow(system_);
  close_file();
  system_.shared.set_status(status_bit::kSendFailed, false);
  sending_ = false;
  batch_end_ = 0;
  set_running(false);
  report_end(system_, TransferDirection::kSend, outcome);
}

// This serves begin() before the send is running as well as on_ack() during it. The status bit is
// set only when a file operation failed, not for a bad name or a file that is too long.
void SendEngine::failure(bool open_error) {
  collect(true);
  give_back_flow(system_);
  close_file();
  if (open_error) system_.shared.set_status(status_bit::kSendFailed, true);
  sending_ = false;
  set_running(false);
  report_end(system_, TransferDirection::kSend, TransferOutcome::kFileError);
}

}  // namespace kv
