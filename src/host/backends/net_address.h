// Host and port texts of the TCP backends, resolved once, so that a
// reconnection never waits on a name lookup.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct SocketAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = 0;
};

// Splits "HOST:PORT" ("[v6]:PORT" too); with `host_optional`, a lone "PORT"
// leaves `host` empty. False (with `error` set) when it does not parse.
bool split_host_port(std::string_view text, bool host_optional, std::string& host,
                     std::string& port, std::string& error);
// Every address of the host and port, for a client or (passive) a server.
bool resolve(const std::string& host, const std::string& port, bool passive,
             std::vector<SocketAddress>& out, std::string& error);
// "127.0.0.1:2323" or "[::1]:2323".
std::string address_text(const sockaddr* address, socklen_t length);
// A non-blocking connect to the first address that answers within the time;
// the connected descriptor, or -1 with `error` set.
int connect_within(const std::vector<SocketAddress>& addresses, int timeout_ms, std::string& error);
// Starts a non-blocking connect; the descriptor (connecting) or -1.
int start_connect(const SocketAddress& address);
// 1 connected, 0 still connecting, -1 failed (`error` set).
int connect_progress(int fd, std::string& error);

}  // namespace host
