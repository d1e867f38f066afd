// Messages of the host for standard error, which the full screen would hide:
// written at once in a headless run, otherwise kept until the user's
// terminal is back; and the exit status a host-side failure asks for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Exit statuses beside the PC program's own (0, and 1 after a failed
// program with --exit-after-program).
inline constexpr int kUsageStatus = 2;
inline constexpr int kScriptTimeoutStatus = 3;
inline constexpr int kSignalStatusBase = 128;

// The hint about a text file with Unix line ends that was read without
// --unix-text: in full for standard error, and short for the status line.
std::string unix_text_hint(const std::string& host_path);
std::string unix_text_status(const std::string& host_path);

class ExitReport {
 public:
  explicit ExitReport(bool at_once) : at_once_(at_once) {}

  // "korvetun: " and the message, on a line of its own; each text once.
  void add(std::string_view message);
  // As add, and the process leaves with `status` instead of the PC's code.
  void fail(int status, std::string_view message);
  // Writes what was kept; from now on messages go out at once.
  void flush();
  // The status a failure asked for, -1 when none did.
  int status() const { return status_; }

 private:
  bool at_once_;
  int status_ = -1;
  std::vector<std::string> kept_;
};

}  // namespace host
