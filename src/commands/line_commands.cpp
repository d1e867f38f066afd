// The sending half of the line commands: SEND, SENDWM, SENDM and their COM2
// twins, SENDBRK, and the commands that control the lines and the terminal
// (RSSET, RSSTI, DISCNT, COMCHG, REPEAT, INRSOFF/INRSON, KEYRSOFF/KEYRSON).
#include <array>
#include <span>

#include "app/system.h"
#include "commands/command_families.h"
#include "commands/line_family.h"
#include "program/program_store.h"
#include "program/variables.h"

namespace kv {

namespace {

constexpr uint8_t kWorkStringMark = '$';
constexpr uint16_t kPauseTimeLimit = 1000;  // hundredths; RSSTI takes less
constexpr uint8_t kLineControl = 3, kLineStatus = 5;  // UART register offsets
constexpr uint8_t kBreakBit = 0x40;
constexpr uint8_t kTransmitterEmpty = 0x40;
// Longer than two characters at 300 baud, the slowest speed RSSET sets.
constexpr int64_t kDrainLimitMicroseconds = 80000;
constexpr int64_t kDrainPollMicroseconds = 100;
constexpr uint32_t kBreakMicroseconds = 150000;
constexpr uint8_t kBiosSystemServices = 0x15, kBiosWait = 0x86;

// Sends the bytes on a line, one at a time through line_send (which drops
// them on COM1 while a binary transfer holds it).
void send_on_line(Interpreter& in, int line, std::span<const uint8_t> bytes) {
  System& system = in.system();
  for (uint8_t byte : bytes) {
    system.ports[line].line_send(byte);
  }
}

// The operand of the send commands, RSSTI and SENDBRK: a work string or a
// numeric variable with SENDM's byte order, the pause time, or the line.
struct LineOperands {
  uint8_t name = 0;
  uint8_t order = 0;
  uint16_t value = 0;
  int line = 0;
};

void send_command(Interpreter& in) {
  run_command<LineOperands>(
      in, [](Interpreter& in, LineOperands&) { return in.operands.read_string(); },
      [](Interpreter& in, const LineOperands&) {
        send_on_line(in, line_of(in.current_command), in.operands.string());
      });
}

void sendwm_command(Interpreter& in) {
  run_command<LineOperands>(
      in,
      [](Interpreter& in, LineOperands& o) {
        in.operands.cursor = operand_start(in);
        return in.operands.read_work_string_searching(o.name);
      },
      [](Interpreter& in, const LineOperands& o) {
        send_on_line(in, line_of(in.current_command), in.variables().content(o.name));
      });
}

void sendm_command(Interpreter& in) {
  run_command<LineOperands>(
      in,
      [](Interpreter& in, LineOperands& o) -> int {
        Operands& op = in.operands;
        op.cursor = operand_start(in);
        if (op.read_numeric_searching(o.name) != 0) return 1;
        // After a comma, H sends the high byte and A both, high first;
        // anything else, or no comma, the low byte.
        o.order = op.name_end == ',' ? in.store().at(op.cursor + 1) : 0;
        return 0;
      },
      [](Interpreter& in, const LineOperands& o) {
        const uint16_t value = in.variables().numeric[o.name];
        const uint8_t high = static_cast<uint8_t>(value >> 8);
        const uint8_t low = static_cast<uint8_t>(value & 0xFF);
        const std::array<uint8_t, 2> both = {high, low};
        std::span<const uint8_t> bytes = std::span(both).last(1);
        if (o.order == 'H') bytes = std::span(both).first(1);
        if (o.order == 'A') bytes = both;
        send_on_line(in, line_of(in.current_command), bytes);
      });
}

int parse_break_line(Interpreter& in, LineOperands& o) {
  const ProgramStore& store = in.store();
  const uint32_t start = operand_start(in);
  const uint8_t letter = store.at(start);
  o.line = letter == 'A' ? 0 : 1;
  return (letter != 'A' && letter != 'B') || store.at(start + 1) != 0;
}

void sendbrk_command(Interpreter& in) {
  run_command<LineOperands>(in, parse_break_line, [](Interpreter& in, const LineOperands& o) {
    System& system = in.system();
    PortDriver& port = system.ports[o.line];
    // The line's own interrupt stays masked, so that its handler sends
    // nothing into the break; the character already on its way goes out
    // whole before the line is held.
    const uint16_t line_control = static_cast<uint16_t>(port.base_address() + kLineControl);
    const uint16_t line_status = static_cast<uint16_t>(port.base_address() + kLineStatus);
    port.mask_interrupt();
    for (int64_t waited = 0; (system.pc.in(line_status) & kTransmitterEmpty) == 0 &&
                             waited < kDrainLimitMicroseconds;
         waited += kDrainPollMicroseconds) {
      system.pc.wait_us(kDrainPollMicroseconds);
    }
    system.pc.out(line_control, static_cast<uint8_t>(system.pc.in(line_control) | kBreakBit));
    pc::Registers regs;
    regs.set_ah(kBiosWait);
    regs.cx = static_cast<uint16_t>(kBreakMicroseconds >> 16);
    regs.dx = static_cast<uint16_t>(kBreakMicroseconds & 0xFFFF);
    system.pc.interrupt(kBiosSystemServices, regs);
    system.pc.out(line_control, static_cast<uint8_t>(system.pc.in(line_control) & ~kBreakBit));
    port.unmask_interrupt();
  });
}

void rsset_command(Interpreter& in) {
  System& system = in.system();
  const ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  std::array<uint8_t, Variables::kWorkSize> literal{};
  std::span<const uint8_t> text;
  if (store.at(start) == kWorkStringMark) {
    op.cursor = start;
    uint8_t slot = 0;
    if (op.read_work_string_resolving(slot) != 0) {
      in.command_error();
      return;
    }
    text = in.variables().content(slot);
  } else {
    size_t length = 0;
    while (length < literal.size() && store.at(start + length) != 0) {
      literal[length] = store.at(start + length);
      ++length;
    }
    // No settings text is this long: it is malformed, and ignored as such.
    if (store.at(start + length) != 0) {
      in.finish();
      return;
    }
    text = std::span<const uint8_t>(literal).first(length);
  }
  LineSettings& settings = system.line_settings;
  if (in.check_mode) {
    settings.parse(text, ParseMode::kCheck);
  } else if (settings.parse(text, ParseMode::kApply) == 0) {
    settings.apply_to_port(line_of(in.current_command));
  }
  in.finish();
}

void rssti_command(Interpreter& in) {
  run_command<LineOperands>(
      in,
      [](Interpreter& in, LineOperands& o) -> int {
        Operands& op = in.operands;
        op.cursor = operand_start(in);
        if (op.read_number() != 0 || op.number.value >= kPauseTimeLimit) return 1;
        o.value = op.number.value;
        return 0;
      },
      [](Interpreter& in, const LineOperands& o) {
        in.system().receive_windows[line_of(in.current_command)].pause_time_hundredths = o.value;
      });
}

void discnt_command(Interpreter& in) {
  // The whole main loop waits through the cut.
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().ports[line_of(in.current_command)].line_cut();
  });
}

// COMCHG's "A" or "B", REPEAT's "0" or "1": the operand's one byte, which
// must be one of the two.
template <uint8_t kFirst, uint8_t kSecond>
int parse_choice(Interpreter& in, uint8_t& choice) {
  choice = in.store().at(operand_start(in));
  return choice != kFirst && choice != kSecond;
}

void comchg_command(Interpreter& in) {
  run_command<uint8_t>(in, parse_choice<'A', 'B'>, [](Interpreter& in, const uint8_t& letter) {
    in.system().terminal.active_port = letter == 'A' ? 0 : 1;
  });
}

void repeat_command(Interpreter& in) {
  run_command<uint8_t>(in, parse_choice<'0', '1'>, [](Interpreter& in, const uint8_t& digit) {
    in.system().terminal.relay = digit == '1';
  });
}

// INRSOFF, INRSON, KEYRSOFF, KEYRSON: a switch of the terminal, which
// outlasts the program.
template <bool Terminal::*kSwitch, bool kOn>
void terminal_switch_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().terminal.*kSwitch = kOn;
  });
}

}  // namespace

void register_line_commands(HandlerTable& table) {
  table[cmd::kSend] = table[cmd::kSendb] = send_command;
  table[cmd::kSendwm] = table[cmd::kSendwmb] = sendwm_command;
  table[cmd::kSendm] = table[cmd::kSendmb] = sendm_command;
  table[cmd::kSendbrk] = sendbrk_command;
  table[cmd::kRsset] = table[cmd::kRssetb] = rsset_command;
  table[cmd::kRssti] = table[cmd::kRsstib] = rssti_command;
  table[cmd::kDiscnt] = table[cmd::kDiscntb] = discnt_command;
  table[cmd::kComchg] = comchg_command;
  table[cmd::kRepeat] = repeat_command;
  table[cmd::kInrsoff] = terminal_switch_command<&Terminal::display_off, true>;
  table[cmd::kInrson] = terminal_switch_command<&Terminal::display_off, false>;
  table[cmd::kKeyrsoff] = terminal_switch_command<&Terminal::key_sending, false>;
  table[cmd::kKeyrson] = terminal_switch_command<&Terminal::key_sending, true>;
  register_wait_commands(table);
}

}  // namespace kv
