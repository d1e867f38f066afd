// The interpreter: its state, the handler protocol every command follows, the
// dispatcher from command number to handler, the run step with the program
// interrupts, the check pass, the stop routine and the error reports.
//
// Handler protocol. The run step calls the handler of the current command
// once per main-loop pass. On every call the operand cursor stands on the
// stored command's command number byte; the phase is 0 on the first call and
// is the handler's own afterwards. A handler ends its call in one of these
// ways:
//   finish()            the next command follows;
//   skip()              the next command is skipped (a test that failed);
//   jump_forward(d), jump_backward(d), jump_to(index)   another command follows;
//   command_error()     the keyword and "mistake is found in the command"; the
//                       program stops (call it also when a parser failed);
//   return without any of them: the command waits and is called again on the
//                       next pass (blocking the program interrupts meanwhile).
// In check mode (the check pass after a text load) a handler parses its whole
// operand exactly as at run time, reports errors the same way, and does
// nothing else: no I/O, no change of variables, files, lines or screen.
// A command that runs in one call says all of this with run_command (below).
// The commands that wait across passes and the jumps write the protocol out;
// so do CLOSE, RESET, BINCAN and EXE, which finish before they act because
// the act ends or restarts the program or runs another, FILTE, whose operand
// is read on only when its first text is known, and RSSET, whose check pass
// checks the settings text.
//
// The interpreter starts with every command number on a handler that reports
// the command error; the command families (commands/) fill the table by
// command number when the system is wired, in app/system.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "program/keywords.h"
#include "program/lint_report.h"
#include "program/operands.h"

namespace kv {

class System;
class Interpreter;
class ProgramStore;
class Variables;
class Tracer;

using CommandHandler = void (*)(Interpreter&);
using HandlerTable = std::array<CommandHandler, kCommandCount + 1>;

// Points every command number at a handler that parses nothing and reports
// the command error, so that a number no family claims fails its check pass
// with the standard message. The interpreter's table starts so.
void fill_with_command_error(HandlerTable& table);

// How the last program ended.
enum class ProgramEnd : uint8_t {
  kNone = 0,        // none has ended yet
  kEnd = 1,         // END
  kError = 2,       // a command error, an invalid command, or running past the last command
  kChained = 3,     // RUN (the next program's load follows)
  kMenuStop = 4,    // stopped from the main menu
  kLoadFailed = 5,  // a load (or a chained load) that found errors or could not read
};

// The program interrupts: their enable, active and status word bit.
namespace interrupt_bit {
inline constexpr uint8_t kA = 0x80, kB = 0x40, kK = 0x20;
}

struct InterruptEntry {
  uint16_t index = 0;       // the command index the program was interrupted at
  uint8_t clear_mask = 0xFF;
};

class Interpreter {
 public:
  static constexpr uint8_t kGosubDepth = 16;
  static constexpr uint8_t kInterruptDepth = 3;
  static constexpr uint8_t kSwitches = 96;

  explicit Interpreter(System& system);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // --- The main loop's view.
  bool running = false;  // the program running flag
  void run_step();
  void stop_routine();
  // Menu command D: the end message, then the stop routine (variables go).
  void stop_from_menu();
  bool chain_request = false;
  uint8_t next_load_mode = 0;
  // RUN's option R: the next load keeps variables, files and capture state.
  // The load consumes it.
  bool keep_variables = false;
  ProgramEnd last_end = ProgramEnd::kNone;
  // The trace of the run steps (--trace); null when off, which costs the run
  // step one test.
  Tracer* tracer = nullptr;

  // --- The loader's view.
  void check_pass();
  // The GOSUB stack and the interrupt state, cleared at the start of a load.
  void reset_flow_state();

  // --- State shared with the handlers.
  uint16_t program_counter = 0;
  uint16_t step = 0;
  bool backward = false;
  uint8_t current_command = 0;
  uint8_t phase = 0;
  uint8_t error_flag = 0;  // 0 none, 1 error, 2 invalid command number
  bool end_request = false;
  bool end_message = false;
  bool check_mode = false;
  Operands operands;

  uint8_t gosub_depth = 0;
  std::array<uint16_t, kGosubDepth> gosub_stack{};

  uint8_t interrupt_enable = 0;
  uint8_t interrupt_active = 0;
  std::array<uint16_t, 3> interrupt_handler{};  // A, B, K
  uint8_t interrupt_depth = 0;
  std::array<InterruptEntry, kInterruptDepth> interrupt_stack{};

  // Switch n is bit (7 - n mod 8) of byte n div 8.
  std::array<uint8_t, 12> switches{};
  bool switch_on(uint8_t n) const { return (switches[n >> 3] & (0x80 >> (n & 7))) != 0; }
  void set_switch(uint8_t n, bool on) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (n & 7));
    switches[n >> 3] = static_cast<uint8_t>(on ? switches[n >> 3] | bit : switches[n >> 3] & ~bit);
  }

  // --- Handler helpers.
  System& system() { return system_; }
  ProgramStore& store();
  Variables& variables();
  // The store position of the current command's command number byte.
  uint32_t command_position() const { return command_position_; }
  void finish();
  void skip();
  void jump_forward(uint16_t distance);
  void jump_backward(uint16_t distance);
  void jump_to(uint16_t index);
  // Reports the command error of the current command; returns 1.
  int command_error();

  // --- The dispatcher.
  HandlerTable& handlers() { return handlers_; }
  void dispatch(uint8_t command);

 private:
  void take_interrupt();
  bool fetch();
  void traced_step();
  void after_handler();
  void stop_with_error();
  Problem declaration_check();

  System& system_;
  HandlerTable handlers_{};
  uint32_t command_position_ = 0;
};

// The operand of a command written without one.
struct NoOperand {};
inline int parse_nothing(Interpreter&, NoOperand&) { return 0; }

// The protocol of a command that runs in one call: `parse` reads the whole
// operand from the command number byte into a fresh `Operand` and returns 0,
// or 1 for a malformed operand, which is the command error; in the check pass
// nothing more happens; otherwise `act` does the command (and may report a
// command error of its own, which stops the program). The next command
// follows, or, when `act` returns a step, the command that many on (2 skips
// one).
template <typename Operand, typename Parse, typename Act>
void run_command(Interpreter& in, Parse parse, Act act) {
  Operand operand{};
  in.operands.cursor = in.command_position();
  if (parse(in, operand) != 0) {
    in.command_error();
    return;
  }
  if constexpr (std::is_void_v<std::invoke_result_t<Act, Interpreter&, Operand&>>) {
    if (!in.check_mode) act(in, operand);
    in.finish();
  } else {
    const uint16_t step = in.check_mode ? uint16_t{1} : act(in, operand);
    in.finish();
    if (step != 1) in.jump_forward(step);
  }
}

}  // namespace kv
