// Signal handlers and the wake pipe.
#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>

namespace host::signals {

namespace {

volatile std::sig_atomic_t g_exit = 0;
volatile std::sig_atomic_t g_exit_signal = 0;
volatile std::sig_atomic_t g_resize = 0;
volatile std::sig_atomic_t g_resumed = 0;
volatile std::sig_atomic_t g_child_running = 0;
// Set with every byte written to the wake pipe, so that the service points
// read the pipe only when something is in it.
volatile std::sig_atomic_t g_wake_pending = 0;
std::array<int, 2> g_pipe = {-1, -1};
// Process groups of children; 0 is a free place.
std::array<volatile std::sig_atomic_t, 16> g_child_groups{};
// The guardian's end of a pipe: it learns of every child group through it,
// and kills those still on its list when the pipe closes with our end
// (SIGKILL included, which no handler of ours sees).
int g_guardian_fd = -1;
// What a dying process still writes: the files' buffered data.
void (*g_last_writes)(void*) = nullptr;
void* g_last_writes_context = nullptr;

[[noreturn]] void guard(int read_fd) {
  // Nothing of ours stays open in the guardian, and no signal of the
  // terminal or of our process group reaches it.
  setsid();
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_IGN);
  for (int fd = 0; fd < 1024; ++fd)
    if (fd != read_fd) ::close(fd);
  std::array<int, 64> groups{};
  int message = 0;
  for (;;) {
    const ssize_t n = ::read(read_fd, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    int* place = nullptr;
    for (int& g : groups) {
      if (message > 0 && g == 0 && place == nullptr) place = &g;
      if (message < 0 && g == -message) g = 0;
    }
    if (place != nullptr) *place = message;
  }
  for (int g : groups)
    if (g > 0) ::kill(-g, SIGKILL);
  _exit(0);
}

void tell_guardian(int message) {
  if (g_guardian_fd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      guard(fds[0]);
    }
    ::close(fds[0]);
    if (pid < 0) {
      ::close(fds[1]);
      return;
    }
    g_guardian_fd = fds[1];
  }
  [[maybe_unused]] const ssize_t n = ::write(g_guardian_fd, &message, sizeof message);
}

struct TerminalState {
  volatile std::sig_atomic_t active = 0;
  int fd = -1;
  termios original{};
  termios raw{};
  std::array<char, 64> leave{};
  size_t leave_size = 0;
  std::array<char, 64> enter{};
  size_t enter_size = 0;
};
TerminalState g_terminal;

void wake() {
  const int saved = errno;
  const char byte = 1;
  g_wake_pending = 1;
  if (g_pipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}

void restore_terminal() {
  if (!g_terminal.active) return;
  [[maybe_unused]] auto n = ::write(g_terminal.fd, g_terminal.leave.data(), g_terminal.leave_size);
  ::tcsetattr(g_terminal.fd, TCSADRAIN, &g_terminal.original);
}

void kill_child_groups(int signal_number) {
  for (volatile std::sig_atomic_t& group : g_child_groups)
    if (group > 0) ::kill(-static_cast<pid_t>(group), signal_number);
}

void die_by(int signal_number) {
  // Once only: a fault inside the last writes must not come back here.
  if (void (*last_writes)(void*) = g_last_writes) {
    g_last_writes = nullptr;
    last_writes(g_last_writes_context);
  }
  kill_child_groups(SIGKILL);
  restore_terminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_exit_signal(int signal_number) {
  // Ctrl+C in a child's terminal reaches us too; like system(3) we leave it
  // to the child.
  if (signal_number == SIGINT && g_child_running != 0) return;
  // The first request goes to the system's exit routine; a second one, when
  // that routine hangs, ends the process at once.
  if (g_exit != 0) {
    die_by(signal_number);
    return;
  }
  g_exit_signal = signal_number;
  g_exit = 1;
  wake();
}

void on_resize(int) {
  g_resize = 1;
  wake();
}

void on_stop(int) {
  const int saved = errno;
  restore_terminal();
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  errno = saved;
}

void on_continue(int) {
  const int saved = errno;
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  if (g_terminal.active) {
    ::tcsetattr(g_terminal.fd, TCSADRAIN, &g_terminal.raw);
    [[maybe_unused]] auto n = ::write(g_terminal.fd, g_terminal.enter.data(), g_terminal.enter_size);
  }
  g_resumed = 1;
  g_resize = 1;
  wake();
  errno = saved;
}

void on_crash(int signal_number) { die_by(signal_number); }

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(signal_number, &sa, nullptr);
}

void copy_bytes(std::string_view from, std::array<char, 64>& to, size_t& size) {
  size = std::min(from.size(), to.size());
  std::memcpy(to.data(), from.data(), size);
}

}  // namespace

bool install() {
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return false;
  for (int s : {SIGTERM, SIGHUP, SIGINT}) handle(s, on_exit_signal, 0);
  handle(SIGWINCH, on_resize, SA_RESTART);
  handle(SIGTSTP, on_stop, SA_RESTART);
  handle(SIGCONT, on_continue, SA_RESTART);
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) handle(s, on_crash, SA_RESETHAND);
  ::signal(SIGPIPE, SIG_IGN);  // a line peer that goes away is a failed write, not a death
  return true;
}

void set_last_writes(void (*write_out)(void*), void* context) {
  g_last_writes = nullptr;
  g_last_writes_context = context;
  g_last_writes = write_out;
}

const volatile std::sig_atomic_t* exit_flag() { return &g_exit; }

void request_exit(int signal_number) {
  if (g_exit == 0) g_exit_signal = signal_number;
  g_exit = 1;
  wake();
}

int exit_signal() { return g_exit_signal; }

int wake_fd() { return g_pipe[0]; }

bool drain_wake(bool& resumed) {
  resumed = false;
  if (g_wake_pending == 0) return false;
  g_wake_pending = 0;
  std::array<char, 64> buffer{};
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buffer.data(), buffer.size()) > 0) {
  }
  resumed = g_resumed != 0;
  g_resumed = 0;
  const bool resized = g_resize != 0;
  g_resize = 0;
  return resized;
}

void set_terminal_restore(int fd, const termios& original, std::string_view leave_bytes) {
  g_terminal.active = 0;
  g_terminal.fd = fd;
  g_terminal.original = original;
  copy_bytes(leave_bytes, g_terminal.leave, g_terminal.leave_size);
  g_terminal.active = 1;
}

void set_terminal_raw(const termios& raw, std::string_view enter_bytes) {
  g_terminal.raw = raw;
  copy_bytes(enter_bytes, g_terminal.enter, g_terminal.enter_size);
}

void clear_terminal_restore() { g_terminal.active = 0; }

void set_child_running(bool running) { g_child_running = running ? 1 : 0; }

void add_child_group(int group) {
  tell_guardian(group);
  for (volatile std::sig_atomic_t& place : g_child_groups) {
    if (place == 0) {
      place = group;
      return;
    }
  }
}

void remove_child_group(int group) {
  bool known = false;
  for (volatile std::sig_atomic_t& place : g_child_groups) {
    if (place != group) continue;
    place = 0;
    known = true;
  }
  if (known) tell_guardian(-group);
}

void end_child_groups() {
  constexpr int kPolls = 20;
  constexpr useconds_t kPollUs = 10000;
  kill_child_groups(SIGHUP);
  kill_child_groups(SIGTERM);
  for (int i = 0; i < kPolls; ++i) {
    bool left = false;
    for (volatile std::sig_atomic_t& group : g_child_groups) {
      if (group <= 0) continue;
      // Our own children stay zombies until reaped: those are reaped here.
      while (::waitpid(-static_cast<pid_t>(group), nullptr, WNOHANG) > 0) {
      }
      if (::kill(-static_cast<pid_t>(group), 0) == 0) left = true;
      else remove_child_group(group);
    }
    if (!left) return;
    ::usleep(kPollUs);
  }
  kill_child_groups(SIGKILL);
}

}  // namespace host::signals
