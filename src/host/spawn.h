// Starting a child process in a process group of its own that dies with us:
// fork and exec with PR_SET_PDEATHSIG, the group recorded so that every way
// out (exit, exit signal, crash) can end it with all that it started.
#pragma once

#include <sys/types.h>

namespace host {

struct SpawnRequest {
  const char* path = nullptr;
  char* const* argv = nullptr;
  // Descriptors that become the child's standard input, output and error (-1: ours).
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool stdin_from_dev_null = false;
  // A session of its own (no terminal); otherwise a process group of its own
  // that becomes the foreground group of `terminal_fd` when that is a terminal.
  bool new_session = true;
  int terminal_fd = -1;
};

// 0 and the child's pid, or the errno why it could not be started.
int spawn_child(const SpawnRequest& request, pid_t& pid);
// The child has been reaped: its group is no longer ours to end, and a
// terminal it had in the foreground comes back to us.
void child_reaped(pid_t pid, int terminal_fd);

}  // namespace host
