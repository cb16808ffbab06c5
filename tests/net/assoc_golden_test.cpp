// Byte-exact vectors of the connect request in both forms and of the
// reply, written out by hand from the formats: the association layer's
// client against a scripted peer that records what arrives and answers
// with a reply built here byte by byte.  Also: the password travels as
// the format says and goes nowhere else; every cut of the reply, and a
// reply whose lengths lie, fails cleanly.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <atomic>

#include "net/sl_session.h"
#include "platform/last_error.h"
#include "platform/pipes.h"
#include "tests/net/assoc_fixture.h"
#include "tests/net/net_test_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<unsigned char>(x));
  return b;
}
Bytes S(const std::string& s, bool nul = true) {
  Bytes b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes u16(int v) { return B({(v >> 8) & 0xFF, v & 0xFF}); }
Bytes u32(long v) {
  unsigned long u = static_cast<unsigned long>(v) & 0xFFFFFFFFul;
  return B({static_cast<int>(u >> 24), static_cast<int>((u >> 16) & 0xFF),
            static_cast<int>((u >> 8) & 0xFF), static_cast<int>(u & 0xFF)});
}
// A counted text: its length with the NUL, the text and the NUL; none: 0.
Bytes text(const char* t) { return t ? u16(static_cast<int>(strlen(t) + 1)) + S(t) : u16(0); }
Bytes fixed(const std::string& s, size_t n) {
  Bytes b(s.begin(), s.end());
  b.resize(n, 0);
  return b;
}

Bytes read_n(int fd, size_t n) {
  Bytes out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    unsigned char buf[4096];
    ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// The session header: length with the header, type, flags, extra word.
Bytes header(size_t length, int type, int flags, int extra = 0) {
  return u16(static_cast<int>(length)) + B({type, flags}) + u16(extra);
}

// A peer that reads one framed connect request and answers with reply.
struct ScriptedPeer {
  int listener = -1;
  uint16_t port = 0;
  std::thread th;
  Bytes got;
  explicit ScriptedPeer(Bytes reply) {
    listener = listen_socket(&port);
    th = std::thread([this, reply] {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return;
      int c = ::accept(listener, nullptr, nullptr);
      got = read_n(c, 6);
      if (got.size() == 6) {
        size_t n = (size_t{got[0]} << 8) | got[1];
        if (got[0] == 'd' && got[1] == 'b') {
          // The text form: the codec header, then the line to the end.
          Bytes rest = read_n(c, 4);
          got.insert(got.end(), rest.begin(), rest.end());
          pollfd q{c, POLLIN, 0};
          while (::poll(&q, 1, 200) == 1) {
            Bytes more = read_n(c, 1);
            if (more.empty()) break;
            got.insert(got.end(), more.begin(), more.end());
          }
        } else if (n > 6) {
          Bytes rest = read_n(c, n - 6);
          got.insert(got.end(), rest.begin(), rest.end());
        }
      }
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      pollfd q{c, POLLIN, 0};
      ::poll(&q, 1, 300);
      ::close(c);
    });
  }
  ~ScriptedPeer() {
    if (th.joinable()) th.join();
    ::close(listener);
  }
  std::string address() const { return "127.0.0.1|" + std::to_string(port) + "|soctcp"; }
};

// The server's reply: accepted, version 61, a status item with error.
Bytes reply_record(int error) {
  Bytes body = u16(0x0064) + u16(0x0065) + u32(61) + text("IEEEI") + u16(0x006C) +
               fixed("dbhostd", 12) + text("9.40") + text(nullptr) + text(nullptr) + u32(0) +
               u32(0) + u32(0) + u16(0) + u16(0) + u16(0) + fixed("", 8) + u32(61) +
               fixed("soctcp", 8) + u32(1) + u16(0x0066) + fixed("", 6) + u16(error & 0xFFFF) +
               u16(0) + u16(0) + u16(0) + u16(0x007F);
  return body;
}
Bytes framed_reply(int error, int type = 2) {
  Bytes body = reply_record(error);
  return header(body.size() + 6, type, 0x3D, 0x1000) + body;
}

class Golden : public AssocLayer {};

TEST_F(Golden, BinaryConnectRequestAndReply) {
  ScriptedPeer peer(framed_reply(0));
  ClientParams cp;
  cp.as_user("u", "pw");
  Client c;
  ASSERT_EQ(c.connect(peer.address(), cp), 0) << c.sb.status << " " << c.sb.secondary;
  peer.th.join();
  const asf_local_record& l = asf_global_get()->local;
  Bytes body =
      u16(0x0064) + u16(0x0065) + u32(61) + text("IEEEI") + u16(0x006C) + fixed("dbhostd", 12) +
      text("7.30") + text("tq") + text("sqli") + u32(0) + u32(0) + u32(0) + u16(1) + text("u") +
      text("pw") + fixed("", 8) + u32(61) + fixed("soctcp", 8) + u32(1) +
      // the open request: type 2, flags 0, the candidate's server (a
      // literal address names its host), the database
      u16(0x0068) + u16(2) + u32(0) + text("127.0.0.1") + text("stores") + u16(0) + u16(0) +
      u16(0) + u16(0) +
      // the environment
      u16(0x006A) + u16(2) + text("DBDATE") + text("MDY4/") + text("DBPATH") + text("a b") +
      // this process's local record with its ids
      u16(0x006B) + u32(l.word0) + u32(l.thread_id) + u32(l.word2) + text(l.host_name) +
      text(l.computer_name) + text(l.user_name) + u16(0x0074) + u16(8) + u32(l.user_id) +
      u32(l.group_id) + u16(0x007F);
  Bytes want = header(body.size() + 6, 1, 0x3D) + body;
  EXPECT_EQ(peer.got, want);
  // What was sent, and what the reply said.
  EXPECT_STREQ(c.rq.u.connect.sent.product_code, "");
  EXPECT_EQ(c.rq.u.connect.sent.version, 61);
  EXPECT_STREQ(c.rq.u.connect.sent.protocol_name, "soctcp");
  EXPECT_EQ(c.rq.u.connect.sent.final_word, 1);
  ASSERT_NE(c.rq.u.connect.out_peer_params, nullptr);
  EXPECT_STREQ(c.rq.u.connect.out_peer_params->client_version, "9.40");
  ASSERT_NE(c.rq.u.connect.out_peer_item, nullptr);
  EXPECT_EQ(c.rq.u.connect.out_peer_item->kind, ASF_ITEM_REPLY);
  // The caller's parameters are as they were.
  EXPECT_EQ(cp.params.tail.version, -1);
  EXPECT_EQ(cp.params.tail.final_word, -1);
  c.abort();
}

TEST_F(Golden, TextConnectRequest) {
  ScriptedPeer peer(framed_reply(0));
  ClientParams cp(true);
  cp.as_user("u", "pw");
  Client c;
  ASSERT_EQ(c.connect(peer.address(), cp), 0) << c.sb.status << " " << c.sb.secondary;
  peer.th.join();
  std::string got(peer.got.begin(), peer.got.end());
  ASSERT_GT(got.size(), 10u);
  // "db", the codec header of {length, 1, 61, 0}, then the line.
  EXPECT_EQ(got.substr(0, 2), "db");
  std::string line = got.substr(10);
  EXPECT_EQ(line.rfind("dbhostd u -ppw 7.30 tq -dstores -fIEEEI DBDATE=MDY4/ DBPATH=//srv :", 0),
            0u)
      << line;
  // The identity record closes the line, then its NUL: nothing after it
  // but its text.
  ASSERT_EQ(line.back(), '\0');
  line.pop_back();
  EXPECT_EQ(line.find('\0'), std::string::npos);
  size_t colon = line.rfind(" :");
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(line.find(' ', colon + 1), std::string::npos);
  c.abort();
}

// The accepting side reads the text line whether its NUL came along (as
// this client and the format's peers send it) or not.
TEST_F(Golden, TextRequestIsReadWithOrWithoutItsNul) {
  ScriptedPeer scripted(framed_reply(0));
  ClientParams cp(true);
  cp.as_user("u", "pw");
  Client c;
  ASSERT_EQ(c.connect(scripted.address(), cp), 0) << c.sb.status;
  scripted.th.join();
  c.abort();
  Bytes sent = scripted.got;
  ASSERT_GT(sent.size(), 11u);
  ASSERT_EQ(sent.back(), 0);
  sl_header h{};
  ASSERT_EQ(sl_text_header_decode(reinterpret_cast<const char*>(sent.data()), &h), 0);
  Bytes bare(sent.begin(), sent.end() - 1);
  sl_header hb = h;
  hb.length = h.length - 1;
  sl_text_header_encode(&hb, reinterpret_cast<char*>(bare.data()));

  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0);
  std::string a = l.address().substr(10);
  uint16_t port = static_cast<uint16_t>(std::stoi(a.substr(0, a.find('|'))));
  for (const Bytes& request : {sent, bare}) {
    SCOPED_TRACE(request.size());
    std::thread peer([&] {
      int fd = connect_loopback(port);
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      pollfd q{fd, POLLIN, 0};
      ::poll(&q, 1, 2000);
      ::close(fd);
    });
    Served s;
    s.sb.timeout = 2000;
    ASSERT_EQ(s.accept(l), 0) << s.accept_status;
    ASSERT_NE(s.a->body->peer_params, nullptr);
    EXPECT_STREQ(s.a->body->peer_params->user, "u");
    EXPECT_STREQ(s.a->body->peer_params->password, "pw");
    ASSERT_NE(s.a->body->env_list, nullptr);
    EXPECT_EQ(s.a->body->env_list->count, 2);
    s.abort();
    peer.join();
  }
  l.close();
}

TEST_F(Golden, UnsafeTokensKeepTheBinaryForm) {
  struct Case {
    const char* user;
    const char* password;
    const char* value;
  } cases[] = {
      {"u", "p w", "x"},    // a blank in the password
      {"u", "p\nw", "x"},   // a newline in the password
      {"-u", "pw", "x"},    // a token that reads as an option
      {"u", "pw", "a\nb"},  // a newline in an environment value
      {":u", "pw", "x"},    // a token that reads as the identity
      {"u", "pw", "a=b"},   // an '=' in an environment value
  };
  for (const auto& k : cases) {
    ScriptedPeer peer(framed_reply(0));
    ClientParams cp(true);
    cp.as_user(k.user, k.password);
    cp.pairs[1].value = const_cast<char*>(k.value);
    Client c;
    ASSERT_EQ(c.connect(peer.address(), cp), 0) << c.sb.status;
    peer.th.join();
    ASSERT_GE(peer.got.size(), 8u);
    EXPECT_EQ(peer.got[2], 1) << k.password;  // a framed binary request
    EXPECT_EQ(peer.got[6], 0x00);
    EXPECT_EQ(peer.got[7], 0x64);
    c.abort();
  }
}

TEST_F(Golden, RefusalNeverShowsThePassword) {
  ScriptedPeer peer(framed_reply(ASF_E_BAD_PASSWORD, 3));
  ClientParams cp;
  cp.as_user("alice", "Sup3rSecret");
  Client c;
  EXPECT_EQ(c.connect(peer.address(), cp), -1);
  peer.th.join();
  EXPECT_EQ(c.sb.status, ASF_ST_REFUSED);
  EXPECT_EQ(c.sb.secondary, ASF_E_BAD_PASSWORD);
  // It went to the server as the format says ...
  std::string wire(peer.got.begin(), peer.got.end());
  EXPECT_NE(wire.find("Sup3rSecret"), std::string::npos);
  // ... and nowhere else.
  EXPECT_EQ(std::string(c.sb.text).find("Sup3rSecret"), std::string::npos);
  const asf_param_tail& sent = c.rq.u.connect.sent;
  std::string tail(reinterpret_cast<const char*>(&sent), sizeof sent);
  EXPECT_EQ(tail.find("Sup3rSecret"), std::string::npos);
  c.abort();
}

TEST_F(Golden, EveryCutAndLieOfTheReplyFailsCleanly) {
  Bytes body = reply_record(0);
  // Cut: the header announces what is there, the record ends early.
  for (size_t n = 2; n < body.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes cut(body.begin(), body.begin() + static_cast<long>(n));
    ScriptedPeer peer(header(n + 6, 2, 0x3D, 0x1000) + cut);
    ClientParams cp;
    Client c;
    c.sb.timeout = 3000;
    EXPECT_EQ(c.connect(peer.address(), cp), -1);
    EXPECT_NE(c.sb.status, 0);
    peer.th.join();
    if (asf_assoc_valid(c.a)) c.abort();
  }
  // Lie: a text length that runs past the end.
  Bytes lie = body;
  lie[30] = 0x7F;  // the high byte of the client version's length
  ScriptedPeer peer(header(lie.size() + 6, 2, 0x3D, 0x1000) + lie);
  ClientParams cp;
  Client c;
  EXPECT_EQ(c.connect(peer.address(), cp), -1);
  EXPECT_EQ(c.sb.status, ASF_E_BAD_MESSAGE);
  peer.th.join();
  if (asf_assoc_valid(c.a)) c.abort();
}

}  // namespace

namespace {

// A connect request as a peer could send it (binary form, no local record).
Bytes request_record() {
  return u16(0x0064) + u16(0x0065) + u32(61) + text("IEEEI") + u16(0x006C) + fixed("dbhostd", 12) +
         text("7.30") + text("tq") + text("sqli") + u32(0) + u32(0) + u32(0) + u16(1) +
         text("someone") + text("pw") + fixed("", 8) + u32(61) + fixed("soctcp", 8) + u32(1) +
         u16(0x0068) + u16(2) + u32(0) + text("srv") + text("stores") + u16(0) + u16(0) + u16(0) +
         u16(0) + u16(0x006A) + u16(1) + text("DBDATE") + text("MDY4/") + u16(0x007F);
}

TEST_F(Golden, EveryCutAndLieOfTheRequestFailsCleanly) {
  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0);
  std::string a = l.address().substr(10);
  uint16_t port = static_cast<uint16_t>(std::stoi(a.substr(0, a.find('|'))));
  Bytes body = request_record();
  std::vector<Bytes> sends;
  for (size_t n = 1; n < body.size(); ++n)
    sends.push_back(header(n + 6, 1, 0x3D) +
                    Bytes(body.begin(), body.begin() + static_cast<long>(n)));
  Bytes lie = body;
  lie[31] = 0x7F;  // the client version's length runs past the end
  sends.push_back(header(lie.size() + 6, 1, 0x3D) + lie);
  for (const Bytes& send : sends) {
    SCOPED_TRACE(send.size());
    std::thread peer([&] {
      int c = connect_loopback(port);
      ::send(c, send.data(), send.size(), MSG_NOSIGNAL);
      pollfd q{c, POLLIN, 0};
      ::poll(&q, 1, 2000);
      ::close(c);
    });
    Served s;
    s.sb.timeout = 2000;
    EXPECT_EQ(s.accept(l), -1);
    EXPECT_LT(s.accept_status, 0);
    EXPECT_EQ(s.a, nullptr);  // the new association is gone
    peer.join();
  }
  // The listener still serves a whole request.
  std::thread peer([&] {
    int c = connect_loopback(port);
    Bytes whole = header(body.size() + 6, 1, 0x3D) + body;
    ::send(c, whole.data(), whole.size(), MSG_NOSIGNAL);
    pollfd q{c, POLLIN, 0};
    ::poll(&q, 1, 2000);
    ::close(c);
  });
  Served s;
  ASSERT_EQ(s.accept(l), 0) << s.accept_status;
  ASSERT_NE(s.a, nullptr);
  ASSERT_NE(s.a->body->peer_params, nullptr);
  EXPECT_STREQ(s.a->body->peer_params->user, "someone");
  // The peer's own claims about itself are not its identity.
  EXPECT_STREQ(s.a->body->peer_local.host_name, "localhost");
  s.abort();
  peer.join();
  l.close();
}

}  // namespace

namespace {

// A server that accepts and reads the request but never answers.
TEST_F(Golden, ServerThatNeverAnswersDoesNotHangTheClient) {
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  uint16_t port = 0;
  int listener = listen_socket(&port);
  std::thread silent([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    int c = ::accept(listener, nullptr, nullptr);
    read_n(c, 6);
    pollfd q{wake[0], POLLIN, 0};
    ::poll(&q, 1, 20000);  // until the test is done
    ::close(c);
  });
  ClientParams cp;
  Client c;
  c.sb.timeout = 1000;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c.connect("127.0.0.1|" + std::to_string(port) + "|soctcp", cp), -1);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(8));  // bounded by the block's time-out, not forever
  EXPECT_NE(c.sb.status, 0);
  if (::write(wake[1], "x", 1) != 1) ADD_FAILURE() << "wake-up";
  silent.join();
  ::close(listener);
  ::close(wake[0]);
  ::close(wake[1]);
}

// The same over a named pipe: the pipe read waits no longer than the
// block's time-out either.
TEST_F(Golden, PipeServerThatNeverAnswersDoesNotHangTheClient) {
  int h = pf_create_named_pipe("\\\\.\\pipe\\tqsilent", PF_PIPE_ACCESS_DUPLEX, PF_PIPE_TYPE_BYTE, 1,
                               4096, 4096, 0);
  ASSERT_NE(h, -1) << pf_get_last_error();
  std::atomic<bool> done{false};
  std::thread silent([&] {
    if (pf_connect_named_pipe(h) != 0) return;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  ClientParams cp;
  Client c;
  c.sb.timeout = 300;
  EXPECT_EQ(c.connect("localhost|tqsilent|ipcnmp", cp), -1);
  EXPECT_NE(c.sb.status, 0);
  done = true;
  pf_pipe_close(h);
  silent.join();
}

}  // namespace
