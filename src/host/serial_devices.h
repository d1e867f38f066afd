// The serial devices of this machine, as --list shows them: the
// /dev/serial/by-id names with what they point at, and the ttyS, ttyUSB and
// ttyACM devices with the driver sysfs names for them.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The listing under `root` ("" for the machine itself; tests give a fake
// tree holding dev/ and sys/), ending in a line break; says so when there is
// none.
std::string list_serial_devices(std::string_view root);

// The /dev/serial/by-id name that points at the same device as `path`
// ("" when none does, or `path` is such a name itself).
std::string serial_by_id_name(std::string_view path);

}  // namespace host
