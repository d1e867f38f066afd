// Every command family registered into the handler table, and the handler of
// the commands that have no effect.
#include "commands/command_families.h"

namespace kv {

void register_command_families(HandlerTable& table) {
  register_numeric_commands(table);
  register_string_commands(table);
  register_timer_commands(table);
  register_declaration_commands(table);
  register_flow_commands(table);
  register_line_commands(table);
  register_screen_commands(table);
  register_keyboard_commands(table);
  register_file_commands(table);
  register_conversion_commands(table);
  register_filter_commands(table);
  register_file_management_commands(table);
  register_system_commands(table);
}

void no_effect_command(Interpreter& in) { in.finish(); }

}  // namespace kv
