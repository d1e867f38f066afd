// The keyboard commands of command programs: INPUTWM and INPUTM read a line
// or a number in the line input field; IFINKEY, TIMINKEY and INKEYRST work on
// the key event; ADDLFON/ADDLFOFF and LECBKON/LECBKOFF switch the terminal
// options LF after CR and local echo.
#include <algorithm>
#include <array>

#include "app/system.h"
#include "commands/command_families.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "commands/variable_operands.h"
#include "program/variables.h"
#include "screen/display.h"
#include "screen/input_field.h"

namespace kv {

namespace {

constexpr uint8_t kByteCodeMark = '#';
constexpr uint8_t kByteCodeEnd = '_';
constexpr uint8_t kFirstShown = 0x20;  // bytes below it start the field as byte codes
constexpr uint8_t kDefaultWidth = 40, kWidestField = 79;
constexpr uint8_t kNumberDigits = 5;
constexpr uint16_t kSecondsLimit = 255;
constexpr uint8_t kWaitingForKey = 1;

uint32_t operand_start(const Interpreter& in) { return in.command_position() + 1; }
bool is_text_option(uint8_t byte) { return byte == 'C' || byte == 'c'; }

// --- INPUTWM.

struct InputOperands {
  uint8_t slot = 0;
  uint16_t width = 0;       // 0 when absent
  bool with_text = false;   // "C": the field starts with the work string's text
};

// The work string, then optionally "," and a width, then optionally "," and
// C (the width may be left out before it: "S,C" or "S,,C").
int read_input_operands(Interpreter& in, InputOperands& input) {
  Operands& op = in.operands;
  op.cursor = in.command_position();
  if (op.read_work_string_resolving(input.slot) != 0) return 1;
  if (in.operands.byte_here() == 0) return 0;
  if (in.operands.byte_here() != ',') return 1;
  ++op.cursor;
  const uint8_t after_comma = in.operands.byte_here();
  if (after_comma == ',') {
    ++op.cursor;
  } else if (!is_text_option(after_comma)) {
    if (op.read_number() != 0) return 1;
    input.width = op.number.value;
    if (in.operands.byte_here() == 0) return 0;
    if (in.operands.byte_here() != ',') return 1;
    ++op.cursor;
  }
  if (!is_text_option(in.operands.byte_here()) || in.store().at(op.cursor + 1) != 0) return 1;
  input.with_text = true;
  return 0;
}

using FieldBuffer = std::array<uint8_t, InputField::kMaxCapacity>;

// The field's starting text: the work string up to its first zero byte, each
// control byte written as the byte code that INPUTWM turns back into it.
void start_text(std::span<const uint8_t> content, FieldBuffer& field) {
  size_t n = 0;
  const size_t room = field.size() - 1;
  for (uint8_t byte : content) {
    if (byte == 0) break;
    if (byte >= kFirstShown) {
      if (n + 1 > room) break;
      field[n++] = byte;
      continue;
    }
    if (n + 4 > room) break;
    field[n++] = kByteCodeMark;
    field[n++] = static_cast<uint8_t>('0' + byte / 10);
    field[n++] = static_cast<uint8_t>('0' + byte % 10);
    field[n++] = kByteCodeEnd;
  }
  field[n] = 0;
}

// The typed text into the work string, every byte code "#n_" (0 to 255) as
// its byte; whatever is not such a code stays as typed.
void store_typed(Interpreter& in, std::span<const uint8_t> typed, uint8_t slot) {
  Operands& op = in.operands;
  std::span<uint8_t, Variables::kWorkSize> out = in.variables().work(slot);
  size_t n = 0;
  for (size_t i = 0; i < typed.size();) {
    if (typed[i] == kByteCodeMark) {
      size_t rest = 0;
      if (op.parse_number_text(typed.subspan(i + 1), rest) == 0 &&
          op.number.end == kByteCodeEnd && op.number.value <= 0xFF) {
        out[n++] = op.number.low;
        i += 1 + rest;
        continue;
      }
    }
    out[n++] = typed[i++];
  }
  in.variables().set_length(slot, static_cast<uint16_t>(n));
  if (n < out.size()) out[n] = 0;
}

// INPUTWM at run time: the field edited, the text stored.
void read_line(Interpreter& in, const InputOperands& input) {
  System& system = in.system();
  const uint8_t width = input.width == 0 ? kDefaultWidth
                                         : static_cast<uint8_t>(std::min<uint16_t>(input.width,
                                                                                   kWidestField));
  FieldBuffer field{};
  if (input.with_text) start_text(in.variables().content(input.slot), field);
  EditLineParams params;
  params.text = field;
  params.capacity = static_cast<uint8_t>(width + 1);
  const EditLineResult result = system.input_field.edit_line(params);
  system.display.print_string(message::kCrLf);
  store_typed(in, std::span<const uint8_t>(field).first(result.length), input.slot);
}

void inputwm_command(Interpreter& in) {
  run_command<InputOperands>(in, read_input_operands, read_line);
}

// --- INPUTM.

// A number typed into INPUTM: decimal digits only, none meaning 0, at most
// 65535; false for anything else.
bool typed_number(std::span<const uint8_t> typed, uint16_t& value) {
  uint32_t n = 0;
  for (uint8_t byte : typed) {
    if (byte < '0' || byte > '9') return false;
    n = 10 * n + (byte - '0');
    if (n > 0xFFFF) return false;
  }
  value = static_cast<uint16_t>(n);
  return true;
}

// INPUTM's numeric variable.
int read_number_variable(Interpreter& in, uint8_t& variable) {
  in.operands.cursor = operand_start(in);
  return read_numeric_resolving(in, variable) != 0 || in.operands.byte_here() != 0;
}

// INPUTM at run time: asked until the entry is a number or ESC.
void read_number_entry(Interpreter& in, const uint8_t& variable) {
  System& system = in.system();
  Display& display = system.display;
  uint8_t row = 0, column = 0;
  display.get_cursor(row, column);
  uint16_t value = 0;
  // Asked again until the entry is a number or ESC; a keyboard that can give
  // no more keys ends the field as ESC does, so this cannot spin.
  for (;;) {
    std::array<uint8_t, kNumberDigits + 1> field{};
    EditLineParams params;
    params.text = field;
    params.capacity = kNumberDigits + 1;
    params.end_keys.fill(key::kEsc);
    const EditLineResult result = system.input_field.edit_line(params);
    display.print_string(message::kCrLf);
    if (result.key == key::kEsc) {
      value = 0;
      break;
    }
    if (typed_number(std::span<const uint8_t>(field).first(result.length), value)) break;
    display.set_cursor(row, column);
  }
  in.variables().numeric[variable] = value;
}

void inputm_command(Interpreter& in) {
  run_command<uint8_t>(in, read_number_variable, read_number_entry);
}

// --- IFINKEY, TIMINKEY, INKEYRST.

struct KeyOperands {
  uint8_t slot = 0;
  bool timed = false;
  uint8_t seconds = 0;
};

// The work string, then optionally "," and the seconds (0 to 255).
int read_key_operands(Interpreter& in, KeyOperands& keys) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  if (op.read_work_string_searching(keys.slot) != 0) return 1;
  if (in.operands.byte_here() == 0) return 0;
  ++op.cursor;
  if (op.read_number() != 0 || op.number.value > kSecondsLimit || in.operands.byte_here() != 0) return 1;
  keys.timed = true;
  keys.seconds = op.number.low;
  return 0;
}

// The key of the event into the work string (or nothing: empty), and the
// event consumed either way.
void take_key_event(Interpreter& in, uint8_t slot, bool got_key) {
  std::span<uint8_t, Variables::kWorkSize> work = in.variables().work(slot);
  work[0] = got_key ? in.system().terminal.last_key : uint8_t{0};
  work[got_key ? 1 : 0] = 0;
  in.variables().set_length(slot, got_key ? 1 : 0);
  in.system().terminal.key_event = false;
}

uint8_t clock_seconds(System& system) { return system.pc.dos_time().second; }

// IFINKEY and TIMINKEY. Without seconds (IFINKEY only) a test; with them a
// wait across passes, whose first call only starts the count.
void key_command(Interpreter& in) {
  System& system = in.system();
  WaitState& wait = system.wait_state;
  if (in.phase == kWaitingForKey) {
    const bool timed_out = wait.advance(clock_seconds(system));
    if (!timed_out && !system.terminal.key_event) return;
    // The operand parsed on the first call; only the work string is needed.
    KeyOperands keys;
    if (read_key_operands(in, keys) != 0) {
      in.command_error();
      return;
    }
    // A key seen in the pass the time ran out comes too late.
    take_key_event(in, keys.slot, !timed_out);
    if (timed_out)
      in.skip();
    else
      in.finish();
    return;
  }
  KeyOperands keys;
  if (read_key_operands(in, keys) != 0 || (in.current_command == cmd::kTiminkey && !keys.timed)) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  if (keys.timed) {
    wait.start(keys.seconds, clock_seconds(system));
    in.phase = kWaitingForKey;
    return;
  }
  if (!system.terminal.key_event) {
    in.skip();
    return;
  }
  take_key_event(in, keys.slot, true);
  in.finish();
}

void inkeyrst_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().terminal.key_event = false;
  });
}

// --- The terminal options, the same as the main menu's; they outlast the
// program.

template <bool Terminal::*Option, bool On>
void option_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().terminal.*Option = On;
  });
}

}  // namespace

void register_keyboard_commands(HandlerTable& table) {
  table[cmd::kInputwm] = inputwm_command;
  table[cmd::kInputm] = inputm_command;
  table[cmd::kIfinkey] = key_command;
  table[cmd::kTiminkey] = key_command;
  table[cmd::kInkeyrst] = inkeyrst_command;
  table[cmd::kAddlfon] = option_command<&Terminal::lf_after_cr, true>;
  table[cmd::kAddlfoff] = option_command<&Terminal::lf_after_cr, false>;
  table[cmd::kLecbkon] = option_command<&Terminal::local_echo, true>;
  table[cmd::kLecbkoff] = option_command<&Terminal::local_echo, false>;
}

}  // namespace kv
