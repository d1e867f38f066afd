// A host helper thread that waits in TIOCMIWAIT for a change of a serial
// device's modem inputs and only wakes the main loop (a byte on a pipe and a
// flag), so that an idle program need not poll the inputs.
#pragma once

#include <atomic>
#include <thread>

namespace host {

class ModemWatch {
 public:
  ModemWatch() = default;
  ModemWatch(const ModemWatch&) = delete;
  ModemWatch& operator=(const ModemWatch&) = delete;
  ~ModemWatch() { stop(); }

  // Starts watching the device; false when no thread could be started.
  bool start(int device_fd);
  // Ends the thread (it is woken out of its wait by a signal of its own).
  void stop();
  bool running() const { return thread_.joinable(); }
  // Readable when an input changed, or when the driver turned out unable to
  // wait for changes; -1 when not watching.
  int wake_fd() const { return pipe_[0]; }
  // Whether an input changed since the last call: a memory read while nothing
  // happened, the pipe drained when something did.
  bool take_change();
  // The driver cannot wait for changes (a pseudo-terminal, some USB
  // adapters): the inputs must be polled instead.
  bool unsupported() const { return unsupported_.load(std::memory_order_acquire); }

 private:
  void run(int device_fd);

  std::thread thread_;
  int pipe_[2] = {-1, -1};
  std::atomic<bool> changed_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> unsupported_{false};
};

}  // namespace host
