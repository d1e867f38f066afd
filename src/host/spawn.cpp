// Child processes by fork and exec, each in a group of its own.
#include "host/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/signals.h"

extern char** environ;

namespace host {

namespace {

// tcsetpgrp from a background group raises SIGTTOU: held back around it.
void set_foreground(int terminal_fd, pid_t group) {
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(terminal_fd, group);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

[[noreturn]] void fail_in_child(int report_fd) {
  const int code = errno;
  [[maybe_unused]] const ssize_t n = ::write(report_fd, &code, sizeof code);
  _exit(127);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void become_child(const SpawnRequest& r, pid_t parent, bool foreground, int report_fd) {
  if (r.new_session) setsid();
  else setpgid(0, 0);
  if (foreground) set_foreground(r.terminal_fd, getpid());
  // We may die without a word (SIGKILL): the child goes with us.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (r.stdin_from_dev_null) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0) fail_in_child(report_fd);
  } else if (r.stdin_fd >= 0 && dup2(r.stdin_fd, STDIN_FILENO) < 0) {
    fail_in_child(report_fd);
  }
  if (r.stdout_fd >= 0 && dup2(r.stdout_fd, STDOUT_FILENO) < 0) fail_in_child(report_fd);
  if (r.stderr_fd >= 0 && dup2(r.stderr_fd, STDERR_FILENO) < 0) fail_in_child(report_fd);
  execve(r.path, r.argv, environ);
  fail_in_child(report_fd);
}

}  // namespace

int spawn_child(const SpawnRequest& request, pid_t& pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const bool foreground = !request.new_session && request.terminal_fd >= 0 &&
                          isatty(request.terminal_fd) && tcgetpgrp(request.terminal_fd) == getpgrp();
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return code;
  }
  if (child == 0) {
    ::close(report[0]);
    become_child(request, parent, foreground, report[1]);
  }
  ::close(report[1]);
  // Both sides set the group, so that it stands whoever runs first.
  if (!request.new_session) setpgid(child, child);
  if (foreground) set_foreground(request.terminal_fd, child);
  signals::add_child_group(child);
  int code = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    waitpid(child, nullptr, 0);
    child_reaped(child, foreground ? request.terminal_fd : -1);
    return code != 0 ? code : ENOEXEC;
  }
  pid = child;
  return 0;
}

void child_reaped(pid_t pid, int terminal_fd) {
  // What the child left running in its group (a shell's background job)
  // stays on the list, to be ended with us.
  if (kill(-pid, 0) != 0) signals::remove_child_group(pid);
  if (terminal_fd >= 0 && isatty(terminal_fd)) set_foreground(terminal_fd, getpgrp());
}

}  // namespace host
