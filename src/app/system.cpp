// The system's construction: every subsystem gets the system it belongs to,
// and the interpreter gets the handlers of every command family.
#include "app/system.h"

#include "commands/command_families.h"

namespace kv {

System::System(pc::Machine& machine)
    : pc(machine),
      services(*this),
      display(*this),
      windows(*this),
      input_field(*this),
      file_select(*this),
      ports{PortDriver(*this, 0), PortDriver(*this, 1)},
      line_settings(*this),
      terminal(*this),
      line_editor(*this),
      send_editor(*this),
      loader(*this),
      interpreter(*this),
      app(*this),
      log_and_upload(*this),
      receive_engine(*this),
      send_engine(*this) {
  register_command_families(interpreter.handlers());
}

}  // namespace kv
