// Menu dispatch, the two-choice prompts and the small setting commands (Z, E,
// F, H, I, J, T and the blank items).
#include "app/menu_commands.h"

#include <array>

#include "app/menu_messages.h"
#include "app/system.h"
#include "editors/dos_shell.h"
#include "screen/display.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr Colour kPromptTitleColour{1, 12};
constexpr Colour kLineCutTitleColour{1, 62};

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
  if (!system.app.menu_window_open) return;
  system.app.menu_window_open = false;
  system.windows.restore_screen();
}

// A prompt whose screen goes back as soon as it is answered, so that what
// follows saves the screen as it was before the command.
uint8_t ask(System& system, std::string_view title, ChoiceSet set) {
  const uint8_t answer = two_choice_prompt(system, title, set);
  system.windows.restore_screen();
  return answer;
}

void end_of_korvetun(System& system) {
  if (ask(system, menu_text::kEndQuestion, ChoiceSet::kYesNo) == '1') system.app.exit_routine();
}

// The line cut drops DTR of COM1 whichever port is active.
void line_is_cut(System& system) {
  if (ask(system, menu_text::kLineCutQuestion, ChoiceSet::kYesNo) != '1') return;
  Windows& windows = system.windows;
  windows.prompt_box(menu_text::kLineCutTitle, kLineCutTitleColour);
  system.display.cursor_hide();
  system.display.print_string(menu_text::kLineCutText);
  system.ports[0].line_cut();
  windows.restore_screen();
}

// The dialog edits the working settings; the port is programmed only by its
// "Completion", and ESC in it gives the record back unchanged.
void rs232c_setting(System& system) {
  const uint8_t answer = ask(system, menu_text::kPortQuestion, ChoiceSet::kPort);
  if (answer != '1' && answer != '2') return;
  const int port = answer - '1';
  LineSettings& settings = system.line_settings;
  settings.load(port);
  settings.rs232c_dialog(1);
  settings.store(port);
}

void yes_no_option(System& system, std::string_view title, bool& option) {
  const uint8_t answer = ask(system, title, ChoiceSet::kYesNo);
  if (answer == '1') option = true;
  if (answer == '2') option = false;
}

void flow_setting(System& system) {
  const uint8_t what = ask(system, menu_text::kFlowQuestion, ChoiceSet::kPortOrRelay);
  if (what == '1') {
    const uint8_t port = ask(system, menu_text::kPortQuestion, ChoiceSet::kPort);
    if (port != '1' && port != '2') return;
    system.terminal.active_port = static_cast<uint8_t>(port - '1');
    system.shared.set_status(status_bit::kMenuCom2, port == '2');
  } else if (what == '2') {
    const uint8_t relay = ask(system, menu_text::kRepeatQuestion, ChoiceSet::kYesNo);
    if (relay != '1' && relay != '2') return;
    system.terminal.relay = relay == '1';
    system.shared.set_status(status_bit::kMenuRelay, system.terminal.relay);
  }
}

// P, and the codes of PgUp and PgDn: the screen is saved and put back.
void blank_item(System& system) {
  system.windows.save_screen();
  system.windows.restore_screen();
}

void nothing(System&) {}

// The list saved the screen; whatever ran from it, the terminal comes back.
void dos_shell(System& system) {
  dos_menu(system);
  system.windows.restore_screen();
}

void twelve_line_editor(System& system) {
  system.send_editor.run();
  system.windows.restore_screen();
}

struct MenuCommand {
  uint8_t letter;
  void (*run)(System&);
};

constexpr std::array<MenuCommand, 24> kMenuCommands = {{
    {'Z', end_of_korvetun},
    {'A', [](System& s) { s.menu_files.text_uploading(); }},
    {'B', [](System& s) { s.menu_files.log_file_making(); }},
    {'C', [](System& s) { s.menu_files.start_of_program(); }},
    {'D', [](System& s) { s.menu_files.end_of_program(); }},
    {'E', line_is_cut},
    {'F', rs232c_setting},
    {'H', [](System& s) { yes_no_option(s, menu_text::kLfQuestion, s.terminal.lf_after_cr); }},
    {'I', [](System& s) { yes_no_option(s, menu_text::kKeySendQuestion, s.terminal.key_sending); }},
    {'J', [](System& s) { yes_no_option(s, menu_text::kEchoQuestion, s.terminal.local_echo); }},
    {'K', twelve_line_editor},
    {'L', [](System& s) { s.receive_engine.start_from_menu(); }},
    {'M', [](System& s) { s.send_engine.start_from_menu(); }},
    {'N', dos_shell},
    {'O', [](System& s) { s.line_editor.toggle(); }},
    {'S', help_screen},
    {'T', flow_setting},
    {'P', blank_item},
    {key::kPgUp, blank_item},
    {key::kPgDn, blank_item},
    {'G', nothing},
    {'Q', nothing},
    {'R', nothing},
    {kEsc, nothing},
}};

const MenuCommand* find_command(uint8_t letter) {
  for (const MenuCommand& c : kMenuCommands)
    if (c.letter == letter) return &c;
  return nullptr;
}

}  // namespace

uint8_t two_choice_prompt(System& system, std::string_view title, ChoiceSet set) {
  const ChoiceTexts& texts = set == ChoiceSet::kYesNo  ? kYesNo
                             : set == ChoiceSet::kPort ? kPort
                                                       : kPortOrRelay;
  Windows& windows = system.windows;
  windows.save_screen();
  windows.list_reset();
  ListDescription list;
  list.rect = BoxRect{8, 3, 11, 42};
  list.title = title;
  list.title_colour = kPromptTitleColour;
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

namespace {

// The main menu until it gives a command letter. `drawn` is false when the
// menu waits unseen for the choice that a code typed ahead did not make.
void choose_from_menu(System& system, bool drawn) {
  Windows& windows = system.windows;
  windows.menu_on_screen = !drawn;
  for (;;) {
    const MainMenuResult r = windows.main_menu();
    if (drawn) system.app.menu_window_open = true;
    const uint8_t letter =
        r.chosen ? kItemLetters[r.item < kItemLetters.size() ? r.item : 0] : r.letter;
    if (system.pc.terminated()) {
      restore_menu_screen(system);
      return;
    }
    const MenuCommand* command = find_command(letter);
    if (command == nullptr) {
      windows.menu_on_screen = true;
      continue;
    }
    restore_menu_screen(system);
    command->run(system);
    return;
  }
}

}  // namespace

void menu_dispatch(System& system, uint8_t letter) {
  restore_menu_screen(system);
  // A code that names no command makes the menu wait for a choice.
  if (const MenuCommand* command = find_command(letter)) {
    command->run(system);
    return;
  }
  choose_from_menu(system, false);
}

void menu_from_screen(System& system) {
  choose_from_menu(system, true);
}

}  // namespace kv
