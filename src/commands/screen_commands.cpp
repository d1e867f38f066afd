// The screen commands of command programs: DISP, PRINTWM and PRINTM show
// text and numbers through the display engine; CLS, LOCATE, COLOR and WIND
// act on the text window, the cursor and the colour; BZ beeps; HPMENU,
// WINDDSP, SADDLFON and SADDLFOFF are accepted and do nothing.
#include <algorithm>
#include <array>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/command_families.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/report.h"
#include "commands/variable_operands.h"
#include "program/variables.h"
#include "screen/display.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kNumberMark = '#';
constexpr uint8_t kNoLineEnd = ';';
constexpr uint8_t kZeroEndOption = 'Z';
constexpr size_t kDispLimit = 255;
constexpr uint8_t kLastWindRow = 24, kLastWindColumn = 80;  // 1-based
constexpr uint8_t kLastRow = 24, kLastColumn = 79;           // 0-based
constexpr uint8_t kHighestColour = 7;
constexpr uint16_t kHighestColourValue = 77;  // flag bits 7, colour 7
constexpr uint8_t kVisible = 1;
constexpr uint8_t kReverseUnits = 2;  // the reverse bit of a colour number's units digit
// Engine attribute code bits of a reverse visible colour (see Display).
constexpr uint8_t kEngineReverse = 0x04, kEngineVisible = 0x01;

uint32_t operand_start(const Interpreter& in) { return in.command_position() + 1; }

// What follows a name that may end in ";": the end of the operand (1: a line
// end goes after the output), or ";" closing it (0); anything else fails.
int read_line_end(Interpreter& in, bool& line_end) {
  const uint8_t end = in.operands.byte_here();
  if (end == 0) {
    line_end = true;
    return 0;
  }
  if (end == kNoLineEnd && in.store().at(in.operands.cursor + 1) == 0) {
    line_end = false;
    return 0;
  }
  return 1;
}

void disp_command(Interpreter& in) {
  run_command<NoOperand>(
      in, [](Interpreter& in, NoOperand&) { return in.operands.read_string(); },
      [](Interpreter& in, const NoOperand&) {
        Display& display = in.system().display;
        const std::span<const uint8_t> text = in.operands.string();
        for (size_t i = 0; i < text.size() && i < kDispLimit && text[i] != 0; ++i) {
          display.put_char(text[i]);
        }
      });
}

// PRINTWM's work string with its "Z" option, PRINTM's numeric variable, and
// whether a line end follows.
struct PrintOperands {
  uint8_t name = 0;
  bool up_to_zero = false;
  bool line_end = true;
};

int parse_printwm(Interpreter& in, PrintOperands& o) {
  Operands& op = in.operands;
  if (op.read_work_string_resolving(o.name) != 0) return 1;
  if (op.byte_here() == ',') {
    ++op.cursor;
    if (op.byte_here() != kZeroEndOption) return 1;
    o.up_to_zero = true;
    ++op.cursor;
  }
  return read_line_end(in, o.line_end);
}

void printwm_command(Interpreter& in) {
  run_command<PrintOperands>(in, parse_printwm, [](Interpreter& in, const PrintOperands& o) {
    Display& display = in.system().display;
    const Variables& vars = in.variables();
    if (o.up_to_zero) {
      for (uint8_t byte : vars.work(o.name)) {
        if (byte == 0) break;
        display.put_char(byte);
      }
    } else {
      // The content by its length: a zero byte inside it is shown too.
      for (uint8_t byte : vars.content(o.name)) display.put_char(byte);
    }
    if (o.line_end) display.print_string(message::kCrLf);
  });
}

void printm_command(Interpreter& in) {
  run_command<PrintOperands>(
      in,
      [](Interpreter& in, PrintOperands& o) -> int {
        in.operands.cursor = operand_start(in);
        return read_numeric_resolving(in, o.name) != 0 || read_line_end(in, o.line_end) != 0;
      },
      [](Interpreter& in, const PrintOperands& o) {
        report::two_digit_number(in.system(), in.variables().numeric[o.name]);
        if (o.line_end) in.system().display.print_string(message::kCrLf);
      });
}

void bz_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing,
                         [](Interpreter& in, const NoOperand&) { in.system().services.beep(); });
}

void cls_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().display.clear_window();
  });
}

// A 1-based position as a 0-based one inside the window's [low, high], the
// window taken as the engine acts on it (on the screen, never empty).
uint8_t clamp_into(uint16_t one_based, uint8_t low, uint8_t high, uint8_t last) {
  const int upper = std::min(high, last);
  const int lower = std::min<int>(low, upper);
  return static_cast<uint8_t>(std::clamp<int>(int{one_based} - 1, lower, upper));
}

// LOCATE: the row and the column, 1-based.
struct CursorPosition {
  ValueOperand row, column;
};

int parse_locate(Interpreter& in, CursorPosition& o) {
  Operands& op = in.operands;
  op.cursor = operand_start(in);
  if (read_value_operand(in, o.row) != 0) return 1;
  const uint8_t separator = op.byte_here();
  if (separator != ',' && separator != ';') return 1;
  ++op.cursor;
  return read_value_operand(in, o.column) != 0 || op.byte_here() != 0;
}

void locate_command(Interpreter& in) {
  run_command<CursorPosition>(in, parse_locate, [](Interpreter& in, const CursorPosition& o) {
    Display& display = in.system().display;
    const TextWindow& w = display.text_window;
    display.set_cursor(clamp_into(o.row.value, w.top, w.bottom, kLastRow),
                       clamp_into(o.column.value, w.left, w.right, kLastColumn));
  });
}

bool colour_digit(uint8_t byte) { return byte >= '0' && byte <= '0' + kHighestColour; }

// COLOR's operand as a colour number; false when it names no valid colour
// (which changes nothing and is no error). 1 in `failed` when a variable
// name does not resolve.
bool read_colour(Interpreter& in, uint8_t& colour_number, bool& failed) {
  Operands& op = in.operands;
  const ProgramStore& store = in.store();
  failed = false;
  op.cursor = operand_start(in);
  uint8_t flag_bits = 0, colour = 0;
  if (in.operands.byte_here() == kNumberMark) {
    const uint8_t first = store.at(op.cursor + 1);
    const uint8_t second = first == 0 ? 0 : store.at(op.cursor + 2);
    const uint8_t third = second == 0 ? 0 : store.at(op.cursor + 3);
    if (!colour_digit(first) || third != 0) return false;
    if (second == 0) {
      colour = static_cast<uint8_t>(first - '0');
    } else {
      if (!colour_digit(second)) return false;
      flag_bits = static_cast<uint8_t>(first - '0');
      colour = static_cast<uint8_t>(second - '0');
    }
  } else {
    uint8_t variable = 0;
    if (read_numeric_resolving(in, variable) != 0 || in.operands.byte_here() != 0) {
      failed = true;
      return false;
    }
    if (in.check_mode) return false;
    const uint16_t value = in.variables().numeric[variable];
    if (value > kHighestColourValue) return false;
    flag_bits = static_cast<uint8_t>(value / 10);
    colour = static_cast<uint8_t>(value % 10);
    if (flag_bits > kHighestColour || colour > kHighestColour) return false;
  }
  colour_number = static_cast<uint8_t>(10 * colour + flag_bits);
  return true;
}

struct ColourOperand {
  uint8_t colour_number = 0;
  bool valid = false;
};

void color_command(Interpreter& in) {
  run_command<ColourOperand>(
      in,
      [](Interpreter& in, ColourOperand& o) -> int {
        bool failed = false;
        o.valid = read_colour(in, o.colour_number, failed);
        return failed;
      },
      [](Interpreter& in, const ColourOperand& o) {
        if (o.valid) in.system().display.set_colour(kVisible, o.colour_number);
      });
}

// WIND's six numbers: top, bottom, left, right, frame colour, fill colour.
struct WindOperands {
  std::array<uint8_t, 6> values{};
  uint8_t top() const { return std::max<uint8_t>(values[0], 1); }
  uint8_t bottom() const { return std::clamp<uint8_t>(values[1], 1, kLastWindRow); }
  uint8_t left() const { return std::max<uint8_t>(values[2], 1); }
  uint8_t right() const { return std::clamp<uint8_t>(values[3], 1, kLastWindColumn); }
  uint8_t frame() const { return values[4]; }
  uint8_t fill() const { return values[5]; }
};

int read_wind(Interpreter& in, WindOperands& wind) {
  const ProgramStore& store = in.store();
  uint32_t position = operand_start(in);
  for (size_t i = 0; i < wind.values.size(); ++i) {
    uint8_t value = 0;
    size_t digits = 0;
    for (uint8_t byte = store.at(position); byte >= '0' && byte <= '9';
         byte = store.at(++position)) {
      if (++digits > 2) return 1;
      value = static_cast<uint8_t>(10 * value + (byte - '0'));
    }
    if (digits == 0) return 1;
    wind.values[i] = value;
    const uint8_t expected = i + 1 < wind.values.size() ? ',' : 0;
    if (store.at(position) != expected) return 1;
    ++position;
  }
  return 0;
}

bool is_colour(uint8_t value) { return value >= 1 && value <= kHighestColour; }

// WIND at run time: the window, its frame and its fill.
void show_window(Interpreter& in, const WindOperands& wind) {
  // The line editor owns row 23 and its own window slot: it goes before the
  // program's window takes the screen.
  System& system = in.system();
  if (system.line_editor.is_open()) system.line_editor.close();
  Display& display = system.display;
  // A window whose far edge lies before its near one shrinks to that edge,
  // as the engine would act on it anyway; then LOCATE clamps into it too.
  const uint8_t bottom = wind.bottom(), right = wind.right();
  const uint8_t top = std::min(wind.top(), bottom), left = std::min(wind.left(), right);
  const TextWindow window{static_cast<uint8_t>(top - 1), static_cast<uint8_t>(bottom - 1),
                          static_cast<uint8_t>(left - 1), static_cast<uint8_t>(right - 1)};
  display.text_window = window;
  display.default_window = window;

  // The frame and the fill decorate; the colour the program writes in and
  // where its cursor stands stay as they were.
  const uint8_t saved_attribute = display.current_attribute;
  uint8_t row = 0, column = 0;
  display.get_cursor(row, column);
  const bool inside_edges = top > 1 && bottom < kLastWindRow && left > 1 && right < kLastWindColumn;
  if (is_colour(wind.frame()) && inside_edges) {
    const BoxRect ring{static_cast<uint8_t>(top - 1), static_cast<uint8_t>(left - 1),
                       static_cast<uint8_t>(bottom + 1), static_cast<uint8_t>(right + 1)};
    system.windows.draw_box(ring, {},
                            Colour{kVisible, static_cast<uint8_t>(10 * wind.frame() + kReverseUnits)});
  }
  if (is_colour(wind.fill())) {
    const uint8_t code =
        static_cast<uint8_t>((wind.fill() << 5) | kEngineReverse | kEngineVisible);
    display.fill_rect(window.top, window.bottom, window.left, window.right,
                      display.attribute_to_screen(code), 1);
  }
  display.current_attribute = saved_attribute;
  display.set_cursor(row, column);
}

void wind_command(Interpreter& in) {
  run_command<WindOperands>(in, read_wind, show_window);
}

}  // namespace

void register_screen_commands(HandlerTable& table) {
  table[cmd::kDisp] = disp_command;
  table[cmd::kPrintwm] = printwm_command;
  table[cmd::kPrintm] = printm_command;
  table[cmd::kBz] = bz_command;
  table[cmd::kCls] = cls_command;
  table[cmd::kLocate] = locate_command;
  table[cmd::kColor] = color_command;
  table[cmd::kWind] = wind_command;
  // Accepted, and nothing to do.
  table[cmd::kHpmenu] = no_effect_command;
  table[cmd::kWinddsp] = no_effect_command;
  table[cmd::kSaddlfon] = no_effect_command;
  table[cmd::kSaddlfoff] = no_effect_command;
}

}  // namespace kv
