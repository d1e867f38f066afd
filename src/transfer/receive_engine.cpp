// The receive engine: start, the polling step, block validation, the
// YMODEM header, end of file, and every way a receive ends.
#include "transfer/receive_engine.h"

#include "app/system.h"
#include "screen/display.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_menu.h"
#include "transfer/transfer_messages.h"
#include "transfer/transfer_report.h"
#include "transfer/transfer_status.h"

namespace kv {

namespace {

using namespace transfer_byte;

constexpr int kPollsPerStep = 255;
constexpr uint8_t kLimit = 10;       // errors in a row, repeats of a block
constexpr uint32_t kStartTicks = 20;  // about 1.1 s before the start character
// Seven seconds of silence: 7 x 18.2 ticks, rounded up.
constexpr uint32_t kSilenceTicks = 128;
// After a YMODEM file, about 4 s for the next header: a sender that ends its
// batch without the empty header costs no more than that, twice.
constexpr uint32_t kNextHeaderTicks = 73;
constexpr uint8_t kNextHeaderAsks = 2;
constexpr size_t kCollectLimit = 1024;
constexpr int kCancels = 4;
constexpr uint8_t kNormalFile = 0, kRead = 0;
constexpr std::string_view kBackupExtension = ".HBK";
// Characters a DOS name cannot hold become this one.
constexpr uint8_t kReplacement = '_';

bool forbidden_in_name(uint8_t b) {
  constexpr std::string_view kForbidden = "\"*+,;<=>?[]|";
  return b <= 0x20 || b == 0x7F || kForbidden.find(static_cast<char>(b)) != std::string_view::npos;
}

// A name from the peer's header names a file in the current directory and
// nothing else: drive, directories (either slash) and characters DOS does
// not take are dropped or replaced. False when nothing usable is left.
bool plain_name(const pc::Dos& dos, FileNameBuffer& buffer) {
  const size_t length = buffer.length;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = buffer.text[i];
    if (dos.is_lead_byte(b) && i + 1 < length) {
      ++i;
    } else if (b == '\\' || b == '/' || b == ':') {
      start = i + 1;
    }
  }
  std::array<char, FileNameBuffer::kCapacity> name{};
  size_t n = 0;
  bool only_dots = true;
  for (size_t i = start; i < length; ++i) {
    uint8_t b = buffer.text[i];
    if (dos.is_lead_byte(b) && i + 1 < length) {
      name[n++] = static_cast<char>(b);
      name[n++] = static_cast<char>(buffer.text[++i]);
      only_dots = false;
      continue;
    }
    if (forbidden_in_name(b)) b = kReplacement;
    if (b != '.') only_dots = false;
    name[n++] = static_cast<char>(b);
  }
  buffer.set(std::string_view(name.data(), n));
  return n > 0 && !only_dots;
}

}  // namespace

// --- the line ---

uint16_t ReceiveEngine::receive() { return transfer_receive(system_); }

uint16_t ReceiveEngine::poll_line() { return transfer_poll(system_); }

void ReceiveEngine::send(uint8_t byte) {
  transfer_send(system_, byte);
  said_ = true;
}

void ReceiveEngine::discard_waiting() {
  while (receive() != kNoByte) {
  }
}

void ReceiveEngine::restart_silence() { silence_start_ticks_ = system_.pc.bios_ticks(); }

bool ReceiveEngine::silence_reached() {
  if (heard_) {
    heard_ = false;
    restart_silence();
    return false;
  }
  const uint32_t limit = batch_next_ && !system_.transfer.g_flag ? kNextHeaderTicks : kSilenceTicks;
  return ticks_since(system_.pc, silence_start_ticks_) >= limit;
}

void ReceiveEngine::set_running(bool on) {
  active_ = on;
  system_.transfer.receive_running = on;
  system_.ports[0].set_transfer_hold(system_.transfer.running());
  system_.shared.set_status(status_bit::kReceiveRunning, on);
}

// --- start ---

void ReceiveEngine::start_from_menu() {
  if (system_.transfer.running()) return;
  const uint8_t chosen = choose_protocol(system_, transfer_text::kDownloadTitle);
  if (chosen == 0) return;
  if (chosen < protocol::kYmodem) {
    if (!ask_transfer_file(system_, FileContext::kBinaryDownload, prompt_cancelled_)) {
      prompt_cancelled_ = true;
      return;
    }
    prompt_cancelled_ = false;
  }
  begin(chosen);
}

void ReceiveEngine::start(uint8_t protocol_number) {
  // Another transfer owns COM1 and file slot 3 until it ends.
  if (system_.transfer.running()) return;
  if (protocol_number < protocol::kXmodemSum || protocol_number > protocol::kYmodemG)
    protocol_number = protocol::kXmodemSum;
  begin(protocol_number);
}

void ReceiveEngine::begin(uint8_t protocol_number) {
  TransferState& t = system_.transfer;
  system_.transfer.abort_request = false;
  t.clear_counters();
  t.hide_repeat = false;
  t.flow_changed = false;
  abort_after_block_ = false;
  file_open_ = false;
  header_acked_ = false;
  batch_next_ = false;
  batch_data_error_ = false;
  any_block_ = false;
  t.protocol = protocol_number;
  t.g_flag = protocol_number == protocol::kYmodemG;
  if (protocol_number >= protocol::kYmodem) {
    t.phase = ymodem_phase::kHeader;
    t.kind = block_kind::kCrc128;
  } else {
    t.phase = ymodem_phase::kXmodem;
    t.kind = protocol_number;
    if (prepare_file() != 0) {
      failure();
      return;
    }
  }
  take_flow(system_);
  begin_blocks();
  step();
}

// Steps 5 to 8 of the start, also after the YMODEM header.
void ReceiveEngine::begin_blocks() {
  TransferState& t = system_.transfer;
  expected_block_ = t.phase == ymodem_phase::kHeader ? 0 : 1;
  t.error_count = 0;
  if (t.phase != ymodem_phase::kData) system_.services.delay_ticks(kStartTicks);
  send_start_character();
  t.fill = 0;
  restart_silence();
  set_running(true);
  report_progress(system_, TransferDirection::kReceive);
}

void ReceiveEngine::send_start_character() {
  const TransferState& t = system_.transfer;
  discard_waiting();
  if (t.phase == ymodem_phase::kData) {
    // The header is acknowledged once: a sender that has taken that ACK is
    // already sending block 1, and another ACK would stand for a block 1 it
    // never delivered. "C" alone asks for block 1 again.
    if (!t.g_flag && !header_acked_) {
      send(kAck);
      header_acked_ = true;
    }
    send(t.g_flag ? kStreamStart : kCrcStart);
  } else if (t.protocol == protocol::kXmodemSum) {
    send(kNak);
  } else {
    send(t.g_flag ? kStreamStart : kCrcStart);
  }
  block_seen_ = false;
}

// --- the step ---

bool ReceiveEngine::step() {
  if (!active_ || !system_.transfer.receive_running) return false;
  const bool busy = step_once();
  if (said_) {
    said_ = false;
    transfer_said(system_);
  }
  return busy;
}

bool ReceiveEngine::step_once() {
  if (system_.transfer.abort_request) {
    system_.transfer.abort_request = false;
    if (system_.transfer.fill == 0) {
      cancel();
      return true;
    }
    abort_after_block_ = true;
  }
  const TransferState& t = system_.transfer;
  return t.g_flag && t.phase == ymodem_phase::kData ? stream_step() : poll_step();
}

// A block is examined only when a whole step's polls end in a quiet one.
bool ReceiveEngine::poll_step() {
  bool took = false;
  heard_ = false;
  TransferState& t = system_.transfer;
  for (int poll = 1; poll <= kPollsPerStep; ++poll) {
    // Within a block a poll that finds a byte only stores it: the bytes that
    // wait (as many as the step has polls left for) go in at once.
    if (t.fill > 0 && t.fill < kBlockBufferSize) {
      const size_t room = std::min<size_t>(kBlockBufferSize - t.fill, kPollsPerStep - poll + 1);
      const size_t n = transfer_take(system_, std::span(t.block).subspan(t.fill, room));
      if (n > 0) {
        t.fill = static_cast<uint16_t>(t.fill + n);
        took = heard_ = true;
        poll += static_cast<int>(n) - 1;
        continue;
      }
    }
    const uint16_t b = poll_line();
    if (b != kNoByte) {
      took = true;
      if (take(static_cast<uint8_t>(b))) return true;
      continue;
    }
    // Not even the line's interrupt brought a byte: nothing can before the
    // next service point, so the polls left in this step would all be quiet.
    if (poll < kPollsPerStep) {
      poll = kPollsPerStep - 1;
      continue;
    }
    if (block_complete()) {
      validate();
      return true;
    }
    if (silence_reached()) {
      bad_block_or_time_out(true);
      return true;
    }
  }
  if (heard_) silence_reached();
  return took;
}

// YMODEM-G data: blocks come back to back, each validated once it is whole.
bool ReceiveEngine::stream_step() {
  bool took = false;
  heard_ = false;
  for (int n = 0; n < kPollsPerStep && system_.transfer.receive_running; ++n) {
    const TransferState& t = system_.transfer;
    if (block_complete()) {
      validate();
      took = true;
      if (!system_.transfer.receive_running || t.phase != ymodem_phase::kData) return true;
    }
    const uint16_t b = poll_line();
    if (b == kNoByte) {
      if (silence_reached()) finish(TransferOutcome::kNoAnswer);
      return took;
    }
    took = true;
    if (take(static_cast<uint8_t>(b))) return true;
  }
  if (heard_) silence_reached();
  return took;
}

bool ReceiveEngine::take(uint8_t byte) {
  TransferState& t = system_.transfer;
  const bool first = t.fill == 0;
  if (t.fill < kBlockBufferSize) t.block[t.fill++] = byte;
  // The silence timer restarts once the call's polls are over: a reading of
  // the clock is a whole service point, too dear for every byte.
  heard_ = true;
  if (!first) return false;
  // A CRC receiver takes both block sizes.
  if (t.kind != block_kind::kSum128)
    t.kind = byte == kStx ? block_kind::kCrc1k : block_kind::kCrc128;
  if (byte != kEot) return false;
  end_of_file();
  return true;
}

bool ReceiveEngine::block_complete() const {
  const TransferState& t = system_.transfer;
  return t.fill >= block_size(t.kind);
}

void ReceiveEngine::validate() {
  TransferState& t = system_.transfer;
  block_seen_ = true;
  any_block_ = true;
  if (abort_after_block_) {
    cancel();
    return;
  }
  const uint8_t start = t.block[0];
  const uint8_t number = t.block[1];
  bool good = (start == kSoh || start == kStx) && t.block[2] == static_cast<uint8_t>(0xFF - number);
  const bool expected = number == expected_block_;
  if (good && expected) {
    const uint16_t size = block_data_size(t.kind);
    const std::span<const uint8_t> data(t.block.data() + 3, size);
    if (t.kind == block_kind::kSum128) {
      good = block_checksum(data) == t.block[3 + size];
    } else {
      const uint16_t check = static_cast<uint16_t>((t.block[3 + size] << 8) | t.block[4 + size]);
      good = block_crc(data) == check;
    }
  }
  if (t.g_flag && t.phase == ymodem_phase::kData) {
    // Nobody is asked again in a stream: a bad block is kept and marked.
    if (!good || !expected) {
      show_data_error(system_);
      t.g_data_error = true;
    }
    accept();
    return;
  }
  if (good && expected) {
    accept();
    return;
  }
  if (!good) {
    bad_block_or_time_out(false);
    return;
  }
  if (number == static_cast<uint8_t>(expected_block_ - 1)) {
    // The sender missed our ACK: it gets another, the data is not written twice.
    if (t.repeat_count >= kLimit) {
      finish(TransferOutcome::kErrors);
      return;
    }
    t.error_count = 0;
    discard_waiting();
    send(kAck);
    ++t.repeat_count;
    t.fill = 0;
    restart_silence();
    return;
  }
  finish(TransferOutcome::kErrors);
}

void ReceiveEngine::accept() {
  TransferState& t = system_.transfer;
  if (t.phase == ymodem_phase::kHeader) {
    accept_header();
    return;
  }
  const uint16_t size = block_data_size(t.kind);
  const bool length_known = t.phase == ymodem_phase::kData && t.header_complete;
  const uint16_t belongs = count_block(t.byte_count, size, length_known, t.expected_length);
  if (belongs > 0) {
    uint16_t written = 0;
    if (system_.services.file_write(slot::kTransfer, std::span(t.block.data() + 3, belongs),
                                    written) != 0) {
      finish(TransferOutcome::kFileError);
      return;
    }
  }
  ++expected_block_;
  ++t.block_counter;
  t.error_count = 0;
  if (!t.g_flag) {
    discard_waiting();
    send(kAck);
  }
  t.repeat_count = 0;
  t.fill = 0;
  restart_silence();
  report_progress(system_, TransferDirection::kReceive);
}

void ReceiveEngine::accept_header() {
  TransferState& t = system_.transfer;
  const ParsedHeader h = parse_header(std::span(t.block.data() + 3, block_data_size(t.kind)),
                                      system_.shared.file_name);
  if (h.result == HeaderParse::kBad) {
    if (t.block[3] != 0) {
      finish(TransferOutcome::kErrors);
      return;
    }
    // The empty name ends the batch, and its sender waits for the ACK.
    send(kAck);
    finish(batch_next_ ? TransferOutcome::kDone : TransferOutcome::kNoFile, !batch_next_);
    return;
  }
  // The next file of a batch counts from zero.
  if (batch_next_) t.clear_counters();
  batch_next_ = false;
  header_acked_ = false;
  t.header_complete = h.result == HeaderParse::kComplete;
  t.expected_length = h.expected_length;
  t.expected_text = h.length_text;
  t.header_time = h.time_digits;
  t.header_time_length = h.time_length;
  show_expected_length(system_);
  t.kind = block_kind::kCrc1k;
  t.phase = ymodem_phase::kData;
  if (!plain_name(system_.pc.dos, system_.shared.file_name) || prepare_file() != 0) {
    failure();
    return;
  }
  begin_blocks();
}

void ReceiveEngine::bad_block_or_time_out(bool time_out) {
  TransferState& t = system_.transfer;
  if (abort_after_block_) {
    cancel();
    return;
  }
  // The file before is whole: a sender that does not end its batch with the
  // empty header has nothing more to say.
  if (batch_next_ && time_out && (t.g_flag || t.error_count + 1 >= kNextHeaderAsks)) {
    finish(TransferOutcome::kDone, false);
    return;
  }
  if (t.fill > 0 && t.block[0] == kCan) {
    finish(TransferOutcome::kPeerCancelled);
    return;
  }
  if (t.g_flag || t.error_count >= kLimit) {
    finish(any_block_ ? TransferOutcome::kErrors : TransferOutcome::kNoAnswer);
    return;
  }
  ++t.error_count;
  system_.services.beep();
  if (!block_seen_) {
    send_start_character();
  } else {
    discard_waiting();
    send(kNak);
  }
  t.fill = 0;
  restart_silence();
}

void ReceiveEngine::end_of_file() {
  TransferState& t = system_.transfer;
  send(kAck);
  if (t.phase == ymodem_phase::kXmodem) {
    finish(TransferOutcome::kDone);
    return;
  }
  if (t.phase == ymodem_phase::kData) {
    // An EOT short of the header's length is noise or a sender that gave up.
    const bool short_file = t.header_complete && t.byte_count.value() < t.expected_length.value();
    if (short_file && !t.g_flag) {
      finish(TransferOutcome::kIncomplete);
      return;
    }
    if (short_file) t.g_data_error = true;
    const bool data_error = t.g_data_error;
    if (file_open_) {
      if (t.header_complete && !data_error) set_time_from_header();
      close_file();
      // A stream is not asked again: a file with a bad block is not kept.
      if (data_error) system_.services.file_delete(transfer_file_name(system_));
    }
    batch_data_error_ |= data_error;
    report_end(system_, TransferDirection::kReceive,
               data_error ? TransferOutcome::kDataError : TransferOutcome::kDone);
    if (t.g_flag) t.clear_counters();
  } else if (!batch_next_ && !t.g_flag) {
    finish(TransferOutcome::kErrors);
    return;
  }
  // The next header of the batch is asked for (YMODEM-G after a pause); an
  // EOT said again because our ACK was lost is answered the same way.
  batch_next_ = true;
  t.phase = ymodem_phase::kHeader;
  t.kind = block_kind::kCrc128;
  expected_block_ = 0;
  t.error_count = 0;
  if (t.g_flag) system_.services.delay_ticks(2 * kStartTicks);
  send_start_character();
  t.fill = 0;
  restart_silence();
}

// --- ends ---

void ReceiveEngine::cancel() {
  for (int i = 0; i < kCancels; ++i) send(kCan);
  finish(TransferOutcome::kCancelled);
}

void ReceiveEngine::finish(TransferOutcome outcome, bool report) {
  TransferState& t = system_.transfer;
  drain_transmitter(system_);
  give_back_flow(system_);
  bool deleted = false;
  if (t.g_flag && t.phase == ymodem_phase::kData && file_open_) {
    // A streamed file is whole only at its EOT: what a stream cut short or
    // spoilt leaves is not kept.
    close_file();
    system_.services.file_delete(transfer_file_name(system_));
    deleted = true;
    batch_data_error_ = true;
  } else {
    if (t.phase == ymodem_phase::kData && t.header_complete && file_open_) set_time_from_header();
    close_file();
  }
  system_.shared.set_status(status_bit::kReceiveFailed, batch_data_error_);
  set_running(false);
  if (report)
    report_end(system_, TransferDirection::kReceive, deleted ? TransferOutcome::kDataError : outcome);
}

// The file could not be prepared: what the peer says meanwhile may tell why.
void ReceiveEngine::failure() {
  std::array<uint8_t, kCollectLimit> said{};
  const size_t n = collect_peer_text(system_, said, true);
  for (size_t i = 0; i < n; ++i) system_.display.put_char(said[i]);
  give_back_flow(system_);
  close_file();
  system_.shared.set_status(status_bit::kReceiveFailed, true);
  set_running(false);
  report_end(system_, TransferDirection::kReceive, TransferOutcome::kCannotCreate);
}

// --- the file ---

int ReceiveEngine::prepare_file() {
  Services& services = system_.services;
  const std::string_view name = transfer_file_name(system_);
  const FileNameCheck check = system_.file_select.check_file_name(
      std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  if (name.empty() || check.bad || check.wildcard) return 1;
  if (keep_backup(name) != 0) return 1;
  if (services.file_create(name, kNormalFile, slot::kTransfer) != 0) return 1;
  file_open_ = true;
  return 0;
}

// An existing file is kept under the same base name with ".HBK". Whether a
// file exists is asked by opening it: a directory search here would end the
// one a command program may be walking through.
bool ReceiveEngine::exists(std::string_view name) {
  Services& services = system_.services;
  if (services.file_open(name, kRead, slot::kTransfer) != 0) return false;
  services.file_close(slot::kTransfer);
  return true;
}

int ReceiveEngine::keep_backup(std::string_view name) {
  Services& services = system_.services;
  if (!exists(name)) return 0;
  const FileNameCheck check = system_.file_select.check_file_name(
      std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  std::array<char, FileNameBuffer::kCapacity + 8> backup{};
  size_t n = 0;
  for (; n < check.prefix_length; ++n) backup[n] = name[n];
  for (size_t i = check.prefix_length, base = 0; i < name.size() && name[i] != '.' && base < 8;
       ++i, ++base)
    backup[n++] = name[i];
  for (char c : kBackupExtension) backup[n++] = c;
  const std::string_view backup_name(backup.data(), n);
  if (exists(backup_name) && services.file_delete(backup_name) != 0)
    return 1;
  return services.file_rename(name, backup_name);
}

void ReceiveEngine::set_time_from_header() {
  const TransferState& t = system_.transfer;
  DosStamp stamp;
  const std::span<const uint8_t> digits(t.header_time.data(), t.header_time_length);
  // The DOS clock is the host's local time: the host's offset on that date.
  const int64_t utc = static_cast<int64_t>(OctalRegister::from_digits(digits).value());
  if (!dos_stamp_of(digits, system_.pc.dos.utc_offset_at_utc_s(utc), stamp)) return;
  system_.services.file_set_time(slot::kTransfer, stamp.time, stamp.date);
}

void ReceiveEngine::close_file() {
  if (!file_open_) return;
  system_.services.file_close(slot::kTransfer);
  file_open_ = false;
}

}  // namespace kv
