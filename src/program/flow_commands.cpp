// The flow commands: jumps and labels, subroutines, END and RUN, the switch
// table, STATUS and the program interrupts; and the declarations, which do
// nothing when they run.
#include <algorithm>

#include "app/system.h"
#include "program/command_families.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/variables.h"

namespace kv {

namespace {

// A resolved jump: a direction byte and the 16-bit distance in commands.
constexpr uint8_t kJumpForward = 1, kJumpBackward = 2;
// A closing zero follows the name, so a full name takes 20 bytes in the name buffer.
constexpr uint8_t kLabelNameMax = 19;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The operand's first byte.
uint32_t operand_start(Interpreter& in) { return in.command_position() + 1; }

// Tells a resolved operand from a label name by its first byte: 1 or 2 means a distance follows,
// low byte first; any other value leaves `distance` untouched. The bytes 0x01 0x2C 0x01 read as
// 300 commands forward.
bool resolved_jump(const ProgramStore& store, uint32_t start, uint8_t& direction,
                   uint16_t& distance) {
  direction = store.at(start);
  if (direction != kJumpForward && direction != kJumpBackward) return false;
  distance = static_cast<uint16_t>(store.at(start + 1) | (store.at(start + 2) << 8));
  return true;
}

// Sets only the direction and step; the program counter itself moves in after_handler, once the
// handler has returned.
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
  // The distance counts commands, not bytes, and is relative to the jump itself: from command 10
  // to label 4 it is backward 6. A target equal to the counter gives forward 0.
  const uint16_t pc = in.program_counter;
  direction = target >= pc ? kJumpForward : kJumpBackward;
  distance = static_cast<uint16_t>(target >= pc ? target - pc : pc - target);
  ProgramStore& store = in.store();
  store.put(start, direction);
  store.put(start + 1, static_cast<uint8_t>(distance & 0xFF));
  store.put(start + 2, static_cast<uint8_t>(distance >> 8));
}

// The interrupt kind of a letter: 0 A, 1 B, 2 K; -1 for any other.
int interrupt_kind(uint8_t letter) {
  // The result indexes both kKindBits and the interpreter's handler table, so the order A, B, K
  // must stay the same in all of them.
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
  // Both digits are needed, so switch 5 is written 05. 95 passes and 96 is refused, which keeps
  // the number inside the 12 switch bytes. `n` may be overwritten even when the result is false.
  const uint8_t tens = store.at(start), units = store.at(start + 1);
  if (!is_digit(tens) || !is_digit(units)) return false;
  n = static_cast<uint8_t>((tens - '0') * 10 + (units - '0'));
  return n < Interpreter::kSwitches;
}

// Resolves its label once: the first successful pass replaces the name in the store with a
// distance, and later passes take the short path without a search.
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
  // Copying stops at 19 bytes even if the operand goes on, which leaves index 19 free for the
  // closing zero.
  while (op.name_length < kLabelNameMax && store.at(start + op.name_length) != 0) {
    op.name[op.name_length] = store.at(start + op.name_length);
    ++op.name_length;
  }
  op.name[op.name_length] = 0;
  // Two name bytes and their closing zero are exactly the three bytes write_jump overwrites; a
  // shorter name would let it run into the next command.
  if (op.name_length < 2 || op.find_declaration(cmd::kLabel) != 0) {
    in.command_error();
    return;
  }
  // This happens in the check pass too, where the program counter also stands on this command, so
  // the distance is right. The check pass ignores the step set below and goes on to the following
  // command.
  write_jump(in, start, op.found.index, direction, distance);
  take_jump(in, direction, distance);
}

// A label does nothing when reached in the flow. Its name is examined by declaration_check, which
// the check pass calls in place of this handler.
void label_command(Interpreter& in) { in.finish(); }

void end_command(Interpreter& in) {
  const ProgramStore& store = in.store();
  const uint32_t start = operand_start(in);
  const uint8_t value = store.at(start);
  // The operand is exactly one character, 0 or 1, with its closing zero straight after.
  if ((value != '0' && value != '1') || store.at(start + 1) != 0) {
    in.command_error();
    return;
  }
  // These are requests only: after_handler sees end_request once this call returns, prints the end
  // message for operand 1 and runs the stop routine. With keep_variables false, that routine also
  // clears variables and closes the program's files.
  if (!in.check_mode) {
    in.end_message = value == '1';
    in.keep_variables = false;
    in.error_flag = 0;
    in.end_request = true;
  }
  in.finish();
}

// Saves the absolute index of the command after the GOSUB: a call at command 7 stores 8. There is
// no depth test here, so callers must have found gosub_depth below kGosubDepth.
void push_return(Interpreter& in) {
  in.gosub_stack[in.gosub_depth++] = static_cast<uint16_t>(in.program_counter + 1);
}

// Unlike GOTO, the check pass only verifies that the label exists and leaves the name in the
// store; the first real call replaces it with the distance.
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
    // Sixteen calls may be open at once; the seventeenth is a command error and leaves the stack
    // as it was.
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
  // Tested before write_jump, so a call refused for depth changes neither the store nor the stack.
  if (in.gosub_depth >= Interpreter::kGosubDepth) {
    in.command_error();
    return;
  }
  write_jump(in, start, op.found.index, direction, distance);
  push_return(in);
  take_jump(in, direction, distance);
}

void return_command(Interpreter& in) {
  // The check pass walks the commands in stored order and makes no calls, so the stack says
  // nothing about whether this RETURN is matched.
  if (in.check_mode) {
    in.finish();
    return;
  }
  if (in.gosub_depth == 0) {
    in.command_error();
    return;
  }
  // The stack holds absolute indexes while the step is a distance, so jump_to converts: index 8
  // popped at command 40 becomes 32 backward.
  in.jump_to(in.gosub_stack[--in.gosub_depth]);
}

void run_command(Interpreter& in) {
  System& system = in.system();
  const ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  // One byte more than the 30 allowed, so a text of 31 is stored and then refused by the length
  // test, while a 32nd character stops the copy. The limit covers the options after the comma as
  // well.
  std::array<uint8_t, 31> name{};
  size_t length = 0;
  bool valid = true;
  // A leading $ names a work string that holds the file name; any other operand is the name
  // itself.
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
    for (size_t i = 0; i < area.size() && area[i] != 0; ++i) {
      if (length == name.size() || area[i] < 0x20) {
        valid = false;
        break;
      }
      name[length++] = area[i];
    }
  } else {
    for (uint32_t p = start; store.at(p) != 0; ++p) {
      if (length == name.size() || store.at(p) < 0x20) {
        valid = false;
        break;
      }
      name[length++] = store.at(p);
    }
  }
  if (!valid || length == 0 || length > 30) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  // Both requests are needed: end_request makes after_handler stop this program, and chain_request
  // makes it record the end as kChained.
  in.chain_request = true;
  in.end_request = true;
  in.end_message = false;
  in.next_load_mode = 0;
  in.keep_variables = false;
  // Without a comma the search yields the end of the text, so the option loop does not run and the
  // defaults above stand. MENU,RE gives MENU.PRG, kept variables and load mode 1; if E and D are
  // both present, the later one wins.
  const auto comma = std::find(name.begin(), name.begin() + length, ',');
  for (auto it = comma; it != name.begin() + length; ++it) {
    if (*it == 'R') in.keep_variables = true;
    if (*it == 'E') in.next_load_mode = 1;
    if (*it == 'D') in.next_load_mode = 2;
  }
  // ".PRG" goes on whatever the name holds; a name with its own extension
  // is not found.
  std::array<char, 34> file{};
  // At most 30 name characters and the four of the extension fill the 34 bytes exactly.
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
  // The check pass has proved that the variable exists; its value matters only at run time.
  if (in.check_mode) {
    in.finish();
    return;
  }
  const uint32_t value = in.variables().numeric[variable];
  const uint32_t count = in.store().command_count;
  const uint32_t pc = in.program_counter;
  // A jump past the end is cut to the last command: with 50 commands, a value of 20 at command 40
  // becomes 9 and lands on 49. Without the cut, after_handler would stop the program with an
  // error.
  if (pc + value >= count) {
    in.jump_forward(static_cast<uint16_t>(count - 1 - pc));
  } else {
    // Zero counts as one, since a step of 0 would run this same command again without end.
    in.jump_forward(static_cast<uint16_t>(value == 0 ? 1 : value));
  }
}

void status_command(Interpreter& in) {
  System& system = in.system();
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  uint8_t slot = 0;
  if (op.read_work_string_searching(slot) != 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  // The text is 32 flag characters, a comma, the version and a closing zero. `put` does not test
  // the size, so the work area must have room for all of it.
  const auto area = in.variables().work(slot);
  size_t n = 0;
  const auto put = [&](uint8_t c) { area[n++] = c; };
  const auto open = [&](int file_slot) {
    put(system.services.slot_handle(file_slot) != 0 ? '1' : '0');
  };
  // The highest bit comes first, so bit 7 of the status word is the character at index 8.
  for (int bit = 15; bit >= 0; --bit) put((system.shared.status_word >> bit) & 1 ? '1' : '0');
  for (int file_slot : {slot::kCaptureA, slot::kCaptureB, slot::kWriteC, slot::kWriteD}) {
    open(file_slot);
  }
  // Fixed zeros hold their places so that later flags keep their positions: capture and write
  // files at 16 to 19, read files at 22 to 24, the comma at 32.
  put('0');
  put('0');
  for (int file_slot : {slot::kReadA, slot::kReadB, slot::kReadC}) open(file_slot);
  for (int i = 0; i < 6; ++i) put('0');
  put('0');
  put(',');
  for (char c : message::kVersion) put(static_cast<uint8_t>(c));
  put(0);
  // The count includes the closing zero.
  in.variables().set_length(slot, static_cast<uint16_t>(n));
  in.finish();
}

// The operand is a two-digit switch number, a comma, and either # with a number or a numeric
// variable. Any value but zero turns the switch on: 12,#3 sets switch 12.
void switch_command(Interpreter& in) {
  const ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  uint8_t n = 0;
  if (!switch_number(store, start, n) || store.at(start + 2) != ',') {
    in.command_error();
    return;
  }
  bool on = false;
  if (store.at(start + 3) == '#') {
    op.cursor = start + 4;
    if (op.read_number() != 0) {
      in.command_error();
      return;
    }
    on = op.number.value != 0;
  } else {
    op.cursor = start + 3;
    uint8_t variable = 0;
    if (op.read_numeric_searching(variable) != 0) {
      in.command_error();
      return;
    }
    on = in.variables().numeric[variable] != 0;
  }
  // Parsing runs in full during the check pass; only the change of the switch is held back.
  if (!in.check_mode) in.set_switch(n, on);
  in.finish();
}

// Makes no jump of its own: with the switch on the next command runs, with it off that command is
// passed over. A GOTO placed next therefore becomes conditional.
void swgoto_command(Interpreter& in) {
  const ProgramStore& store = in.store();
  const uint32_t start = operand_start(in);
  uint8_t n = 0;
  if (!switch_number(store, start, n) || store.at(start + 2) != 0) {
    in.command_error();
    return;
  }
  if (in.switch_on(n)) {
    in.finish();
  } else {
    in.skip();
  }
}

void swini_command(Interpreter& in) {
  const ProgramStore& store = in.store();
  const uint32_t start = operand_start(in);
  const uint8_t group = store.at(start);
  // The twelve letters A to L match the twelve switch bytes, eight switches each: A clears 00 to
  // 07, B 08 to 15 and L 88 to 95. Z clears them all.
  if (store.at(start + 1) != 0 || !((group >= 'A' && group <= 'L') || group == 'Z')) {
    in.command_error();
    return;
  }
  if (!in.check_mode) {
    if (group == 'Z') {
      in.switches.fill(0);
    } else {
      in.switches[group - 'A'] = 0;
    }
  }
  in.finish();
}

void intset_command(Interpreter& in) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  if (op.copy_name() != 0 || op.name_end != ',' || op.find_declaration(cmd::kLabel) != 0) {
    in.command_error();
    return;
  }
  // The kind letter is read one byte past the cursor, which relies on copy_name leaving the cursor
  // on the comma.
  const int kind = interrupt_kind(in.store().at(op.cursor + 1));
  if (kind < 0) {
    in.command_error();
    return;
  }
  const uint8_t bit = kKindBits[kind];
  // A kind that is already enabled keeps its first handler; INTEND has to disable it before
  // another label can take over.
  if (!in.check_mode && (in.interrupt_enable & bit) == 0) {
    in.interrupt_enable |= bit;
    in.interrupt_handler[kind] = op.found.index;
  }
  in.finish();
}

// Disables a kind and, if its handler is running, forgets the place it interrupted: the program
// goes on after INTEND instead of returning there.
void intend_command(Interpreter& in) {
  const int kind = interrupt_kind(in.store().at(operand_start(in)));
  if (kind < 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  const uint8_t bit = kKindBits[kind];
  if ((in.interrupt_active & bit) != 0) {
    const uint8_t mask = static_cast<uint8_t>(~bit);
    // Entries carry no kind, so the one to drop is found by its clear mask: for B the bit 0x40
    // gives 0xBF, the same value take_interrupt stored.
    uint8_t i = 0;
    while (i < in.interrupt_depth && in.interrupt_stack[i].clear_mask != mask) ++i;
    if (i == in.interrupt_depth) {
      in.command_error();
      return;
    }
    // Closes the gap so the other open interrupts keep their order: removing B from A, B, K moves
    // K down to index 1 and leaves a depth of 2.
    for (; i + 1 < in.interrupt_depth; ++i) in.interrupt_stack[i] = in.interrupt_stack[i + 1];
    --in.interrupt_depth;
    in.interrupt_active &= mask;
    in.system().shared.set_status(bit, false);
  }
  in.interrupt_enable &= static_cast<uint8_t>(~bit);
  in.finish();
}

void intret_command(Interpreter& in) {
  // With no interrupt open this simply goes on, so a program that runs into its handler code in
  // the normal flow is not stopped.
  if (in.check_mode || in.interrupt_depth == 0) {
    in.finish();
    return;
  }
  // The entry holds the command that was about to run when the interrupt came, so the jump goes to
  // that command itself, not to the one after it.
  const InterruptEntry entry = in.interrupt_stack[--in.interrupt_depth];
  in.jump_to(entry.index);
  in.interrupt_active &= entry.clear_mask;
  // Turns the mask back into its bit: 0xBF gives 0x40. The and with 0x00FF drops the high bits
  // that the complement sets.
  in.system().shared.set_status(static_cast<uint16_t>(0x00FF & ~entry.clear_mask), false);
}

// The names are checked by declaration_check during the check pass; at run time the command is
// merely stepped over.
void declaration_command(Interpreter& in) { in.finish(); }

}  // namespace

// Replaces the command-error handlers the table starts with. A command left out here would be
// refused by the check pass.
void register_flow_commands(HandlerTable& table) {
  table[cmd::kGoto] = goto_command;
  table[cmd::kLabel] = label_command;
  table[cmd::kEnd] = end_command;
  table[cmd::kGosub] = gosub_command;
  table[cmd::kReturn] = return_command;
  table[cmd::kRun] = run_command;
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
  table[cmd::kMem] = declaration_command;
  table[cmd::kWmem] = declaration_command;
  table[cmd::kTimem] = declaration_command;
}

}  // namespace kv
