// Sessions multiplexed on one connection: a second session joins a first
// one's connection, messages are routed by the slot in their header, a
// refused join connects on a connection of its own, a child session sends
// no interrupt, and the connection lasts until its last session leaves.
// The accepting side queues a join for the process's multiplexer listener.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/asf_objects.h"
#include "net/fuzz/sl_memory_transport.h"
#include "net/net_transport.h"
#include "net/sl_internal.h"
#include "net/sl_session.h"
#include "tests/net/net_test_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_n(int fd, size_t n, int ms = 5000) {
  Bytes out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) break;
    unsigned char buf[4096];
    ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

void write_all(int fd, const Bytes& b) { ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

Bytes cat(Bytes a, const std::string& s) {
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

// An association of the kind with its session records for the protocol.
asf_assoc* session_assoc(asf_service_block* sb, int kind, const char* protocol) {
  *sb = blank_block();
  asf_assoc* a = asf_assoc_new(sb, kind, nullptr);
  sb->association = a;
  asf_session_record_new(sb, 0, "kb", protocol);
  return a;
}

int listen_on(asf_service_block* sb, const char* address) {
  net_connect_params p{{NET_PEER_TEXT, address}, nullptr};
  return sl_listen(sb, &p, 61, 0);
}

int accept_one(int l) {
  pollfd p{l, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return -1;
  return ::accept(l, nullptr, nullptr);
}

struct Client {
  asf_service_block sb;
  asf_assoc* a;
  asf_buffer* reply = nullptr;
  std::string address, request;
  Client() {
    sb = blank_block();
    a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    sb.association = a;
    asf_session_record_new(&sb, 0, "kb", "soctcp");
  }
  ~Client() {
    sb.association = a;
    if (a->sl && a->sl->common) sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    sl_buffer_free(reply);
    asf_assoc_destroy(a);
  }
  int connect(const std::string& addr, const std::string& rq, asf_assoc* join) {
    sqlhosts_options o{};
    o.keepalive = 1;
    o.multiplex = 1;
    address = addr;
    request = rq;
    net_connect_params p{{NET_PEER_TEXT, address.c_str()}, &o};
    asf_buffer b{};
    b.data = b.base = reinterpret_cast<unsigned char*>(request.data());
    b.length = b.capacity = static_cast<unsigned>(request.size());
    return sl_connect(&sb, SL_FORM_BINARY | 1, &p, 61, &b, &reply, join);
  }
  std::string receive(int* rc) {
    asf_buffer* in = nullptr;
    *rc = sl_receive(&sb, &in);
    return *rc == 0 ? std::string(reinterpret_cast<char*>(in->data), in->length) : "";
  }
  int send(const std::string& text) {
    asf_buffer* out = a->send_slot;
    a->send_slot = nullptr;
    memcpy(out->data, text.data(), text.size());
    out->length = static_cast<unsigned>(text.size());
    return sl_send(&sb, out);
  }
};

class Mux : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net_start_all(), 0); }
  void TearDown() override { net_stop_all(); }
};

const Bytes kAccepted = {0x00, 0x10, 0x02, 0xBD, 0x10, 0x00};  // headers, version 61

TEST_F(Mux, JoinRoutesMessagesBySlot) {
  uint16_t port;
  int l = listen_socket(&port);
  Bytes join_request, from_a;
  std::thread server([&] {
    int c = accept_one(l);
    read_n(c, 6 + 5);
    write_all(c, cat(kAccepted, "first-okay"));
    join_request = read_n(c, 6 + 4);
    // Accepted for slot 1, with headers.
    write_all(c, cat({0x00, 0x10, 0x0B, 0x81, 0x00, 0x00}, "join-okay!"));
    // A message for slot 0, then one for slot 1, in one write.
    write_all(c, cat(cat({0x00, 0x0B, 0x06, 0x00, 0x00, 0x00}, "for-a"),
                     std::string("\x00\x0b\x06\x01\x00\x00"
                                 "for-b",
                                 11)));
    from_a = read_n(c, 6 + 4);
    Bytes end = read_n(c, 1);  // the last session's close
    ::close(c);
  });
  std::string addr = "127.0.0.1|" + std::to_string(port) + "|soctcp";
  Client a, b;
  ASSERT_EQ(a.connect(addr, "first", nullptr), 0) << a.sb.status;
  ASSERT_EQ(b.connect(addr, "join", a.a), 0) << b.sb.status;
  EXPECT_EQ(b.a->sl->slot, 1);
  EXPECT_EQ(b.a->sl->common, a.a->sl->common);
  EXPECT_EQ(b.a->transport, a.a->transport);
  EXPECT_EQ(a.a->sl->common->sessions, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.reply->data), b.reply->length), "join-okay!");

  int rc;
  EXPECT_EQ(b.receive(&rc), "");  // slot 0's message comes first
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(b.sb.status, ASF_ST_WOULD_BLOCK);
  EXPECT_EQ(a.receive(&rc), "for-a");
  EXPECT_EQ(b.receive(&rc), "for-b");
  EXPECT_EQ(rc, 0);

  // A child session's interrupt sends nothing.
  EXPECT_EQ(sl_interrupt(&b.sb), 0);
  // Closing one of two sessions leaves the connection open.
  asf_transport* t = a.a->transport;
  ASSERT_EQ(sl_close(&b.sb, SL_CLOSE_RELEASE, nullptr), 0);
  EXPECT_EQ(b.a->transport, nullptr);
  EXPECT_EQ(a.a->transport, t);
  EXPECT_EQ(a.a->sl->common->sessions, 1);
  ASSERT_EQ(a.send("last"), 0);
  ASSERT_EQ(sl_close(&a.sb, SL_CLOSE_RELEASE, nullptr), 0);
  EXPECT_EQ(a.a->transport, nullptr);
  server.join();
  ::close(l);
  EXPECT_EQ(join_request, cat({0x00, 0x0A, 0x0A, 0x01, 0x00, 0x00}, "join"));
  EXPECT_EQ(from_a, cat({0x00, 0x0A, 0x06, 0x00, 0x00, 0x00}, "last"));
}

TEST_F(Mux, RefusedJoinConnectsOnItsOwn) {
  uint16_t port;
  int l = listen_socket(&port);
  Bytes second_request;
  std::thread server([&] {
    int c1 = accept_one(l);
    read_n(c1, 6 + 5);
    write_all(c1, cat(kAccepted, "first-okay"));
    read_n(c1, 6 + 4);
    // Refused: connect on a separate connection.
    write_all(c1, cat({0x00, 0x16, 0x0C, 0x80, 0x00, 0x00}, std::string(16, '\0')));
    int c2 = accept_one(l);
    second_request = read_n(c2, 6 + 4);
    write_all(c2, cat(kAccepted, "own-okay!!"));
    read_n(c2, 1);
    read_n(c1, 1);
    ::close(c2);
    ::close(c1);
  });
  std::string addr = "127.0.0.1|" + std::to_string(port) + "|soctcp";
  Client a, b;
  ASSERT_EQ(a.connect(addr, "first", nullptr), 0);
  ASSERT_EQ(b.connect(addr, "join", a.a), 0) << b.sb.status;
  EXPECT_EQ(b.a->sl->slot, 0);
  EXPECT_NE(b.a->sl->common, a.a->sl->common);
  EXPECT_NE(b.a->transport, a.a->transport);
  EXPECT_EQ(a.a->sl->common->sessions, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.reply->data), b.reply->length), "own-okay!!");
  sl_close(&b.sb, SL_CLOSE_RELEASE, nullptr);
  sl_close(&a.sb, SL_CLOSE_RELEASE, nullptr);
  server.join();
  ::close(l);
  EXPECT_EQ(second_request, cat({0x00, 0x0A, 0x01, 0xBD, 0x00, 0x00}, "join"));
}

TEST_F(Mux, AcceptingSideQueuesAJoinForTheMultiplexerListener) {
  ASSERT_EQ(asf_global_create(), 0);
  // The multiplexer listener, and an ordinary listener for the connection.
  asf_service_block msb;
  asf_assoc* mux = session_assoc(&msb, ASF_KIND_LISTENER, "chanmux");
  ASSERT_EQ(listen_on(&msb, "x|y|chanmux"), 0);

  asf_service_block lsb;
  asf_assoc* lis = session_assoc(&lsb, ASF_KIND_LISTENER, "soctcp");
  ASSERT_EQ(listen_on(&lsb, "127.0.0.1|0|soctcp"), 0);
  uint16_t port = ntohs(static_cast<uint16_t>(lis->transport->drv.peer.u.tcp.port));

  Bytes first_reply, join_reply, refusal;
  std::thread client([&] {
    int c = connect_loopback(port);
    write_all(c, cat({0x00, 0x10, 0x01, 0xBD, 0x00, 0x00}, "0123456789"));
    first_reply = read_n(c, 16);
    // A join for slot 1, then data for slot 0.
    write_all(c, cat(cat({0x00, 0x0C, 0x0A, 0x01, 0x00, 0x00}, "second"),
                     std::string("\x00\x09\x06\x00\x00\x00"
                                 "abc",
                                 9)));
    join_reply = read_n(c, 16);
    write_all(c, cat({0x00, 0x09, 0x06, 0x01, 0x00, 0x00}, "xyz"));
    read_n(c, 1, 1000);
    ::close(c);
  });

  asf_service_block nsb;
  asf_assoc* first = session_assoc(&nsb, ASF_KIND_ACCEPTED, "soctcp");
  asf_buffer* request = nullptr;
  lsb.timeout = 5000;
  ASSERT_EQ(sl_accept(&lsb, first, &request, nullptr), 0) << lsb.status;
  EXPECT_EQ(first->sl->flags & (SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED), 3);
  std::string okay = "first-okay";
  asf_buffer rb{};
  rb.data = rb.base = reinterpret_cast<unsigned char*>(okay.data());
  rb.length = 10;
  ASSERT_EQ(sl_reply(&nsb, 1, 0, &rb), 0);
  sl_buffer_free(request);
  request = nullptr;

  // Reading the first session's data queues the join on the way.
  asf_buffer* in = nullptr;
  nsb.timeout = 5000;
  ASSERT_EQ(sl_receive(&nsb, &in), 0) << nsb.status;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "abc");

  asf_service_block jsb;
  asf_assoc* second = session_assoc(&jsb, ASF_KIND_ACCEPTED, "soctcp");
  ASSERT_EQ(sl_accept(&msb, second, &request, nullptr), 0) << msb.status;
  EXPECT_EQ(second->sl->slot, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(request->data), request->length), "second");
  sl_buffer_free(request);
  okay = "second-ok!";
  ASSERT_EQ(sl_reply(&jsb, 1, 0, &rb), 0) << jsb.status;
  jsb.timeout = 5000;
  ASSERT_EQ(sl_receive(&jsb, &in), 0) << jsb.status;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "xyz");
  // No more waiting requests.
  asf_service_block nsb2;
  asf_assoc* none = session_assoc(&nsb2, ASF_KIND_ACCEPTED, "soctcp");
  msb.timeout = 50;
  EXPECT_EQ(sl_accept(&msb, none, &request, nullptr), -1);
  EXPECT_EQ(msb.status, ASF_E_ACCEPT_TIMEOUT);
  asf_assoc_destroy(none);

  sl_close(&jsb, SL_CLOSE_ABORT, nullptr);
  sl_close(&nsb, SL_CLOSE_ABORT, nullptr);
  client.join();
  EXPECT_EQ(first_reply, cat({0x00, 0x10, 0x02, 0xBD, 0x10, 0x00}, "first-okay"));
  EXPECT_EQ(join_reply, cat({0x00, 0x10, 0x0B, 0x81, 0x10, 0x00}, "second-ok!"));

  asf_assoc_destroy(second);
  asf_assoc_destroy(first);
  sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
  if (lis->transport) net_close(&lsb, NET_CLOSE_LISTENER);
  asf_assoc_destroy(lis);
  sl_close(&msb, SL_CLOSE_ABORT, nullptr);
  asf_assoc_destroy(mux);
  asf_global_destroy();
}

// ---- the reader token across threads, and refusals -------------------------------
namespace token_tests {

using Bytes = std::vector<unsigned char>;

// Waits (5 s at most) until the connection's token state satisfies done.
template <typename F>
bool wait_until(slcommon* c, F done) {
  for (int i = 0; i < 5000; ++i) {
    {
      std::lock_guard<std::mutex> lock(c->token->m);
      if (done()) return true;
    }
    usleep(1000);
  }
  return false;
}

class MuxToken : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net_start_all(), 0); }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    if (l >= 0) ::close(l);
    net_stop_all();
  }
  // Session a opens a connection to a raw peer and session b joins it; fd
  // is the peer's end.
  void open_two() {
    uint16_t port;
    l = listen_socket(&port);
    std::thread server([&] {
      fd = accept_one(l);
      read_n(fd, 6 + 5);
      write_all(fd, cat(kAccepted, "first-okay"));
      read_n(fd, 6 + 4);
      write_all(fd, cat({0x00, 0x10, 0x0B, 0x81, 0x00, 0x00}, "join-okay!"));
    });
    std::string addr = "127.0.0.1|" + std::to_string(port) + "|soctcp";
    int ra = a.connect(addr, "first", nullptr);
    int rb = ra == 0 ? b.connect(addr, "join", a.a) : -1;
    server.join();
    ASSERT_EQ(ra, 0) << a.sb.status;
    ASSERT_EQ(rb, 0) << b.sb.status;
  }
  int l = -1, fd = -1;
  Client a, b;
};

// A session whose message is not first waits for the reader token on the
// connection's condition variable; the holder hands it over when it finds
// that session's message, and goes on with its own afterwards.
TEST_F(MuxToken, AWaitingSessionIsWokenWithTheToken) {
  ASSERT_NO_FATAL_FAILURE(open_two());
  slcommon* c = a.a->sl->common;

  int a_rc1 = 0, a_rc2 = 0, b_rc = 0;
  std::string a_got, b_got;
  std::thread ta([&] {
    a_got = a.receive(&a_rc1);  // reads b's message first: hands the token over
    if (a_rc1 != 0) a_got = a.receive(&a_rc2);
  });
  ASSERT_TRUE(wait_until(c, [&] { return c->reader == a.a; }));
  std::thread tb([&] { b_got = b.receive(&b_rc); });
  ASSERT_TRUE(wait_until(c, [&] { return c->slots[1].turn == 1; }));  // b waits
  write_all(fd, cat(cat({0x00, 0x0B, 0x06, 0x01, 0x00, 0x00}, "for-b"),
                    std::string("\x00\x0b\x06\x00\x00\x00"
                                "for-a",
                                11)));
  tb.join();
  ta.join();
  EXPECT_EQ(b_rc, 0);
  EXPECT_EQ(b_got, "for-b");
  EXPECT_EQ(a_rc1, -1);
  EXPECT_EQ(a_rc2, 0);
  EXPECT_EQ(a_got, "for-a");
}

// When the connection breaks under the holder, waiting sessions are woken
// and fail instead of waiting on.
TEST_F(MuxToken, ABrokenConnectionWakesTheWaiters) {
  ASSERT_NO_FATAL_FAILURE(open_two());
  slcommon* c = a.a->sl->common;
  int a_rc = 0, b_rc = 0;
  std::thread ta([&] { a.receive(&a_rc); });
  ASSERT_TRUE(wait_until(c, [&] { return c->reader == a.a; }));
  std::thread tb([&] { b.receive(&b_rc); });
  ASSERT_TRUE(wait_until(c, [&] { return c->slots[1].turn == 1; }));
  ::close(fd);
  fd = -1;
  ta.join();
  tb.join();
  EXPECT_EQ(a_rc, -1);
  EXPECT_EQ(a.sb.status, ASF_E_TRANSFER);
  EXPECT_EQ(b_rc, -1);
  EXPECT_EQ(b.sb.status, ASF_E_BAD_HEADER);
}

// A join that no multiplexer listener takes is refused with a type-12
// message whose body is zeros, whatever the send buffer held before.
TEST_F(MuxToken, ARefusedJoinCarriesZeros) {
  memory_transport::Use mem;
  mem.p.in = cat(cat({0x00, 0x10, 0x01, 0xBD, 0x00, 0x00}, "0123456789"),
                 std::string("\x00\x0c\x0a\x01\x00\x00"
                             "second",
                             12));
  mem.p.splits = {16};  // the request alone, then the join
  ASSERT_EQ(asf_global_create(), 0);
  asf_service_block msb;
  asf_assoc* mux = session_assoc(&msb, ASF_KIND_LISTENER, "chanmux");
  ASSERT_EQ(listen_on(&msb, "x|y|chanmux"), 0);

  asf_service_block lsb;
  asf_assoc* lis = session_assoc(&lsb, ASF_KIND_LISTENER, "memory");
  ASSERT_EQ(listen_on(&lsb, "m|0|memory"), 0);
  asf_service_block nsb;
  asf_assoc* first = session_assoc(&nsb, ASF_KIND_ACCEPTED, "memory");
  asf_buffer* request = nullptr;
  ASSERT_EQ(sl_accept(&lsb, first, &request, nullptr), 0) << lsb.status;
  sl_buffer_free(request);
  std::string okay(16, 'K');  // fills the send buffer with bytes that must not go out again
  asf_buffer rb{};
  rb.data = rb.base = reinterpret_cast<unsigned char*>(okay.data());
  rb.length = 16;
  ASSERT_EQ(sl_reply(&nsb, 1, 0, &rb), 0);
  // The multiplexer listener goes away before the join arrives.
  sl_close(&msb, SL_CLOSE_ABORT, nullptr);
  asf_buffer* in = nullptr;
  EXPECT_EQ(sl_receive(&nsb, &in), -1);  // the join is answered, then the peer has no more
  Bytes out = mem.p.out;
  ASSERT_EQ(out.size(), 22u + 22u);
  Bytes refusal(out.begin() + 22, out.end());
  Bytes want = {0x00, 0x16, 0x0C, 0x80, 0x00, 0x00};
  want.resize(22, 0);
  EXPECT_EQ(refusal, want);

  sl_close(&nsb, SL_CLOSE_ABORT, nullptr);
  asf_assoc_destroy(first);
  sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
  asf_assoc_destroy(lis);
  asf_assoc_destroy(mux);
  asf_global_destroy();
}

// A connection carries at most 64 sessions: 63 join the first, and the
// 64th opens a connection of its own.
TEST_F(MuxToken, SixtyThreeJoinsThenANewConnection) {
  memory_transport::Use mem;
  std::string accepted = std::string("\x00\x10\x02\xBD\x10\x00", 6) + "okay-okay-";
  std::string joins;
  for (int slot = 1; slot <= 63; ++slot)
    joins +=
        std::string{0x00, 0x10, 0x0B, static_cast<char>(0x80 | slot), 0x00, 0x00} + "join-okay!";
  std::string all = accepted + joins + accepted;
  mem.p.in.assign(all.begin(), all.end());
  mem.p.splits = {accepted.size(), joins.size(), accepted.size()};
  const std::string addr = "m|0|memory";
  std::vector<std::unique_ptr<Client>> clients;
  clients.push_back(std::make_unique<Client>());
  ASSERT_EQ(clients[0]->connect(addr, "first", nullptr), 0) << clients[0]->sb.status;
  asf_assoc* first = clients[0]->a;
  for (int slot = 1; slot <= 64; ++slot) {
    clients.push_back(std::make_unique<Client>());
    Client& c = *clients.back();
    ASSERT_EQ(c.connect(addr, "join", first), 0) << slot << " " << c.sb.status;
    if (slot < 64) {
      EXPECT_EQ(c.a->sl->slot, slot);
      EXPECT_EQ(c.a->sl->common, first->sl->common);
    } else {
      EXPECT_EQ(c.a->sl->slot, 0);
      EXPECT_NE(c.a->sl->common, first->sl->common);
      EXPECT_NE(c.a->transport, first->transport);
    }
  }
  EXPECT_EQ(first->sl->common->sessions, 64);
  while (!clients.empty()) clients.pop_back();  // the joins leave before the first
}

}  // namespace token_tests

}  // namespace
