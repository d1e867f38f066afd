// The main menu's commands: dispatch of menu letters and item numbers, the
// two-choice prompts of the small setting commands, and the help and status
// screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

class System;

// The two-choice sets of the prompts.
enum class ChoiceSet { kYesNo, kPortOrRelay, kPort };

// Opens the two-choice prompt (the screen under it saved first) and returns
// '1', '2' or ESC; any other answer beeps and asks again. The caller restores
// the screen when it is done.
uint8_t two_choice_prompt(System& system, std::string_view title, ChoiceSet set);

// Runs the command of a menu letter (or the codes PgUp and PgDn deliver);
// a code that is no command letter does nothing.
void menu_dispatch(System& system, uint8_t letter);
// Shows the main menu and runs the command chosen on it.
void menu_from_screen(System& system);

// Menu command S: the function keys, the command interpreter path, the
// ports and the status word, until Enter. A running transfer goes on under
// it and ESC asks it to stop.
void help_screen(System& system);

}  // namespace kv
