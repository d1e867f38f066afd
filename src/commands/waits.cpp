// The receiving half of the line commands: the waits for a pause or a text
// (WAIT, WAITW, WWAITW and their COM2 twins), the window tests (IFW, WIFW,
// IFINRS), and the commands that empty the window or copy from it (INRST,
// SETINWM, SETINCR, RSINWM).
#include <algorithm>

#include "app/system.h"
#include "commands/command_families.h"
#include "commands/line_family.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "program/wildcard.h"

namespace kv {

namespace {

constexpr uint8_t kWorkStringMark = '$';
constexpr uint8_t kNumberMark = '#';
constexpr uint8_t kCr = 0x0D;
constexpr uint16_t kTimeoutLimit = 255;

// WAIT's phases after the first call: waiting for a pause, and the variant
// whose time-out runs only while the line is quiet.
constexpr uint8_t kWaitingForPause = 1, kWaitingWhileQuiet = 2;
// The WAITW family's phases: waiting, before and after its first search.
constexpr uint8_t kWaitingForText = 1, kSearchedBefore = 2;

uint8_t clock_seconds(System& system) { return system.pc.dos_time().second; }

bool holds(std::span<const uint8_t> data, std::span<const uint8_t> pattern, bool wildcards) {
  return wildcards ? wildcard_contains(data, pattern) : plain_contains(data, pattern);
}

bool window_holds(const ReceiveWindow& window, std::span<const uint8_t> pattern, bool wildcards) {
  return holds(window.content(), pattern, wildcards);
}

// The search of a wait, once per pass: nothing but received bytes change the
// window while a command waits, so a match that the last search did not find
// must end in the bytes that came since; only they and the bytes before them
// that a match could reach are searched again.
bool window_holds_since(const ReceiveWindow& window, std::span<const uint8_t> pattern,
                        bool wildcards, bool first, uint32_t& searched_fed) {
  std::span<const uint8_t> data = window.content();
  const uint32_t fresh = window.fed_total() - searched_fed;
  searched_fed = window.fed_total();
  if (!first && fresh < data.size()) {
    const size_t reach = wildcards ? wildcard_elements(pattern) : pattern.size();
    const size_t tail = std::min(data.size(), fresh + (reach == 0 ? 0 : reach - 1));
    data = data.last(tail);
  }
  return holds(data, pattern, wildcards);
}

// The pattern of the IFW and WAITW families: "$" and a work string name
// gives the work string's bytes; otherwise `literal` reads it from the
// operand text at the cursor. 1 for a malformed operand.
template <typename Literal>
int read_pattern(Interpreter& in, std::span<const uint8_t>& pattern, Literal literal) {
  Operands& op = in.operands;
  if (in.store().at(op.cursor) == kWorkStringMark) {
    uint8_t slot = 0;
    if (op.read_work_string_resolving(slot) != 0) return 1;
    pattern = in.variables().content(slot);
    return 0;
  }
  if (literal() != 0) return 1;
  pattern = op.string();
  return 0;
}

void wait_command(Interpreter& in) {
  System& system = in.system();
  Operands& op = in.operands;
  ReceiveWindow& window = system.receive_windows[line_of(in.current_command)];
  WaitState& wait = system.wait_state;
  if (in.phase == 0) {
    in.phase = kWaitingForPause;
    op.cursor = operand_start(in);
    if (op.read_number() != 0 || op.number.value > kTimeoutLimit) {
      in.command_error();
      return;
    }
    const ProgramStore& store = in.store();
    if (store.at(op.cursor) == ',' && store.at(op.cursor + 1) == 'C') {
      in.phase = kWaitingWhileQuiet;
    }
    if (in.check_mode) {
      in.finish();
      return;
    }
    // A pause from before the wait does not count.
    window.pause_event = false;
    wait.start(op.number.low, clock_seconds(system));
  }
  if (in.phase == kWaitingWhileQuiet && window.receiving) {
    // Each quiet stretch starts the count anew.
    wait.start(wait.timeout_seconds, clock_seconds(system));
    return;
  }
  if (wait.advance(clock_seconds(system))) {
    in.skip();
    return;
  }
  if (window.pause_event) {
    window.pause_event = false;
    in.finish();
  }
}

// WAITW, WWAITW, WAITWB, WWAITWB. The operand is read on every call (the
// pattern is needed each time); the time-out's variable is looked up on the
// first call only, and its value kept in the wait state.
void waitw_command(Interpreter& in) {
  System& system = in.system();
  const ProgramStore& store = in.store();
  Operands& op = in.operands;
  const uint8_t command = in.current_command;
  ReceiveWindow& window = system.receive_windows[line_of(command)];
  WaitState& wait = system.wait_state;
  const bool first = in.phase == 0;
  if (first && !in.check_mode) window.pause_event = false;

  op.cursor = operand_start(in);
  uint16_t timeout = 0;
  if (store.at(op.cursor) == kNumberMark) {
    ++op.cursor;
    if (op.read_number() != 0) {
      in.command_error();
      return;
    }
    timeout = op.number.value;
  } else if (first) {
    uint8_t variable = 0;
    if (op.read_numeric_searching(variable) != 0) {
      in.command_error();
      return;
    }
    timeout = in.variables().numeric[variable];
  } else if (op.copy_name() != 0) {
    in.command_error();
    return;
  }
  // Without a byte after the time-out there is no pattern: stepping over
  // the "comma" would leave the operand.
  if ((first && timeout > kTimeoutLimit) || store.at(op.cursor) == 0) {
    in.command_error();
    return;
  }
  ++op.cursor;

  std::span<const uint8_t> pattern;
  const auto literal = [&store, &op] {
    // The rest of the operand as it stands, byte codes and all.
    op.text_length = 0;
    while (store.at(op.cursor) != 0) {
      if (op.text_length == Operands::kBufferSize) return 1;
      op.text[op.text_length++] = store.at(op.cursor++);
    }
    op.text[op.text_length] = 0;
    return 0;
  };
  if (read_pattern(in, pattern, literal) != 0) {
    in.command_error();
    return;
  }

  if (first) {
    if (pattern.empty() || in.check_mode) {
      in.skip();
      return;
    }
    in.phase = kWaitingForText;
    wait.start(static_cast<uint8_t>(timeout), clock_seconds(system));
  }
  if (wait.advance(clock_seconds(system))) {
    in.skip();
    return;
  }
  if (window.length() == 0) return;
  // The first search of the wait looks at the whole window.
  const bool whole = in.phase == kWaitingForText;
  in.phase = kSearchedBefore;
  if (window_holds_since(window, pattern, command == cmd::kWwaitw || command == cmd::kWwaitwb,
                         whole, wait.searched_fed)) {
    in.finish();
  }
}

// IFW, WIFW, IFWB, WIFWB.
// The pattern of IFW, or the work string of SETINWM and SETINCR with
// SETINWM's letter.
struct WindowOperands {
  std::span<const uint8_t> pattern;
  uint8_t slot = 0;
  uint8_t letter = 0;
};

int parse_window_test(Interpreter& in, WindowOperands& o) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  const auto literal = [&in, &op] {
    op.cursor = in.command_position();
    return op.read_string();
  };
  return read_pattern(in, o.pattern, literal);
}

void ifw_command(Interpreter& in) {
  run_command<WindowOperands>(
      in, parse_window_test, [](Interpreter& in, const WindowOperands& o) {
        const uint8_t command = in.current_command;
        const ReceiveWindow& window = in.system().receive_windows[line_of(command)];
        const bool holds =
            !o.pattern.empty() && window.length() != 0 &&
            window_holds(window, o.pattern, command == cmd::kWifw || command == cmd::kWifwb);
        return holds ? uint16_t{1} : uint16_t{2};
      });
}

// IFINRS, IFINRSB: the event stays set.
void ifinrs_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    return in.system().receive_windows[line_of(in.current_command)].pause_event ? uint16_t{1}
                                                                                 : uint16_t{2};
  });
}

void inrst_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().receive_windows[line_of(in.current_command)].clear();
  });
}

// Empties a work string: no bytes, and a zero byte where its text begins.
void empty_work_string(Variables& variables, uint8_t slot) {
  variables.set_length(slot, 0);
  variables.work(slot)[0] = 0;
}

// Copies the bytes into the work string, zero-terminated when there is room.
void fill_work_string(Variables& variables, uint8_t slot, std::span<const uint8_t> bytes) {
  const auto area = variables.work(slot);
  const size_t n = std::min(bytes.size(), area.size());
  std::copy_n(bytes.begin(), n, area.begin());
  if (n < area.size()) area[n] = 0;
  variables.set_length(slot, static_cast<uint16_t>(n));
}

// SETINWM, SETINWMB: work string "," a letter A to D for the start offset,
// optionally followed by R to empty the window afterwards.
int parse_setinwm(Interpreter& in, WindowOperands& o) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  if (op.read_work_string_searching(o.slot) != 0 || op.name_end != ',') return 1;
  o.letter = in.store().at(op.cursor + 1);
  return o.letter < 'A' || o.letter > 'D';
}

// SETINWM at run time: the window from the letter's offset into the work
// string.
void copy_window(Interpreter& in, const WindowOperands& o) {
  const ProgramStore& store = in.store();
  const Operands& op = in.operands;
  const uint8_t slot = o.slot, letter = o.letter;
  ReceiveWindow& window = in.system().receive_windows[line_of(in.current_command)];
  const size_t offset = static_cast<size_t>(letter - 'A') * Variables::kWorkSize;
  const std::span<const uint8_t> content = window.content();
  if (content.size() <= offset) {
    empty_work_string(in.variables(), slot);
  } else {
    fill_work_string(in.variables(), slot, content.subspan(offset));
  }
  if (store.at(op.cursor + 2) == 'R') window.clear();
}

void setinwm_command(Interpreter& in) {
  run_command<WindowOperands>(in, parse_setinwm, copy_window);
}

// SETINCR at run time: the first line of the COM1 window, through its CR,
// moves into the work string.
void take_window_line(Interpreter& in, const WindowOperands& o) {
  const uint8_t slot = o.slot;
  ReceiveWindow& window = in.system().receive_windows[0];
  const std::span<const uint8_t> content = window.content();
  if (content.empty()) {
    // The length stays what it was.
    in.variables().work(slot)[0] = 0;
    return;
  }
  const auto cr = std::find(content.begin(), content.end(), kCr);
  const size_t line = cr == content.end() ? content.size()
                                          : static_cast<size_t>(cr - content.begin()) + 1;
  // A line longer than a work string is taken in work-string pieces: the
  // rest stays in the window for the next SETINCR, with or without its CR.
  const size_t taken = std::min(line, Variables::kWorkSize);
  fill_work_string(in.variables(), slot, content.first(taken));
  if (taken == content.size()) {
    window.clear();
  } else {
    window.drop_front(taken);
  }
}

// SETINCR: the work string, and nothing after it.
void setincr_command(Interpreter& in) {
  run_command<WindowOperands>(
      in,
      [](Interpreter& in, WindowOperands& o) -> int {
        Operands& op = in.operands;
        op.cursor = operand_start(in);
        return op.read_work_string_searching(o.slot) != 0 || op.name_end != 0;
      },
      take_window_line);
}

}  // namespace

void register_wait_commands(HandlerTable& table) {
  table[cmd::kWait] = table[cmd::kWaitb] = wait_command;
  table[cmd::kWaitw] = table[cmd::kWaitwb] = waitw_command;
  table[cmd::kWwaitw] = table[cmd::kWwaitwb] = waitw_command;
  table[cmd::kIfw] = table[cmd::kIfwb] = ifw_command;
  table[cmd::kWifw] = table[cmd::kWifwb] = ifw_command;
  table[cmd::kIfinrs] = table[cmd::kIfinrsb] = ifinrs_command;
  table[cmd::kInrst] = table[cmd::kInrstb] = inrst_command;
  table[cmd::kSetinwm] = table[cmd::kSetinwmb] = setinwm_command;
  table[cmd::kSetincr] = setincr_command;
  table[cmd::kRsinwm] = no_effect_command;
}

}  // namespace kv
