// Address parsing, resolution and connecting for the TCP backends.
#include "host/backends/net_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/backends/messages.h"

namespace host {

// Turns an address text into connected or bindable socket addresses and back into text.
// split_host_port() checks the text, resolve() does the one lookup that may block, and the stored
// results can then be tried again and again. A caller either pairs start_connect() with repeated
// connect_progress() calls, or lets connect_within() do both and wait.
bool split_host_port(std::string_view text, bool host_optional, std::string& host,
                     std::string& port, std::string& error) {
  host.clear();
  port.clear();
  // The last colon splits, so the colons inside "[::1]:2323" stay with the host, which becomes
  // "::1" once its brackets are off.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    if (!host_optional) {
      error = std::string(line_text::kBadAddress) + std::string(text);
      return false;
    }
    port = text;
  } else {
    std::string_view h = text.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    host = h;
    port = text.substr(colon + 1);
  }
  unsigned long number = 0;
  // Runs before the digits are checked, so the sum may be meaningless or wrap around; it counts
  // only if the port has one to five digits, and then 99999 is the most it can reach.
  for (char c : port) number = number * 10 + static_cast<unsigned long>(c - '0');
  const bool numeric = !port.empty() && port.size() <= 5 &&
                       port.find_first_not_of("0123456789") == std::string::npos;
  if (!numeric || number > 65535) {
    error = std::string(line_text::kBadPort) + std::string(text);
    return false;
  }
  if (host.empty() && !host_optional) {
    error = std::string(line_text::kBadAddress) + std::string(text);
    return false;
  }
  return true;
}

bool resolve(const std::string& host, const std::string& port, bool passive,
             std::vector<SocketAddress>& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is already a number, so no service name is looked up. AI_PASSIVE matters only when no
  // host is given to getaddrinfo().
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* list = nullptr;
  const int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (r != 0) {
    error = host + ":" + port + ": " + gai_strerror(r);
    return false;
  }
  out.clear();
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    SocketAddress s;
    // sockaddr_storage has room for an address of either family, so the copy outlives the list
    // freed below.
    std::memcpy(&s.address, a->ai_addr, a->ai_addrlen);
    s.length = a->ai_addrlen;
    s.family = a->ai_family;
    out.push_back(s);
  }
  freeaddrinfo(list);
  return !out.empty();
}

std::string address_text(const sockaddr* address, socklen_t) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  std::string out = "[";
  out += text;
  out += "]:";
  out += std::to_string(ntohs(in6->sin6_port));
  return out;
}

int start_connect(const SocketAddress& address) {
  const int fd = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A non-blocking connect normally ends in EINPROGRESS; the attempt goes on in the kernel and
  // connect_progress() learns the result.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0 ||
      errno == EINPROGRESS)
    return fd;
  // close() may change errno, which connect_within() reads for its message.
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

int connect_progress(int fd, std::string& error) {
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  // A failed connect makes the socket writable too, so only SO_ERROR tells success from failure.
  int so_error = 0;
  socklen_t len = sizeof so_error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
  if (so_error == 0) return 1;
  error = std::strerror(so_error);
  return -1;
}

int connect_within(const std::vector<SocketAddress>& addresses, int timeout_ms,
                   std::string& error) {
  error = "no address";
  for (const SocketAddress& a : addresses) {
    const int fd = start_connect(a);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    // The time is given to each address in turn: with 3000 ms, two silent addresses take about 6
    // s. If none connects, the error is that of the last one tried.
    if (poll(&p, 1, timeout_ms) <= 0) {
      error = "timed out";
      close(fd);
      continue;
    }
    if (connect_progress(fd, error) == 1) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace host
