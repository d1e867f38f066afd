// Child processes through posix_spawn.
#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace host {

namespace {

ChildError error_of(int code) {
  switch (code) {
    case ENOENT: case ENOTDIR: return ChildError::kNotFound;
    case EACCES: case EPERM: case EISDIR: return ChildError::kAccessDenied;
    case ENOEXEC: return ChildError::kBadFormat;
    case ENOMEM: case E2BIG: case EAGAIN: return ChildError::kNoMemory;
    default: return ChildError::kOther;
  }
}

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
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (!with_terminal_) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (r != 0) return error_of(r);
  pid_ = pid;
  if (with_terminal_) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    quit_ignored_ = sigaction(SIGQUIT, &ignore, &saved_quit_) == 0;
  }
  return ChildError::kNone;
}

bool PosixChildRunner::finished(uint8_t& exit_code) {
  if (pid_ <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return false;
  if (r < 0 && errno == EINTR) return false;
  pid_ = -1;
  release_quit();
  exit_code = 0;
  if (r > 0 && WIFEXITED(status)) exit_code = static_cast<uint8_t>(WEXITSTATUS(status));
  if (r > 0 && WIFSIGNALED(status)) exit_code = static_cast<uint8_t>(128 + WTERMSIG(status));
  return true;
}

void PosixChildRunner::stop() {
  if (pid_ <= 0) return;
  // A headless child leads its own session: its whole group hears it.
  if (!with_terminal_) kill(-pid_, SIGHUP);
  kill(pid_, SIGTERM);
  uint8_t code = 0;
  for (int i = 0; i < kStopPolls && !finished(code); ++i) usleep(kStopPollUs);
  if (pid_ > 0) {
    kill(with_terminal_ ? pid_ : -pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    release_quit();
  }
}

void PosixChildRunner::release_quit() {
  if (!quit_ignored_) return;
  sigaction(SIGQUIT, &saved_quit_, nullptr);
  quit_ignored_ = false;
}

}  // namespace host
