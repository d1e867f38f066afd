// The system's construction: the lower layers get the virtual PC and their
// peers, the upper ones the system they belong to, and the interpreter the
// handlers of every command family.
#include "app/system.h"

#include "commands/command_families.h"
#include "screen/display.h"
#include "screen/file_select.h"
#include "screen/input_field.h"
#include "screen/windows.h"

namespace kv {

struct ScreenParts {
  ScreenParts(pc::Machine& machine, Services& services, SharedState& shared, FilePatterns& patterns)
      : display(machine, services),
        windows(machine, display, services),
        input_field(machine, display, services),
        file_select({machine, display, windows, services, input_field, shared, patterns}) {}
  Display display;
  Windows windows;
  InputField input_field;
  FileSelect file_select;
};

System::System(pc::Machine& machine)
    : pc(machine),
      services(machine, shared),
      screen_parts_(
          std::make_unique<ScreenParts>(machine, services, shared, settings.file_patterns)),
      display(screen_parts_->display),
      windows(screen_parts_->windows),
      input_field(screen_parts_->input_field),
      file_select(screen_parts_->file_select),
      line_settings(machine, ports, windows, services),
      ports{PortDriver(machine, services, shared, line_settings.records[0], 0),
            PortDriver(machine, services, shared, line_settings.records[1], 1)},
      terminal(*this),
      line_editor(*this),
      send_editor(*this),
      loader(*this),
      interpreter(*this),
      app(*this),
      menu_files(*this),
      receive_engine(*this),
      send_engine(*this) {
  register_command_families(interpreter.handlers());
}

System::~System() = default;

}  // namespace kv
