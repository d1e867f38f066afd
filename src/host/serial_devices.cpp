// Finding serial devices under /dev and their drivers under /sys.
#include "host/serial_devices.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "host/text_file.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Listing reads this path under `root` but prints it without, so a fake tree gives the same text
// as a real machine.
constexpr std::string_view kById = "/dev/serial/by-id";
// A name's index here becomes Device::family: it sets the order of the listing, and is_empty_port
// counts on ttyS staying at 0.
constexpr std::array<std::string_view, 3> kFamilies = {"ttyS", "ttyUSB", "ttyACM"};

struct Device {
  size_t family = 0;
  unsigned number = 0;
  std::string name;
};

// ttyUSB12 is family 1, number 12; false for anything else.
bool device_name(std::string_view name, Device& d) {
  for (size_t f = 0; f < kFamilies.size(); ++f) {
    if (!name.starts_with(kFamilies[f])) continue;
    const std::string_view digits = name.substr(kFamilies[f].size());
    // Six digits at most keep the number below 1000000, so the sum cannot overflow; a bare "ttyS"
    // is no device.
    if (digits.empty() || digits.size() > 6) return false;
    unsigned n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    d = {f, n, std::string(name)};
    return true;
  }
  return false;
}

std::string sys_class(std::string_view root, const std::string& name) {
  return std::string(root) + "/sys/class/tty/" + name;
}

// The driver's name from the device's sysfs link; "" when sysfs does not
// say. Newer kernels put a generic serial port layer ("port", "ctrl")
// between the tty and the controller's driver: that one is looked through.
std::string driver_of(std::string_view root, const std::string& name) {
  std::string device = sys_class(root, name) + "/device";
  for (int level = 0; level < 3; ++level) {
    std::error_code ec;
    const fs::path link = fs::read_symlink(device + "/driver", ec);
    if (ec) return {};
    const std::string driver = link.filename().string();
    if (driver != "port" && driver != "ctrl") return driver;
    // The kernel follows the device link before it applies "..", so this climbs to the parent
    // device in sysfs, not back to the tty's class directory. With "port" and then "ctrl" on the
    // way, the third pass reads the controller's driver.
    device += "/..";
  }
  return {};
}

// A ttyS the kernel keeps a node for with no UART behind it.
bool is_empty_port(std::string_view root, const Device& d) {
  if (d.family != 0) return false;
  std::string type;
  // A port whose type cannot be read stays in the listing; only a type of 0 hides it.
  if (!read_text_file(sys_class(root, d.name) + "/type", type, 64)) return false;
  return type == "0" || type == "0\n";
}

}  // namespace

std::string list_serial_devices(std::string_view root) {
  std::string text;
  std::error_code ec;
  std::vector<std::pair<std::string, std::string>> links;
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(root) + std::string(kById), ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(e.path(), link_ec);
    if (link_ec) continue;
    // A relative target is resolved against the by-id directory: ../../ttyUSB0 becomes
    // /dev/ttyUSB0.
    const fs::path shown = target.is_absolute() ? target : (fs::path(kById) / target).lexically_normal();
    links.emplace_back(std::string(kById) + "/" + e.path().filename().string(), shown.string());
  }
  // Directory iteration has no set order; sorting keeps the listing stable.
  std::sort(links.begin(), links.end());
  for (const auto& [name, target] : links) text += name + " -> " + target + "\n";

  std::vector<Device> devices;
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(root) + "/dev", ec)) {
    Device d;
    if (device_name(e.path().filename().string(), d) && !is_empty_port(root, d)) devices.push_back(d);
  }
  std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
    // Comparing numbers instead of names puts ttyS2 before ttyS10.
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });
  for (const Device& d : devices) {
    std::string line = "/dev/" + d.name;
    const std::string driver = driver_of(root, d.name);
    // Pads the driver to column 16: /dev/ttyUSB0 has 12 characters and gets 4 spaces. A name of 16
    // or more still gets one.
    if (!driver.empty()) line += std::string(line.size() < 16 ? 16 - line.size() : 1, ' ') + driver;
    text += line + "\n";
  }
  if (text.empty()) text = "No serial device found.\n";
  return text;
}

std::string serial_by_id_name(std::string_view path) {
  std::error_code ec;
  // Resolves every symlink, so that two names of one device compare equal; a path that does not
  // exist ends in "".
  const fs::path device = fs::canonical(std::string(path), ec);
  if (ec) return {};
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(kById), ec)) {
    std::error_code link_ec;
    if (e.path() == fs::path(path)) return {};
    // A dangling link sets link_ec and is passed over.
    if (fs::canonical(e.path(), link_ec) == device && !link_ec) return e.path().string();
  }
  return {};
}

}  // namespace host
