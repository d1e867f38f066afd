// Signals of the process: SIGTERM, SIGHUP and SIGINT from outside ask the
// system to end (a flag the virtual PC checks at its service points),
// SIGWINCH reports a resize, SIGTSTP and SIGCONT hand the terminal back and
// take it again, and a crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE) puts the
// user's terminal back before the process dies. Signal handlers can reach
// only process-wide state, so this unit keeps it, and nothing else does.
#pragma once

#include <termios.h>

#include <csignal>
#include <string_view>

namespace host::signals {

// Installs the handlers and the wake pipe; once per process.
bool install();
// Set by an exit signal; the virtual PC reads it.
const volatile std::sig_atomic_t* exit_flag();
// The same request from inside the host layer: the terminal hung up
// (SIGHUP), a key script gave up (0).
void request_exit(int signal_number);
// The signal that asked the process to end, 0 when none did: the process
// leaves with 128 + its number, as shells expect of a process a signal ended.
int exit_signal();
// Readable after any of the signals above: the idle wait watches it.
int wake_fd();
// Empties the wake pipe; returns true when a resize was reported since.
bool drain_wake(bool& resumed);

// What a crash, a stop or a second exit signal must write and set to put the
// terminal back (all of it kept in static storage, used from the handler).
void set_terminal_restore(int fd, const termios& original, std::string_view leave_bytes);
void clear_terminal_restore();
// The terminal state to put back after SIGCONT (raw mode, the enter bytes).
void set_terminal_raw(const termios& raw, std::string_view enter_bytes);

// What a crash or a second exit signal still writes before the process
// dies (the files' buffered data), with plain write(2)s; null: nothing.
void set_last_writes(void (*write_out)(void*), void* context);

// While a child process has the terminal, SIGINT is the child's.
void set_child_running(bool running);

// The process groups of our children. A crash or a second exit signal kills
// them at once; end_child_groups asks them to end (SIGHUP, SIGTERM), waits a
// moment and kills what is left. Every way out of the process calls it.
void add_child_group(int group);
void remove_child_group(int group);
void end_child_groups();

}  // namespace host::signals
