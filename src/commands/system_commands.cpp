// The system commands: EXE runs a DOS command through the DOS shell, INT
// calls DOS or the BIOS system services with registers from numeric
// variables, OUTPT and INPT reach the I/O ports, PWSET sets the menu lock,
// BINCAN cancels a binary transfer, CLOSE ends KORVETUN, RESET restarts the
// machine, SRBAT and SRBATB exchange a request and its reply, and BLSET and
// BLSEND do nothing.
#include <algorithm>
#include <array>
#include <span>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/reply_exchange.h"
#include "editors/dos_shell.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "commands/variable_operands.h"
#include "program/variables.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kComma = ',';
constexpr uint8_t kWorkStringMark = '$';
constexpr uint8_t kDosInterrupt = 0x21, kBiosSystemInterrupt = 0x15;
// The command buffer in exe_command holds one byte more than this, so its copy loop can take in a
// 44th byte and see that the text is too long.
constexpr size_t kExeCommandLimit = 43;
constexpr size_t kSendTextLimit = 127;
// A work string is cut at this length, while a literal over 127 bytes is an error. The send buffer
// is sized for the larger of the two.
constexpr size_t kSendWorkLimit = 128;
constexpr uint8_t kMatchPauseHundredths = 8;
constexpr uint8_t kPeriodHundredths = 50;
constexpr uint8_t kExtraPeriods = 3;
// Phase 0 is a command that has not started. srbat_command tests the phase to choose between
// starting an exchange and continuing it.
constexpr uint8_t kWaitingPhase = 1;

uint8_t byte_at(Interpreter& in, uint32_t position) { return in.store().at(position); }
uint32_t operand_start(const Interpreter& in) { return in.command_position() + 1; }

void close_command(Interpreter& in) {
  in.finish();
  if (!in.check_mode) in.system().app.exit_routine();
}

void reset_command(Interpreter& in) {
  in.finish();
  if (in.check_mode) return;
  // The ports are put back first, while their drivers can still act; the reset comes last.
  for (PortDriver& port : in.system().ports) port.port_restore();
  in.system().pc.reset();
}

// BINCAN: a running transfer ends as if ESC had been pressed on it.
void bincan_command(Interpreter& in) {
  in.finish();
  if (in.check_mode) return;
  System& system = in.system();
  // The request is raised only for a running transfer, so none is left standing for a later one to
  // find.
  if (!system.transfer.running()) return;
  system.transfer.abort_request = true;
  // The flag must be set before this step, which gives the background work a turn at once instead
  // of at its next regular one.
  system.services.background_step();
}

void pwset_command(Interpreter& in) {
  run_command<NoOperand>(
      in,
      [](Interpreter& in, NoOperand&) -> int {
        const Operands& op = in.operands;
        // The length test keeps the copy into menu_lock within its bounds. A text that exactly
        // fills the lock is still accepted.
        return in.operands.read_string() != 0 ||
               op.text_length > in.system().app.menu_lock.size();
      },
      [](Interpreter& in, const NoOperand&) {
        // The text stays in the shared operand buffer between parsing and running, which is why
        // the operand type is empty. Reading another string in between would replace it.
        const Operands& op = in.operands;
        Application& app = in.system().app;
        // Clearing first keeps the tail of a longer earlier lock from surviving behind a shorter
        // new one. An empty text leaves length 0.
        app.menu_lock.fill(0);
        std::copy_n(op.text.begin(), op.text_length, app.menu_lock.begin());
        app.menu_lock_length = static_cast<uint8_t>(op.text_length);
      });
}

// --- OUTPT and INPT.

enum class PortWidth : uint8_t { kLow, kHigh, kWord };

// After the last operand: nothing (the low byte), or "," and L, H or A.
int read_width(Interpreter& in, PortWidth& width) {
  // The low byte is the default, so a missing width and "L" give the same result. The letters are
  // accepted in upper case only, and the cursor stays on the comma.
  width = PortWidth::kLow;
  if (in.operands.byte_here() == 0) return 0;
  if (in.operands.byte_here() != kComma) return 1;
  switch (byte_at(in, in.operands.cursor + 1)) {
    case 'L': return 0;
    case 'H': width = PortWidth::kHigh; return 0;
    case 'A': width = PortWidth::kWord; return 0;
    default: return 1;
  }
}

// Leaves the cursor on the first byte of the operand after the comma, where the OUTPT and INPT
// parsers read on.
int read_port_and_comma(Interpreter& in, uint16_t& port) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  ValueOperand value;
  if (read_value_operand(in, value) != 0 || in.operands.byte_here() != kComma) return 1;
  ++op.cursor;
  port = value.value;
  return 0;
}

// A word goes out as the processor's word output does: the low byte to the
// port, the high byte to the next one.
struct PortAccess {
  uint16_t port = 0;
  ValueOperand value;    // OUTPT's value
  uint8_t variable = 0;  // INPT's numeric variable
  PortWidth width{};
};

void outpt_command(Interpreter& in) {
  run_command<PortAccess>(
      in,
      [](Interpreter& in, PortAccess& o) -> int {
        return read_port_and_comma(in, o.port) != 0 || read_value_operand(in, o.value) != 0 ||
               read_width(in, o.width) != 0;
      },
      [](Interpreter& in, const PortAccess& o) {
        pc::Machine& pc = in.system().pc;
        const uint8_t low = static_cast<uint8_t>(o.value.value & 0xFF);
        const uint8_t high = static_cast<uint8_t>(o.value.value >> 8);
        // H sends the high byte to the named port itself, not to the next one. With value 0x1234
        // and port 0x300, L sends 0x34 to 0x300, H sends 0x12 to 0x300, and A sends 0x34 to 0x300
        // and then 0x12 to 0x301.
        if (o.width == PortWidth::kHigh) {
          pc.out(o.port, high);
        } else {
          pc.out(o.port, low);
          if (o.width == PortWidth::kWord) pc.out(static_cast<uint16_t>(o.port + 1), high);
        }
      });
}

void inpt_command(Interpreter& in) {
  run_command<PortAccess>(
      in,
      [](Interpreter& in, PortAccess& o) -> int {
        return read_port_and_comma(in, o.port) != 0 ||
               read_numeric_resolving(in, o.variable) != 0 || read_width(in, o.width) != 0;
      },
      [](Interpreter& in, const PortAccess& o) {
        pc::Machine& pc = in.system().pc;
        const uint16_t port = o.port;
        uint16_t& target = in.variables().numeric[o.variable];
        if (o.width == PortWidth::kWord) {
          // The low byte is read in a statement of its own because C++ does not fix the order of
          // two calls within one such expression, and reading a port can change the device's
          // state.
          const uint8_t low = pc.in(port);
          target = static_cast<uint16_t>(low | (pc.in(static_cast<uint16_t>(port + 1)) << 8));
        } else if (o.width == PortWidth::kHigh) {
          // A byte read replaces one half of the variable and keeps the other. If it holds 0x1234
          // and the port gives 0xAB, H makes it 0xAB34 and L makes it 0x12AB.
          target = static_cast<uint16_t>((target & 0x00FF) | (pc.in(port) << 8));
        } else {
          target = static_cast<uint16_t>((target & 0xFF00) | pc.in(port));
        }
      });
}

// --- INT.

// INT: the service (A DOS, B the BIOS system services) and the variables of
// AX, BX, CX, DX and the result.
struct ServiceCall {
  uint8_t service = 0;
  std::array<uint8_t, 5> variables{};
};

int parse_service_call(Interpreter& in, ServiceCall& o) {
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  o.service = byte_at(in, start);
  bool ok = (o.service == 'A' || o.service == 'B') && byte_at(in, start + 1) == kComma;
  op.cursor = start + 2;
  for (size_t i = 0; ok && i < o.variables.size(); ++i) {
    // The comma before the first variable was checked together with the service letter, so only
    // the later four look for one here. After a failure the short-circuit skips the read and the
    // loop ends.
    if (i > 0) {
      ok = op.byte_here() == kComma;
      ++op.cursor;
    }
    ok = ok && read_numeric_resolving(in, o.variables[i]) == 0;
  }
  // The result is nonzero for an error, and bytes left over after the fifth variable count as one.
  return !ok || op.byte_here() != 0;
}

void int_command(Interpreter& in) {
  run_command<ServiceCall>(in, parse_service_call, [](Interpreter& in, const ServiceCall& o) {
    auto& numeric = in.variables().numeric;
    const auto& variables = o.variables;
    pc::Registers regs;
    regs.ax = numeric[variables[0]];
    regs.bx = numeric[variables[1]];
    regs.cx = numeric[variables[2]];
    regs.dx = numeric[variables[3]];
    in.system().pc.interrupt(o.service == 'A' ? kDosInterrupt : kBiosSystemInterrupt, regs);
    // The results are stored in this order, so a variable named twice keeps the later value. One
    // that serves for both AX and the result ends up with the carry, 0 or 1.
    numeric[variables[0]] = regs.ax;
    numeric[variables[1]] = regs.bx;
    numeric[variables[2]] = regs.cx;
    numeric[variables[3]] = regs.dx;
    numeric[variables[4]] = regs.carry ? 1 : 0;
  });
}

// --- EXE.

bool is_exe_option(uint8_t letter) {
  return letter == 'R' || letter == 'r' || letter == 'W' || letter == 'w';
}

// The option letter after the comma at the cursor, with nothing after it.
int read_exe_option(Interpreter& in, uint8_t& option) {
  // The cursor is not moved. The option is stored even when the check fails, so callers must go by
  // the return value.
  const uint32_t at = in.operands.cursor;
  option = byte_at(in, at + 1);
  return is_exe_option(option) && byte_at(in, at + 2) == 0 ? 0 : 1;
}

// Parses and reports errors itself instead of through run_command, because a work string operand
// can also end in a third way: valid, but with nothing run.
void exe_command(Interpreter& in) {
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  std::array<uint8_t, kExeCommandLimit + 1> command{};
  size_t length = 0;
  uint8_t option = 0;
  bool run = true;
  if (byte_at(in, start) == kWorkStringMark) {
    op.cursor = start;
    uint8_t slot = 0;
    if (op.read_work_string_resolving(slot) != 0) {
      in.command_error();
      return;
    }
    // A missing option or a command too long make it run nothing; a wrong
    // letter is still an error of the program.
    if (in.operands.byte_here() != kComma || byte_at(in, op.cursor + 1) == 0) {
      run = false;
    } else if (read_exe_option(in, option) != 0) {
      in.command_error();
      return;
    }
    // Check mode does not look at the string's content, so a text that is too long can only stop
    // the command at run time.
    if (run && !in.check_mode) {
      const auto content = in.variables().content(slot);
      length = static_cast<size_t>(std::find(content.begin(), content.end(), 0) - content.begin());
      if (length > kExeCommandLimit) run = false;
      else std::copy_n(content.begin(), length, command.begin());
    }
  } else {
    op.cursor = start;
    // The test allows a length of 43, so a 44th byte goes to index 43, the last in the buffer. The
    // loop then stops with length 44, which the next test rejects.
    while (in.operands.byte_here() != 0 && in.operands.byte_here() != kComma && length <= kExeCommandLimit) {
      command[length++] = in.operands.byte_here();
      ++op.cursor;
    }
    if (length > kExeCommandLimit || in.operands.byte_here() != kComma || read_exe_option(in, option) != 0) {
      in.command_error();
      return;
    }
  }
  // The command is finished before the test, so check mode and a command that runs nothing also
  // move on normally.
  in.finish();
  if (in.check_mode || !run) return;
  System& system = in.system();
  // The screen is saved before the command interpreter gets a chance to write over it.
  system.windows.save_screen();
  const CommandTail tail =
      length == 0 ? CommandTail{} : command_tail(std::span(command).first(length));
  // The letter's case matters: R sets neither flag, r the first, W the second and w both.
  run_interpreter(system, tail, RunOptions{option == 'r' || option == 'w', option == 'W' || option == 'w'});
}

// --- SRBAT and SRBATB.

int line_of_exchange(const Interpreter& in) { return in.current_command == cmd::kSrbatb ? 1 : 0; }

// Reads the whole operand; the send text into `send`, the rest into the
// exchange record.
int read_exchange(Interpreter& in, ReplyExchange& exchange, std::array<uint8_t, kSendWorkLimit>& send,
                  size_t& send_length) {
  Operands& op = in.operands;
  const uint32_t start = operand_start(in);
  // In check mode a work string's content is not read, so the length has to be zero from the
  // start.
  send_length = 0;
  if (byte_at(in, start) == kWorkStringMark) {
    op.cursor = start;
    uint8_t slot = 0;
    if (op.read_work_string_resolving(slot) != 0) return 1;
    if (!in.check_mode) {
      const auto content = in.variables().content(slot);
      send_length = std::min(content.size(), kSendWorkLimit);
      std::copy_n(content.begin(), send_length, send.begin());
    }
  } else {
    // read_string takes the text from the byte after the cursor, so the cursor goes one before the
    // operand's start.
    op.cursor = in.command_position();
    if (op.read_string() != 0 || op.text_length > kSendTextLimit) return 1;
    const auto text = op.string();
    // Only the part of a literal before its first zero byte is sent.
    send_length = static_cast<size_t>(std::find(text.begin(), text.end(), 0) - text.begin());
    std::copy_n(text.begin(), send_length, send.begin());
  }
  if (in.operands.byte_here() != kComma) return 1;
  ++op.cursor;
  if (op.read_work_string_searching(exchange.destination) != 0 || in.operands.byte_here() != kComma) return 1;
  if (op.read_string() != 0) return 1;
  // The end text is copied into the exchange record because the operand buffer is shared, and the
  // waiting phase needs the text on later calls.
  exchange.end_length = op.text_length;
  std::copy_n(op.text.begin(), op.text_length, exchange.end_text.begin());
  return 0;
}

// The destination gets what was received, over an area cleared first.
void deliver_reply(Interpreter& in, const ReplyExchange& exchange) {
  Variables& variables = in.variables();
  const auto area = variables.work(exchange.destination);
  std::fill(area.begin(), area.end(), 0);
  std::copy_n(exchange.buffer.begin(), exchange.fill, area.begin());
  variables.set_length(exchange.destination, exchange.fill);
}

void end_exchange(Interpreter& in, bool matched) {
  in.system().terminal.receive_polling = 0;
  // A match leaves through skip(), a timeout or a full buffer through finish(), so the program can
  // tell the two outcomes apart.
  if (matched) {
    in.skip();
  } else {
    in.finish();
  }
}

bool reply_complete(const ReplyExchange& exchange) {
  // An empty end text never matches; such an exchange runs until the time is up or the buffer is
  // full.
  if (exchange.end_length == 0 || exchange.fill < exchange.end_length) return false;
  const auto received = std::span(exchange.buffer).first(exchange.fill);
  const auto end = std::span(exchange.end_text).first(exchange.end_length);
  return std::search(received.begin(), received.end(), end.begin(), end.end()) != received.end();
}

void start_exchange(Interpreter& in, ReplyExchange& exchange) {
  std::array<uint8_t, kSendWorkLimit> send{};
  size_t send_length = 0;
  if (read_exchange(in, exchange, send, send_length) != 0) {
    in.command_error();
    return;
  }
  if (in.check_mode) {
    in.finish();
    return;
  }
  System& system = in.system();
  const int line = line_of_exchange(in);
  // The destination is emptied before anything is sent, so it does not show an old text as the
  // reply during the wait.
  system.variables.set_length(exchange.destination, 0);
  for (size_t i = 0; i < send_length; ++i) {
    system.ports[line].line_send(send[i]);
  }
  // The record lives in System because the handler returns between steps. Only the progress fields
  // are reset here; read_exchange has just set the destination and end text.
  exchange.fill = 0;
  exchange.received = false;
  exchange.counted_hundredths = 0;
  exchange.extra_periods = 0;
  // The clock is noted after sending, so the time spent on that does not count as waiting.
  exchange.noted_hundredths = system.pc.dos_time().hundredths;
  // The reply is the command's own: neither shown nor captured nor windowed.
  system.terminal.receive_polling = line == 0 ? 1 : 2;
  // Set only once all else is ready; the error and check mode paths return earlier and never enter
  // the waiting phase.
  in.phase = kWaitingPhase;
}

// Does one step per call: it takes a single byte, or looks at the clock if there is none, and
// returns so that the wait does not block.
void wait_for_reply(Interpreter& in, ReplyExchange& exchange) {
  System& system = in.system();
  const uint16_t byte = system.ports[line_of_exchange(in)].line_receive();
  if (byte != kNoByte) {
    exchange.received = true;
    // The index stays in range because an exchange whose buffer is full ends in this same call. If
    // the last byte also completes the end text, the match wins, as it is tested first.
    exchange.buffer[exchange.fill++] = static_cast<uint8_t>(byte);
    if (reply_complete(exchange)) {
      deliver_reply(in, exchange);
      system.services.delay_hundredths(kMatchPauseHundredths);
      end_exchange(in, true);
    } else if (exchange.fill == ReplyExchange::kBufferSize) {
      deliver_reply(in, exchange);
      end_exchange(in, false);
    }
    return;
  }
  const uint8_t now = system.pc.dos_time().hundredths;
  if (now != exchange.noted_hundredths) {
    // Adding 100 before the remainder handles the wrap at a full second: from 95 to 5 gives (5 +
    // 100 - 95) % 100 = 10. Whole seconds between two calls are not seen. The count is below 50
    // before the addition, so the sum is at most 148 and fits a byte.
    exchange.counted_hundredths =
        static_cast<uint8_t>(exchange.counted_hundredths + (now + 100 - exchange.noted_hundredths) % 100);
    exchange.noted_hundredths = now;
  }
  if (exchange.counted_hundredths < kPeriodHundredths) return;
  // Without any byte the wait ends after one period, about half a second. Once something has come,
  // three more periods are granted, about two seconds in all. Further bytes do not restart the
  // count.
  if (exchange.received && exchange.extra_periods < kExtraPeriods) {
    ++exchange.extra_periods;
    exchange.counted_hundredths = 0;
    return;
  }
  // Silence leaves the destination empty; a reply without its end gives
  // what came.
  exchange.fill = exchange.received ? exchange.fill : 0;
  deliver_reply(in, exchange);
  end_exchange(in, false);
}

void srbat_command(Interpreter& in) {
  ReplyExchange& exchange = in.system().reply_exchange;
  // The handler is called again while the exchange runs, and the phase carries the state from one
  // call to the next.
  if (in.phase == 0) {
    start_exchange(in, exchange);
  } else {
    wait_for_reply(in, exchange);
  }
}

}  // namespace

void register_system_commands(HandlerTable& table) {
  table[cmd::kClose] = close_command;
  table[cmd::kReset] = reset_command;
  table[cmd::kExe] = exe_command;
  table[cmd::kInt] = int_command;
  table[cmd::kOutpt] = outpt_command;
  table[cmd::kInpt] = inpt_command;
  table[cmd::kPwset] = pwset_command;
  table[cmd::kBincan] = bincan_command;
  // Both commands share one handler, which picks the port from the current command: index 0 for
  // SRBAT, 1 for SRBATB.
  table[cmd::kSrbat] = table[cmd::kSrbatb] = srbat_command;
  table[cmd::kBlset] = table[cmd::kBlsend] = no_effect_command;
}

}  // namespace kv
