// The timer and clock commands: TIME, the calendar timers (SETTIME, ADDTIME,
// CMPTIME, SUBTIME, DISPTIME, WSTIME), WEEK, and setting the PC's clock with
// SYSDATE and SYSTIME (the virtual PC's DOS clock; the host's stays as it is).
#include <algorithm>

#include "app/system.h"
#include "commands/calendar.h"
#include "commands/command_families.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/report.h"
#include "commands/variable_operands.h"
#include "program/variables.h"
#include "screen/display.h"

namespace kv {

namespace {

// TIME's number form waits in steps of a quarter second, one per pass.
constexpr uint8_t kStepHundredths = 25;
constexpr uint16_t kTimeLimit = 255;
// What SYSDATE and SYSTIME leave in their work string on a bad value.
constexpr std::array<uint8_t, 2> kRefused = {'E', 'R'};

uint32_t operand_start(Interpreter& in) { return in.command_position() + 1; }

void reset_wait_state(Interpreter& in) { in.system().wait_state.reset(); }

void time_command(Interpreter& in) {
  const ProgramStore& store = in.store();
  Variables& vars = in.variables();
  if (in.phase == 0) {
    const uint32_t start = operand_start(in);
    const uint8_t first = store.at(start);
    const bool hex_number = first == 'H' && store.at(start + 1) != 0;
    if (first >= 'A' && first <= 'Z' && !hex_number) {
      if (!in.check_mode) {
        in.system().services.delay_hundredths(static_cast<uint8_t>(2 * (first - 'A' + 1)));
        reset_wait_state(in);
      }
      in.finish();
      return;
    }
    in.operands.cursor = start;
    if (first > 'Z' || in.operands.read_number() != 0 || in.operands.number.value > kTimeLimit ||
        in.operands.byte_here() != 0) {
      in.command_error();
      return;
    }
    if (in.check_mode) {
      in.finish();
      return;
    }
    const uint16_t n = in.operands.number.value;
    vars.time_steps = n == 0 ? 2 : static_cast<uint16_t>(4 * n);
    in.phase = 1;
  }
  // Between steps the main loop serves the keyboard and the lines.
  in.system().services.delay_hundredths(kStepHundredths);
  if (vars.time_steps > 0) --vars.time_steps;
  if (vars.time_steps == 0) {
    reset_wait_state(in);
    in.finish();
  }
}

// Timer T at the start of the operand, and the byte after its name.
int read_first_timer(Interpreter& in, uint8_t& timer) {
  in.operands.cursor = operand_start(in);
  return read_timer(in, timer);
}

// ",", and what `read` reads after it.
template <typename Read>
int after_comma(Interpreter& in, Read read) {
  if (in.operands.byte_here() != ',') return 1;
  ++in.operands.cursor;
  return read();
}

// SETTIME: timer T alone (the present date and time), or T and five fields.
struct TimeSetting {
  uint8_t timer = 0;
  bool from_clock = false;
  std::array<uint16_t, 5> fields{};
};

int parse_settime(Interpreter& in, TimeSetting& o) {
  Operands& op = in.operands;
  if (read_first_timer(in, o.timer) != 0) return 1;
  if (op.byte_here() == 0) {
    o.from_clock = true;
    return 0;
  }
  // Year, month, day, hour, minute: each a value or "=" for the present one.
  const DateTime& t = in.variables().timers[o.timer];
  o.fields = {t.year, t.month, t.day, t.hour, t.minute};
  std::array<bool, 5> given{};
  for (size_t i = 0; i < o.fields.size(); ++i) {
    if (op.byte_here() != ',') return 1;
    ++op.cursor;
    if (op.byte_here() == '=') {
      ++op.cursor;
    } else {
      if (read_value(in, o.fields[i]) != 0) return 1;
      given[i] = true;
    }
  }
  if (op.byte_here() != 0) return 1;
  // Out-of-range values are brought into range, not refused.
  constexpr std::array<uint16_t, 5> kHighest = {0xFFFF, 12, 31, 23, 59};
  constexpr std::array<uint16_t, 5> kLowest = {0, 1, 1, 0, 0};
  for (size_t i = 0; i < o.fields.size(); ++i) {
    if (given[i]) o.fields[i] = std::clamp(o.fields[i], kLowest[i], kHighest[i]);
  }
  return 0;
}

void settime_command(Interpreter& in) {
  run_command<TimeSetting>(in, parse_settime, [](Interpreter& in, const TimeSetting& o) {
    DateTime& t = in.variables().timers[o.timer];
    if (o.from_clock) {
      const pc::DosDate date = in.system().pc.dos.get_date();
      const pc::DosTime time = in.system().pc.dos.get_time();
      t = DateTime{date.year, date.month, date.day, time.hour, time.minute, time.second};
      return;
    }
    t = DateTime{o.fields[0],
                 static_cast<uint8_t>(o.fields[1]),
                 static_cast<uint8_t>(o.fields[2]),
                 static_cast<uint8_t>(o.fields[3]),
                 static_cast<uint8_t>(o.fields[4]),
                 0};
    calendar::settle(t);
  });
}

// Timers and the values that go with them: ADDTIME's timer and its days,
// hours and minutes; CMPTIME's and SUBTIME's two timers (and SUBTIME's
// numeric variable); DISPTIME's timer and the byte that ended it.
struct TimerOperands {
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t variable = 0;
  uint16_t days = 0, hours = 0, minutes = 0;
  uint8_t end = 0;
};

void addtime_command(Interpreter& in) {
  run_command<TimerOperands>(
      in,
      [](Interpreter& in, TimerOperands& o) -> int {
        return read_first_timer(in, o.first) != 0 ||
               after_comma(in, [&] { return read_value(in, o.days); }) != 0 ||
               after_comma(in, [&] { return read_value(in, o.hours); }) != 0 ||
               after_comma(in, [&] { return read_value(in, o.minutes); }) != 0 ||
               in.operands.byte_here() != 0;
      },
      [](Interpreter& in, const TimerOperands& o) {
        calendar::advance(in.variables().timers[o.first], std::min<uint16_t>(o.days, 255),
                          std::min<uint16_t>(o.hours, 23), std::min<uint16_t>(o.minutes, 59));
      });
}

int parse_two_timers(Interpreter& in, TimerOperands& o) {
  return read_first_timer(in, o.first) != 0 ||
         after_comma(in, [&] { return read_timer(in, o.second); }) != 0;
}

void cmptime_command(Interpreter& in) {
  run_command<TimerOperands>(
      in,
      [](Interpreter& in, TimerOperands& o) -> int {
        return parse_two_timers(in, o) != 0 || in.operands.byte_here() != 0;
      },
      [](Interpreter& in, const TimerOperands& o) {
        const auto& timers = in.variables().timers;
        return calendar::compare_to_minute(timers[o.first], timers[o.second]) > 0 ? uint16_t{1}
                                                                                  : uint16_t{2};
      });
}

void subtime_command(Interpreter& in) {
  run_command<TimerOperands>(
      in,
      [](Interpreter& in, TimerOperands& o) -> int {
        return parse_two_timers(in, o) != 0 ||
               after_comma(in, [&] { return in.operands.read_numeric_searching(o.variable); }) !=
                   0 ||
               in.operands.byte_here() != 0;
      },
      [](Interpreter& in, const TimerOperands& o) {
        Variables& vars = in.variables();
        vars.numeric[o.variable] =
            calendar::seconds_between(vars.timers[o.first], vars.timers[o.second]);
      });
}

void disptime_command(Interpreter& in) {
  run_command<TimerOperands>(
      in,
      [](Interpreter& in, TimerOperands& o) -> int {
        if (read_first_timer(in, o.first) != 0) return 1;
        o.end = in.operands.byte_here();
        return o.end != 0 && o.end != ';';
      },
      [](Interpreter& in, const TimerOperands& o) {
        System& system = in.system();
        Display& display = system.display;
        const DateTime& t = in.variables().timers[o.first];
        report::two_digit_number(system, t.year);
        display.put_char('/');
        report::two_digit_number(system, t.month);
        display.put_char('/');
        report::two_digit_number(system, t.day);
        display.put_char(' ');
        report::two_digit_number(system, t.hour);
        display.put_char(':');
        report::two_digit_number(system, t.minute);
        display.put_char(' ');
        if (o.end == 0) display.print_string(message::kCrLf);
      });
}

// WSTIME: a work string, a timer, and the field letters in the fixed order
// the digits come out in.
struct TimeText {
  uint8_t slot = 0;
  uint8_t timer = 0;
  std::array<bool, 6> selected{};
};

int parse_wstime(Interpreter& in, TimeText& o) {
  Operands& op = in.operands;
  const ProgramStore& store = in.store();
  const uint32_t start = operand_start(in);
  op.cursor = start;
  if (store.at(start) != '$' || op.read_work_string_resolving(o.slot) != 0 ||
      after_comma(in, [&] { return read_timer(in, o.timer); }) != 0 || op.byte_here() != ',') {
    return 1;
  }
  static constexpr std::array<uint8_t, 6> kLetters = {'Y', 'M', 'D', 'H', 'I', 'S'};
  size_t count = 0;
  for (uint32_t p = op.cursor + 1; store.at(p) != 0; ++p, ++count) {
    const auto* letter = std::find(kLetters.begin(), kLetters.end(), store.at(p));
    if (letter == kLetters.end() || count == kLetters.size()) return 1;
    o.selected[static_cast<size_t>(letter - kLetters.begin())] = true;
  }
  return count == 0;
}

void wstime_command(Interpreter& in) {
  run_command<TimeText>(in, parse_wstime, [](Interpreter& in, const TimeText& o) {
    const DateTime& t = in.variables().timers[o.timer];
    const std::array<uint16_t, 6> values = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    const auto area = in.variables().work(o.slot);
    uint16_t length = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      if (!o.selected[i]) continue;
      area[length++] = static_cast<uint8_t>('0' + values[i] / 10 % 10);
      area[length++] = static_cast<uint8_t>('0' + values[i] % 10);
    }
    in.variables().set_length(o.slot, length);
  });
}

void week_command(Interpreter& in) {
  run_command<TimerOperands>(
      in,
      [](Interpreter& in, TimerOperands& o) -> int {
        Operands& op = in.operands;
        op.cursor = operand_start(in);
        return op.read_numeric_searching(o.variable) != 0 || op.byte_here() != 0;
      },
      [](Interpreter& in, const TimerOperands& o) {
        in.variables().numeric[o.variable] = in.system().pc.dos.get_date().day_of_week;
      });
}

// The decimal value of `count` digits at `from`, if they are all digits and
// the value lies within the bounds.
bool digits_within(std::span<const uint8_t> text, size_t from, size_t count, uint16_t lowest,
                   uint16_t highest, uint16_t& value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
  }
  return value >= lowest && value <= highest;
}

// SYSDATE and SYSTIME: the text is the operand itself, or the content of the
// work string a "$" reference names; a bad value turns that work string into
// "ER" and is otherwise ignored. `apply` checks the text and sets the clock.
struct ClockText {
  bool from_work_string = false;
  uint8_t slot = 0;
};

template <typename Apply>
void clock_command(Interpreter& in, Apply apply) {
  run_command<ClockText>(
      in,
      [](Interpreter& in, ClockText& o) -> int {
        const uint32_t start = operand_start(in);
        o.from_work_string = in.store().at(start) == '$';
        if (!o.from_work_string) return 0;
        in.operands.cursor = start;
        return in.operands.read_work_string_resolving(o.slot);
      },
      [&apply](Interpreter& in, const ClockText& o) {
        const ProgramStore& store = in.store();
        const uint32_t start = operand_start(in);
        std::array<uint8_t, Variables::kWorkSize> text{};
        size_t length = 0;
        if (o.from_work_string) {
          const auto content = in.variables().content(o.slot);
          length = content.size();
          std::copy(content.begin(), content.end(), text.begin());
        } else {
          while (length < text.size() && store.at(start + length) != 0) {
            text[length] = store.at(start + length);
            ++length;
          }
        }
        if (!apply(std::span<const uint8_t>(text.data(), length)) && o.from_work_string) {
          const auto area = in.variables().work(o.slot);
          std::copy(kRefused.begin(), kRefused.end(), area.begin());
          in.variables().set_length(o.slot, kRefused.size());
        }
      });
}

void sysdate_command(Interpreter& in) {
  clock_command(in, [&in](std::span<const uint8_t> text) {
    uint16_t year = 0, month = 0, day = 0;
    return digits_within(text, 0, 4, 1980, 2079, year) &&
           digits_within(text, 4, 2, 1, 12, month) && digits_within(text, 6, 2, 1, 31, day) &&
           in.system().pc.dos.set_date(year, static_cast<uint8_t>(month),
                                       static_cast<uint8_t>(day));
  });
}

void systime_command(Interpreter& in) {
  clock_command(in, [&in](std::span<const uint8_t> text) {
    uint16_t hour = 0, minute = 0, second = 0;
    return digits_within(text, 0, 2, 0, 23, hour) && digits_within(text, 2, 2, 0, 59, minute) &&
           digits_within(text, 4, 2, 0, 59, second) &&
           in.system().pc.dos.set_time(static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                                       static_cast<uint8_t>(second), 0);
  });
}

}  // namespace

void register_timer_commands(HandlerTable& table) {
  table[cmd::kTime] = time_command;
  table[cmd::kSettime] = settime_command;
  table[cmd::kAddtime] = addtime_command;
  table[cmd::kCmptime] = cmptime_command;
  table[cmd::kSubtime] = subtime_command;
  table[cmd::kDisptime] = disptime_command;
  table[cmd::kWstime] = wstime_command;
  table[cmd::kWeek] = week_command;
  table[cmd::kSysdate] = sysdate_command;
  table[cmd::kSystime] = systime_command;
}

}  // namespace kv
