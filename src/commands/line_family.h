// What the two units of the line send and wait commands share: which line a
// command works on, and the registration of the receiving half.
#pragma once

#include <cstdint>

#include "program/interpreter.h"
#include "program/keywords.h"

namespace kv {

// 1 (COM2) for the "B" twins, 0 (COM1) for every other command.
inline int line_of(uint8_t command) {
  switch (command) {
    case cmd::kSendb: case cmd::kSendwmb: case cmd::kSendmb: case cmd::kWaitb:
    case cmd::kWaitwb: case cmd::kWwaitwb: case cmd::kIfwb: case cmd::kWifwb:
    case cmd::kIfinrsb: case cmd::kInrstb: case cmd::kSetinwmb: case cmd::kRssetb:
    case cmd::kDiscntb: case cmd::kRsstib:
      return 1;
    default:
      return 0;
  }
}

// The store position of the current command's first operand byte.
inline uint32_t operand_start(const Interpreter& in) { return in.command_position() + 1; }

// WAIT, WAITW and their relatives, the window tests and the window copies.
void register_wait_commands(HandlerTable& table);

}  // namespace kv
