// Menu dispatch and the two-choice prompts.
#include "app/menu_commands.h"

#include <array>

#include "app/system.h"

namespace kv {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Item numbers 1..21 of the main menu to their letters.
constexpr std::array<uint8_t, 22> kItemLetters = {0,   'Z', 'K', 'A', 'L', 'B', 'M', 'C',
                                                  'N', 'D', 'O', 'E', 'P', 'F', 'Q', 'G',
                                                  'R', 'H', 'S', 'I', 'T', 'J'};

struct ChoiceTexts {
  std::array<uint8_t, 24> items;  // two items of 12 bytes, zero-terminated
};

constexpr ChoiceTexts make_choices(std::string_view first, std::string_view second) {
  ChoiceTexts t{};
  for (size_t i = 0; i < first.size() && i < 11; ++i) t.items[i] = static_cast<uint8_t>(first[i]);
  for (size_t i = 0; i < second.size() && i < 11; ++i)
    t.items[12 + i] = static_cast<uint8_t>(second[i]);
  return t;
}

constexpr ChoiceTexts kYesNo = make_choices("Yes = 1    ", "No  = 2    ");
constexpr ChoiceTexts kPortOrRelay = make_choices("Port   = 1 ", "Repeat = 2 ");
constexpr ChoiceTexts kPort = make_choices("COM1 = 1   ", "COM2 = 2   ");

void restore_menu_screen(System& system) {
  if (!system.core.menu_window_open) return;
  system.core.menu_window_open = false;
  system.windows.restore_screen();
}

void end_of_korvetun(System& system) {
  const uint8_t answer = two_choice_prompt(system, " KORVETUN end?", ChoiceSet::kYesNo);
  system.windows.restore_screen();
  if (answer == '1') system.app.exit_routine();
}

void blank_item(System& system) {
  system.windows.save_screen();
  system.windows.restore_screen();
}

}  // namespace

uint8_t two_choice_prompt(System& system, std::string_view title, ChoiceSet set) {
  const ChoiceTexts& texts =
      set == ChoiceSet::kYesNo ? kYesNo : set == ChoiceSet::kPort ? kPort : kPortOrRelay;
  Windows& windows = system.windows;
  windows.save_screen();
  windows.list_reset();
  ListDescription list;
  list.rect = BoxRect{8, 3, 11, 42};
  list.title = title;
  list.title_colour = Colour{1, 12};
  list.text_colour = Colour{1, 70};
  list.item_count = 2;
  list.item_stride = 12;
  list.items = texts.items.data();
  list.first_selectable = 1;
  list.last_selectable = 2;
  list.current = 1;
  for (;;) {
    const ListResult r = windows.select_list(list);
    if (r.chosen) return static_cast<uint8_t>('0' + r.current);
    if (r.key == '1' || r.key == '2' || r.key == kEsc) return r.key;
    if (r.key == 0) return kEsc;  // ESC ends the list with no key
    if (system.pc.terminated()) return kEsc;
    system.services.beep();
    list.current = r.current;
    list.already_drawn = true;
  }
}

void menu_dispatch(System& system, uint8_t letter) {
  restore_menu_screen(system);
  switch (letter) {
    case 'Z':
      end_of_korvetun(system);
      return;
    case 'P':
    case key::kPgUp:
    case key::kPgDn:
      blank_item(system);
      return;
    default:
      return;
  }
}

void menu_from_screen(System& system) {
  Windows& windows = system.windows;
  for (;;) {
    const MainMenuResult r = windows.main_menu();
    system.core.menu_window_open = true;
    uint8_t letter = r.chosen ? kItemLetters[r.item < kItemLetters.size() ? r.item : 0] : r.letter;
    if (letter == kEsc) {
      restore_menu_screen(system);
      return;
    }
    if (letter == 0 || system.pc.terminated()) {
      restore_menu_screen(system);
      return;
    }
    menu_dispatch(system, letter);
    return;
  }
}

}  // namespace kv
