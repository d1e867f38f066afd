// Child processes in a group of their own.
#include "host/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/spawn.h"

namespace host {

namespace {

// Runs one host program at a time in a process group of its own. The child's pid stays in pid_
// from a successful spawn until finished() or stop() reaps it; a pid_ of zero or less means no
// child. With a terminal, SIGQUIT is ignored for that same span, and both reaping paths restore
// it. A failed spawn's errno is mapped to a ChildError here.
ChildError error_of(int code) {
  switch (code) {
    case ENOENT: case ENOTDIR: return ChildError::kNotFound;
    case EACCES: case EPERM: case EISDIR: return ChildError::kAccessDenied;
    case ENOEXEC: return ChildError::kBadFormat;
    case ENOMEM: case E2BIG: case EAGAIN: return ChildError::kNoMemory;
    default: return ChildError::kOther;
  }
}

// 50 polls of 10000 us give a child about half a second to end before SIGKILL.
constexpr int kStopPolls = 50;
constexpr useconds_t kStopPollUs = 10000;

}  // namespace

std::string PosixChildRunner::user_shell() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && shell[0] != '\0' ? std::string(shell) : std::string("/bin/sh");
}

PosixChildRunner::~PosixChildRunner() { stop(); }

ChildError PosixChildRunner::start(const ChildCommand& command) {
  if (pid_ > 0) return ChildError::kOther;
  std::string program = command.program.empty() ? user_shell() : command.program;
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete first: growing it could move
  // them.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  SpawnRequest request;
  request.path = program.c_str();
  request.argv = argv.data();
  request.stdin_from_dev_null = !with_terminal_;
  // With the terminal, the child's group is its foreground group while it runs.
  request.new_session = !with_terminal_;
  request.terminal_fd = with_terminal_ ? STDIN_FILENO : -1;
  pid_t pid = -1;
  const int r = spawn_child(request, pid);
  if (r != 0) return error_of(r);
  pid_ = pid;
  // Only after the spawn: an ignored signal stays ignored across exec, so the child would inherit
  // it.
  if (with_terminal_) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    quit_ignored_ = sigaction(SIGQUIT, &ignore, &saved_quit_) == 0;
  }
  return ChildError::kNone;
}

bool PosixChildRunner::finished(uint8_t& exit_code) {
  // With no child, exit_code is left as it was.
  if (pid_ <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return false;
  if (r < 0 && errno == EINTR) return false;
  child_reaped(pid_, with_terminal_ ? STDIN_FILENO : -1);
  pid_ = -1;
  release_quit();
  exit_code = 0;
  if (r > 0 && WIFEXITED(status)) exit_code = static_cast<uint8_t>(WEXITSTATUS(status));
  // The shell's convention: a child killed by SIGKILL (9) gives 137.
  if (r > 0 && WIFSIGNALED(status)) exit_code = static_cast<uint8_t>(128 + WTERMSIG(status));
  return true;
}

void PosixChildRunner::stop() {
  if (pid_ <= 0) return;
  // The child leads a group of its own: all it started hears it.
  const pid_t group = pid_;
  kill(-group, SIGHUP);
  kill(-group, SIGTERM);
  uint8_t code = 0;
  for (int i = 0; i < kStopPolls && !finished(code); ++i) usleep(kStopPollUs);
  if (pid_ > 0) {
    kill(-group, SIGKILL);
    waitpid(pid_, nullptr, 0);
    child_reaped(pid_, with_terminal_ ? STDIN_FILENO : -1);
    pid_ = -1;
    release_quit();
  }
  // Ends members of the group that outlived the child itself.
  kill(-group, SIGKILL);
}

void PosixChildRunner::release_quit() {
  if (!quit_ignored_) return;
  sigaction(SIGQUIT, &saved_quit_, nullptr);
  quit_ignored_ = false;
}

}  // namespace host
