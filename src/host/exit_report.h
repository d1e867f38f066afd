// Messages of the host for standard error, which the full screen would hide:
// written at once in a headless run, otherwise kept until the user's
// terminal is back; the same for what the line's children write to their
// standard error; and the exit status a host-side failure asks for.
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
  ~ExitReport();
  ExitReport(const ExitReport&) = delete;
  ExitReport& operator=(const ExitReport&) = delete;

  // "korvetun: " and the message, on a line of its own; each text once.
  void add(std::string_view message);
  // As add, and the process leaves with `status` instead of the PC's code.
  void fail(int status, std::string_view message);
  // Where the lines' children write their standard error while messages
  // are kept (for a standard error that is the full screen's terminal): an
  // unnamed file, written out by flush before the messages (its last
  // kChildErrorsShown bytes). -1: straight to standard error.
  int child_errors_fd();
  static constexpr size_t kChildErrorsShown = 64 * 1024;
  // Writes what was kept; from now on messages go out at once.
  void flush();
  // The status a failure asked for, -1 when none did.
  int status() const { return status_; }

 private:
  bool at_once_;
  int status_ = -1;
  std::vector<std::string> kept_;
  int child_errors_ = -1;
  bool child_errors_tried_ = false;
};

}  // namespace host
