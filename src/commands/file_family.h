// What the two units of the file commands share: the file letters and the
// slots they name, and the registration of the reading half.
#pragma once

#include <cstdint>

#include "commands/command_operands.h"
#include "program/interpreter.h"
#include "sys/services.h"

namespace kv {

// Which slots a file letter names: capture and write files (A, B, C, D) or
// the read files of BINRDWM (A, B, C).
enum class FileLetters : uint8_t { kWrite = 0, kRead = 1 };

// The file letter at the operand cursor, upper case only; the cursor moves
// past it. Any other character fails with the error flag set.
int read_file_letter(Interpreter& in, FileLetters letters, int& slot);

// The operand of BINWRTWM and BINRDWM: a file letter, a work string and a
// count, comma-separated, with nothing after the count. The command position
// is where the operand starts.
struct RawTransferOperands {
  int slot = 0;
  uint8_t work = 0;
  ValueOperand count;
};
int read_raw_transfer_operands(Interpreter& in, FileLetters letters, RawTransferOperands& out);

// FILUPST, FILUPEND, FILRDWM, FILSC and MOVFP with their B and C forms, and
// BINRDWM.
void register_file_read_commands(HandlerTable& table);

}  // namespace kv
