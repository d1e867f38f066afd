// The TCP backends on loopback: listen and tcp talking to each other, one
// peer at a time, a peer that goes, and a client that calls again on DTR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/backends/listen_line.h"
#include "host/backends/tcp_line.h"
#include "support/backends_support.h"

namespace {

using backends_support::pump;
using backends_support::receive_until;
using backends_support::send;

// A plain listening socket on an ephemeral loopback port.
struct TestServer {
  int fd = -1;
  int port = 0;
  TestServer() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks a free one, and getsockname() below
    // reads back which.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // From here the kernel completes connections by itself, up to the backlog. A client can
    // therefore connect before the test calls accept().
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~TestServer() { close(fd); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// The socket turns non-blocking only after connect(), so the connection is complete on return
// while later reads can be polled inside pump(). The caller closes the descriptor.
int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

TEST(BackendsNet, ListenAndTcpTalkOnePeerAtATime) {
  std::string error;
  auto server = host::ListenLine::open("0", error);
  ASSERT_TRUE(server) << error;
  EXPECT_EQ(server->local_address().substr(0, 10), "127.0.0.1:");
  EXPECT_FALSE(server->modem_inputs().dcd);
  server->set_modem_control(true, true);
  auto client = host::TcpLine::open(server->local_address(), error);
  ASSERT_TRUE(client) << error;
  client->set_modem_control(true, true);
  EXPECT_TRUE(client->modem_inputs().cts);
  // The client is connected as soon as the kernel has queued it, but the server shows carrier only
  // once it has been pumped and has taken the caller.
  ASSERT_TRUE(pump({server.get()}, [&] { return server->modem_inputs().dcd; }));
  send(*client, "ATDT\r");
  std::string at_server;
  EXPECT_TRUE(receive_until(*server, at_server, "ATDT\r"));
  send(*server, "CONNECT\r\n");
  std::string at_client;
  EXPECT_TRUE(receive_until(*client, at_client, "CONNECT\r\n"));
  // A second caller is turned away while the first is on.
  const int second = connect_to(std::stoi(server->local_address().substr(10)));
  char c = 0;
  // A read of 0 is the end of the stream. While the connection is merely idle the non-blocking
  // read gives -1, so only a real close by the server ends the wait.
  EXPECT_TRUE(pump({server.get()}, [&] { return read(second, &c, 1) == 0; }));
  close(second);
  // The first hangs up: the server waits for the next.
  client.reset();
  std::string rest;
  EXPECT_TRUE(pump({server.get()}, [&] {
    backends_support::drain(*server, rest);
    return !server->modem_inputs().dcd;
  }));
  EXPECT_EQ(server->notice(),
            "peer disconnected, waiting for the next on " + server->local_address());
  // A new caller getting carrier shows that the place of the first one was freed.
  auto again = host::TcpLine::open(server->local_address(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(pump({server.get()}, [&] { return server->modem_inputs().dcd; }));
  EXPECT_TRUE(server->notice().empty());
}

TEST(BackendsNet, TcpPeerLostThenCalledAgainWhenDtrIsRaisedAfterADrop) {
  TestServer test_server;
  std::string error;
  auto client = host::TcpLine::open(test_server.address(), error);
  ASSERT_TRUE(client) << error;
  client->set_modem_control(true, true);
  // This accept() blocks, but open() has already made the connection, so it is waiting in the
  // backlog.
  int peer = accept(test_server.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // The bytes go out ahead of the close, so the client has data to deliver before it meets the end
  // of the stream.
  ASSERT_EQ(write(peer, "bye", 3), 3);
  close(peer);
  std::string got;
  // Draining and the carrier test share one step, so bytes that arrive ahead of the loss are
  // collected before the wait ends.
  EXPECT_TRUE(pump({client.get()}, [&] {
    backends_support::drain(*client, got);
    return !client->modem_inputs().dcd;
  }));
  EXPECT_EQ(got, "bye") << "what the peer sent before it left still arrives";
  EXPECT_EQ(client->notice(), "connection closed by the peer (raise DTR to try again)");
  EXPECT_EQ(client->fd(), -1);
  EXPECT_TRUE(client->transmit('x')) << "nobody to hear it, nothing stuck";
  // Raising DTR that was never dropped does nothing; a drop and a raise call again.
  client->set_modem_control(true, true);
  client->service(backends_support::now_us());
  EXPECT_FALSE(client->modem_inputs().dcd);
  // It is the change from low to high that places the call, so DTR has to go down first. The raise
  // just above, with DTR already up, left the line disconnected.
  client->set_modem_control(false, false);
  client->set_modem_control(true, true);
  // The notice is checked before any pumping: raising DTR only starts the call, and carrier
  // follows once the line has been pumped.
  EXPECT_EQ(client->notice(), "connecting to " + test_server.address());
  peer = accept(test_server.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(pump({client.get()}, [&] { return client->modem_inputs().dcd; }));
  EXPECT_TRUE(client->notice().empty());
  send(*client, "hello again");
  client->service(backends_support::now_us());
  char buf[32] = {};
  // The accepted socket blocks, so this waits for data. "hello again" is 11 bytes.
  EXPECT_EQ(read(peer, buf, sizeof buf), 11);
  close(peer);
}

TEST(BackendsNet, RefusedConnectionIsAnOpenError) {
  int port = 0;
  {
    // The server exists only to learn a port number that was free a moment ago. Once it is
    // destroyed nobody listens there, and a connection is refused.
    TestServer closed_again;
    port = closed_again.port;
  }
  std::string error;
  EXPECT_FALSE(host::open_line_backend("tcp:127.0.0.1:" + std::to_string(port), error));
  // The error begins with the whole text given, prefix included, followed by the system's reason.
  EXPECT_EQ(error, "tcp:127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

}  // namespace
