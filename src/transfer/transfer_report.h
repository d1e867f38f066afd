// What a binary transfer says on the host's status line below the PC screen:
// its protocol, file and bytes while it runs, and how it ended.
#pragma once

#include <cstdint>

namespace kv {

class System;

enum class TransferDirection : uint8_t { kReceive = 0, kSend = 1 };

enum class TransferOutcome : uint8_t {
  kDone = 0,         // the whole file went across
  kNoAnswer = 1,     // the peer never answered, or stopped answering
  kCancelled = 2,    // ESC on the help screen, or BINCAN
  kPeerCancelled = 3,
  kErrors = 4,       // too many bad blocks or repeats, or an out-of-sequence block
  kDataError = 5,    // YMODEM-G: a bad block, so the file was deleted
  kFileError = 6,    // the file could not be made, written or opened
  kIncomplete = 7,   // EOT before the length the YMODEM header gave
  kNoFile = 8,       // a YMODEM batch that held no file
  kCannotCreate = 9, // the file to receive into could not be made (its name, say)
};

// The bytes so far of the running transfer.
void report_progress(System& system, TransferDirection direction);
// The end, kept on the status line until the next key.
void report_end(System& system, TransferDirection direction, TransferOutcome outcome);

}  // namespace kv
