// Menu command S: the help and status screen, with the place where a
// running binary transfer shows its progress.
#include <array>

#include "app/menu_commands.h"
#include "app/menu_messages.h"
#include "app/system.h"
#include "screen/display.h"
#include "screen/windows.h"
#include "transfer/transfer_status.h"

namespace kv {

namespace {

constexpr Colour kTitleColour{1, 52};
constexpr Colour kTextColour{1, 60};
constexpr uint8_t kTextColumn = 2;  // the first cell inside the box, from 1
constexpr uint8_t kFirstRow = 2;
// The transfer status is drawn again after this many loop turns; a turn is
// the virtual PC's loop-turn time, so the redraw follows the clock.
constexpr int64_t kRedrawTurns = 20000;
constexpr int64_t kRedrawUs = kRedrawTurns * pc::kLoopTurnNs / 1000;

void print_status_word(System& system) {
  const uint16_t word = system.shared.status_word;
  for (int bit = 15; bit >= 0; --bit) system.display.put_char(((word >> bit) & 1) != 0 ? '1' : '0');
}

void draw(System& system) {
  Display& d = system.display;
  Windows& windows = system.windows;
  windows.full_box(menu_text::kHelpTitle, kTitleColour, kTextColour);
  uint8_t row = kFirstRow;
  for (std::string_view line : menu_text::kHelpLines) {
    windows.cursor_to(row++, kTextColumn);
    d.print_string(line);
  }
  windows.cursor_to(++row, kTextColumn);
  d.print_string(system.settings.interpreter_path.view());
  row = static_cast<uint8_t>(row + 2);
  windows.cursor_to(row, kTextColumn);
  // Each port line ends with CR LF and a cursor-right, which brings the
  // next line in under the first.
  d.print_string(menu_text::kPortNames[system.terminal.active_port == 0 ? 0 : 1]);
  d.print_string(menu_text::kMainPort);
  for (int port = 0; port < 2; ++port) {
    if (!system.ports[port].dead()) continue;
    d.print_string(menu_text::kPortNames[port]);
    d.print_string(menu_text::kDeadPort);
  }
  print_status_word(system);
  draw_transfer_status(system);
}

}  // namespace

void help_screen(System& system) {
  Services& services = system.services;
  pc::Machine& pc = system.pc;
  draw(system);
  int64_t last_redraw_us = pc.monotonic_us();
  for (;;) {
    services.background_step();
    const uint8_t key = services.read_key();
    if (key == key::kEnter || pc.terminated()) break;
    if (key == key::kEsc) {
      if (system.transfer.running()) {
        system.transfer.abort_request = true;
        services.background_step();
      }
      continue;
    }
    // Nobody can press Enter any more (a key script has run out).
    if (key == 0 && pc.input_finished()) break;
    if (pc.monotonic_us() - last_redraw_us >= kRedrawUs) {
      draw_transfer_values(system);
      last_redraw_us = pc.monotonic_us();
    }
    if (key == 0) services.idle_turn();
  }
  system.windows.restore_screen();
}

}  // namespace kv
