// The system's construction: the lower layers get the virtual PC and their
// peers, the upper ones the system they belong to.
#include "app/system.h"

namespace kv {

System::System(pc::Machine& machine)
    : pc(machine),
      services(machine, shared),
      display(machine, services),
      windows(machine, display, services),
      input_field(machine, display, services),
      file_select(
          {machine, display, windows, services, input_field, shared, settings.file_patterns}),
      line_settings(machine, ports, windows, services),
      ports{PortDriver(machine, services, shared, line_settings.records[0], 0),
            PortDriver(machine, services, shared, line_settings.records[1], 1)},
      terminal(*this),
      line_editor(*this),
      send_editor(*this),
      loader(*this),
      interpreter(*this),
      app(*this),
      log_and_upload(*this),
      receive_engine(*this),
      send_engine(*this) {}

}  // namespace kv
