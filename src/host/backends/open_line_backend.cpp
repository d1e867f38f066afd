// The backend a command-line text names.
#include <string>

#include "host/backends/demo_host.h"
#include "host/backends/device_line.h"
#include "host/backends/exec_line.h"
#include "host/backends/listen_line.h"
#include "host/backends/loop_line.h"
#include "host/backends/messages.h"
#include "host/backends/none_line.h"
#include "host/backends/pty_line.h"
#include "host/backends/tcp_line.h"
#include "host/line_backend.h"

namespace host {

namespace {

// Picks the backend from the text: exact words first, then prefixes whose remainder goes to that
// backend's open(), and last a device path. take_prefix() shortens its view only on a match, so
// one `rest` can serve the whole row of tests.
bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::unique_ptr<LineBackend> open_line_backend(std::string_view text, std::string& error,
                                               const DeviceOptions& device) {
  error.clear();
  std::string_view rest = text;
  if (text == "none") return std::make_unique<NoLine>();
  if (text == "loop") return std::make_unique<LoopLine>();
  if (text == "demo") return std::make_unique<DemoHost>();
  if (text == "pty") return PtyLine::open({}, error);
  // The prefixes come before the slash test, so "pty:/tmp/line" opens a pty with the link
  // "/tmp/line" and is not taken for a device path.
  if (take_prefix(rest, "pty:")) return PtyLine::open(rest, error);
  if (take_prefix(rest, "tcp:")) return TcpLine::open(rest, error);
  if (take_prefix(rest, "listen:")) return ListenLine::open(rest, error);
  if (take_prefix(rest, "exec:")) return ExecLine::open(rest, error, device.child_stderr_fd);
  // Anything with a slash is a device path; a bare word is a mistyped backend.
  if (text.find('/') != std::string_view::npos) return DeviceLine::open(text, error, device);
  // Only this branch writes the error here; the open() functions get `error` to fill in
  // themselves.
  error = std::string(line_text::kUnknownBackend) + std::string(text);
  return nullptr;
}

}  // namespace host
