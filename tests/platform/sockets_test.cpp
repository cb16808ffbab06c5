/*
 * Drives the socket layer over loopback and checks results, option values and Windows Sockets
 * error codes. The fixture starts the layer before each of its tests and cleans it up afterwards,
 * while the start-up test does its own counting and so stays outside the fixture. Most exchanges
 * begin with a connected pair made in a single thread: listen on a free port, connect, accept,
 * then drop the listener. The last error is read straight after the failing call, before another
 * socket call can change it.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace {

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_wsadata d;
    ASSERT_EQ(pf_wsa_startup(PF_WINSOCK_VERSION, &d), 0);
  }
  void TearDown() override { pf_wsa_cleanup(); }

  // port_net is stored as it comes, so it must already be in network byte order. The callers here
  // pass 0, which is the same in either order.
  pf_sockaddr_in loopback(uint16_t port_net) {
    pf_sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = PF_AF_INET;
    a.sin_port = port_net;
    a.sin_addr = pf_inet_addr("127.0.0.1");
    return a;
  }
  // A listening socket on a free loopback port.
  pf_socket_t listener(pf_sockaddr_in* where) {
    pf_socket_t l = pf_socket(PF_AF_INET, PF_SOCK_STREAM, 0);
    EXPECT_NE(l, PF_INVALID_SOCKET);
    // Port 0 lets the system pick a free port, so runs do not collide over a fixed number. The
    // number is known only after the bind, which is why pf_getsockname fills in where for the
    // caller to connect to.
    pf_sockaddr_in a = loopback(0);
    EXPECT_EQ(pf_bind(l, &a, sizeof a), 0);
    EXPECT_EQ(pf_listen(l, 5), 0);
    int len = sizeof *where;
    EXPECT_EQ(pf_getsockname(l, where, &len), 0);
    return l;
  }
  // Works without a second thread because the listen queue completes the connection before
  // pf_accept is called. The caller owns both sockets and must close them. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void connected_pair(pf_socket_t* client, pf_socket_t* server) {
    pf_sockaddr_in where;
    pf_socket_t l = listener(&where);
    *client = pf_socket(PF_AF_INET, PF_SOCK_STREAM, 0);
    ASSERT_EQ(pf_connect(*client, &where, sizeof where), 0);
    pf_sockaddr_in peer;
    int len = sizeof peer;
    *server = pf_accept(l, &peer, &len);
    ASSERT_NE(*server, PF_INVALID_SOCKET);
    EXPECT_EQ(peer.sin_addr, pf_inet_addr("127.0.0.1"));
    // The accepted connection has its own socket, so closing the listener does not disturb it.
    pf_closesocket(l);
  }
};

// A plain TEST, because it must begin with no start-up in force; the fixture's SetUp would make
// the first pf_socket succeed and raise each count by one.
TEST(WinsockStartup, ReportsVersionOneOneAndCountsStartups) {
  pf_wsadata d;
  EXPECT_EQ(pf_socket(PF_AF_INET, PF_SOCK_STREAM, 0), PF_INVALID_SOCKET);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSANOTINITIALISED);
  // The low byte is the major version: 0x0001 asks for major 1, minor 0. A refused start-up is not
  // counted, so the count checked next is still 0.
  EXPECT_EQ(pf_wsa_startup(0x0001, &d), PF_WSAVERNOTSUPPORTED);  // 1.0
  EXPECT_EQ(pf_wsa_startup_count(), 0);
  ASSERT_EQ(pf_wsa_startup(0x0101, &d), 0);
  EXPECT_EQ(d.version, 0x0101);
  EXPECT_EQ(d.high_version, 0x0101);
  ASSERT_EQ(pf_wsa_startup(0x0202, &d), 0);  // asks for more, is offered 1.1
  EXPECT_EQ(d.version, 0x0101);
  EXPECT_EQ(pf_wsa_startup_count(), 2);
  EXPECT_EQ(pf_wsa_cleanup(), 0);
  pf_socket_t s = pf_socket(PF_AF_INET, PF_SOCK_STREAM, 0);
  EXPECT_NE(s, PF_INVALID_SOCKET);  // one start-up is still in force
  pf_closesocket(s);
  EXPECT_EQ(pf_wsa_cleanup(), 0);
  // Two start-ups succeeded and two clean-ups have undone them, so a third has nothing left to
  // undo and fails.
  EXPECT_EQ(pf_wsa_cleanup(), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSANOTINITIALISED);
}

TEST_F(Winsock, LoopbackExchangeAndOptions) {
  pf_socket_t c, s;
  connected_pair(&c, &s);
  int on = 1;
  EXPECT_EQ(pf_setsockopt(c, PF_SOL_SOCKET, PF_SO_KEEPALIVE, &on, sizeof on), 0);
  EXPECT_EQ(pf_setsockopt(c, PF_IPPROTO_TCP, PF_TCP_NODELAY, &on, sizeof on), 0);
  char one = 1;
  EXPECT_EQ(pf_setsockopt(c, PF_SOL_SOCKET, PF_SO_REUSEADDR, &one, 1), 0);  // a BOOL byte
  pf_linger lg = {1, 60};
  EXPECT_EQ(pf_setsockopt(c, PF_SOL_SOCKET, PF_SO_LINGER, &lg, sizeof lg), 0);
  // len is read and written by pf_getsockopt: it goes in as the room available. It is set again
  // further down because the linger structure has its own size.
  int v = 0, len = sizeof v;
  EXPECT_EQ(pf_getsockopt(c, PF_SOL_SOCKET, PF_SO_KEEPALIVE, &v, &len), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(pf_getsockopt(c, PF_IPPROTO_TCP, PF_TCP_NODELAY, &v, &len), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(pf_getsockopt(c, PF_SOL_SOCKET, PF_SO_TYPE, &v, &len), 0);
  EXPECT_EQ(v, PF_SOCK_STREAM);
  pf_linger got = {0, 0};
  len = sizeof got;
  EXPECT_EQ(pf_getsockopt(c, PF_SOL_SOCKET, PF_SO_LINGER, &got, &len), 0);
  EXPECT_EQ(got.l_onoff, 1);
  EXPECT_EQ(got.l_linger, 60);
  EXPECT_EQ(pf_setsockopt(c, PF_SOL_SOCKET, 0x7777, &on, sizeof on), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAENOPROTOOPT);

  EXPECT_EQ(pf_send(c, "ping", 4, 0), 4);
  char buf[16];
  EXPECT_EQ(pf_recv(s, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  // The urgent byte travels apart from the stream.
  EXPECT_EQ(pf_send(c, "!", 1, PF_MSG_OOB), 1);
  // Gives the urgent byte 20 ms to arrive, since an out-of-band read can fail when nothing urgent
  // has come in yet.
  usleep(20000);
  EXPECT_EQ(pf_recv(s, buf, 1, PF_MSG_OOB), 1);
  EXPECT_EQ(buf[0], '!');
  pf_closesocket(c);
  EXPECT_EQ(pf_recv(s, buf, sizeof buf, 0), 0);  // the peer closed
  pf_closesocket(s);
}

TEST_F(Winsock, PeerCloseNeverKillsTheProcess) {
  // The default action for SIGPIPE ends the process, so a send that raised it would stop the whole
  // test program here instead of returning an error.
  signal(SIGPIPE, SIG_DFL);
  pf_socket_t c, s;
  connected_pair(&c, &s);
  pf_closesocket(s);
  std::string block(65536, 'x');
  int rc = 0;
  // The first sends may still succeed, because the kernel buffers data before it learns that the
  // peer has gone. The loop retries up to 50 times with 1 ms pauses and stops at the first
  // failure.
  for (int i = 0; i < 50 && rc != PF_SOCKET_ERROR; i++) {
    rc = pf_send(c, block.data(), (int)block.size(), 0);
    usleep(1000);
  }
  EXPECT_EQ(rc, PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAECONNRESET);
  pf_closesocket(c);
}

TEST_F(Winsock, NonBlockingSelectAndPendingCount) {
  pf_socket_t c, s;
  connected_pair(&c, &s);
  uint32_t nb = 1;
  ASSERT_EQ(pf_ioctlsocket(s, PF_FIONBIO, &nb), 0);
  char buf[8];
  EXPECT_EQ(pf_recv(s, buf, sizeof buf, 0), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEWOULDBLOCK);
  pf_fd_set rd;
  pf_fd_zero(&rd);
  pf_fd_set_add(s, &rd);
  pf_timeval zero = {0, 0};
  // A zero timeout polls and returns at once. Select leaves only ready sockets in the set, so the
  // count drops from 1 to 0 and the set has to be filled again before the next call.
  EXPECT_EQ(pf_select(&rd, nullptr, nullptr, &zero), 0);
  EXPECT_EQ(rd.count, 0u);
  ASSERT_EQ(pf_send(c, "abc", 3, 0), 3);
  pf_fd_zero(&rd);
  pf_fd_set_add(s, &rd);
  pf_fd_set wr;
  pf_fd_zero(&wr);
  pf_fd_set_add(c, &wr);
  pf_timeval second = {1, 0};
  // The result adds up the sets: s is readable and c is writable, so 1 + 1 = 2. The one second is
  // only an upper limit on the wait.
  EXPECT_EQ(pf_select(&rd, &wr, nullptr, &second), 2);
  EXPECT_TRUE(pf_fd_isset(s, &rd));
  EXPECT_TRUE(pf_fd_isset(c, &wr));
  uint32_t pending = 0;
  ASSERT_EQ(pf_ioctlsocket(s, PF_FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 3u);
  EXPECT_EQ(pf_ioctlsocket(s, 1, &pending), PF_SOCKET_ERROR);  // no such command
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEINVAL);
  // With no set given at all, the call is an error and not a plain sleep.
  EXPECT_EQ(pf_select(nullptr, nullptr, nullptr, &zero), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEINVAL);
  pf_closesocket(c);
  pf_closesocket(s);
}

TEST_F(Winsock, ErrorsAreWindowsSocketsCodes) {
  // A port nobody listens on refuses.
  pf_sockaddr_in where;
  // Opening and closing a listener yields a port number that was free a moment ago, so the connect
  // below finds nobody there.
  pf_socket_t l = listener(&where);
  pf_closesocket(l);
  pf_socket_t c = pf_socket(PF_AF_INET, PF_SOCK_STREAM, 0);
  EXPECT_EQ(pf_connect(c, &where, sizeof where), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAECONNREFUSED);
  pf_closesocket(c);

  EXPECT_EQ(pf_socket(7, PF_SOCK_SEQPACKET, 29), PF_INVALID_SOCKET);  // no OSI transport
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEAFNOSUPPORT);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe end is a valid descriptor but no socket. The refusal must also leave it open: with the
  // read end closed, the write below would fail.
  EXPECT_EQ(pf_closesocket(fds[0]), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAENOTSOCK);
  EXPECT_EQ(write(fds[1], "x", 1), 1);  // the pipe is still open
  close(fds[0]);
  close(fds[1]);

  pf_socket_t a, b;
  connected_pair(&a, &b);
  ASSERT_EQ(pf_shutdown(a, PF_SD_SEND), 0);
  // Only a's sending side is shut, so its own send fails while b reads an orderly end of stream,
  // reported as 0.
  EXPECT_EQ(pf_send(a, "x", 1, 0), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAESHUTDOWN);
  char buf[4];
  EXPECT_EQ(pf_recv(b, buf, sizeof buf, 0), 0);
  pf_closesocket(a);
  pf_closesocket(b);

  // Only the family differs from a good address, so the bind can fail for no other reason. The
  // later bind has a good address but a length of 4, too short for the structure.
  pf_sockaddr_in bad = where;
  bad.sin_family = 7;
  pf_socket_t d = pf_socket(PF_AF_INET, PF_SOCK_STREAM, 0);
  EXPECT_EQ(pf_bind(d, &bad, sizeof bad), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEAFNOSUPPORT);
  EXPECT_EQ(pf_bind(d, &where, 4), PF_SOCKET_ERROR);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEFAULT);
  pf_closesocket(d);
  EXPECT_EQ(pf_inet_addr("300.1.1.1"), PF_INADDR_NONE);
}

}  // namespace
