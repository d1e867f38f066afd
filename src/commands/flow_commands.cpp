// The flow commands: jumps and labels, subroutines, END and RUN, the switch
// table, STATUS and the program interrupts; and the declarations, which do
// nothing when they run.
#include <algorithm>

#include "app/system.h"
#include "commands/command_families.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "sys/bytes.h"

namespace kv {

namespace {

// A resolved jump: a direction byte and the 16-bit distance in commands.
constexpr uint8_t kJumpForward = 1, kJumpBackward = 2;
// A longer name is cut here, not refused. The buffer needs one byte more, for the closing zero
// that GOTO puts after it.
constexpr uint8_t kLabelNameMax = 19;

// The operand's first byte.
uint32_t operand_start(Interpreter& in) { return in.command_position() + 1; }

// Tells an operand already rewritten by write_jump from a label name by its first byte, 1 or 2.
// `direction` is overwritten even when the answer is false; `distance` is set only when it is
// true. The low byte comes first, so 1, 0x2C, 0x01 means 300 commands forward.
bool resolved_jump(const ProgramStore& store, uint32_t start, uint8_t& direction,
                   uint16_t& distance) {
  direction = store.at(start);
  if (direction != kJumpForward && direction != kJumpBackward) return false;
  distance = static_cast<uint16_t>(store.at(start + 1) | (store.at(start + 2) << 8));
  return true;
}

// Any direction other than forward goes backward, so callers must pass only a value that
// resolved_jump accepted or write_jump chose.
void take_jump(Interpreter& in, uint8_t direction, uint16_t distance) {
  if (direction == kJumpForward) {
    in.jump_forward(distance);
  } else {
    in.jump_backward(distance);
  }
}

// Rewrites the label name at `start` into the resolved jump to `target`.
void write_jump(Interpreter& in, uint32_t start, uint16_t target, uint8_t& direction,
                uint16_t& distance) {
  // The distance counts from the current command, so this must run before the jump moves the
  // program counter. At command 10 a target of 7 is stored as 2, 3, 0: backward by 3. A target
  // equal to the current command becomes forward by 0.
  const uint16_t pc = in.program_counter;
  direction = target >= pc ? kJumpForward : kJumpBackward;
  distance = static_cast<uint16_t>(target >= pc ? target - pc : pc - target);
  ProgramStore& store = in.store();
  // Three bytes are overwritten and the name is lost; from then on resolved_jump recognises the
  // operand and the label search is skipped.
  store.put(start, direction);
  store.put(start + 1, static_cast<uint8_t>(distance & 0xFF));
  store.put(start + 2, static_cast<uint8_t>(distance >> 8));
}

// The interrupt kind of a letter: 0 A, 1 B, 2 K; -1 for any other.
int interrupt_kind(uint8_t letter) {
  // The result is also the index into kKindBits and interrupt_handler, so these must keep the same
  // order.
  switch (letter) {
    case 'A': return 0;
    case 'B': return 1;
    case 'K': return 2;
    default: return -1;
  }
}
constexpr std::array<uint8_t, 3> kKindBits = {interrupt_bit::kA, interrupt_bit::kB,
                                              interrupt_bit::kK};

// Two digits 00 to 95 at `start`.
bool switch_number(const ProgramStore& store, uint32_t start, uint8_t& n) {
  // `n` is set before the range test, so it may hold a number out of range when the result is
  // false. The byte after the digits is left for the caller to check.
  const uint8_t tens = store.at(start), units = store.at(start + 1);
  if (!is_digit(tens) || !is_digit(units)) return false;
  n = static_cast<uint8_t>((tens - '0') * 10 + (units - '0'));
  return n < Interpreter::kSwitches;
}

// There is no test of check_mode here, unlike in GOSUB: whichever pass first reaches the label
// name rewrites it and takes the jump.
void goto_command(Interpreter& in) {
  ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  uint8_t direction = 0;
  uint16_t distance = 0;
  if (resolved_jump(store, start, direction, distance)) {
    take_jump(in, direction, distance);
    return;
  }
  // GOTO's own copy: the whole operand, at most 19 bytes, 2 at least.
  op.name_length = 0;
  while (op.name_length < kLabelNameMax && store.at(start + op.name_length) != 0) {
    op.name[op.name_length] = store.at(start + op.name_length);
    ++op.name_length;
  }
  op.name[op.name_length] = 0;
  // Two bytes of name and the closing zero are just the three bytes that write_jump fills. With a
  // one-byte name its third byte would land beyond the operand.
  if (op.name_length < 2 || op.find_declaration(cmd::kLabel) != 0) {
    in.command_error();
    return;
  }
  write_jump(in, start, op.found.index, direction, distance);
  take_jump(in, direction, distance);
}

// A one-byte operand: END's "0" or "1", a switch number, SWINI's group, an
// interrupt kind; with SWITCH's new state and INTSET's handler.
struct FlowOperand {
  // For END and SWINI this is the character itself, such as '1' or 'C'; for the switch commands it
  // is the converted number.
  uint8_t value = 0;
  int kind = 0;
  bool on = false;
  uint16_t handler = 0;
};

void end_command(Interpreter& in) {
  run_command<FlowOperand>(
      in,
      [](Interpreter& in, FlowOperand& o) -> int {
        const ProgramStore& store = in.store();
        const uint32_t start = operand_start(in);
        o.value = store.at(start);
        // Exactly one character is accepted: the zero byte must follow at once.
        return (o.value != '0' && o.value != '1') || store.at(start + 1) != 0;
      },
      [](Interpreter& in, const FlowOperand& o) {
        in.end_message = o.value == '1';
        in.keep_variables = false;
        in.error_flag = 0;
        in.end_request = true;
      });
}

// Tests no limit: the caller must have compared gosub_depth with kGosubDepth. Call it before the
// jump, because the return index comes from the current command: a GOSUB at 12 pushes 13.
void push_return(Interpreter& in) {
  in.gosub_stack[in.gosub_depth++] = static_cast<uint16_t>(in.program_counter + 1);
}

// The check pass only verifies that the label exists; it neither rewrites the operand nor touches
// the stack. The first run resolves the name, and later runs take the short path at the top.
void gosub_command(Interpreter& in) {
  ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  uint8_t direction = 0;
  uint16_t distance = 0;
  if (resolved_jump(store, start, direction, distance)) {
    if (in.check_mode) {
      in.finish();
      return;
    }
    if (in.gosub_depth >= Interpreter::kGosubDepth) {
      in.command_error();
      return;
    }
    push_return(in);
    take_jump(in, direction, distance);
    return;
  }
  op.cursor = start;
  if (op.copy_name() != 0 || op.find_declaration(cmd::kLabel) != 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  // Tested before write_jump, so a full stack leaves the operand with its label name.
  if (in.gosub_depth >= Interpreter::kGosubDepth) {
    in.command_error();
    return;
  }
  write_jump(in, start, op.found.index, direction, distance);
  push_return(in);
  take_jump(in, direction, distance);
}

// Whether a GOSUB is open is known only at run time, so the check pass accepts every RETURN and an
// empty stack is an error only when running.
void return_command(Interpreter& in) {
  if (in.check_mode) {
    in.finish();
    return;
  }
  if (in.gosub_depth == 0) {
    in.command_error();
    return;
  }
  in.jump_to(in.gosub_stack[--in.gosub_depth]);
}

// Collects the name, with its options, from the operand or a work string, splits it at the first
// comma, and leaves the file name and the end and chain requests for the program's end. "MENU,RE"
// gives MENU.PRG, variables kept and load mode 1.
void chain_command(Interpreter& in) {
  System& system = in.system();
  const ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  std::array<uint8_t, 31> name{};
  size_t length = 0;
  bool valid = true;
  // One byte of the name; false (and the name invalid) when there is no
  // room or it is a control byte.
  const auto take = [&](uint8_t byte) {
    // The assignment is also the result: it marks the name invalid and stops the calling loop.
    if (length == name.size() || byte < 0x20) return valid = false;
    name[length++] = byte;
    return true;
  };
  if (store.at(start) == '$') {
    op.cursor = start;
    uint8_t slot = 0;
    if (op.read_work_string_resolving(slot) != 0) {
      in.command_error();
      return;
    }
    // The work string gets its text only at run time: the check pass can
    // judge the reference, not the name.
    if (in.check_mode) {
      in.finish();
      return;
    }
    const auto area = in.variables().work(slot);
    // The text ends at a zero byte or at the end of the area; the stored length is not consulted.
    for (size_t i = 0; i < area.size() && area[i] != 0 && take(area[i]); ++i) {
    }
  } else {
    for (uint32_t p = start; store.at(p) != 0 && take(store.at(p)); ++p) {
    }
  }
  // The buffer holds 31 bytes so that a name one byte too long is still seen here as too long. The
  // limit of 30 includes the comma and the options.
  if (!valid || length == 0 || length > 30) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  in.chain_request = true;
  in.end_request = true;
  in.end_message = false;
  in.next_load_mode = 0;
  in.keep_variables = false;
  // Without a comma this is the end of the name, so the option loop does not run and the whole
  // name is used. If both E and D are given, the later one decides the load mode.
  const auto comma = std::find(name.begin(), name.begin() + length, ',');
  for (auto it = comma; it != name.begin() + length; ++it) {
    if (*it == 'R') in.keep_variables = true;
    if (*it == 'E') in.next_load_mode = 1;
    if (*it == 'D') in.next_load_mode = 2;
  }
  // ".PRG" goes on whatever the name holds; a name with its own extension
  // is not found.
  std::array<char, 34> file{};
  // The longest name, 30 bytes, and the four of the extension fill the 34 bytes exactly.
  size_t n = 0;
  for (auto it = name.begin(); it != comma; ++it) file[n++] = static_cast<char>(*it);
  for (char c : std::string_view(".PRG")) file[n++] = c;
  system.shared.file_name.set(std::string_view(file.data(), n));
  in.finish();
}

void mjmp_command(Interpreter& in) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  uint8_t variable = 0;
  if (op.read_numeric_searching(variable) != 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  // The variable is a distance forward, not a command number.
  const uint32_t value = in.variables().numeric[variable];
  const uint32_t count = in.store().command_count;
  const uint32_t pc = in.program_counter;
  // A jump beyond the program stops at its last command: from command 5 of 10, a value of 20
  // becomes 4 and lands on 9.
  if (pc + value >= count) {
    in.jump_forward(static_cast<uint16_t>(count - 1 - pc));
  } else {
    // Zero counts as 1; a distance of 0 would lead back to this same command.
    in.jump_forward(static_cast<uint16_t>(value == 0 ? 1 : value));
  }
}

int parse_status(Interpreter& in, uint8_t& slot) {
  in.operands.cursor = operand_start(in);
  return in.operands.read_work_string_searching(slot);
}

// STATUS at run time: the status word's bits, the open files and the
// version into the work string.
void write_status(Interpreter& in, const uint8_t& slot) {
  System& system = in.system();
  const auto area = in.variables().work(slot);
  size_t n = 0;
  // No bound is tested: the 33 characters up to and including the comma, the version and the
  // closing zero must all fit in the work area.
  const auto put = [&](uint8_t c) { area[n++] = c; };
  const auto open = [&](int file_slot) {
    put(system.services.slot_handle(file_slot) != 0 ? '1' : '0');
  };
  // The highest bit comes first, so a status word of 5 ends in "0101".
  for (int bit = 15; bit >= 0; --bit) put((system.shared.status_word >> bit) & 1 ? '1' : '0');
  // The parameter `slot` does not hide the namespace here, because a name before "::" is looked up
  // only among namespaces and types.
  for (int file_slot : {slot::kCaptureA, slot::kCaptureB, slot::kWriteC, slot::kWriteD}) {
    open(file_slot);
  }
  // Fixed zeros like these hold the places, so that the flags after them keep their positions.
  put('0');
  put('0');
  for (int file_slot : {slot::kReadA, slot::kReadB, slot::kReadC}) open(file_slot);
  for (int i = 0; i < 6; ++i) put('0');
  put('0');
  put(',');
  for (char c : message::kVersion) put(static_cast<uint8_t>(c));
  put(0);
  in.variables().set_length(slot, static_cast<uint16_t>(n));
}

void status_command(Interpreter& in) { run_command<uint8_t>(in, parse_status, write_status); }

// SWITCH: the switch number, then "#" and a number or a numeric variable,
// whose value (not zero: on) is taken as the command runs.
int parse_switch(Interpreter& in, FlowOperand& o) {
  const ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  // The layout is fixed, as in "07,#1": digits at 0 and 1, the comma at 2, and the state from 3
  // on.
  if (!switch_number(store, start, o.value) || store.at(start + 2) != ',') return 1;
  if (store.at(start + 3) == '#') {
    op.cursor = start + 4;
    if (op.read_number() != 0) return 1;
    o.on = op.number.value != 0;
    return 0;
  }
  op.cursor = start + 3;
  uint8_t variable = 0;
  if (op.read_numeric_searching(variable) != 0) return 1;
  // The value is read during parsing, so `on` holds only for the run this parse belongs to.
  o.on = in.variables().numeric[variable] != 0;
  return 0;
}

void switch_command(Interpreter& in) {
  run_command<FlowOperand>(in, parse_switch, [](Interpreter& in, const FlowOperand& o) {
    in.set_switch(o.value, o.on);
  });
}

void swgoto_command(Interpreter& in) {
  run_command<FlowOperand>(
      in,
      [](Interpreter& in, FlowOperand& o) -> int {
        const ProgramStore& store = in.store();
        const uint32_t start = operand_start(in);
        return !switch_number(store, start, o.value) || store.at(start + 2) != 0;
      },
      [](Interpreter& in, const FlowOperand& o) {
        // A switch that is on lets the next command run; one that is off skips it.
        return in.switch_on(o.value) ? uint16_t{1} : uint16_t{2};
      });
}

void swini_command(Interpreter& in) {
  run_command<FlowOperand>(
      in,
      [](Interpreter& in, FlowOperand& o) -> int {
        const ProgramStore& store = in.store();
        const uint32_t start = operand_start(in);
        o.value = store.at(start);
        return store.at(start + 1) != 0 ||
               !((o.value >= 'A' && o.value <= 'L') || o.value == 'Z');
      },
      [](Interpreter& in, const FlowOperand& o) {
        if (o.value == 'Z') {
          in.switches.fill(0);
        } else {
          // The letters A to L select elements 0 to 11, so 'C' clears element 2; the parser has
          // let no other letter but Z through.
          in.switches[o.value - 'A'] = 0;
        }
      });
}

// INTSET: the label of the handler and the interrupt kind.
int parse_intset(Interpreter& in, FlowOperand& o) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  // The name must end at a comma, because the kind letter is read from the byte after it.
  if (op.copy_name() != 0 || op.name_end != ',' || op.find_declaration(cmd::kLabel) != 0) {
    return 1;
  }
  o.handler = op.found.index;
  o.kind = interrupt_kind(in.store().at(op.cursor + 1));
  return o.kind < 0;
}

void intset_command(Interpreter& in) {
  run_command<FlowOperand>(in, parse_intset, [](Interpreter& in, const FlowOperand& o) {
    const uint8_t bit = kKindBits[o.kind];
    // A kind already enabled keeps its first handler; INTEND must disable it before another INTSET
    // can change it.
    if ((in.interrupt_enable & bit) == 0) {
      in.interrupt_enable |= bit;
      in.interrupt_handler[o.kind] = o.handler;
    }
  });
}

int parse_interrupt_kind(Interpreter& in, FlowOperand& o) {
  o.kind = interrupt_kind(in.store().at(operand_start(in)));
  return o.kind < 0;
}

// INTEND at run time: the interrupt disabled, and taken off the interrupt
// stack when active (where it must then be).
void end_interrupt(Interpreter& in, const FlowOperand& o) {
  const int kind = o.kind;
  const uint8_t bit = kKindBits[kind];
  // The entry is found by its clear mask, the complement of the kind's bit, and may lie below
  // others if interrupts are nested. Its return index is dropped with it, so INTRET can no longer
  // go back there.
  if ((in.interrupt_active & bit) != 0) {
    const uint8_t mask = static_cast<uint8_t>(~bit);
    uint8_t i = 0;
    while (i < in.interrupt_depth && in.interrupt_stack[i].clear_mask != mask) ++i;
    if (i == in.interrupt_depth) {
      in.command_error();
      return;
    }
    // Entries above the removed one move down, which keeps the nesting order: A, B, K without B
    // becomes A, K. The depth is lowered only afterwards, since the loop still needs the old one.
    for (; i + 1 < in.interrupt_depth; ++i) in.interrupt_stack[i] = in.interrupt_stack[i + 1];
    --in.interrupt_depth;
    in.interrupt_active &= mask;
    in.system().shared.set_status(bit, false);
  }
  // Reached for an inactive kind as well, so INTEND also disables an interrupt that is merely
  // waiting to happen.
  in.interrupt_enable &= static_cast<uint8_t>(~bit);
}

void intend_command(Interpreter& in) {
  run_command<FlowOperand>(in, parse_interrupt_kind, end_interrupt);
}

void intret_command(Interpreter& in) {
  // With no interrupt active the command does nothing, where RETURN with an empty stack reports an
  // error.
  if (in.check_mode || in.interrupt_depth == 0) {
    in.finish();
    return;
  }
  const InterruptEntry entry = in.interrupt_stack[--in.interrupt_depth];
  in.jump_to(entry.index);
  // Only the active bit goes; interrupt_enable is untouched, so the kind stays enabled until
  // INTEND.
  in.interrupt_active &= entry.clear_mask;
  // The complement is computed as an int with its upper bits set, and 0x00FF removes them: a mask
  // of 0xFD leaves 0x02, the one status bit to clear.
  in.system().shared.set_status(static_cast<uint16_t>(0x00FF & ~entry.clear_mask), false);
}

}  // namespace

void register_flow_commands(HandlerTable& table) {
  table[cmd::kGoto] = goto_command;
  // Jumps land on the index of the label command itself, so it must be runnable and simply pass on
  // to the next command.
  table[cmd::kLabel] = no_effect_command;
  table[cmd::kEnd] = end_command;
  table[cmd::kGosub] = gosub_command;
  table[cmd::kReturn] = return_command;
  table[cmd::kRun] = chain_command;
  table[cmd::kMjmp] = mjmp_command;
  table[cmd::kStatus] = status_command;
  table[cmd::kSwitch] = switch_command;
  table[cmd::kSwgoto] = swgoto_command;
  table[cmd::kSwini] = swini_command;
  table[cmd::kIntset] = intset_command;
  table[cmd::kIntend] = intend_command;
  table[cmd::kIntret] = intret_command;
}

void register_declaration_commands(HandlerTable& table) {
  table[cmd::kMem] = no_effect_command;
  table[cmd::kWmem] = no_effect_command;
  table[cmd::kTimem] = no_effect_command;
}

}  // namespace kv
