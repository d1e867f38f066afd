// The transfer's texts on the host status line, built in a fixed buffer.
#include "transfer/transfer_report.h"

#include <array>
#include <string_view>

#include "app/system.h"
#include "transfer/transfer_messages.h"

namespace kv {

namespace {

// Builds one-line texts about a transfer in a fixed buffer and hands them to the host's status
// line. Both report functions read the file name and the byte count from the shared state when
// they are called, so these must still belong to the transfer when report_end runs. Progress
// chooses its words by direction and phase, the end by direction and outcome.
class Line {
 public:
  Line& operator<<(std::string_view s) {
    for (char c : s) put(c);
    return *this;
  }
  Line& operator<<(uint32_t v) {
    // Ten digits are enough for the largest 32-bit value, 4294967295.
    std::array<char, 10> digits{};
    size_t n = 0;
    // The digits come lowest first and are put out in reverse, 407 being stored as 7, 0, 4.
    // Testing at the end lets 0 still give one digit.
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
    return *this;
  }
  // A file name as the status line can show it: one byte a character.
  Line& name(std::string_view s) {
    for (char c : s) {
      const auto b = static_cast<uint8_t>(c);
      // Control bytes and everything from 7Fh up become '?', so a two-byte character with both
      // bytes in that range shows as two of them.
      put(b < 0x20 || b >= 0x7F ? '?' : c);
    }
    return *this;
  }
  std::string_view view() const { return {text_.data(), n_}; }

 private:
  void put(char c) {
    // Text beyond the 96 bytes is dropped silently, so a long name can cost the end of the line
    // but never writes past the buffer.
    if (n_ < text_.size()) text_[n_++] = c;
  }
  std::array<char, 96> text_{};
  size_t n_ = 0;
};

std::string_view protocol_name(uint8_t protocol) {
  // A number outside 1..5 falls back to the first name instead of indexing past the table.
  const size_t i = protocol >= 1 && protocol <= 5 ? protocol - 1u : 0u;
  return transfer_text::kProtocolNames[i];
}

}  // namespace

void report_progress(System& system, TransferDirection direction) {
  Line line;
  const bool receive = direction == TransferDirection::kReceive;
  line << protocol_name(system.transfer.protocol) << (receive ? " receive" : " send");
  // Until the header has come there is no received name or length to show, so the line ends early
  // here.
  if (receive && system.transfer.phase == ymodem_phase::kHeader) {
    system.pc.host_status((line << ": waiting for the sender").view());
    return;
  }
  line << " ";
  line.name(system.shared.file_name.view()) << ": " << system.transfer.byte_count.value();
  // A receive knows its total only from a complete header; a send has it from file_length.
  if (!receive || system.transfer.header_complete)
    line << " of " << (receive ? system.transfer.expected_length.value() : system.transfer.file_length);
  line << " bytes";
  system.pc.host_status(line.view());
}

void report_end(System& system, TransferDirection direction, TransferOutcome outcome) {
  Line line;
  const bool receive = direction == TransferDirection::kReceive;
  const std::string_view name = system.shared.file_name.view();
  const uint32_t bytes = system.transfer.byte_count.value();
  switch (outcome) {
    case TransferOutcome::kDone:
      line << (receive ? "received " : "sent ");
      line.name(name) << ", " << bytes << " bytes";
      break;
    case TransferOutcome::kNoAnswer:
      line << (receive ? "receive failed: sender did not answer" : "send failed: receiver did not answer");
      break;
    case TransferOutcome::kCancelled:
      line << (receive ? "receive cancelled" : "send cancelled");
      break;
    case TransferOutcome::kPeerCancelled:
      line << (receive ? "receive failed: sender cancelled" : "send failed: receiver cancelled");
      break;
    case TransferOutcome::kErrors:
      line << (receive ? "receive failed: too many errors" : "send failed: too many errors");
      break;
    // From here to kCannotCreate the texts speak of a receive whatever the direction is.
    case TransferOutcome::kDataError:
      line << "receive failed: data error, ";
      line.name(name) << " deleted";
      break;
    case TransferOutcome::kIncomplete:
      line << "receive failed: the file ended early";
      break;
    case TransferOutcome::kNoFile:
      line << "receive ended: the sender sent no file";
      break;
    case TransferOutcome::kCannotCreate:
      line << "receive failed: cannot create ";
      line.name(name);
      break;
    case TransferOutcome::kFileError:
      line << (receive ? "receive failed: cannot write " : "send failed: cannot open ");
      line.name(name);
      break;
  }
  // A receive that stopped early also says what is left of the file, as in "receive cancelled,
  // A.TXT keeps 2048 bytes". The outcomes left out here have texts that already name the file.
  if (receive && outcome != TransferOutcome::kDone && outcome != TransferOutcome::kDataError &&
      outcome != TransferOutcome::kFileError && outcome != TransferOutcome::kCannotCreate &&
      bytes > 0) {
    line << ", ";
    line.name(name) << " keeps " << bytes << " bytes";
  }
  system.pc.host_status(line.view(), true);
}

}  // namespace kv
