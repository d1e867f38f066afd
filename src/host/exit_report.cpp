// Host messages for standard error, and the exit status they ask for.
#include "host/exit_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace host {

// Collects the host's messages and a child's error output while they cannot be shown, and writes
// them to standard error at flush(). From then on at_once_ is set and add() writes directly.
// fail() also records an exit status, and the first one recorded stands.
std::string unix_text_hint(const std::string& host_path) {
  return host_path +
         " ends its lines in LF alone (a Unix text file); KORVETUN reads text files "
         "with CR LF line ends, as on DOS: convert it with unix2dos, or start with --unix-text";
}

std::string unix_text_status(const std::string& host_path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  return host_path.substr(host_path.find_last_of('/') + 1) + ": LF-only line ends; see --unix-text";
}

void ExitReport::add(std::string_view message) {
  std::string line = "korvetun: " + std::string(message) + "\n";
  // Printed lines stay in kept_, so a message repeated after flush() is dropped too.
  if (std::find(kept_.begin(), kept_.end(), line) != kept_.end()) return;
  if (at_once_) std::fwrite(line.data(), 1, line.size(), stderr);
  kept_.push_back(std::move(line));
}

void ExitReport::fail(int status, std::string_view message) {
  if (status_ < 0) status_ = status;
  add(message);
}

ExitReport::~ExitReport() {
  if (child_errors_ >= 0) ::close(child_errors_);
}

int ExitReport::child_errors_fd() {
  if (at_once_ || child_errors_tried_) return child_errors_;
  // One attempt only: after a failure, later calls return -1 without trying again.
  child_errors_tried_ = true;
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  child_errors_ = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (child_errors_ < 0) {
    // A file system without unnamed files: a named one, gone at once.
    std::string path = base + "/korvetun-errors-XXXXXX";
    // mkostemp writes the chosen name into path, which unlink then needs.
    child_errors_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (child_errors_ >= 0) ::unlink(path.c_str());
  }
  return child_errors_;
}

void ExitReport::flush() {
  if (child_errors_ >= 0) {
    // A file whose size cannot be told (lseek fails) shows nothing.
    const off_t size = std::max<off_t>(0, ::lseek(child_errors_, 0, SEEK_END));
    // Just the last kChildErrorsShown bytes are shown; a shorter file is read from 0.
    const off_t from = std::max<off_t>(0, size - static_cast<off_t>(kChildErrorsShown));
    std::string text(static_cast<size_t>(size - from), '\0');
    const ssize_t n = ::pread(child_errors_, text.data(), text.size(), from);
    if (n > 0) std::fwrite(text.data(), 1, static_cast<size_t>(n), stderr);
    ::close(child_errors_);
    // With this and at_once_ set, a second flush() prints nothing again.
    child_errors_ = -1;
  }
  if (!at_once_)
    for (const std::string& line : kept_) std::fwrite(line.data(), 1, line.size(), stderr);
  at_once_ = true;
}

}  // namespace host
