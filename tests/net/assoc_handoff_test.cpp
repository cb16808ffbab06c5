// Handing an accepted association to a child process: the parent accepts a
// client (itself a child process) over TCP or a named pipe, hands the
// association down with request 13, and a second child takes it over with
// request 0 and carries on the conversation.  The roles run in this test binary started again
// with TQ_HANDOFF_ROLE set.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "net/net_socket_driver.h"
#include "tests/net/assoc_fixture.h"

namespace {

// Starts this binary again running only the role test.
pid_t start_role(const char* role, const std::string& address) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("TQ_HANDOFF_ROLE", role, 1);
  setenv("TQ_HANDOFF_ADDRESS", address.c_str(), 1);
  execl("/proc/self/exe", "net_assoc_tests", "--gtest_filter=HandoffRole.Run", nullptr);
  _exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class Handoff : public AssocLayer {};

// Over TCP and over a named pipe: the child carries on the conversation,
// and the parent keeps nothing of the connection but the duplicate the
// child inherits.
class HandoffOver : public AssocLayer, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Transports, HandoffOver,
                         ::testing::Values("127.0.0.1|0|soctcp", "localhost|tqhandoff|ipcnmp"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index == 0 ? "Tcp" : "Pipe");
                         });

TEST_P(HandoffOver, AcceptedAssociationCarriesOnInAChild) {
  Listener l;
  ASSERT_EQ(l.open(GetParam()), 0);
  pid_t client = start_role("client", l.address());
  ASSERT_GT(client, 0);
  Served s;
  ASSERT_EQ(s.accept(l), 0) << s.sb.status << " " << s.sb.secondary;
  ASSERT_EQ(s.respond(), 0) << s.sb.status;
  l.close();
  ASSERT_EQ(asf_global_get()->server_count, 1);
  const bool tcp = s.a->transport->drv.protocol_id == NET_PROTO_SOCTCP;
  const int own_socket = tcp ? static_cast<soc_data*>(s.a->transport->drv.data)->socket : -1;
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  asf_request_init(ASF_RQ_TERMINATE, &rq);
  rq.u.flags.flags = ASF_TERM_HAND_DOWN;
  ASSERT_EQ(asf_call(&sb, &rq), 0) << sb.status << " " << sb.secondary;
  EXPECT_EQ(asf_global_get(), nullptr);
  EXPECT_FALSE(asf_assoc_valid(s.a));
  ASSERT_NE(getenv("ASF_S"), nullptr);
  ASSERT_NE(getenv("ASF_G"), nullptr);
  if (tcp) {
    EXPECT_EQ(fcntl(own_socket, F_GETFD), -1);  // the parent's own socket is closed
  }
  pid_t server = start_role("server", "");
  ASSERT_GT(server, 0);
  EXPECT_EQ(wait_for(server), 0);
  EXPECT_EQ(wait_for(client), 0);
  unsetenv("ASF_S");
  unsetenv("ASF_G");
  ASSERT_EQ(layer_init(), 0);  // for the fixture's terminate
}

// A hand-off that fails after the connection was saved (here: no descriptor
// left for the pipe that carries the records) leaves the association as it
// was: it goes on talking, and its abort really closes the connection.
void failed_hand_off(const char* where) {
  Listener l;
  ASSERT_EQ(l.open(where), 0);
  Client c;
  ClientParams cp;
  std::thread client([&] { c.connect(l.address(), cp); });
  Served s;
  ASSERT_EQ(s.accept(l), 0) << s.sb.status;
  ASSERT_EQ(s.respond(), 0) << s.sb.status;
  client.join();
  ASSERT_TRUE(asf_assoc_valid(c.a));
  // Exactly one descriptor free: the socket's duplicate takes it, the
  // pipe for the records finds none.
  int first = 0;
  while (fcntl(first, F_GETFD) != -1) ++first;
  int second = first + 1;
  while (fcntl(second, F_GETFD) != -1) ++second;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(second);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  asf_service_block sb = fresh_block();
  int rc = asf_handoff_put(ASF_KIND_ACCEPTED, &sb);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(sb.status, ASF_E_HANDOFF);
  EXPECT_EQ(getenv("ASF_S"), nullptr);
  EXPECT_EQ(fcntl(first, F_GETFD), -1);  // the duplicate went again
  ASSERT_TRUE(asf_assoc_valid(s.a));
  EXPECT_EQ(s.a->session->state, ASF_SS_OPEN);
  ASSERT_EQ(s.send("still here"), 0) << s.sb.status;
  std::string got;
  ASSERT_EQ(c.receive(&got), 0) << c.sb.status;
  EXPECT_EQ(got, "still here");
  s.abort();
  c.sb.timeout = 5000;
  EXPECT_EQ(c.receive(&got), -1);  // the connection is gone, not left open
  c.abort();
  l.close();
}

TEST_F(Handoff, AFailedHandOffLeavesTheAssociationUsable) {
  for (const char* where : {"127.0.0.1|0|soctcp", "localhost|tqhandfail|ipcnmp"}) {
    SCOPED_TRACE(where);
    failed_hand_off(where);
  }
}

// A pipe's listener cannot go to a child (its instances live in this
// process): the hand-off fails and the listener goes on accepting.
TEST_F(Handoff, APipeListenerStaysWithItsProcess) {
  Listener l;
  ASSERT_EQ(l.open("localhost|tqhandlisten|ipcnmp"), 0);
  asf_service_block sb = fresh_block();
  EXPECT_EQ(asf_handoff_put(ASF_KIND_LISTENER, &sb), -1);
  EXPECT_EQ(getenv("ASF_L"), nullptr);
  ASSERT_TRUE(asf_assoc_valid(l.a));
  Client c;
  ClientParams cp;
  std::thread client([&] { c.connect(l.address(), cp); });
  Served s;
  EXPECT_EQ(s.accept(l), 0) << s.sb.status;
  EXPECT_EQ(s.respond(), 0) << s.sb.status;
  client.join();
  EXPECT_TRUE(asf_assoc_valid(c.a));
  c.abort();
  s.abort();
  l.close();
}

TEST_F(Handoff, InitWithoutHandedDownAssociationsTakesNothing) {
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  asf_request_init(ASF_RQ_INIT, &rq);
  unsigned char owner[2] = {0, 0};
  rq.u.init.flags = ASF_INIT_CREATE | ASF_INIT_TAKE_OVER;
  rq.u.init.handoff[ASF_HANDOFF_SERVER].owner = owner;
  unsetenv("ASF_S");
  unsetenv("ASF_G");
  EXPECT_EQ(asf_call(&sb, &rq), 0) << sb.status;
  EXPECT_EQ(rq.u.init.handoff[ASF_HANDOFF_SERVER].out, nullptr);
}

TEST_F(Handoff, TwoClientsCannotBeHandedDown) {
  asf_service_block sb = fresh_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  asf_assoc* b = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  ASSERT_EQ(asf_list_insert(a, ASF_KIND_CLIENT, nullptr), 0);
  ASSERT_EQ(asf_list_insert(b, ASF_KIND_CLIENT, nullptr), 0);
  EXPECT_EQ(asf_handoff_put(ASF_KIND_CLIENT, &sb), -1);
  EXPECT_EQ(sb.status, ASF_E_TOO_MANY);
  EXPECT_EQ(asf_global_get()->client_count, 2);
  asf_list_remove(a);
  asf_list_remove(b);
  asf_assoc_destroy(a);
  asf_assoc_destroy(b);
}

TEST_F(Handoff, BrokenHandOffDataIsRefused) {
  // Bytes of every length, and a header that lies about its size.
  for (int n : {0, 4, 27, 28, 64, 300}) {
    std::string data(static_cast<size_t>(n), '\x7f');
    if (n >= 8) {
      int32_t used = 28, state = 1;
      memcpy(data.data(), &used, 4);
      memcpy(data.data() + 4, &state, 4);
    }
    asf_service_block sb = fresh_block();
    ASSERT_EQ(
        asf_handoff_write(ASF_KIND_ACCEPTED, reinterpret_cast<const unsigned char*>(data.data()), n,
                          "ASF_S", &sb),
        0);
    asf_init_request init{};
    unsigned char owner[2] = {0, 0};
    init.handoff[ASF_HANDOFF_SERVER].owner = owner;
    EXPECT_EQ(asf_handoff_get(ASF_KIND_ACCEPTED, &sb, &init), -1) << n;
    EXPECT_EQ(sb.status, ASF_E_HANDOFF) << n;
    EXPECT_EQ(init.handoff[ASF_HANDOFF_SERVER].out, nullptr);
  }
  unsetenv("ASF_S");
}

// ---- the roles -----------------------------------------------------------------
TEST(HandoffRole, Run) {
  const char* role = getenv("TQ_HANDOFF_ROLE");
  if (!role) GTEST_SKIP() << "runs only as a child of the hand-off test";
  ASSERT_EQ(nt_security_init(), 0);
  if (std::string(role) == "client") {
    ASSERT_EQ(layer_init(), 0);
    ClientParams cp;
    Client c;
    ASSERT_EQ(c.connect(getenv("TQ_HANDOFF_ADDRESS"), cp, 5), 0) << c.sb.status;
    ASSERT_EQ(c.send("ping"), 0);
    std::string back;
    ASSERT_EQ(c.receive(&back), 0) << c.sb.status;
    EXPECT_EQ(back, "pong from the child");
    EXPECT_EQ(c.release(), 0);
    layer_terminate();
    return;
  }
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  asf_request_init(ASF_RQ_INIT, &rq);
  unsigned char owner[2] = {0, 0};
  rq.u.init.flags = ASF_INIT_CREATE | ASF_INIT_TAKE_OVER | 1;
  rq.u.init.handoff[ASF_HANDOFF_SERVER].owner = owner;
  ASSERT_EQ(asf_call(&sb, &rq), 0) << sb.status << " " << sb.secondary;
  Served s;
  s.a = rq.u.init.handoff[ASF_HANDOFF_SERVER].out;
  ASSERT_TRUE(asf_assoc_valid(s.a));
  EXPECT_EQ(s.a->body->state, ASF_AS_OPEN);
  EXPECT_EQ(asf_global_get()->server_count, 1);
  std::string m;
  ASSERT_EQ(s.receive(&m), 0) << s.sb.status << " " << s.sb.secondary;
  EXPECT_EQ(m, "ping");
  ASSERT_EQ(s.send("pong from the child"), 0) << s.sb.status;
  std::string end;
  s.receive(&end);  // the client's release
  s.abort();
  layer_terminate();
}

}  // namespace
