// The session layer against a loopback peer scripted in the test: the
// connect request and reply with and without headers, older peers' bare
// replies, the text form of the first message, the accepting side, data
// framing in header mode, the interrupt byte and close.  Every byte the
// peer checks is written out by hand here.
#include "net/sl_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "tests/net/net_test_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads exactly n bytes (5 s at most).
Bytes read_n(int fd, size_t n) {
  // Each wait has its own 5000 ms. On a timeout, an end of stream or an error the result is simply
  // shorter than n, so a test that goes on to index it has to check the size first.
  Bytes out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    unsigned char buf[4096];
    // Asking for no more than is still missing leaves later bytes in the socket. A script can thus
    // read a 16-byte request and then a 106-byte message with two calls, even if they arrive
    // together.
    ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// Waits a little for the client to close, without holding the test up.
void linger_for_close(int fd) {
  // The RawServer closes the socket as soon as the script returns. This holds that back until the
  // client closes or sends something, or 300 ms pass.
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 300);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE would
// end the whole test process.
void write_all(int fd, const Bytes& b) { ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

// The first argument is a copy, so shared constants such as kRequestHeader stay as they are. Text
// with zero bytes inside must come as a std::string built with its length, or it would stop at the
// first zero.
Bytes cat(Bytes a, const std::string& s) {
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

// A raw peer that accepts one connection and runs a script on it.
struct RawServer {
  // The listener is open and the port known before the constructor returns, so a client may
  // connect before the thread gets to accept. `got` is filled by the thread and may be read only
  // after th has been joined.
  int listener = -1;
  uint16_t port = 0;
  std::thread th;
  Bytes got;  // what the script read
  template <typename F>
  explicit RawServer(F script) {
    listener = listen_socket(&port);
    // The thread keeps a pointer to this object, which therefore has to stay where it was built
    // until the join.
    th = std::thread([this, script] {
      pollfd p{listener, POLLIN, 0};
      // If no client comes within 5 s the script is not run at all, so the join in the destructor
      // cannot wait forever on accept.
      if (::poll(&p, 1, 5000) != 1) return;
      int c = ::accept(listener, nullptr, nullptr);
      script(c, got);
      ::close(c);
    });
  }
  ~RawServer() {
    // A test that needs `got` has joined already, hence the check. The join comes before the
    // listener is closed because the thread may still be polling it.
    if (th.joinable()) th.join();
    ::close(listener);
  }
  std::string address() const { return "127.0.0.1|" + std::to_string(port) + "|soctcp"; }
};

// Holds one client association on TCP. The tests drive it with connect() against a RawServer, and
// TearDown copes with whatever state they leave, from an open connection to a refused one.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(net_start_all(), 0);
    sb = blank_block();
    a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    sb.association = a;
    ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), 0);
  }
  void TearDown() override {
    sb.association = a;
    // The session is closed first, while its transport is still there; net_close then takes a
    // transport the session did not close. Both go before the association that holds them, and the
    // network layer stops last.
    if (a->sl && a->sl->common) sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    sl_buffer_free(reply);
    asf_assoc_destroy(a);
    net_stop_all();
  }
  // `form` is the message form combined with an open kind, as in SL_FORM_BINARY | 1. The reply
  // buffer goes into the fixture's `reply`, so a test that connects again should free and clear
  // the old one first.
  int connect(const std::string& address, int form, int version, const std::string& request,
              bool multiplex = false) {
    sqlhosts_options o{};
    o.keepalive = 1;
    o.multiplex = multiplex ? 1 : 0;
    // Address and request are copied into members because the parameter block and the buffer only
    // point at the text; the members outlive this call.
    address_text = address;
    net_connect_params p{{NET_PEER_TEXT, address_text.c_str()}, &o};
    request_text = request;
    asf_buffer rq{};
    rq.data = rq.base = reinterpret_cast<unsigned char*>(request_text.data());
    rq.length = rq.capacity = static_cast<unsigned>(request_text.size());
    return sl_connect(&sb, form, &p, version, &rq, &reply, nullptr);
  }
  std::string reply_text() const {
    return reply ? std::string(reinterpret_cast<char*>(reply->data), reply->length) : "";
  }

  asf_service_block sb;
  asf_assoc* a = nullptr;
  asf_buffer* reply = nullptr;
  std::string address_text, request_text;
};

const Bytes kRequestHeader = {0x00, 0x10, 0x01, 0xBD, 0x00, 0x00};  // 16 bytes, type 1, 0x80|61
const Bytes kRequestHeaderPlain = {0x00, 0x10, 0x01, 0x3D, 0x00, 0x00};

// Bit 7 in the flags of both request and reply (0xBD, not 0x3D) turns header mode on. From then on
// each data message carries its own six-byte header, and the total length in it marks where the
// message ends.
TEST_F(Session, ConnectInHeaderModeFramesDataMessages) {
  RawServer srv([](int c, Bytes& got) {
    got = read_n(c, 16);
    // Accepted, headers, version 61, capacity 4096; 4 bytes of reply.
    write_all(c, cat({0x00, 0x10, 0x02, 0xBD, 0x10, 0x00}, "okay-okay-"));
    Bytes data = read_n(c, 106);
    got.insert(got.end(), data.begin(), data.end());
    // Two data messages of slot 0 in one write.
    write_all(c, cat(cat({0x00, 0x09, 0x06, 0x00, 0x00, 0x00}, "one"),
                     std::string("\x00\x0a\x06\x00\x00\x00two!", 10)));
    linger_for_close(c);
  });
  ASSERT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789", true), 0) << sb.status;
  EXPECT_EQ(a->sl->state, SL_S_OPEN);
  // Together the three flags make 7, so the comparison fails if even one of them is missing.
  EXPECT_EQ(a->sl->flags & (SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED | SL_SF_OPENER), 7);
  EXPECT_EQ(reply_text(), "okay-okay-");
  EXPECT_EQ(a->sl->common->peer_version, 61);

  // 100 bytes of data go out as 106 with the header in front.
  asf_buffer* out = a->send_slot;
  // The buffer is taken out of the slot before it goes to sl_send, so that the association does
  // not still list a buffer that is on its way out.
  a->send_slot = nullptr;
  memset(out->data, 'd', 100);
  out->length = 100;
  ASSERT_EQ(sl_send(&sb, out), 0) << sb.status << " " << sb.secondary;

  asf_buffer* in = nullptr;
  ASSERT_EQ(sl_receive(&sb, &in), 0) << sb.status << " " << sb.secondary;
  // Both messages came in one write, 9 bytes (6 + 3) and 10 bytes (6 + 4). The first receive has
  // to stop at its length and keep the rest for the second.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "one");
  ASSERT_EQ(sl_receive(&sb, &in), 0) << sb.status << " " << sb.secondary;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "two!");
  ASSERT_EQ(sl_close(&sb, SL_CLOSE_RELEASE, nullptr), 0);
  EXPECT_EQ(a->transport, nullptr);  // the last session closed the connection
  // Only after the join are the thread's bytes in `got` complete and safe to read from this
  // thread.
  srv.th.join();
  Bytes want = cat(kRequestHeader, "0123456789");
  Bytes data_head = {0x00, 0x6A, 0x06, 0x00, 0x00, 0x00};
  // An ASSERT, since the iterators below would run past the end of a shorter vector.
  ASSERT_EQ(srv.got.size(), 16u + 106u);
  EXPECT_EQ(Bytes(srv.got.begin(), srv.got.begin() + 16), want);
  EXPECT_EQ(Bytes(srv.got.begin() + 16, srv.got.begin() + 22), data_head);
  EXPECT_EQ(srv.got[22], 'd');
}

// The reply's flags are 0x3D, without bit 7, so the session drops headers for its data: the peer
// reads exactly 100 bytes, not 106, and its nine raw bytes come back as one message.
TEST_F(Session, WithoutHeaderModeDataGoesBare) {
  RawServer srv([](int c, Bytes& got) {
    read_n(c, 16);
    write_all(c, cat({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"));  // no bit 7
    got = read_n(c, 100);
    write_all(c, cat({}, "raw reply"));
    linger_for_close(c);
  });
  ASSERT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), 0) << sb.status;
  EXPECT_EQ(a->sl->flags & SL_SF_HEADER_MODE, 0);
  asf_buffer* out = a->send_slot;
  a->send_slot = nullptr;
  EXPECT_EQ(out->data, out->base);  // no room kept for headers any more
  memset(out->data, 'e', 100);
  out->length = 100;
  ASSERT_EQ(sl_send(&sb, out), 0) << sb.status << " " << sb.secondary;
  asf_buffer* in = nullptr;
  ASSERT_EQ(sl_receive(&sb, &in), 0) << sb.status << " " << sb.secondary;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "raw reply");
  sl_close(&sb, SL_CLOSE_RELEASE, nullptr);
  srv.th.join();
  EXPECT_EQ(srv.got, Bytes(100, 'e'));
}

TEST_F(Session, TextFormWritesDbAndTheCodecHeader) {
  RawServer srv([](int c, Bytes& got) {
    // 20 bytes are 2 for "db", 8 for the coded header and 10 of text. The length inside the header
    // is still 16, counting the header as its 6 binary bytes.
    got = read_n(c, 20);
    write_all(c, cat({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"));
  });
  ASSERT_EQ(connect(srv.address(), SL_FORM_TEXT | 1, 61, "dbhostd ab"), 0) << sb.status;
  // Six bytes are 48 bits, or eight letters of 6 bits each. 00 10 01 splits into 0, 1, 0, 1 (ABAB)
  // and 3D 00 00 into 15, 16, 0, 0 (PQAA).
  srv.th.join();
  // 00 10 01 3D 00 00 in the 6-bit alphabet is "ABABPQAA".
  EXPECT_EQ(std::string(srv.got.begin(), srv.got.end()), "dbABABPQAAdbhostd ab");
}

// 0x0809 is 2057, one more than the largest connect message of 2056. The peer sends no body, so
// the client has to give up on the header alone.
TEST_F(Session, ReplyLongerThanAConnectMessageIsRefused) {
  RawServer srv([](int c, Bytes&) {
    read_n(c, 16);
    write_all(c, {0x08, 0x09, 0x02, 0x3D, 0x00, 0x00});  // 2057 bytes announced
    linger_for_close(c);
  });
  EXPECT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_HEADER);
  EXPECT_EQ(a->sl->state, SL_S_FAILED);
}

// Each type comes in a well-formed message, 0x14 being 6 + 14 bytes, so it is the type alone that
// makes the reply invalid.
TEST_F(Session, UnexpectedReplyTypesAreRefused) {
  for (unsigned char type : {4, 5, 6, 7, 10}) {
    RawServer srv([type](int c, Bytes&) {
      read_n(c, 16);
      write_all(c, cat({0x00, 0x14, type, 0x3D, 0x00, 0x00}, "0123456789abcd"));
      linger_for_close(c);
    });
    EXPECT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), -1);
    EXPECT_EQ(sb.status, ASF_E_BAD_HEADER) << int(type);
    // The same association connects again in the next round, so the failed session and its
    // transport have to be gone by then.
    sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
  }
}

// A refusal is a proper answer and not a transfer error: it has its own status and state, and its
// 11 bytes of data (17 less the header) still reach the caller. The same association can connect
// again after a close.
TEST_F(Session, RefusalAndConnectAgain) {
  {
    RawServer srv([](int c, Bytes&) {
      read_n(c, 16);
      write_all(c, cat({0x00, 0x11, 0x03, 0x3D, 0x00, 0x00}, "refused-now"));
      linger_for_close(c);
    });
    EXPECT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), -1);
    EXPECT_EQ(sb.status, ASF_ST_REFUSED);
    EXPECT_EQ(a->sl->state, SL_S_REFUSED);
    EXPECT_EQ(reply_text(), "refused-now");
    EXPECT_EQ(a->transport, nullptr);  // a refusal closes the transport
    // The transport is gone already, yet the close succeeds and takes the session from refused to
    // closed, ready for the second connect.
    EXPECT_EQ(sl_close(&sb, SL_CLOSE_RELEASE, nullptr), 0);
    EXPECT_EQ(a->sl->state, SL_S_CLOSED);
  }
  sl_buffer_free(reply);
  // Without this, TearDown would free the same buffer again if the next connect fails without
  // setting a new one.
  reply = nullptr;
  {
    RawServer srv([](int c, Bytes&) {
      read_n(c, 16);
      write_all(c, cat({0x00, 0x16, 0x0C, 0x80, 0x00, 0x00}, std::string(16, 'x')));
      linger_for_close(c);
    });
    // "Connect separately" answers only a join: on a connection of its own
    // it is not a valid reply.
    EXPECT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), -1);
    EXPECT_EQ(sb.status, ASF_E_BAD_HEADER);
    EXPECT_EQ(a->sl->state, SL_S_FAILED);
  }
}

// These replies have no session header, just pairs of bytes. Pairs of 0, 15 are dropped as
// acceptance, up to two for kind 1 and one for kinds 2 and 4; the first other pair of kind 1 means
// refusal and is kept as the start of the data.
TEST_F(Session, OlderPeersBareReplies) {
  struct Case {
    int open_kind;
    Bytes reply;
    int result;
    std::string data;
  } cases[] = {
      {1, cat({0, 15, 0, 15}, "rest.."), 0, "rest.."},  // accepted, 4 bytes dropped
      {2, cat({0, 15}, "more.."), 0, "more.."},         // accepted, 2 bytes dropped
      {4, {0, 15}, 0, ""},                              // accepted, no data
      {1, cat({0, 15, 0, 13}, "xx"), -1, std::string("\x00\x0d", 2) + "xx"},  // refused
      {1, cat({0, 13, 0, 4}, "ab"), -1, std::string("\x00\x0d\x00\x04", 4) + "ab"},
  };
  for (const auto& c : cases) {
    // The script captures a copy of the reply by value, so the server thread does not depend on
    // the loop's table.
    Bytes r = c.reply;
    RawServer srv([r](int fd, Bytes&) {
      read_n(fd, 16);
      write_all(fd, r);
      linger_for_close(fd);
    });
    int rc = connect(srv.address(), SL_FORM_BINARY | c.open_kind, 61, "0123456789");
    EXPECT_EQ(rc, c.result) << c.open_kind << " " << sb.status;
    if (c.result == -1) {
      EXPECT_EQ(sb.status, ASF_ST_REFUSED);
    }
    EXPECT_EQ(reply_text(), c.data) << c.open_kind;
    // The -1 stands for a missing connection record, so this also shows that the record is still
    // there after a refusal. Version 0 marks a peer that answered without a header.
    EXPECT_EQ(a->sl->common ? a->sl->common->version : -1, 0);
    sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    sl_buffer_free(reply);
    reply = nullptr;
  }
}

TEST_F(Session, InterruptSendsTheUrgentByte) {
  RawServer srv([](int c, Bytes& got) {
    read_n(c, 16);
    write_all(c, cat({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"));
    // The urgent byte may arrive after the script starts to look, so it looks up to 500 times, 10
    // ms apart, about 5 s in all. If none comes, `got` stays empty and the comparison fails
    // instead of the test hanging.
    for (int i = 0; i < 500; ++i) {
      char b;
      if (::recv(c, &b, 1, MSG_OOB | MSG_DONTWAIT) == 1) {
        got.push_back(static_cast<unsigned char>(b));
        break;
      }
      usleep(10000);
    }
  });
  ASSERT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), 0);
  EXPECT_EQ(sl_interrupt(&sb), 0);
  srv.th.join();
  EXPECT_EQ(srv.got, Bytes{'B'});
}

TEST_F(Session, OptionsOfTheSession) {
  RawServer srv([](int c, Bytes&) {
    read_n(c, 16);
    write_all(c, cat({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"));
    linger_for_close(c);
  });
  ASSERT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789"), 0);
  sl_option_rec o{SL_OPT_SESSION_INFO, {nullptr, nullptr}};
  ASSERT_EQ(sl_option(&sb, &o), 0);
  EXPECT_EQ(*static_cast<int*>(o.value[0]), 1);
  // The option hands out the address of the session's own flags, not a copy, so the pointer is
  // good only as long as the session record is.
  EXPECT_EQ(o.value[1], &a->sl->flags);
  o = {SL_OPT_NONE_258, {nullptr, nullptr}};
  EXPECT_EQ(sl_option(&sb, &o), 0);
  // A send outside the open state is refused.
  a->sl->state = SL_S_READ_REPLY;
  // The state was changed by hand just above, with the connection still up, so the refusal comes
  // from the state check and not from the transport.
  EXPECT_EQ(sl_send(&sb, a->send_slot), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_STATE);
  // Put back so that TearDown closes an open session in the ordinary way.
  a->sl->state = SL_S_OPEN;
}

// A saved session lets its records go but not its connection; restored in
// another association it goes on in header mode on the same socket.
TEST_F(Session, SaveAndRestoreCarryTheConnection) {
  RawServer srv([](int c, Bytes& got) {
    read_n(c, 16);
    write_all(c, cat({0x00, 0x10, 0x02, 0xBD, 0x10, 0x00}, "okay-okay-"));
    got = read_n(c, 6 + 5);
    write_all(c, cat({0x00, 0x0B, 0x06, 0x00, 0x00, 0x00}, "reply"));
    linger_for_close(c);
  });
  ASSERT_EQ(connect(srv.address(), SL_FORM_BINARY | 1, 61, "0123456789", true), 0) << sb.status;
  // This area is all that passes from the old association to the new one: one serial buffer writes
  // the saved session into it and a second one reads it back. It has to outlive both.
  alignas(4) unsigned char area[256] = {};
  asf_serial_buffer* out = asf_serial_new(0, ASF_POOL_ASSOC, area, sizeof area);
  ASSERT_EQ(sl_save(&sb, out), 0) << sb.status;
  EXPECT_EQ(a->sl->state, SL_S_SAVED);
  // Closing after the save clears the connection record and the transport pointer but leaves the
  // socket open. The peer's script goes on reading from that socket below, which would fail had it
  // been closed here.
  ASSERT_EQ(sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr), 0);
  EXPECT_EQ(a->sl->common, nullptr);
  EXPECT_EQ(a->transport, nullptr);
  asf_serial_free(out);

  asf_service_block rsb = blank_block();
  asf_assoc* r = asf_assoc_new(&rsb, ASF_KIND_CLIENT, nullptr);
  rsb.association = r;
  ASSERT_EQ(asf_session_record_new(&rsb, 0, "kb", "soctcp"), 0);
  asf_serial_buffer* in = asf_serial_new(0, ASF_POOL_ASSOC, area, sizeof area);
  ASSERT_EQ(sl_restore(&rsb, in), 0) << rsb.status;
  asf_serial_free(in);
  EXPECT_EQ(r->sl->state, SL_S_OPEN);
  EXPECT_EQ(r->sl->common->peer_version, 61);
  // Header mode was agreed in a connect exchange that the new association never saw, so it must
  // come out of the saved data. Without it "after" would go out bare and the peer would read 5
  // bytes instead of 11.
  EXPECT_NE(r->sl->flags & SL_SF_HEADER_MODE, 0);
  asf_buffer* b = nullptr;
  ASSERT_EQ(asf_buffer_take(r, ASF_BUF_SEND, &b), 0);
  memcpy(b->data, "after", 5);
  b->length = 5;
  ASSERT_EQ(sl_send(&rsb, b), 0) << rsb.status << " " << rsb.secondary;
  asf_buffer* got = nullptr;
  rsb.timeout = 5000;
  ASSERT_EQ(sl_receive(&rsb, &got), 0) << rsb.status;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got->data), got->length), "reply");
  EXPECT_EQ(sl_close(&rsb, SL_CLOSE_RELEASE, nullptr), 0);
  asf_assoc_destroy(r);
  srv.th.join();
  EXPECT_EQ(srv.got, cat({0x00, 0x0B, 0x06, 0x00, 0x00, 0x00}, "after"));
}

// ---- the accepting side --------------------------------------------------------
class Accepting : public Session {
 protected:
  // The base goes first because it starts the network layer. A listener on its own block and an
  // empty association for the accepted side are then added to the client association of the base.
  void SetUp() override {
    Session::SetUp();
    lsb = blank_block();
    listener = asf_assoc_new(&lsb, ASF_KIND_LISTENER, nullptr);
    lsb.association = listener;
    ASSERT_EQ(asf_session_record_new(&lsb, 0, "kb", "soctcp"), 0);
    net_connect_params p{{NET_PEER_TEXT, "127.0.0.1|0|soctcp"}, nullptr};
    ASSERT_EQ(sl_listen(&lsb, &p, 61, 0), 0) << lsb.status;
    // Listening on port 0 lets the system choose a free port. The number is read back from the
    // transport in network byte order, hence ntohs.
    port = ntohs(static_cast<uint16_t>(listener->transport->drv.peer.u.tcp.port));
    nsb = blank_block();
    server = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, nullptr);
    nsb.association = server;
    ASSERT_EQ(asf_session_record_new(&nsb, 0, "kb", "soctcp"), 0);
  }
  void TearDown() override {
    // The accepted side goes before the listener, and the base's TearDown comes last because it
    // stops the network layer that all these closes use.
    if (server->sl && server->sl->common) sl_close(&nsb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (server->transport) net_close(&nsb, NET_CLOSE_ABORT);
    sl_buffer_free(request);
    asf_assoc_destroy(server);
    sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
    if (listener->transport) net_close(&lsb, NET_CLOSE_LISTENER);
    asf_assoc_destroy(listener);
    Session::TearDown();
  }
  // A raw client: connects, writes what it is given, reads n bytes back.
  Bytes raw_client(const Bytes& send, size_t n) {
    // With n = 0 nothing is read back and the socket closes right after the write; bytes already
    // sent still reach the accepting side. The tests call this on a thread of its own, since
    // sl_accept waits on theirs.
    int c = connect_loopback(port);
    write_all(c, send);
    Bytes got = read_n(c, n);
    ::close(c);
    return got;
  }
  std::string request_str() const {
    return request ? std::string(reinterpret_cast<char*>(request->data), request->length) : "";
  }

  asf_service_block lsb, nsb;
  asf_assoc* listener = nullptr;
  asf_assoc* server = nullptr;
  asf_buffer* request = nullptr;
  uint16_t port = 0;
};

TEST_F(Accepting, RequestWithHeaderAndTheReply) {
  Bytes got;
  std::thread client([&] { got = raw_client(cat(kRequestHeaderPlain, "0123456789"), 16); });
  net_formatted_address from{};
  lsb.timeout = 5000;
  ASSERT_EQ(sl_accept(&lsb, server, &request, &from), 0) << lsb.status;
  EXPECT_EQ(server->sl->state, SL_S_REQUEST_READ);
  EXPECT_EQ(request_str(), "0123456789");
  // The request is followed by a zero byte that its length does not count, so a text request can
  // also be read as a C string.
  EXPECT_EQ(request->data[request->length], '\0');
  EXPECT_EQ(server->sl->flags, 0);  // no multiplexer listener: no header mode
  std::string r = "okay-okay-";
  asf_buffer rb{};
  rb.data = rb.base = reinterpret_cast<unsigned char*>(r.data());
  rb.length = 10;
  ASSERT_EQ(sl_reply(&nsb, 1, 0, &rb), 0) << nsb.status;
  EXPECT_EQ(server->sl->state, SL_S_OPEN);
  client.join();
  // The extra field, 10 00, is our side's capacity of 4096. The length is 16 again, for 6 bytes of
  // header and the 10 of rb.
  EXPECT_EQ(got, cat({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"));
  // A second reply is out of state.
  EXPECT_EQ(sl_reply(&nsb, 1, 0, &rb), -1);
  EXPECT_EQ(nsb.status, ASF_E_BAD_STATE);
}

// Both lines begin with "db", so the accepting side has to tell a coded header from a line that
// just starts that way. The header is stripped from the first; the second is handed over whole,
// all 18 bytes with its closing NUL.
TEST_F(Accepting, TextFormRequests) {
  struct Case {
    Bytes send;
    std::string want;
  } cases[] = {
      {cat({}, "dbABABPQAAdbhostd ab"), "dbhostd ab"},
      // No header at all: the line runs to its NUL.
      {cat({}, std::string("dbhostd user -ppw\0", 18)), std::string("dbhostd user -ppw\0", 18)},
  };
  for (const auto& c : cases) {
    Bytes send = c.send;
    std::thread client([&] { raw_client(send, 0); });
    lsb.timeout = 5000;
    ASSERT_EQ(sl_accept(&lsb, server, &request, nullptr), 0) << lsb.status;
    EXPECT_EQ(request_str(), c.want);
    client.join();
    // The next case accepts into the same server association, which therefore has to lose its
    // session, transport and request buffer first.
    sl_close(&nsb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (server->transport) net_close(&nsb, NET_CLOSE_ABORT);
    sl_buffer_free(request);
    request = nullptr;
  }
}

TEST_F(Accepting, BadFirstMessagesAreRefused) {
  // The first two break the rules for a connect request, by type and by having nothing after the
  // header. The third announces 12 bytes, 6 of them data, but 10 follow, and that mismatch is
  // reported as a bad header.
  struct Case {
    Bytes send;
    int status;
  } cases[] = {
      {cat({0x00, 0x10, 0x06, 0x3D, 0x00, 0x00}, "0123456789"), ASF_E_BAD_MESSAGE},  // type 6
      {{0x00, 0x06, 0x01, 0x3D, 0x00, 0x00}, ASF_E_BAD_MESSAGE},  // no data at all
      {cat({0x00, 0x0C, 0x01, 0x3D, 0x00, 0x00}, "0123456789"), ASF_E_BAD_HEADER},  // too long
  };
  for (const auto& c : cases) {
    Bytes send = c.send;
    std::thread client([&] { raw_client(send, 0); });
    lsb.timeout = 5000;
    EXPECT_EQ(sl_accept(&lsb, server, &request, nullptr), -1);
    EXPECT_EQ(lsb.status, c.status);
    client.join();
    sl_close(&nsb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (server->transport) net_close(&nsb, NET_CLOSE_ABORT);
  }
}

TEST_F(Accepting, OurClientAndOurServer) {
  // The client's connect returns only once the reply is in, so it runs on its own thread while
  // this one accepts and replies.
  std::thread cl([&] {
    connect("127.0.0.1|" + std::to_string(port) + "|soctcp", SL_FORM_BINARY | 1, 61, "hello");
  });
  lsb.timeout = 5000;
  ASSERT_EQ(sl_accept(&lsb, server, &request, nullptr), 0);
  EXPECT_EQ(request_str(), "hello");
  std::string r = "welcome, client";
  asf_buffer rb{};
  rb.data = rb.base = reinterpret_cast<unsigned char*>(r.data());
  rb.length = static_cast<unsigned>(r.size());
  ASSERT_EQ(sl_reply(&nsb, 1, 0, &rb), 0);
  // The client thread writes the association and the reply buffer, so neither may be looked at
  // before this join.
  cl.join();
  EXPECT_EQ(a->sl->state, SL_S_OPEN);
  EXPECT_EQ(reply_text(), "welcome, client");
  // Data both ways, without headers.
  asf_buffer* out = a->send_slot;
  a->send_slot = nullptr;
  memcpy(out->data, "query", 5);
  out->length = 5;
  ASSERT_EQ(sl_send(&sb, out), 0) << sb.status << " " << sb.secondary;
  asf_buffer* in = nullptr;
  ASSERT_EQ(sl_receive(&nsb, &in), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "query");
  // Release on the client ends its connection; the server then reads the end.
  ASSERT_EQ(sl_close(&sb, SL_CLOSE_RELEASE, nullptr), 0);
  // The client's release closed the socket, and with no headers in use the end of the stream is
  // all the server gets to see; it is reported as a failed transfer.
  EXPECT_EQ(sl_receive(&nsb, &in), -1);
  EXPECT_EQ(nsb.status, ASF_E_TRANSFER);
  // The accepted side sends no interrupt.
  EXPECT_EQ(sl_interrupt(&nsb), -1);
}

}  // namespace

// ---- our client against our accepting side, over each transport and form --------
#include <future>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// One association with its own service block, closed and destroyed when it goes out of scope, so a
// case that ends early on a failed ASSERT still releases its connection.
struct Party {
  asf_service_block sb;
  asf_assoc* a;
  explicit Party(int kind, const char* protocol) {
    sb = blank_block();
    a = asf_assoc_new(&sb, kind, nullptr);
    sb.association = a;
    asf_session_record_new(&sb, 0, "kb", protocol);
  }
  ~Party() {
    sb.association = a;
    if (a->sl && a->sl->common) sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    asf_assoc_destroy(a);
  }
  int send(const std::string& text) {
    asf_buffer* out = nullptr;
    if (asf_buffer_take(a, ASF_BUF_SEND, &out) != 0) return -1;
    memcpy(out->data, text.data(), text.size());
    out->length = static_cast<unsigned>(text.size());
    return sl_send(&sb, out);
  }
  // A failure comes back as text with the status in it, so the comparison in the test prints the
  // reason along with the mismatch.
  std::string receive() {
    asf_buffer* in = nullptr;
    if (sl_receive(&sb, &in) != 0) return "<failed " + std::to_string(sb.status) + ">";
    return std::string(reinterpret_cast<char*>(in->data), in->length);
  }
};

TEST(SessionLoopback, OurClientAndOurAcceptingSideOverEachTransportAndForm) {
  tqtest::TempDir tmp{"slloop"};
  tqtest::ScopedEnv env;
  // The pipe directory lies inside the temporary one and is set before the network layer starts,
  // so the pipes of this test stay apart from others.
  env.set("QUELMARA_PIPE_DIR", (tmp.path() / "pipes").string());
  ASSERT_EQ(net_start_all(), 0);
  const std::string line = std::string("dbhostd u -ppw 7.30 c -ddb -fIEEEI\0", 35);
  const struct {
    const char* what;
    const char* listen_at;
    const char* protocol;
    int form;
    std::string request;
  } cases[] = {
      {"binary over TCP", "127.0.0.1|0|soctcp", "soctcp", SL_FORM_BINARY | 1, "binary request"},
      {"text over TCP", "127.0.0.1|0|soctcp", "soctcp", SL_FORM_TEXT | 1, line},
      {"binary over a pipe", "localhost|slbin|ipcnmp", "ipcnmp", SL_FORM_BINARY | 1, "by pipe"},
      {"text over a pipe", "localhost|sltext|ipcnmp", "ipcnmp", SL_FORM_TEXT | 1, line},
  };
  for (const auto& c : cases) {
    // They are destroyed in reverse order: the client first, then the accepted side, and the
    // listener last.
    Party listener(ASF_KIND_LISTENER, c.protocol), server(ASF_KIND_ACCEPTED, c.protocol),
        client(ASF_KIND_CLIENT, c.protocol);
    net_connect_params lp{{NET_PEER_TEXT, c.listen_at}, nullptr};
    ASSERT_EQ(sl_listen(&listener.sb, &lp, 61, 0), 0) << c.what << " " << listener.sb.status;
    std::string address = c.listen_at;
    if (strcmp(c.protocol, "soctcp") == 0) {
      // Only TCP listens on a port the system chose, so its address has to be rebuilt with the
      // real number; a pipe is reached under the name it listens on.
      uint16_t port = ntohs(static_cast<uint16_t>(listener.a->transport->drv.peer.u.tcp.port));
      address = "127.0.0.1|" + std::to_string(port) + "|soctcp";
    }
    listener.sb.timeout = 5000;
    std::string request;
    // Accept and reply run as a task while this thread connects; its value is 0 or the status of
    // the side that failed. The future is declared after the three parties, so if the test returns
    // early its destructor waits for the task before the associations the task uses are destroyed.
    auto accepted = std::async(std::launch::async, [&] {
      asf_buffer* rq = nullptr;
      if (sl_accept(&listener.sb, server.a, &rq, nullptr) != 0) return listener.sb.status;
      request.assign(reinterpret_cast<char*>(rq->data), rq->length);
      sl_buffer_free(rq);
      std::string r = "welcome, client";  // 16 bytes or more: not an older peer's reply
      asf_buffer rb{};
      rb.data = rb.base = reinterpret_cast<unsigned char*>(r.data());
      rb.length = static_cast<unsigned>(r.size());
      return sl_reply(&server.sb, 1, 0, &rb) == 0 ? 0 : server.sb.status;
    });
    std::string rq_text = c.request;
    asf_buffer rq{};
    rq.data = rq.base = reinterpret_cast<unsigned char*>(rq_text.data());
    rq.length = rq.capacity = static_cast<unsigned>(rq_text.size());
    net_connect_params cp{{NET_PEER_TEXT, address.c_str()}, nullptr};
    asf_buffer* reply = nullptr;
    client.sb.timeout = 5000;
    int rc = -1;
    // A pipe instance may not exist yet: the open is tried again briefly.
    for (int i = 0; i < 200 && rc != 0; ++i) {
      rc = sl_connect(&client.sb, c.form, &cp, 61, &rq, &reply, nullptr);
      // Only a failed transfer is tried again; other errors end the loop at once. 200 tries with 5
      // ms between them give about a second of waiting.
      if (rc == 0 || client.sb.status != ASF_E_TRANSFER) break;
      // Each failed try leaves a session and perhaps a transport behind, and both have to go
      // before the same association can connect again.
      sl_close(&client.sb, SL_CLOSE_ABORT, nullptr);
      if (client.a->transport) net_close(&client.sb, NET_CLOSE_ABORT);
      usleep(5000);
    }
    ASSERT_EQ(rc, 0) << c.what << " " << client.sb.status;
    // The task writes `request`, so it may be compared only after get() has returned.
    ASSERT_EQ(accepted.get(), 0) << c.what;
    EXPECT_EQ(request, c.request) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply->data), reply->length), "welcome, client");
    sl_buffer_free(reply);
    ASSERT_EQ(client.send("query"), 0) << c.what << " " << client.sb.status;
    EXPECT_EQ(server.receive(), "query") << c.what;
    ASSERT_EQ(server.send("rows"), 0) << c.what;
    EXPECT_EQ(client.receive(), "rows") << c.what;
    EXPECT_EQ(sl_close(&client.sb, SL_CLOSE_RELEASE, nullptr), 0) << c.what;
  }
  // The parties of the last case went out of scope with the loop body, so no association still
  // needs the network layer when it stops.
  net_stop_all();
}

}  // namespace
