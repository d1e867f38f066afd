// Helpers for the line backend tests: run a backend's service with real
// time until a condition holds (bounded), and collect what it received.
#pragma once

#include <poll.h>
#include <time.h>

#include <functional>
#include <string>

#include "host/line_backend.h"

namespace backends_support {

inline int64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

inline bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// Services the backends and waits on their descriptors until `done` holds or
// the time runs out; returns `done()`.
inline bool pump(std::initializer_list<host::LineBackend*> lines, const std::function<bool()>& done,
                 int64_t timeout_ms = 3000) {
  const int64_t end = now_us() + timeout_ms * 1000;
  for (;;) {
    for (host::LineBackend* l : lines) {
      l->mark_readable();  // as the machine's look does
      l->service(now_us());
    }
    if (done()) return true;
    if (now_us() >= end) return false;
    pollfd fds[4];
    nfds_t n = 0;
    for (host::LineBackend* l : lines)
      if (l->fd() >= 0 && n < 4) fds[n++] = pollfd{l->fd(), POLLIN, 0};
    poll(fds, n, 5);
  }
}

// Takes everything the backend has received now into `into`, as the UART
// does: straight from the read-ahead where the backend offers it, otherwise
// through receive().
inline void drain(host::LineBackend& line, std::string& into) {
  for (;;) {
    uint8_t plain = 0;
    host::ReceivedByte b;
    if (line.take_plain(plain)) into += static_cast<char>(plain);
    else if (line.receive(b)) into += static_cast<char>(b.value);
    else return;
  }
}

// Pumps until `into` holds `expected` somewhere (or the time runs out).
inline bool receive_until(host::LineBackend& line, std::string& into, const std::string& expected,
                          int64_t timeout_ms = 3000) {
  return pump(
      {&line},
      [&] {
        drain(line, into);
        return into.find(expected) != std::string::npos;
      },
      timeout_ms);
}

// Sends a burst: gathered, then written at once.
inline void send(host::LineBackend& line, std::string_view text) {
  for (char c : text) line.transmit(static_cast<uint8_t>(c));
  line.flush();
}

}  // namespace backends_support
