// The main menu's commands: dispatch of menu letters and item numbers, and
// the two-choice prompts the small setting commands ask.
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

// Runs the command of a menu letter (or the codes PgUp and PgDn deliver).
void menu_dispatch(System& system, uint8_t letter);
// Shows the main menu and runs the command chosen on it.
void menu_from_screen(System& system);

}  // namespace kv
