// The modem input watch of the device line.
#include "host/backends/modem_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace host {

namespace {

// The signal that takes the watch thread out of its wait; its handler does
// nothing, it is only there so that the wait ends with EINTR.
int wake_signal() { return SIGRTMIN + 3; }

void ignore_signal(int) {}

void install_wake_handler() {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the ioctl must return
  sigaction(wake_signal(), &action, nullptr);
}

}  // namespace

bool ModemWatch::start(int device_fd) {
  stop();
  if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return false;
  }
  install_wake_handler();
  stopping_ = false;
  finished_ = false;
  unsupported_ = false;
  changed_ = false;
  // The thread gets no other signal: the process's handlers run on the main thread.
  sigset_t all, old;
  sigfillset(&all);
  sigdelset(&all, wake_signal());
  pthread_sigmask(SIG_SETMASK, &all, &old);
  thread_ = std::thread(&ModemWatch::run, this, device_fd);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return true;
}

void ModemWatch::run(int device_fd) {
  constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;
  while (!stopping_.load(std::memory_order_acquire)) {
    if (::ioctl(device_fd, TIOCMIWAIT, kInputs) != 0) {
      if (errno == EINTR) continue;
      unsupported_.store(true, std::memory_order_release);
    }
    // The byte first, the flag after: whoever clears the flag and then
    // drains the pipe leaves no byte behind without a flag.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
    changed_.store(true, std::memory_order_release);
    if (unsupported()) break;
  }
  finished_.store(true, std::memory_order_release);
}

void ModemWatch::stop() {
  if (thread_.joinable()) {
    stopping_.store(true, std::memory_order_release);
    // A signal sent just before the thread entered its wait would be lost:
    // send again until it is out.
    while (!finished_.load(std::memory_order_acquire)) {
      pthread_kill(thread_.native_handle(), wake_signal());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }
  for (int& fd : pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool ModemWatch::take_change() {
  if (!changed_.exchange(false, std::memory_order_acq_rel)) return false;
  char buffer[64];
  while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
  }
  return true;
}

}  // namespace host
