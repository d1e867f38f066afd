// Host messages for standard error, and the exit status they ask for.
#include "host/exit_report.h"

#include <algorithm>
#include <cstdio>

namespace host {

std::string unix_text_hint(const std::string& host_path) {
  return host_path +
         " ends its lines in LF alone (a Unix text file); KORVETUN reads text files "
         "with CR LF line ends, as on DOS: convert it with unix2dos, or start with --unix-text";
}

std::string unix_text_status(const std::string& host_path) {
  return host_path.substr(host_path.find_last_of('/') + 1) + ": LF-only line ends; see --unix-text";
}

void ExitReport::add(std::string_view message) {
  std::string line = "korvetun: " + std::string(message) + "\n";
  if (std::find(kept_.begin(), kept_.end(), line) != kept_.end()) return;
  if (at_once_) std::fwrite(line.data(), 1, line.size(), stderr);
  kept_.push_back(std::move(line));
}

void ExitReport::fail(int status, std::string_view message) {
  if (status_ < 0) status_ = status;
  add(message);
}

void ExitReport::flush() {
  if (!at_once_)
    for (const std::string& line : kept_) std::fwrite(line.data(), 1, line.size(), stderr);
  at_once_ = true;
}

}  // namespace host
