// The run step, the dispatcher, the check pass, the stop routine and the
// helpers of the handler protocol.
#include "program/interpreter.h"

#include "app/system.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/report.h"
#include "program/tracer.h"
#include "program/variables.h"
#include "screen/display.h"

namespace kv {

namespace {

// The mask is the complement of the bit, stored with each interrupt so that INTRET can clear the
// right one: 0x40 goes with 0xBF.
struct InterruptKind {
  uint8_t bit;
  uint8_t clear_mask;
};
// The position is both the index into interrupt_handler and the priority when several events are
// pending.
constexpr std::array<InterruptKind, 3> kInterruptKinds = {{{interrupt_bit::kA, 0x7F},
                                                           {interrupt_bit::kB, 0xBF},
                                                           {interrupt_bit::kK, 0xDF}}};

// Closed in this order when a program stops; the capture state goes between.
constexpr std::array<int, 5> kProgramReadAndCaptureSlots = {slot::kReadA, slot::kReadB,
                                                            slot::kReadC, slot::kCaptureA,
                                                            slot::kCaptureB};
constexpr std::array<int, 2> kProgramWriteSlots = {slot::kWriteC, slot::kWriteD};

void unclaimed_command(Interpreter& in) { in.command_error(); }

}  // namespace

void fill_with_command_error(HandlerTable& table) {
  // Entry 0 stays null; dispatch refuses command 0 before it reaches the table.
  for (size_t command = 1; command < table.size(); ++command) table[command] = unclaimed_command;
}

// `operands` takes the parameter because system_ is declared after it and is not yet bound at that
// point. Command families must register after this constructor, which fills the whole table.
Interpreter::Interpreter(System& system) : operands(system), system_(system) {
  fill_with_command_error(handlers_);
}

ProgramStore& Interpreter::store() { return system_.program_store; }
Variables& Interpreter::variables() { return system_.variables; }

// --- Handler protocol.

void Interpreter::finish() {
  // A current_command of 0 is the sign that the command is done: after_handler then applies the
  // step, and the next run step fetches. A handler that leaves it set is called again.
  current_command = 0;
  phase = 0;
  step = 1;
  backward = false;
}

void Interpreter::skip() {
  // The order matters, since finish() sets the step to 1.
  finish();
  step = 2;
}

void Interpreter::jump_forward(uint16_t distance) {
  finish();
  step = distance;
}

void Interpreter::jump_backward(uint16_t distance) {
  // Written out rather than built on finish(), which would set the direction to forward.
  current_command = 0;
  phase = 0;
  backward = true;
  step = distance;
}

void Interpreter::jump_to(uint16_t index) {
  // An index equal to the counter becomes a backward jump of 0 and runs the same command again.
  // From command 12, index 5 is 7 backward.
  if (index <= program_counter) {
    jump_backward(static_cast<uint16_t>(program_counter - index));
  } else {
    jump_forward(static_cast<uint16_t>(index - program_counter));
  }
}

int Interpreter::command_error() {
  // Needs current_command still set, as the keyword is looked up from it, so it must come before
  // finish(). It only prints and raises the flag; after_handler or the check pass acts on it.
  Display& display = system_.display;
  const uint8_t saved = display.current_attribute;
  report::set_column(system_, report::error_column(system_));
  display.set_colour(1, 22);
  display.print_string(keyword_of(current_command));
  display.print_string(message::kMistake);
  display.current_attribute = saved;
  error_flag = 1;
  return 1;
}

// --- Dispatcher and run step.

void Interpreter::dispatch(uint8_t command) {
  // The table has kCommandCount + 1 entries, so the highest number is still a valid index. Flag 2
  // makes after_handler stop the program ahead of any end request.
  if (command == 0 || command > kCommandCount) {
    error_flag = 2;
    return;
  }
  handlers_[command](*this);
}

void Interpreter::take_interrupt() {
  if (interrupt_depth >= kInterruptDepth) return;
  // In the order of kInterruptKinds: the pause events of the two receive windows, then the key
  // event.
  const std::array<bool, 3> events = {system_.receive_windows[0].pause_event,
                                      system_.receive_windows[1].pause_event,
                                      system_.terminal.key_event};
  // At most one interrupt is taken per fetch. If A and B are pending together, A goes first, and B
  // can interrupt A's handler at the next fetch.
  for (size_t kind = 0; kind < kInterruptKinds.size(); ++kind) {
    const uint8_t bit = kInterruptKinds[kind].bit;
    // The active bit keeps a handler from being entered again until INTRET or INTEND clears it.
    if ((interrupt_enable & bit) == 0 || (interrupt_active & bit) != 0 || !events[kind]) continue;
    // The counter is saved without adding one, because the command it points to has not run yet.
    interrupt_stack[interrupt_depth++] =
        InterruptEntry{program_counter, kInterruptKinds[kind].clear_mask};
    interrupt_active |= bit;
    system_.shared.set_status(bit, true);
    program_counter = interrupt_handler[kind];
    return;
  }
}

bool Interpreter::fetch() {
  // Comes first so that the range test below also covers the handler index it may put in the
  // counter. Since fetch runs only between commands, a waiting command is not interrupted.
  take_interrupt();
  // An interrupt handler index from an image may point anywhere.
  if (program_counter >= store().command_count) {
    stop_with_error();
    return false;
  }
  command_position_ = store().line(program_counter);
  current_command = store().at(command_position_);
  phase = 0;
  return true;
}

void Interpreter::run_step() {
  if (!running) return;
  // The traced step is a path of its own, so that the step without a trace
  // pays one test for it.
  if (tracer != nullptr) [[unlikely]] {
    traced_step();
    return;
  }
  // A command that waits keeps its number and phase, so it is called again without a fetch.
  if (current_command == 0 && !fetch()) return;
  // Set again on each call, because parsing in an earlier call may have moved the cursor.
  operands.cursor = command_position_;
  dispatch(current_command);
  after_handler();
}

void Interpreter::traced_step() {
  // Both values are taken before fetch, which changes them; afterwards a first call could not be
  // told from a repeated one.
  const bool starting = current_command == 0;
  const uint8_t active = interrupt_active;
  if (starting && !fetch()) return;
  // The bits that are new since the snapshot name the interrupt: 0x80 before and 0xC0 after gives
  // 0x40, kind B.
  if (interrupt_active != active) tracer->interrupt_taken(static_cast<uint8_t>(interrupt_active & ~active));
  operands.cursor = command_position_;
  tracer->before(*this, starting);
  dispatch(current_command);
  // Called ahead of after_handler, so the trace sees the handler's result before the counter moves
  // or the stop routine clears it.
  tracer->after(*this);
  after_handler();
}

void Interpreter::after_handler() {
  // An invalid command number wins over an end request, and an end request wins over an ordinary
  // command error.
  if (error_flag == 2) {
    stop_with_error();
    return;
  }
  if (end_request) {
    if (end_message) report::message(system_, message::kProgramEnd);
    last_end = chain_request ? ProgramEnd::kChained : ProgramEnd::kEnd;
    stop_routine();
    return;
  }
  if (error_flag != 0) {
    stop_with_error();
    return;
  }
  // The handler asked to wait, so the counter stays where it is.
  if (current_command != 0) return;
  // Signed 32-bit arithmetic lets a jump before the start show up: 5 back from command 2 gives -3,
  // which would wrap round in 16 bits.
  const int32_t next = backward ? int32_t{program_counter} - step : int32_t{program_counter} + step;
  // The line table holds nothing past the last command (nor before the
  // first): a program that gets there has lost its way, and ends as after
  // an error.
  if (next < 0 || next >= store().command_count) {
    stop_with_error();
    return;
  }
  program_counter = static_cast<uint16_t>(next);
}

void Interpreter::stop_with_error() {
  report::message(system_, message::kErrorStop);
  last_end = ProgramEnd::kError;
  stop_routine();
}

void Interpreter::stop_from_menu() {
  report::message(system_, message::kCrLf);
  report::message(system_, message::kProgramEnd);
  // Must be set before the stop routine, which would otherwise leave variables and files as they
  // are.
  keep_variables = false;
  last_end = ProgramEnd::kMenuStop;
  stop_routine();
}

// --- Check pass.

void Interpreter::check_pass() {
  // Visits each command once in stored order, whatever step a handler sets. The real
  // program_counter is the loop variable because GOTO computes its distance from it and
  // declaration_check compares against it.
  check_mode = true;
  ProgramStore& st = store();
  bool failed = false;
  for (program_counter = 0; program_counter < st.command_count; ++program_counter) {
    command_position_ = st.line(program_counter);
    operands.cursor = command_position_;
    current_command = st.at(command_position_);
    phase = 0;
    Problem problem = Problem::kCommand;
    switch (current_command) {
      // Declarations are checked here because their handlers only finish and would accept a bad or
      // repeated name.
      case cmd::kLabel: case cmd::kMem: case cmd::kWmem: case cmd::kTimem:
        problem = declaration_check();
        break;
      default:
        dispatch(current_command);
        break;
    }
    if (error_flag != 0) {
      if (LintReport* lint = system_.loader.lint(); lint != nullptr) {
        // A lint wants every refused command, not just the first.
        const uint32_t line = st.source_line(program_counter);
        if (problem == Problem::kCommand) {
          const std::string_view keyword = keyword_of(current_command);
          lint->add(problem, line, current_command,
                    std::span(reinterpret_cast<const uint8_t*>(keyword.data()), keyword.size()));
        } else {
          lint->add(problem, line, current_command, operands.string());
        }
        // The flag is cleared so that the next command is judged on its own; `failed` remembers
        // the refusal.
        error_flag = 0;
        failed = true;
        continue;
      }
      report::number_line(system_, program_counter);
      failed = true;
      break;
    }
  }
  // Leaves the outcome in error_flag, since a lint has cleared it along the way.
  if (failed) error_flag = 1;
  const uint8_t mode = system_.loader.mode();
  if (!failed && (mode == load_mode::kInteractive || mode == load_mode::kStartup)) {
    report::load_message(system_, message::kNoError);
  }
  check_mode = false;
  // A refused command leaves its number set; zero makes the next run step start with a fetch.
  current_command = 0;
  phase = 0;
}

Problem Interpreter::declaration_check() {
  ProgramStore& st = store();
  // Some declarations store an index byte between the command number and the name, so the name
  // starts at offset 2 instead of 1.
  const uint32_t declared = command_position_ + (has_declaration_index(current_command) ? 2 : 1);
  uint32_t length = 0;
  while (length < 20 && st.at(declared + length) != 0) ++length;
  // The name as written, for a lint's report.
  operands.text_length = 0;
  while (operands.text_length < length) {
    operands.text[operands.text_length] = st.at(declared + operands.text_length);
    ++operands.text_length;
  }
  // The count above stops at 20, which is enough to show that the name is too long. Text after a
  // comma counts towards the 19.
  if (length < 1 || length > 19) {
    error_flag = 1;
    return Problem::kBadName;
  }
  // The name as a reference to it would be compared: up to a comma.
  Operands& op = operands;
  op.name_length = 0;
  while (op.name_length < length && st.at(declared + op.name_length) != ',') {
    op.name[op.name_length] = st.at(declared + op.name_length);
    ++op.name_length;
  }
  op.name[op.name_length] = 0;
  // The search can find this very declaration, so only a match at another index is a duplicate.
  if (op.search_declaration(current_command) == 0 && op.found.index != program_counter) {
    Display& display = system_.display;
    const uint8_t saved = display.current_attribute;
    if (system_.loader.mode() == load_mode::kInteractive ||
        system_.loader.mode() == load_mode::kStartup) {
      uint8_t row = 0, column = 0;
      display.get_cursor(row, column);
      display.set_cursor(row, static_cast<uint8_t>(column + 5));
    }
    for (uint32_t i = 0; i < length; ++i) display.put_raw(st.at(declared + i));
    display.print_string(message::kCrLf);
    display.current_attribute = saved;
    error_flag = 1;
    return Problem::kDuplicateName;
  }
  // Also returned for a good declaration; the caller looks at the value only when error_flag is
  // set.
  return Problem::kCommand;
}

// --- Stop routine and load reset.

void Interpreter::stop_routine() {
  // Puts the run state back to its start, so that the next program begins at command 0 with no end
  // request pending. GOSUB and interrupt state are left for reset_flow_state.
  system_.receive_windows[0].receiving = false;
  system_.receive_windows[1].receiving = false;
  system_.receive_windows[0].pause_event = false;
  system_.terminal.key_event = false;
  system_.loader.clear_load_flags();
  running = false;
  current_command = 0;
  phase = 0;
  end_request = false;
  system_.terminal.receive_polling = 0;
  system_.terminal.display_off = false;
  operands.clear();
  program_counter = 0;
  step = 0;
  backward = false;

  // Skipped after RUN with option R, so the next program finds variables, switches, open files and
  // capture state as they were.
  if (!keep_variables) {
    system_.terminal.capture_pause = 0;
    system_.variables.clear();
    switches.fill(0);
    Services& services = system_.services;
    for (int slot : kProgramReadAndCaptureSlots) {
      // A handle of 0 means the slot is not open.
      if (services.slot_handle(slot) != 0) services.file_close(slot);
    }
    system_.terminal.capture_flags =
        static_cast<uint8_t>(system_.terminal.capture_flags & ~capture_bit::kProgramCapture);
    system_.terminal.capture_selection = 0;
    for (int slot : kProgramWriteSlots) {
      if (services.slot_handle(slot) != 0) services.file_close(slot);
    }
  }
  // The time work is cleared even when the other variables are kept.
  system_.variables.clear_time_work();
}

void Interpreter::reset_flow_state() {
  // Zeroing the depths is enough: stack entries above them are not read, and handler indexes count
  // only while their enable bit is set.
  gosub_depth = 0;
  interrupt_enable = 0;
  interrupt_active = 0;
  interrupt_depth = 0;
  // These status bits follow interrupt_active, so they are cleared together with it.
  system_.shared.set_status(interrupt_bit::kA | interrupt_bit::kB | interrupt_bit::kK, false);
}

}  // namespace kv
