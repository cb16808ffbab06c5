// A client of the association layer against the layer's own accepting side:
// over TCP and over named pipes, in the binary and the text form of the
// connect request; messages both ways, release; refusals; the user check
// of a local peer from its OS identity.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/clock.h"

#include "tests/net/assoc_fixture.h"
#include "tests/net/sqlhosts_registry.h"

namespace {

struct Road {
  const char* name;
  const char* listen_at;
  bool text_form;
};
// Test names and listings show the road's name, not its bytes.
void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

class Loopback : public AssocLayer, public ::testing::WithParamInterface<Road> {};

TEST_P(Loopback, ConnectExchangeRelease) {
  Listener l;
  ASSERT_EQ(l.open(GetParam().listen_at), 0) << l.sb.status << " " << l.sb.secondary;
  EXPECT_EQ(l.a->body->kind, ASF_KIND_LISTENER);
  Served s;
  std::thread server([&] { echo_server(l, s); });
  ClientParams cp(GetParam().text_form);
  Client c;
  int rc = c.connect(l.address(), cp);
  ASSERT_EQ(rc, 0) << c.sb.status << " " << c.sb.secondary << " " << c.sb.text;
  EXPECT_EQ(c.a->body->state, ASF_AS_OPEN);
  EXPECT_EQ(c.a->session->state, ASF_SS_OPEN);
  // What was sent, defaults filled in.
  EXPECT_EQ(c.rq.u.connect.sent.version, 61);
  EXPECT_EQ(c.rq.u.connect.sent.final_word, 1);
  ASSERT_NE(c.rq.u.connect.out_peer_params, nullptr);
  EXPECT_STREQ(c.rq.u.connect.out_peer_params->client_version, "9.40");
  for (const char* m : {"select 1", "hello server", "x"}) {
    ASSERT_EQ(c.send(m), 0) << c.sb.status;
    std::string back;
    ASSERT_EQ(c.receive(&back), 0) << c.sb.status << " " << c.sb.secondary;
    std::string want = m;
    for (char& ch : want) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(back, want);
  }
  if (std::string(GetParam().name).rfind("Tcp", 0) == 0) {
    // The interrupt goes out as the urgent byte.
    asf_request_block irq;
    asf_request_init(ASF_RQ_INTERRUPT, &irq);
    c.sb.association = c.a;
    EXPECT_EQ(asf_call(&c.sb, &irq), 0) << c.sb.status;
  }
  ASSERT_EQ(c.release(), 0) << c.sb.status;
  EXPECT_EQ(c.sb.association, nullptr);
  server.join();
  l.close();
}

INSTANTIATE_TEST_SUITE_P(Roads, Loopback,
                         ::testing::Values(Road{"TcpBinary", "127.0.0.1|0|soctcp", false},
                                           Road{"TcpText", "127.0.0.1|0|soctcp", true},
                                           Road{"PipeBinary", "localhost|tqassoc|ipcnmp", false},
                                           Road{"PipeText", "localhost|tqassoc|ipcnmp", true}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                           return std::string(i.param.name);
                         });

class Refusals : public AssocLayer {};

TEST_F(Refusals, ServerRefusalGivesStatusSevenWithItsReason) {
  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0);
  Served s;
  std::thread server([&] { echo_server(l, s, ASF_E_CONNECT); });
  ClientParams cp;
  Client c;
  EXPECT_EQ(c.connect(l.address(), cp), -1);
  server.join();
  EXPECT_EQ(c.sb.status, ASF_ST_REFUSED);
  EXPECT_EQ(c.sb.secondary, ASF_E_CONNECT);
  // The association stays, in state 8, until aborted.
  ASSERT_TRUE(asf_assoc_valid(c.a));
  EXPECT_EQ(c.a->body->state, ASF_AS_FAILED);
  EXPECT_EQ(c.abort(), 0);
  l.close();
}

TEST_F(Refusals, NoServerListeningFailsWithTheServersName) {
  // A port nobody listens on: connect fails, no retry within a zero budget.
  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0);
  std::string address = l.address();
  l.close();
  ClientParams cp;
  Client c;
  c.sb.timeout = 0;
  EXPECT_EQ(c.connect(address, cp, 3), -1);
  EXPECT_LT(c.sb.status, 0);
  EXPECT_EQ(c.sb.association, nullptr);
  EXPECT_EQ(c.a, nullptr);
}

TEST_F(Refusals, LocalPeerClaimingAnotherUserIsRefused) {
  for (const char* where : {"127.0.0.1|0|soctcp", "localhost|tqclaim|ipcnmp"}) {
    SCOPED_TRACE(where);
    Listener l;
    ASSERT_EQ(l.open(where, ASF_AUTH_MODE_USER), 0);
    Served s;
    std::thread server([&] { echo_server(l, s); });
    ClientParams cp;
    memcpy(cp.params.service_name, "razuvir", 8);  // lets a user go without password
    cp.as_user("somebody_else", nullptr);
    Client c;
    EXPECT_EQ(c.connect(l.address(), cp), -1);
    server.join();
    EXPECT_EQ(s.accept_status, ASF_ST_ACCEPT_FAILED);
    EXPECT_EQ(s.accept_secondary, ASF_E_BAD_PASSWORD);
    EXPECT_EQ(s.accept_text, "somebody_else");
    EXPECT_EQ(c.sb.status, ASF_ST_REFUSED);
    EXPECT_EQ(c.sb.secondary, ASF_E_BAD_PASSWORD);
    c.abort();
    l.close();
  }
}

TEST_F(Refusals, LocalPeerAsItselfNeedsNoPassword) {
  for (const char* where : {"127.0.0.1|0|soctcp", "localhost|tqself|ipcnmp"}) {
    SCOPED_TRACE(where);
    Listener l;
    ASSERT_EQ(l.open(where, ASF_AUTH_MODE_USER), 0);
    Served s;
    std::thread server([&] { echo_server(l, s); });
    ClientParams cp;  // kind 0: the lookup names the current user
    Client c;
    ASSERT_EQ(c.connect(l.address(), cp), 0) << c.sb.status << " " << c.sb.secondary;
    char me[128];
    ASSERT_EQ(asf_current_user_name(me, sizeof me), 0);
    ASSERT_TRUE(asf_assoc_valid(s.a));
    EXPECT_TRUE(s.a->body->os_verified);
    EXPECT_STREQ(s.a->body->checked_user, me);
    EXPECT_EQ(c.release(), 0);
    server.join();
    l.close();
  }
}

}  // namespace

namespace {

// A refusal with -329 (no such database here) moves on to the next member
// of the group; another refusal ends the connect.
TEST_F(Refusals, RefusalWithNoDatabaseTriesTheNextCandidate) {
  for (int second_refuses : {0, 1}) {
    SCOPED_TRACE(second_refuses);
    Listener l1, l2;
    ASSERT_EQ(l1.open("127.0.0.1|0|soctcp"), 0);
    ASSERT_EQ(l2.open("127.0.0.1|0|soctcp"), 0);
    auto port_of = [](const Listener& l) {
      std::string a = l.address().substr(10);
      return a.substr(0, a.find('|'));
    };
    reg_.add_server("grp", "-", "-", "group");
    reg_.add_server("m1", "127.0.0.1", port_of(l1), "kbsoctcp");
    reg_.add_server("m2", "127.0.0.1", port_of(l2), "kbsoctcp");
    add_member("grp", "m1");
    add_member("grp", "m2");
    Served s1, s2;
    std::thread first([&] { echo_server(l1, s1, ASF_E_NO_SERVERS); });
    std::thread second([&] { echo_server(l2, s2, second_refuses ? ASF_E_BAD_PASSWORD : 0); });
    ClientParams cp;
    Client c;
    asf_request_init(ASF_RQ_CONNECT, &c.rq);
    std::string spec = "stores@grp";
    c.rq.u.connect.spec_kind = SRV_SPEC_DATABASE;
    c.rq.u.connect.spec_text = spec.c_str();
    c.rq.u.connect.retry_count = 1;
    c.rq.u.connect.usable = c.usable;
    c.rq.u.connect.params = &cp.params;
    c.rq.u.connect.env = &cp.env;
    c.rq.u.connect.open = &cp.item;
    int rc = asf_call(&c.sb, &c.rq);
    c.a = c.sb.association;
    first.join();
    if (second_refuses) {
      second.join();
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(c.sb.status, ASF_ST_REFUSED);
      EXPECT_EQ(c.sb.secondary, ASF_E_BAD_PASSWORD);
      c.abort();
    } else {
      ASSERT_EQ(rc, 0) << c.sb.status << " " << c.sb.secondary;
      ASSERT_NE(c.a->body->chosen, nullptr);
      EXPECT_STREQ(c.a->body->chosen->server, "m2");
      EXPECT_EQ(c.release(), 0);
      second.join();
    }
    l1.close();
    l2.close();
  }
}

// An older peer's open of type 7 answered with a list of names: the client
// reads the names, and only then does the server drop the connection (its
// wait, set short here, runs while the client already has its answer).
std::atomic<bool> g_names_read{false};
std::atomic<int> g_waits{0};
void wait_hook(uint32_t ms) {
  if (ms != 321) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  ++g_waits;
  for (int i = 0; i < 500 && !g_names_read; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(Refusals, NamesForAnOlderPeersListRequestComeBeforeTheDrop) {
  asf_set_drop_wait_ms(321);
  g_names_read = false;
  g_waits = 0;
  pf_clock_hooks hooks{wait_hook, nullptr, nullptr};
  pf_set_clock_hooks(&hooks);
  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0) << l.sb.status;
  Served s;
  int respond_rc = 1;
  std::thread server([&] {
    if (s.accept(l) != 0) return;
    char n1[] = "stores", n2[] = "other";
    char* names[] = {n1, n2};
    asf_reply_detail d{};
    d.kind = ASF_REPLY_NAMES;
    d.name_count = 2;
    d.names = names;
    asf_db_item item{ASF_ITEM_REPLY, &d};
    asf_conn_params own{};
    memcpy(own.service_name, "dbhostd", 8);
    asf_request_block r;
    asf_request_init(ASF_RQ_RESPOND, &r);
    r.u.respond.reply_kind = ASF_REPLY_REFUSE;
    r.u.respond.version = -1;
    r.u.respond.final_word = -1;
    r.u.respond.params = &own;
    r.u.respond.item = &item;
    s.sb.association = s.a;
    respond_rc = asf_call(&s.sb, &r);
    s.a = nullptr;
  });
  ClientParams cp(true);
  cp.params.tail.version = 50;  // an older peer: a bare text request, the message form
  cp.open.open_type = 7;
  cp.open.database_name = nullptr;
  Client c;
  int rc = c.connect(l.address(), cp);
  std::vector<std::string> got;
  const asf_db_item* reply = c.rq.u.connect.out_peer_item;
  if (reply && reply->kind == ASF_ITEM_REPLY && reply->detail) {
    const auto* d = static_cast<const asf_reply_detail*>(reply->detail);
    if (d->kind == ASF_REPLY_NAMES)
      for (int i = 0; i < d->name_count; ++i) got.push_back(d->names[i]);
  }
  g_names_read = true;
  server.join();
  pf_set_clock_hooks(nullptr);
  asf_set_drop_wait_ms(-1);
  // The list ends the association: the connect reports the server's "no",
  // with the names in its reply item.
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(c.sb.status, ASF_ST_REFUSED);
  EXPECT_EQ(got, (std::vector<std::string>{"stores", "other"}));
  EXPECT_EQ(respond_rc, 0) << s.sb.status;
  EXPECT_EQ(g_waits, 1);
  c.abort();
  l.close();
}

}  // namespace
