// The TCP socket driver against a loopback peer made in the test (127.0.0.1
// only, every wait bounded): connect, send, receive, the urgent byte, close,
// time-outs, refusals and their error numbers, listen and accept, address
// parsing and formatting, and the OSI address forms.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/net_socket_driver.h"
#include "net/net_transport.h"
#include "oslib/nt_signal.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/lookup.h"
#include "tests/net/net_test_helpers.h"

namespace {

// A plain listening socket on 127.0.0.1 with a free port.
struct Peer {
  // A value of -1 marks a descriptor that is not open. The destructor closes just the non-negative
  // ones, so a test that closes conn by hand must set it back to -1.
  int listener = -1;
  int conn = -1;
  uint16_t port = 0;
  Peer() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    ::listen(listener, 4);
    // The bind asks for port 0, since sin starts zeroed, so the kernel picks a free port. The name
    // must be read back after the bind to learn which one it was.
    socklen_t len = sizeof sin;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sin), &len);
    port = ntohs(sin.sin_port);
  }
  ~Peer() {
    if (conn >= 0) ::close(conn);
    if (listener >= 0) ::close(listener);
  }
  // Waits at most 5 s for a pending connection and takes it. The kernel completes handshakes into
  // the listen backlog, so a test can connect first and accept afterwards on the same thread.
  bool accept_one() {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    conn = ::accept(listener, nullptr, nullptr);
    return conn >= 0;
  }
  // Reads exactly n bytes within 5 s.
  std::string read_n(size_t n) {
    // Gathers pieces until n bytes are in. A time-out, an error or the end of the stream stops the
    // loop early and returns what has arrived so far, possibly an empty string. The wait is
    // renewed for each piece.
    std::string out;
    while (out.size() < n) {
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) break;
      char buf[4096];
      // The request is capped at what is still missing, so bytes beyond n stay queued in the
      // socket for a later read.
      ssize_t r = ::recv(conn, buf, std::min(sizeof buf, n - out.size()), 0);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  std::string address() const { return "127.0.0.1|" + std::to_string(port) + "|soctcp"; }
};

// Gives each test a started network layer, one service block and one client association with a
// session record. The tests connect it themselves, so a->transport is unset until connect_to has
// run.
class SocketDriver : public ::testing::Test {
 protected:
  // The network layer is started before any association is made. If the start fails, a stays null,
  // and TearDown, which googletest runs even then, relies on release accepting null.
  void SetUp() override {
    ASSERT_EQ(net_start_all(), 0);
    sb = blank_block();
    a = new_assoc(&sb);
  }
  void TearDown() override {
    release(a, &sb);
    net_stop_all();
  }
  // The block must point at the new association before the session record is made, because
  // asf_session_record_new receives just the block and finds the association through it.
  static asf_assoc* new_assoc(asf_service_block* b) {
    asf_assoc* x = asf_assoc_new(b, ASF_KIND_CLIENT, nullptr);
    b->association = x;
    asf_session_record_new(b, 0, "kb", "soctcp");
    return x;
  }
  // Points the block back at x first, since net_close works on whatever association the block
  // names. A transport that a test has already closed is null and skipped; an open one is aborted
  // so that teardown does not linger on unsent data.
  static void release(asf_assoc* x, asf_service_block* b) {
    if (!x) return;
    b->association = x;
    if (x->transport) net_close(b, NET_CLOSE_ABORT);
    asf_assoc_destroy(x);
  }
  // The parameters hold a bare pointer into address, which is good for the length of this call
  // because the caller's string outlives it. A null o means no options are given.
  int connect_to(const std::string& address, const sqlhosts_options* o = nullptr) {
    net_connect_params p{{NET_PEER_TEXT, address.c_str()}, o};
    return net_connect(&sb, &p);
  }
  // Needs a live connection: after a failed connect the driver data is null, and after net_close
  // the transport itself is gone.
  int socket_of(asf_assoc* x) { return static_cast<soc_data*>(x->transport->drv.data)->socket; }

  asf_service_block sb;
  asf_assoc* a = nullptr;
};

// Walks one connection through its whole life and checks at each stage which buffers are parked in
// the association's slots and which are with the caller.
TEST_F(SocketDriver, ConnectSendReceiveUrgentAndClose) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0) << sb.status;
  ASSERT_TRUE(peer.accept_one());
  asf_transport* t = a->transport;
  EXPECT_EQ(t->state, NET_TS_OPEN);
  // Protocol number 1 goes with the name soctcp, the same pair the Addresses fixture sets by hand.
  EXPECT_EQ(t->drv.protocol_id, 1);
  EXPECT_NE(t->drv.flags & NET_DRV_CONNECTING, 0u);
  EXPECT_EQ(t->drv.buffer_size, 4096);
  EXPECT_NE(t->drv.option_flags & NET_SOCKOPT_KEEPALIVE, 0u);
  EXPECT_NE(t->drv.option_flags & NET_SOCKOPT_LINGER, 0u);
  EXPECT_NE(t->drv.option_flags & NET_SOCKOPT_NODELAY, 0u);
  // With no options given keep-alive is on, which makes the word 15; switching keep-alive off
  // gives 13, as BufferSizeAndKeepAliveFromTheOptions shows.
  EXPECT_EQ(static_cast<soc_data*>(t->drv.data)->option_word, 15);

  // Four buffers parked; send room kept for the session header.
  ASSERT_NE(a->send_slot, nullptr);
  ASSERT_NE(a->recv_slot, nullptr);
  ASSERT_NE(a->xsend_slot, nullptr);
  ASSERT_NE(a->xrecv_slot, nullptr);
  // The urgent receive buffer has its storage inside the association's body, starting at the
  // second element of urgent_byte.
  EXPECT_EQ(a->xrecv_slot->base, &a->body->urgent_byte[1]);
  asf_buffer* out = a->send_slot;
  // Six bytes at the front are held back, so data starts at base + 6 and an empty buffer offers
  // 4096 - 6 = 4090 bytes.
  EXPECT_EQ(out->data, out->base + 6);
  EXPECT_EQ(out->length, 4096u - 6);
  // Clearing the slot takes the buffer out of it, so the check after the send proves that the
  // driver parked it again rather than that it never left.
  a->send_slot = nullptr;
  memcpy(out->data, "hello", 5);
  out->length = 5;
  ASSERT_EQ(net_send(&sb, out), 0);
  EXPECT_EQ(peer.read_n(5), "hello");
  EXPECT_EQ(a->send_slot, out);  // parked back, empty again
  EXPECT_EQ(out->length, 4096u - 6);

  // A buffer sent while it stays in its slot is emptied there as well.
  memcpy(out->data, "again", 5);
  // Here length is the number of bytes to send; after the send the same field again holds the free
  // room, 4090.
  out->length = 5;
  ASSERT_EQ(net_send(&sb, out), 0);
  EXPECT_EQ(peer.read_n(5), "again");
  EXPECT_EQ(a->send_slot, out);
  EXPECT_EQ(out->length, 4096u - 6);
  EXPECT_EQ(out->data, out->base + 6);

  ASSERT_EQ(::send(peer.conn, "world!", 6, 0), 6);
  // Passing a null buffer makes the driver use the parked receive buffer, which leaves recv_slot
  // empty until the test puts the buffer back.
  asf_buffer* in = nullptr;
  ASSERT_EQ(net_receive(&sb, &in), 0);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "world!");
  EXPECT_EQ(a->recv_slot, nullptr);  // handed up
  ASSERT_EQ(asf_buffer_put(a, ASF_BUF_RECV, in), 0);

  // The urgent byte reaches the peer out of band.
  asf_buffer* x = a->xsend_slot;
  x->data[0] = 'B';
  x->length = 1;
  ASSERT_EQ(net_send_urgent(&sb, x), 0);
  EXPECT_EQ(a->xsend_slot, x);
  char oob = 0;
  bool got = false;
  // Up to 500 tries with 10 ms between them, about 5 s in all. An out-of-band read fails until the
  // urgent byte has arrived, so a failed recv here just means try again.
  for (int i = 0; i < 500 && !got; ++i) {
    if (::recv(peer.conn, &oob, 1, MSG_OOB | MSG_DONTWAIT) == 1) got = true;
    else usleep(10000);
  }
  EXPECT_TRUE(got);
  EXPECT_EQ(oob, 'B');

  // Close shuts the connection: the peer reads its end.
  ASSERT_EQ(net_close(&sb, 0), 0);
  // The transport is detached by the close, so the fixture's release finds none and goes straight
  // to destroying the association.
  EXPECT_EQ(a->transport, nullptr);
  EXPECT_EQ(a->send_slot, nullptr);
  EXPECT_EQ(peer.read_n(1), "");
}

TEST_F(SocketDriver, PeerCloseIsATransferFailure) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0);
  ASSERT_TRUE(peer.accept_one());
  ::close(peer.conn);
  // The descriptor is closed already. Without this the destructor would close the same number
  // again, which by then could belong to another open file.
  peer.conn = -1;
  asf_buffer* in = nullptr;
  // The end of the stream is reported as a failure with a status, not as a successful receive of
  // zero bytes.
  EXPECT_EQ(net_receive(&sb, &in), -1);
  EXPECT_EQ(sb.status, ASF_E_TRANSFER);
  EXPECT_NE(a->recv_slot, nullptr);  // the buffer went back to its slot
}

// An abortive close against a peer that has stopped reading does not wait
// out the linger time: it resets the connection, so the peer reads a reset
// where an orderly close would end with the end of the stream.
TEST_F(SocketDriver, AbortiveCloseResetsAPeerThatStoppedReading) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0);
  ASSERT_TRUE(peer.accept_one());
  // Set after the connect, so it governs the sends alone. With a zero time-out a send that finds
  // no room returns at once, which is what ends the loop below.
  sb.timeout = 0;
  int sent = 0;
  // The count is a backstop. A successful send parks the buffer again, so the next turn can take
  // it from the slot and fill all of its room.
  for (; sent < 100000; ++sent) {
    asf_buffer* out = nullptr;
    ASSERT_EQ(asf_buffer_take(a, ASF_BUF_SEND, &out), 0);
    memset(out->data, 'z', out->length);
    if (net_send(&sb, out) != 0) break;
  }
  EXPECT_EQ(sb.status, ASF_ST_WOULD_BLOCK);  // both windows are full
  ASSERT_EQ(net_close(&sb, NET_CLOSE_ABORT), 0);
  EXPECT_EQ(a->transport, nullptr);
  // Starts at 1 to enter the loop, which reads past data that was queued before the reset. If a
  // poll times out, r stays positive and the check after the loop fails.
  ssize_t r = 1;
  int err = 0;
  while (r > 0) {
    pollfd p{peer.conn, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    char buf[65536];
    r = ::recv(peer.conn, buf, sizeof buf, 0);
    // Saved straight after recv, before another call can change errno. It has meaning only when r
    // is -1.
    err = errno;
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(err, ECONNRESET);
}

// Covers both directions of the zero time-out mode: a receive with nothing queued, then sends
// until the socket is full. It ends by checking that a later time-out value switches the mode off.
TEST_F(SocketDriver, ZeroTimeOutReportsWouldBlock) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0);
  ASSERT_TRUE(peer.accept_one());
  sb.timeout = 0;
  asf_buffer* in = nullptr;
  EXPECT_EQ(net_receive(&sb, &in), -1);
  EXPECT_EQ(sb.status, ASF_ST_WOULD_BLOCK);
  EXPECT_NE(a->recv_slot, nullptr);
  EXPECT_NE(a->transport->drv.flags & NET_DRV_ZERO_TIMEOUT, 0u);

  // The peer never reads: sends fill the socket until one would block; that
  // buffer keeps what it had not sent.
  asf_buffer* out = a->send_slot;
  // The test keeps the buffer out of its slot throughout. A successful send parks it, so the loop
  // clears the slot again; a send that would block leaves it with the caller, and the null slot
  // afterwards shows that.
  a->send_slot = nullptr;
  bool blocked = false;
  for (int i = 0; i < 10000 && !blocked; ++i) {
    // After a successful send length is back to the full room, so this fills the whole buffer each
    // time round.
    memset(out->data, 'z', out->length);
    if (net_send(&sb, out) == -1) {
      ASSERT_EQ(sb.status, ASF_ST_WOULD_BLOCK);
      blocked = true;
    } else {
      a->send_slot = nullptr;
    }
  }
  ASSERT_TRUE(blocked);
  EXPECT_GT(out->length, 0u);
  EXPECT_EQ(a->send_slot, nullptr);  // still with the caller
  asf_buffer_put(a, ASF_BUF_SEND, out);

  // A negative time-out leaves the zero time-out mode.
  sb.timeout = -1;
  ::send(peer.conn, "k", 1, 0);
  in = nullptr;
  EXPECT_EQ(net_receive(&sb, &in), 0);
  EXPECT_EQ(a->transport->drv.flags & NET_DRV_ZERO_TIMEOUT, 0u);
}

TEST_F(SocketDriver, RefusedConnectMapsTheErrorNumber) {
  // Creating and destroying a Peer yields a port number that was just free and on which nothing
  // listens any more, so the connect is refused.
  uint16_t port;
  {
    Peer gone;
    port = gone.port;
  }
  ASSERT_EQ(connect_to("127.0.0.1|" + std::to_string(port) + "|soctcp"), -1);
  EXPECT_EQ(sb.status, ASF_E_CONNECT);
  // The connect table in ErrorMapping gives PF_WSAECONNREFUSED the number 61, and that number is
  // passed up as the secondary status.
  EXPECT_EQ(sb.secondary, 61);
  // A failed connect leaves the transport attached in the failed state but without driver data.
  // The fixture still has to close it, which release does because the pointer is not null.
  EXPECT_EQ(a->transport->state, NET_TS_FAILED);
  EXPECT_EQ(a->transport->drv.data, nullptr);
}

TEST_F(SocketDriver, ConnectInProgressFinishesWithinTheWait) {
  // The connect runs without blocking: on loopback it is usually still in
  // progress when connect returns, and the driver waits for it.
  Peer peer;
  sb.timeout = 100;
  ASSERT_EQ(connect_to(peer.address()), 0) << sb.status << " " << sb.secondary;
  ASSERT_TRUE(peer.accept_one());
  // The socket is back in blocking mode for the transfers.
  int fl = fcntl(socket_of(a), F_GETFL);
  // The driver's non-blocking mode must not outlast the connect, so the flag is read from the real
  // descriptor rather than from the driver's own fields.
  EXPECT_EQ(fl & O_NONBLOCK, 0);
}

TEST_F(SocketDriver, BufferSizeAndKeepAliveFromTheOptions) {
  Peer peer;
  sqlhosts_options o{};
  o.keepalive = 0;
  o.buffer_size = 140;
  ASSERT_EQ(connect_to(peer.address(), &o), 0);
  EXPECT_EQ(a->transport->drv.buffer_size, 140);
  EXPECT_EQ(a->send_slot->capacity, 140u);
  // Keep-alive accounts for the value 2 in the word: 15 - 2 = 13.
  EXPECT_EQ(static_cast<soc_data*>(a->transport->drv.data)->option_word, 13);
  EXPECT_EQ(a->transport->drv.option_flags & NET_SOCKOPT_KEEPALIVE, 0u);
}

TEST_F(SocketDriver, CloseAfterSaveLeavesTheSocketOpen) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0);
  ASSERT_TRUE(peer.accept_one());
  // Remembered now because net_close drops the transport, and the test needs the number to show
  // that the descriptor outlives it.
  int s = socket_of(a);
  alignas(8) unsigned char area[64];
  asf_serial_buffer* b = asf_serial_new(0, 1, area, sizeof area);
  ASSERT_EQ(net_save(&sb, b), 0);
  // The saved form takes 28 + 16 = 44 bytes of the 64 in area. The restore below is given exactly
  // those 44.
  EXPECT_EQ(b->used, 28u + 16u);
  // The saved bytes live in area on the stack, so the serial object can be freed and a second one
  // laid over the same bytes for the restore.
  asf_serial_free(b);
  ASSERT_EQ(net_close(&sb, 0), 0);
  // Still connected: the peer sees neither data nor an end.
  pollfd p{peer.conn, POLLIN, 0};
  // A result of 0 means 100 ms passed with nothing to read. A closed connection would have made
  // the peer readable and poll return 1.
  EXPECT_EQ(::poll(&p, 1, 100), 0);
  // Sends on the raw descriptor to prove it is still connected. MSG_NOSIGNAL turns a broken
  // connection into an error return instead of a SIGPIPE that would end the test run.
  EXPECT_EQ(::send(s, "q", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(peer.read_n(1), "q");

  // Restoring takes the same socket back.
  asf_serial_buffer* r = asf_serial_new(0, 1, area, 44);
  ASSERT_EQ(net_restore(&sb, r), 0);
  asf_serial_free(r);
  ASSERT_NE(a->transport, nullptr);
  EXPECT_EQ(socket_of(a), s);
  EXPECT_NE(a->send_slot, nullptr);
  ::send(peer.conn, "r", 1, 0);
  asf_buffer* in = nullptr;
  ASSERT_EQ(net_receive(&sb, &in), 0);
  EXPECT_EQ(in->data[0], 'r');
  asf_buffer_put(a, ASF_BUF_RECV, in);
}

// Joins two associations of the driver to each other, with a third as the listener. Each has its
// own service block, since a block names one association at a time.
TEST_F(SocketDriver, ListenAndAcceptThroughTheDriver) {
  asf_service_block lsb = blank_block();
  asf_assoc* listener = asf_assoc_new(&lsb, ASF_KIND_LISTENER, nullptr);
  lsb.association = listener;
  net_listen_params lp{{NET_PEER_TEXT, "127.0.0.1|0|soctcp"}, nullptr};
  ASSERT_EQ(net_listen(&lsb, &lp, NET_LISTEN_OPEN), 0) << lsb.status;
  EXPECT_EQ(listener->transport->state, NET_TS_LISTENING);
  EXPECT_NE(listener->transport->flags & NET_TP_LISTENER, 0u);
  // The listener asked for port 0, so the driver stores the port it was really given in peer, in
  // network byte order.
  uint16_t port = ntohs(static_cast<uint16_t>(listener->transport->drv.peer.u.tcp.port));
  ASSERT_NE(port, 0);

  // Completes before net_accept is called, because the kernel queues the connection on the
  // listening socket.
  ASSERT_EQ(connect_to("127.0.0.1|" + std::to_string(port) + "|soctcp"), 0);

  asf_service_block nsb = blank_block();
  asf_assoc* server = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, nullptr);
  nsb.association = server;
  asf_session_record_new(&nsb, 0, "kb", "soctcp");
  net_formatted_address from{};
  // The call runs on the listener's block, so a failure is reported in lsb and not in the new
  // association's nsb.
  ASSERT_EQ(net_accept(&lsb, server, &from), 0) << lsb.status;
  EXPECT_EQ(server->transport->state, NET_TS_OPEN);
  EXPECT_NE(server->transport->drv.flags & NET_DRV_ACCEPTED, 0u);
  EXPECT_EQ(from.kind, NET_ADDR_KIND_NAME);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // client's port is picked by the kernel, so the middle part of the text is not checked.
  EXPECT_EQ(std::string(from.text).rfind("localhost|", 0), 0u) << from.text;
  EXPECT_NE(std::string(from.text).find("|soctcp"), std::string::npos);

  // Data flows both ways between the two ends of our own driver.
  asf_buffer* out = a->send_slot;
  a->send_slot = nullptr;
  memcpy(out->data, "ping", 4);
  out->length = 4;
  ASSERT_EQ(net_send(&sb, out), 0);
  asf_buffer* in = nullptr;
  nsb.timeout = 5000;
  ASSERT_EQ(net_receive(&nsb, &in), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "ping");
  asf_buffer_put(server, ASF_BUF_RECV, in);

  // An urgent send from the accepting side sends nothing.
  asf_buffer* x = server->xsend_slot;
  x->length = 1;
  EXPECT_EQ(net_send_urgent(&nsb, x), 0);

  release(server, &nsb);
  // Closing this way ends the listening socket but keeps the transport attached, so the release
  // that follows still has a transport to close.
  ASSERT_EQ(net_listen(&lsb, nullptr, NET_LISTEN_CLOSE), 0);
  release(listener, &lsb);
}

// Calls the urgent handler directly instead of waiting for a signal, then collects the byte
// through the driver's operation table.
TEST_F(SocketDriver, UrgentByteThroughTheHandler) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0);
  ASSERT_TRUE(peer.accept_one());
  net_driver_part* d = &a->transport->drv;
  EXPECT_EQ(soc_arm_urgent(d, a, &sb), -1);  // no delivery can be arranged here
  ASSERT_EQ(::send(peer.conn, "U", 1, MSG_OOB), 1);
  int rc = -1;
  // Retries for up to 200 x 10 ms = 2 s, as the byte may not have arrived yet. The handler takes
  // no arguments, so it must find the connection from state the driver keeps.
  for (int i = 0; i < 200 && rc != 0; ++i) {
    rc = soc_urgent_handler_tcp();
    if (rc != 0) usleep(10000);
  }
  ASSERT_EQ(rc, 0);
  asf_buffer* u = nullptr;
  ASSERT_EQ(net_driver_ops_for(1)->take_urgent(d, &u, &sb), 0);
  EXPECT_EQ(u->length, 1u);
  EXPECT_EQ(u->data[0], 'U');
  EXPECT_EQ(nt_signal_slot(NT_SIG_URGENT) != nullptr, true);
  // Nothing parked: no urgent byte to hand out.
  asf_buffer* none = nullptr;
  EXPECT_EQ(net_driver_ops_for(1)->take_urgent(d, &none, &sb), -1);
  EXPECT_EQ(sb.status, ASF_E_NO_URGENT);
  asf_buffer_put(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED, u);
}

// Both value cells are expected to hold the descriptor, and both start at 0 so that a cell left
// unwritten would show.
TEST_F(SocketDriver, GetOptionGivesTheSocket) {
  Peer peer;
  ASSERT_EQ(connect_to(peer.address()), 0);
  net_option o{5, {0, 0}};
  ASSERT_EQ(net_get_option(&sb, &o), 0);
  EXPECT_EQ(o.value[0], socket_of(a));
  EXPECT_EQ(o.value[1], socket_of(a));
  EXPECT_EQ(net_control(&sb, nullptr), 0);
}

TEST(SocketWait, ZeroIsReadyAndLongWaitsUseWholeSeconds) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pf_wsadata wd;
  pf_wsa_startup(PF_WINSOCK_VERSION, &wd);
  // Nothing has been written to the pair, yet the result is 0: a wait of no length counts as ready
  // without regard to the socket's state.
  EXPECT_EQ(soc_wait(sv[0], 0, 0, SOC_WAIT_READ), 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(soc_wait(sv[0], 0, 1500, SOC_WAIT_READ), -1);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // The lower bound leaves 100 ms of slack below one second, and the upper one stays clear of 1500
  // ms, so only a wait cut down to whole seconds fits between them.
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 1400);  // 1500 ms waits one whole second
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(soc_wait(sv[0], 0, 50, SOC_WAIT_READ), -1);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
           .count();
  // A wait below one second keeps its milliseconds: rounding 50 ms up to a second would break this
  // bound.
  EXPECT_LT(ms, 900);
  EXPECT_EQ(soc_wait(sv[0], 0, 50, SOC_WAIT_WRITE), 0);
  ::write(sv[1], "x", 1);
  EXPECT_EQ(soc_wait(sv[0], 0, 50, SOC_WAIT_READ_EXC), 0);
  pf_wsa_cleanup();
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST(ErrorMapping, PerCallTables) {
  // The same error gets different numbers depending on the call: PF_WSAEWOULDBLOCK is 36 for
  // connect but 35 for recv, and PF_WSAEAFNOSUPPORT is 47 for connect, 49 for bind and 13 for
  // socket. A table row therefore needs both the call and the error.
  struct Case {
    soc_call call;
    int wsa;
    int number;
  } cases[] = {
      {SOC_CALL_CONNECT, PF_WSAEWOULDBLOCK, 36},
      {SOC_CALL_CONNECT, PF_WSAEINPROGRESS, 36},
      {SOC_CALL_CONNECT, PF_WSAECONNREFUSED, 61},
      {SOC_CALL_CONNECT, PF_WSAETIMEDOUT, 60},
      {SOC_CALL_CONNECT, PF_WSAEMFILE, 9},
      {SOC_CALL_CONNECT, PF_WSAEAFNOSUPPORT, 47},
      {SOC_CALL_BIND, PF_WSAEINVAL, 9},
      {SOC_CALL_BIND, PF_WSAEADDRINUSE, 48},
      {SOC_CALL_BIND, PF_WSAEAFNOSUPPORT, 49},
      {SOC_CALL_BIND, PF_WSAENETDOWN, 13},
      {SOC_CALL_RECV, PF_WSAEWOULDBLOCK, 35},
      {SOC_CALL_RECV, PF_WSAEINVAL, 14},
      {SOC_CALL_RECV, PF_WSAEOPNOTSUPP, 9},
      {SOC_CALL_RECV, PF_WSAECONNRESET, 54},
      {SOC_CALL_SEND, PF_WSAENETRESET, 9},
      {SOC_CALL_SEND, PF_WSAEACCES, 13},
      {SOC_CALL_ACCEPT, PF_WSAENOTSOCK, 9},
      {SOC_CALL_ACCEPT, PF_WSANOTINITIALISED, 50},
      {SOC_CALL_SETSOCKOPT, PF_WSAEINVAL, 14},
      {SOC_CALL_SETSOCKOPT, PF_WSAENOTCONN, 9},
      {SOC_CALL_SOCKET, PF_WSAEAFNOSUPPORT, 13},
      {SOC_CALL_SOCKET, PF_WSAEPROTOTYPE, 41},
      {SOC_CALL_SHUTDOWN, PF_WSAENOTCONN, 57},
      {SOC_CALL_CLOSESOCKET, PF_WSAENOTSOCK, 9},
      {SOC_CALL_IOCTL, PF_WSAENOTSOCK, 9},
      {SOC_CALL_LISTEN, PF_WSAEISCONN, 56},
      // Not listed for the call: no number.
      {SOC_CALL_RECV, PF_WSAECONNREFUSED, 0},
      {SOC_CALL_SHUTDOWN, PF_WSAEINTR, 0},
      {SOC_CALL_SOCKET, PF_WSAEWOULDBLOCK, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(soc_map_error(c.call, c.wsa), c.number) << c.call << " " << c.wsa;
}

TEST(ErrorMapping, UnlistedErrorLeavesTheCell) {
  pf_wsadata wd;
  pf_wsa_startup(PF_WINSOCK_VERSION, &wd);
  // Preloaded with a value that neither check expects, so the 9 read below must have been written
  // by the failing call.
  nt_errno_set(77);
  // A handle that is not a socket: closesocket lists ENOTSOCK as 9.
  EXPECT_EQ(soc_x_closesocket(987654), PF_SOCKET_ERROR);
  EXPECT_EQ(nt_errno_get(), 9);
  pf_wsa_cleanup();
  // Without a start-up every call fails with NOTINITIALISED: 50 for
  // socket, and shutdown lists it too.
  nt_errno_set(0);
  // Has to come after the clean-up above, since it is the missing start-up that makes the call
  // fail.
  EXPECT_EQ(soc_x_socket(PF_AF_INET, PF_SOCK_STREAM, 0), PF_INVALID_SOCKET);
  EXPECT_EQ(nt_errno_get(), 50);
}

// ---- addresses ---------------------------------------------------------------
int fake_host(const char* name, pf_host_result* out) {
  // One host name is known and any other is not found, so the address tests do not depend on the
  // machine's resolver.
  if (strcmp(name, "dbhost") != 0) return PF_WSAHOST_NOT_FOUND;
  memset(out, 0, sizeof *out);
  strcpy(out->name, "dbhost");
  out->addrtype = 2;
  out->length = 4;
  out->count = 1;
  const unsigned char a[4] = {10, 1, 2, 3};
  memcpy(out->addrs[0], a, 4);
  return 0;
}
int fake_serv(const char* name, const char*, pf_serv_result* out) {
  if (strcmp(name, "qmsqlsvc") != 0) return PF_WSANO_DATA;
  memset(out, 0, sizeof *out);
  strcpy(out->name, "qmsqlsvc");
  // Given in host byte order. The parser converts it, since the port it stores is in network order
  // and ParseTcp applies ntohs before comparing.
  out->port = 1526;
  strcpy(out->proto, "tcp");
  return 0;
}
// No address has a name here, which forces FormatTcp onto the forms the driver makes without a
// lookup.
int fake_addr(const void*, int, int, pf_host_result*) { return PF_WSAHOST_NOT_FOUND; }

// Runs the address functions on a bare driver part, with no association or connection. The lookups
// are replaced by the fakes above, and TearDown removes them so that later tests see the normal
// resolver.
class Addresses : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_lookup_hooks h{};
    h.host_by_name = fake_host;
    h.serv_by_name = fake_serv;
    h.host_by_addr = fake_addr;
    pf_set_lookup_hooks(&h);
    pf_wsadata wd;
    pf_wsa_startup(PF_WINSOCK_VERSION, &wd);
    memset(&d, 0, sizeof d);
    d.protocol_id = 1;
    d.protocol_name = "soctcp";
    net_load_driver_ops(&d);
  }
  void TearDown() override {
    pf_wsa_cleanup();
    pf_set_lookup_hooks(nullptr);
  }
  net_driver_part d;
};

TEST_F(Addresses, ParseTcp) {
  // The text is cut at its first and last bar: a|b|c|soctcp gives host a, service b|c and protocol
  // soctcp. The fake resolver does not know host a either, yet the status is the service's -931,
  // so the service is looked up before the host. A port above 65535 or fewer than two bars gives
  // -25591 with no name in the text.
  struct Case {
    const char* text;
    bool listener;
    int status;        // 0 success
    const char* addr;  // dotted, on success
    unsigned port;
    const char* named;  // the service block's text on failure
  } cases[] = {
      {"dbhost|1526|soctcp", false, 0, "10.1.2.3", 1526, ""},
      {"dbhost||soctcp", false, 0, "10.1.2.3", 0, ""},
      {"dbhost|qmsqlsvc|soctcp", false, 0, "10.1.2.3", 1526, ""},
      {"127.0.0.1|9088|soctcp", false, 0, "127.0.0.1", 9088, ""},
      {"*dbhost|1526|soctcp", false, 0, "10.1.2.3", 1526, ""},
      {"*|1526|soctcp", true, 0, "0.0.0.0", 1526, ""},
      {"*dbhost|1526|soctcp", true, 0, "0.0.0.0", 1526, ""},
      {"a|b|c|soctcp", false, -931, nullptr, 0, "b|c"},  // service "b|c" is looked up
      {"nohost|1526|soctcp", false, -930, nullptr, 0, "nohost"},
      {"dbhost|nosvc|soctcp", false, -931, nullptr, 0, "nosvc"},
      {"1.2.3.999|1|soctcp", false, -930, nullptr, 0, "1.2.3.999"},
      {"dbhost|70000|soctcp", false, -25591, nullptr, 0, ""},
      {"dbhost1526soctcp", false, -25591, nullptr, 0, ""},
      {"dbhost|soctcp", false, -25591, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    asf_service_block sb = blank_block();
    // Decides what a leading star means. For a client it is dropped and the host after it is
    // looked up; for a listener the whole host becomes the any address. Set for each case because
    // d is shared by all of them.
    d.flags = c.listener ? NET_DRV_LISTENER : 0;
    net_address out;
    int rc = soc_parse_tcp(&d, c.text, &out, &sb);
    if (c.status == 0) {
      ASSERT_EQ(rc, 0) << c.text << " " << sb.status;
      in_addr ia;
      ia.s_addr = out.u.tcp.addr;
      EXPECT_STREQ(inet_ntoa(ia), c.addr) << c.text;
      EXPECT_EQ(ntohs(static_cast<uint16_t>(out.u.tcp.port)), c.port) << c.text;
    } else {
      EXPECT_EQ(rc, -1) << c.text;
      EXPECT_EQ(sb.status, c.status) << c.text;
      EXPECT_STREQ(sb.text, c.named) << c.text;
    }
  }
  asf_service_block sb = blank_block();
  net_address out;
  EXPECT_EQ(soc_parse_tcp(&d, nullptr, &out, &sb), -1);
  EXPECT_EQ(sb.status, -25591);
}

TEST_F(Addresses, FormatTcp) {
  struct Case {
    const char* addr;
    unsigned port;
    int kind;
    const char* text;
  } cases[] = {
      {"127.0.0.1", 1526, 8, "localhost|1526|soctcp"},
      {"0.0.0.0", 0, 8, "WILDCARD|0|soctcp"},
      {"10.1.2.3", 99, 2, "a010203|99|soctcp"},  // no reverse name: hexadecimal
  };
  for (const auto& c : cases) {
    net_address a{};
    a.u.tcp.addr = inet_addr(c.addr);
    a.u.tcp.port = htons(static_cast<uint16_t>(c.port));
    net_formatted_address f{};
    asf_service_block sb = blank_block();
    ASSERT_EQ(soc_format_tcp(&d, &a, &f, &sb), 0);
    EXPECT_EQ(f.kind, c.kind) << c.addr;
    EXPECT_STREQ(f.text, c.text);
  }
}

TEST_F(Addresses, NativeTcpRoundTrip) {
  net_address a{};
  a.u.tcp.addr = inet_addr("127.0.0.1");
  a.u.tcp.port = htons(1526);
  pf_sockaddr_in sin;
  // Goes in as the room available and comes back as the size used, 16.
  int len = sizeof sin;
  asf_service_block sb = blank_block();
  ASSERT_EQ(soc_to_native_tcp(&d, &a, &sin, &len, &sb), 0);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(sin.sin_family, 2);
  EXPECT_EQ(sin.sin_port, htons(1526));
  net_address back;
  ASSERT_EQ(soc_from_native_tcp(&d, &sin, len, &back, &sb), 0);
  EXPECT_EQ(back.u.tcp.addr, a.u.tcp.addr);
  EXPECT_EQ(back.u.tcp.port, a.u.tcp.port);
  // Less room than the 16 bytes the form needs, so the conversion must refuse.
  len = 8;
  EXPECT_EQ(soc_to_native_tcp(&d, &a, &sin, &len, &sb), -1);
}

// Uses its own driver part for protocol 13 and takes one address through parsing, the 72-byte
// native form, the way back and the text form.
TEST_F(Addresses, OsiFormsAndSocket) {
  net_driver_part o{};
  o.protocol_id = 13;
  o.protocol_name = "socosi";
  asf_service_block sb = blank_block();
  net_address a;
  ASSERT_EQ(soc_parse_osi(&o, "node7|258|socosi", &a, &sb), 0);
  EXPECT_STREQ(a.u.osi.host, "node7");
  EXPECT_EQ(ntohs(a.u.osi.selector), 258);
  ASSERT_EQ(soc_parse_osi(&o, "node7||socosi", &a, &sb), 0);
  EXPECT_EQ(a.u.osi.selector, 0);
  EXPECT_EQ(soc_parse_osi(&o, "node7|x1|socosi", &a, &sb), -1);
  EXPECT_EQ(soc_parse_osi(&o, "node7", &a, &sb), -1);
  EXPECT_EQ(sb.status, -25591);

  // The earlier parses left a with an empty selector or a failed result, so it is filled again
  // before the conversion.
  soc_parse_osi(&o, "node7|258|socosi", &a, &sb);
  unsigned char native[72];
  int len = sizeof native;
  ASSERT_EQ(soc_to_native_osi(&o, &a, native, &len, &sb), 0);
  EXPECT_EQ(len, 72);
  unsigned char expect[72] = {};
  // Five 16-bit words fill bytes 0 to 9 and the name starts at byte 10. The selector stands here
  // as plain 258, while net_address keeps it in network order. The compare spans all 72 bytes, so
  // the unused tail must be zero too.
  uint16_t head[5] = {7, 0, 7, 2, 258};  // host byte order
  memcpy(expect, head, sizeof head);
  memcpy(expect + 10, "node7", 5);
  EXPECT_EQ(memcmp(native, expect, 72), 0);
  net_address back;
  ASSERT_EQ(soc_from_native_osi(&o, native, 72, &back, &sb), 0);
  EXPECT_STREQ(back.u.osi.host, "node7");
  EXPECT_EQ(back.u.osi.selector, a.u.osi.selector);
  // A length field that runs past the form is refused.
  uint16_t bad = 200;
  // Overwrites the third word, at byte offset 4, turning its 7 into 200, which is more than the 72
  // bytes passed in.
  memcpy(native + 4, &bad, 2);
  EXPECT_EQ(soc_from_native_osi(&o, native, 72, &back, &sb), -1);

  net_formatted_address f{};
  ASSERT_EQ(soc_format_osi(&o, &a, &f, &sb), 0);
  EXPECT_STREQ(f.text, "node7|258|socosi");
  EXPECT_EQ(f.kind, 8);
}

TEST_F(Addresses, OsiSocketsDoNotExistHere) {
  asf_service_block sb = blank_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  net_connect_params p{{NET_PEER_TEXT, "node7|1|socosi"}, nullptr};
  // Fails when the socket is created, before any connecting is tried, hence the socket status and
  // not ASF_E_CONNECT.
  EXPECT_EQ(net_connect(&sb, &p), -1);
  EXPECT_EQ(sb.status, ASF_E_SOCKET);
  EXPECT_EQ(sb.secondary, 13);  // EAFNOSUPPORT as the socket table numbers it
  // The transport is closed before the association is destroyed, the same order as in the
  // fixtures' helpers.
  net_close(&sb, 0);
  asf_assoc_destroy(a);
}

TEST(OptionWord, KeepAliveBit) {
  EXPECT_EQ(soc_option_word(1), 15);
  EXPECT_EQ(soc_option_word(0), 13);
  // An argument with further bits set gives the same word as 1, so the extra bits do not spill
  // into the rest of it.
  EXPECT_EQ(soc_option_word(3), 15);
}

}  // namespace

namespace {

// For tests that need listeners alone. Each test makes its own service blocks and must drop its
// listeners before TearDown stops the network layer.
class Listening : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net_start_all(), 0); }
  void TearDown() override { net_stop_all(); }
  // The result of net_listen is not checked here on purpose of use: callers read sb->status, and
  // one of them expects the open to fail. The association is returned either way and has to be
  // dropped.
  static asf_assoc* listener(asf_service_block* sb, const std::string& address) {
    asf_assoc* l = asf_assoc_new(sb, ASF_KIND_LISTENER, nullptr);
    sb->association = l;
    net_listen_params lp{{NET_PEER_TEXT, address.c_str()}, nullptr};
    net_listen(sb, &lp, NET_LISTEN_OPEN);
    return l;
  }
  // Points the block at l again and closes whatever transport is left, which includes one in the
  // failed state, before destroying the association.
  static void drop(asf_assoc* l, asf_service_block* sb) {
    sb->association = l;
    if (l->transport) net_close(sb, NET_CLOSE_LISTENER);
    asf_assoc_destroy(l);
  }
};

TEST_F(Listening, SecondListenerOnAPortInUseFailsToBind) {
  asf_service_block sb1 = blank_block();
  asf_assoc* l1 = listener(&sb1, "127.0.0.1|0|soctcp");
  ASSERT_EQ(sb1.status, 0);
  uint16_t port = ntohs(static_cast<uint16_t>(l1->transport->drv.peer.u.tcp.port));
  asf_service_block sb2 = blank_block();
  asf_assoc* l2 = listener(&sb2, "127.0.0.1|" + std::to_string(port) + "|soctcp");
  EXPECT_EQ(sb2.status, ASF_E_BIND);
  // Matches the bind table, where PF_WSAEADDRINUSE is 48.
  EXPECT_EQ(sb2.secondary, 48);
  EXPECT_EQ(l2->transport->state, NET_TS_FAILED);
  drop(l2, &sb2);
  drop(l1, &sb1);
}

TEST_F(Listening, WildcardListenerAndRearm) {
  asf_service_block sb = blank_block();
  asf_assoc* l = listener(&sb, "*|0|soctcp");
  ASSERT_EQ(sb.status, 0);
  EXPECT_EQ(l->transport->drv.peer.u.tcp.addr, 0u);  // the any address
  EXPECT_NE(l->transport->drv.flags & NET_DRV_LISTENER, 0u);
  // Kept so that the re-arm can be shown to hold on to the same descriptor instead of opening a
  // new one.
  int s = static_cast<soc_data*>(l->transport->drv.data)->socket;
  EXPECT_EQ(static_cast<soc_data*>(l->transport->drv.data)->option_word, 15);
  // Re-arming a listener that has its socket changes nothing.
  EXPECT_EQ(net_listen(&sb, nullptr, NET_LISTEN_REARM), 0);
  EXPECT_EQ(static_cast<soc_data*>(l->transport->drv.data)->socket, s);
  EXPECT_EQ(l->transport->state, NET_TS_LISTENING);
  // Closing it: state failed, driver data gone.
  EXPECT_EQ(net_listen(&sb, nullptr, NET_LISTEN_CLOSE), 0);
  EXPECT_EQ(l->transport->state, NET_TS_FAILED);
  EXPECT_EQ(l->transport->drv.data, nullptr);
  drop(l, &sb);
}

TEST_F(Listening, AcceptOnAClosedListenerFails) {
  asf_service_block sb = blank_block();
  asf_assoc* l = listener(&sb, "127.0.0.1|0|soctcp");
  ASSERT_EQ(sb.status, 0);
  // Fetched before the accept so that the test can close the descriptor behind the driver's back
  // and mend the field at the end.
  soc_data* sd = static_cast<soc_data*>(l->transport->drv.data);
  ::close(sd->socket);  // the handle no longer names a socket
  asf_service_block nsb = blank_block();
  asf_assoc* n = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, nullptr);
  EXPECT_EQ(net_accept(&sb, n, nullptr), -1);
  EXPECT_EQ(sb.status, ASF_E_ACCEPT);
  EXPECT_EQ(sb.secondary, 9);  // ENOTSOCK as the accept table numbers it
  EXPECT_NE(l->transport->flags & NET_TP_FAILED_OP, 0u);
  // Even a failed accept attaches a transport to the new association, so the test has to close it
  // through nsb before destroying n.
  ASSERT_NE(n->transport, nullptr);
  EXPECT_EQ(n->transport->state, NET_TS_FAILED);
  nsb.association = n;
  net_close(&nsb, NET_CLOSE_ABORT);
  asf_assoc_destroy(n);
  // The descriptor is already closed. Clearing the field keeps drop from closing a number that may
  // since have been given to another file.
  sd->socket = -1;
  drop(l, &sb);
}

}  // namespace
