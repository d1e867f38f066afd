// The child-process line.
#include "host/backends/exec_line.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/backends/messages.h"
#include "host/spawn.h"

namespace host {

namespace {
constexpr int64_t kLookIntervalUs = 100000;
// How long a closing line waits for the child to end at the end of its input.
constexpr int kEndOfInputPolls = 10;
constexpr useconds_t kEndOfInputPollUs = 10000;
}

std::unique_ptr<ExecLine> ExecLine::open(std::string_view command, std::string& error,
                                         int stderr_fd) {
  if (command.find_first_not_of(' ') == std::string_view::npos) {
    error = line_text::kEmptyCommand;
    return nullptr;
  }
  std::unique_ptr<ExecLine> line(new ExecLine(std::string(command), stderr_fd));
  if (!line->start(error)) return nullptr;
  return line;
}

// The child gets one end of a socket pair as standard input and output (a
// socket, so that writing to a child that has gone raises no SIGPIPE), its
// own session, default signal handling and no signals blocked; it dies
// with us.
bool ExecLine::start(std::string& error) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = "exec: " + std::string(std::strerror(errno));
    return false;
  }
  std::string shell = "/bin/sh", dash_c = "-c";
  char* argv[] = {shell.data(), dash_c.data(), command_.data(), nullptr};
  SpawnRequest request;
  request.path = "/bin/sh";
  request.argv = argv;
  request.stdin_fd = sv[1];
  request.stdout_fd = sv[1];
  request.stderr_fd = stderr_fd_;
  pid_t pid = -1;
  const int r = spawn_child(request, pid);
  ::close(sv[1]);
  if (r != 0) {
    ::close(sv[0]);
    error = "exec: " + std::string(std::strerror(r));
    return false;
  }
  pid_ = pid;
  reaped_ = false;
  stream_.reset(sv[0], true);
  notice_.clear();
  return true;
}

void ExecLine::close() {
  // The end of its input first: a child that reads to the end gets what was
  // sent last, and a moment to finish by itself.
  if (stream_.is_open() && !reaped_) {
    ::shutdown(stream_.fd(), SHUT_WR);
    for (int i = 0; i < kEndOfInputPolls && !reaped_; ++i) {
      reap(false);
      if (!reaped_) usleep(kEndOfInputPollUs);
    }
  }
  stream_.close();
  if (!reaped_) {
    // Its own session: the whole group hears the hang-up.
    kill(-pid_, SIGHUP);
    kill(pid_, SIGTERM);
    for (int i = 0; i < 20 && !reaped_; ++i) {
      reap(false);
      if (!reaped_) usleep(10000);
    }
    if (!reaped_) {
      kill(-pid_, SIGKILL);
      reap(true);
    }
  }
}

void ExecLine::reap(bool wait) {
  if (reaped_) return;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    reaped_ = true;
    child_reaped(pid_, -1);
    status_ = r == pid_ ? status : 0;
  }
}

void ExecLine::describe_end() {
  notice_ = line_text::kCommandEnded;
  if (reaped_ && WIFEXITED(status_))
    notice_ += " (exit status " + std::to_string(WEXITSTATUS(status_)) + ")";
  if (reaped_ && WIFSIGNALED(status_))
    notice_ += " (signal " + std::to_string(WTERMSIG(status_)) + ")";
  notice_ += line_text::kRedialHint;
}

void ExecLine::ended() {
  stream_.close();
  reap(false);
  describe_end();
}

void ExecLine::set_modem_control(bool dtr, bool rts) {
  if (!dtr && dtr_) dtr_dropped_ = true;
  if (dtr && !dtr_ && dtr_dropped_ && !running()) {
    // The previous child closed its output; one that lingers on is ended
    // (within a bounded wait) before the next starts.
    close();
    std::string error;
    if (!start(error)) notice_ = error;
  }
  dtr_ = dtr;
  rts_ = rts;
}

bool ExecLine::receive(ReceivedByte& out) {
  uint8_t b = 0;
  switch (stream_.read_byte(b)) {
    case FdStream::Read::kByte:
      out = {b, 0};
      return true;
    case FdStream::Read::kClosed:
      if (running()) ended();
      return false;
    default:
      return false;
  }
}

bool ExecLine::transmit(uint8_t byte) {
  if (!running()) return true;
  // A child that stopped reading but still writes keeps its line; one that
  // closed both ends is noticed by the read side.
  return stream_.put(byte) != FdStream::Put::kFull;
}

size_t ExecLine::transmit_run(std::span<const uint8_t> bytes) {
  if (!running()) return bytes.size();
  return stream_.put_run(bytes);
}

void ExecLine::flush() {
  if (running() && stream_.queued() > 0) stream_.flush();
}

void ExecLine::service(int64_t now_us) {
  now_us_ = now_us;
  if (running()) stream_.service_output(now_us);
  if (now_us >= next_look_us_) {
    next_look_us_ = now_us + kLookIntervalUs;
    if (!reaped_) {
      reap(false);
      if (reaped_ && !running()) describe_end();
    }
    if (running() && !rts_ && stream_.peer_finished()) ended();
  }
}

int64_t ExecLine::next_event_us() const {
  if (running() && stream_.queued() > 0) return now_us_ + 2000;
  if ((running() && !rts_) || (!running() && !reaped_)) return next_look_us_;
  return -1;
}

}  // namespace host
