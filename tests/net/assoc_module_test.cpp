// A communication support module (the small test module, which XORs every
// byte) wrapping a loopback association end to end: the server entry names
// the module, the server answers with a continue reply, both sides run the
// module's begin exchange, the confirm reply follows, and every message
// travels encoded.
#include <sys/socket.h>

#include <atomic>
#include <chrono>

#include "net/csm.h"
#include "platform/clock.h"
#include "tests/net/assoc_fixture.h"

namespace {

class ModuleRoad : public AssocLayer {
 protected:
  virtual const char* global_options() const { return ""; }
  virtual const char* connection_options() const { return "plain quick_end"; }
  void SetUp() override {
    std::string cfg = std::string("m(\"") + CSM_TEST_MODULE + "\", \"" + global_options() +
                      "\", \"" + connection_options() + "\")\n";
    env_.set("QUELMARACONCSMCFG", tmp_.write("concsm.cfg", cfg).string());
    AssocLayer::SetUp();
  }
  void road();
  int listen(Listener& l);
};

class ModuleShutdown : public ModuleRoad {
 protected:
  const char* global_options() const override { return "shutdown_fails"; }
};

// A free loopback port (the listener takes it right after).
std::string free_port() {
  Listener probe;
  if (probe.open("127.0.0.1|0|soctcp") != 0) return "0";
  std::string a = probe.address().substr(10);
  probe.close();
  return a.substr(0, a.find('|'));
}

// A listener on the server entry that names the module.
int ModuleRoad::listen(Listener& l) {
  std::string port = free_port();
  reg_.add_server("csmsrv", "127.0.0.1", port, "kbsoctcp", "csm=(m)");
  l.spec = "stores@csmsrv";
  asf_request_init(ASF_RQ_LISTEN, &l.rq);
  l.rq.u.listen.usable = l.usable;
  l.rq.u.listen.auth_mode = ASF_AUTH_MODE_PER_ENTRY;
  l.rq.u.listen.spec_kind = SRV_SPEC_DATABASE;
  l.rq.u.listen.spec_text = l.spec.data();
  l.rq.u.listen.version = -1;
  l.rq.u.listen.final_word = -1;
  int rc = asf_call(&l.sb, &l.rq);
  l.a = l.rq.u.listen.out;
  return rc;
}

void ModuleRoad::road() {
  Listener l;
  ASSERT_EQ(listen(l), 0) << l.sb.status << " " << l.sb.secondary;

  Served s;
  int verify_status = 1;
  std::string wire_seen;
  std::thread server([&] {
    if (s.accept(l) != 0) return;
    asf_conn_params own{};
    memcpy(own.service_name, "dbhostd", 8);
    asf_request_block v;
    asf_request_init(ASF_RQ_VERIFY_USER, &v);
    v.u.verify.version = -1;
    v.u.verify.final_word = -1;
    v.u.verify.params = &own;
    s.sb.association = s.a;
    asf_call(&s.sb, &v);
    verify_status = s.sb.status;
    if (verify_status != 0) return;
    if (s.respond() != 0) return;
    std::string m;
    while (s.receive(&m) == 0) {
      wire_seen += m;
      if (s.send("got " + m) != 0) break;
    }
    s.abort();
  });

  ClientParams cp;
  Client c;
  asf_request_init(ASF_RQ_CONNECT, &c.rq);
  std::string spec = "stores@csmsrv";
  c.rq.u.connect.spec_kind = SRV_SPEC_DATABASE;
  c.rq.u.connect.spec_text = spec.c_str();
  c.rq.u.connect.retry_count = 1;
  c.rq.u.connect.usable = c.usable;
  c.rq.u.connect.params = &cp.params;
  c.rq.u.connect.env = &cp.env;
  c.rq.u.connect.open = &cp.item;
  int rc = asf_call(&c.sb, &c.rq);
  c.a = c.sb.association;
  ASSERT_EQ(rc, 0) << c.sb.status << " " << c.sb.secondary << " " << c.sb.text;
  {
    asf_service_block probe = c.sb;
    probe.association = c.a;
    EXPECT_TRUE(csm_active(&probe));
  }
  ASSERT_EQ(c.send("secret query"), 0) << c.sb.status;
  std::string back;
  ASSERT_EQ(c.receive(&back), 0) << c.sb.status << " " << c.sb.secondary;
  EXPECT_EQ(back, "got secret query");
  EXPECT_EQ(c.release(), 0) << c.sb.status;
  server.join();
  EXPECT_EQ(verify_status, 0);
  EXPECT_EQ(wire_seen, "secret query");
  l.close();
}

TEST_F(ModuleRoad, MessagesTravelThroughTheModule) { road(); }

class ModuleUnchecked : public ModuleRoad {
 protected:
  const char* connection_options() const override { return "plain quick_end unchecked"; }
};

// The accepting side's wait before it drops a refused client: the sleep
// hook holds the server there until the client has its answer, which shows
// the refusal arrived before the drop.
std::atomic<bool> g_client_answered{false};
std::atomic<int> g_drop_waits{0};
void drop_wait_hook(uint32_t ms) {
  if (ms != 1234) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  ++g_drop_waits;
  for (int i = 0; i < 500 && !g_client_answered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A module whose begin succeeds but that does not mark the peer's user as
// checked lets nobody in: the verify fails with -25590, and the client
// receives the refusal with that reason while the server still waits
// before it drops the connection.
TEST_F(ModuleUnchecked, AUserTheModuleDidNotCheckIsRefused) {
  EXPECT_EQ(asf_drop_wait_ms(), ASF_DROP_WAIT_DEFAULT_MS);
  EXPECT_EQ(ASF_DROP_WAIT_DEFAULT_MS, 3000);
  asf_set_drop_wait_ms(1234);
  g_client_answered = false;
  g_drop_waits = 0;
  pf_clock_hooks hooks{drop_wait_hook, nullptr, nullptr};
  pf_set_clock_hooks(&hooks);
  Listener l;
  ASSERT_EQ(listen(l), 0) << l.sb.status << " " << l.sb.secondary;
  Served s;
  int verify_rc = 0, verify_status = 0, verify_secondary = 0, respond_rc = 1;
  std::thread server([&] {
    if (s.accept(l) != 0) return;
    asf_conn_params own{};
    memcpy(own.service_name, "dbhostd", 8);
    asf_request_block v;
    asf_request_init(ASF_RQ_VERIFY_USER, &v);
    v.u.verify.version = -1;
    v.u.verify.final_word = -1;
    v.u.verify.params = &own;
    s.sb.association = s.a;
    verify_rc = asf_call(&s.sb, &v);
    verify_status = s.sb.status;
    verify_secondary = s.sb.secondary;
    respond_rc = s.respond(verify_secondary);
  });
  ClientParams cp;
  Client c;
  asf_request_init(ASF_RQ_CONNECT, &c.rq);
  std::string spec = "stores@csmsrv";
  c.rq.u.connect.spec_kind = SRV_SPEC_DATABASE;
  c.rq.u.connect.spec_text = spec.c_str();
  c.rq.u.connect.retry_count = 1;
  c.rq.u.connect.usable = c.usable;
  c.rq.u.connect.params = &cp.params;
  c.rq.u.connect.env = &cp.env;
  c.rq.u.connect.open = &cp.item;
  int rc = asf_call(&c.sb, &c.rq);
  c.a = c.sb.association;
  g_client_answered = true;
  server.join();
  pf_set_clock_hooks(nullptr);
  asf_set_drop_wait_ms(-1);
  EXPECT_EQ(asf_drop_wait_ms(), ASF_DROP_WAIT_DEFAULT_MS);
  EXPECT_EQ(g_drop_waits, 1);
  EXPECT_EQ(verify_rc, -1);
  EXPECT_EQ(verify_status, ASF_ST_ACCEPT_FAILED);
  EXPECT_EQ(verify_secondary, ASF_E_USER_NOT_CHECKED);
  EXPECT_EQ(respond_rc, 0) << s.sb.status;
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(c.sb.status, ASF_ST_REFUSED);
  EXPECT_EQ(c.sb.secondary, ASF_E_USER_NOT_CHECKED);
  c.abort();
  s.abort();
  l.close();
}

TEST_F(ModuleShutdown, ModulesThatCannotBeShutDownFailTheTerminate) {
  road();
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  asf_request_init(ASF_RQ_TERMINATE, &rq);
  EXPECT_EQ(asf_call(&sb, &rq), -1);
  EXPECT_EQ(sb.status, -5000);           // the module's own failure
  EXPECT_NE(asf_global_get(), nullptr);  // the layer stays as it is
}

}  // namespace
