// asf_call's contract without a peer: the state table cell by cell, bad
// requests and handles, the connect timing table, the verdict on each
// failure, retries against an injected clock, and the reuse of a
// multiplexed connection at 63 sessions (a new connection at 64).
#include <arpa/inet.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "net/asf_records.h"
#include "net/sl_session.h"
#include "platform/clock.h"
#include "tests/net/assoc_fixture.h"

namespace {

// ---- the state table -----------------------------------------------------------
struct Cell {
  // State the association must be in afterwards, for a refusal as well as a success. Most refusals
  // keep the state, but {8, 0} in column 7 is refused and still moves on.
  int next;
  // Compared with verdict == 0, so the table checks that a request is refused but not with which
  // code.
  bool ok;
};
// Rows: request types 3..10; columns: states 0..8.
const Cell kWant[8][9] = {
    {{2, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
    {{2, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
    {{0, 0}, {1, 0}, {1, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
    {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
    {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
    {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
    {{0, 0}, {5, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 0}, {8, 0}},
    {{0, 0}, {4, 1}, {4, 1}, {4, 1}, {4, 0}, {4, 1}, {6, 0}, {8, 0}, {4, 1}},
};

TEST(StateTable, EveryCell) {
  for (int type = 3; type <= 10; ++type)
    for (int state = 0; state < 9; ++state) {
      // Names the cell in any failure message, since all 72 cells share the same assertions.
      SCOPED_TRACE(testing::Message() << "type " << type << " state " << state);
      const asf_state_cell* c = asf_state_lookup(type, state);
      ASSERT_NE(c, nullptr);
      // Rows start at request type 3, hence the offset: type 10 in state 7 reads kWant[7][7],
      // which is {8, 0}.
      EXPECT_EQ(c->next, kWant[type - 3][state].next);
      EXPECT_EQ(c->verdict == 0, kWant[type - 3][state].ok);
    }
  // One step outside each type bound and past the last state: the lookup must answer null rather
  // than read a neighbouring cell.
  EXPECT_EQ(asf_state_lookup(2, 0), nullptr);
  EXPECT_EQ(asf_state_lookup(11, 0), nullptr);
  EXPECT_EQ(asf_state_lookup(3, 9), nullptr);
}

// ---- requests that fail before any peer ----------------------------------------
class Requests : public AssocLayer {};

TEST_F(Requests, BadTypesBlocksAndModes) {
  asf_service_block sb = fresh_block();
  // Zeroed rather than prepared by asf_request_init, because that call refuses the types tried
  // below; the type is then set by hand.
  asf_request_block rq{};
  // Without a service block there is nowhere to put a status, so the return value is the only sign
  // of failure.
  EXPECT_EQ(asf_call(nullptr, &rq), -1);
  EXPECT_EQ(asf_call(&sb, nullptr), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);
  for (int type : {21, -1, 1000}) {
    rq.type = type;
    EXPECT_EQ(asf_call(&sb, &rq), -1);
    EXPECT_EQ(sb.status, ASF_E_BAD_TYPE) << type;
  }
  for (int type : {18, 19}) {
    rq.type = type;
    // Types 18 and 19 get past asf_call's type check and fail on the null association instead,
    // although asf_request_init refuses to prepare a block for either of them.
    sb.association = nullptr;
    EXPECT_EQ(asf_call(&sb, &rq), -1);
    EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC) << type;
    EXPECT_EQ(asf_request_init(type, &rq), -1);
  }
  EXPECT_EQ(asf_request_init(21, &rq), -1);
  // Request 2 with flags is refused, not a silent success.
  asf_request_init(ASF_RQ_SERVER_INFO, &rq);
  rq.u.info.flags = 1;
  EXPECT_EQ(asf_call(&sb, &rq), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);
  EXPECT_EQ(rq.u.info.out, nullptr);
  // The asynchronous mode is not built: refused.
  ClientParams cp;
  Client c;
  c.sb.mode = 2;
  // The status is a bad argument and not a connect error, so the mode is turned down before the
  // address plays a part.
  EXPECT_EQ(c.connect("127.0.0.1|1|soctcp", cp), -1);
  EXPECT_EQ(c.sb.status, ASF_E_BAD_ARGUMENT);
  EXPECT_EQ(c.sb.association, nullptr);
  // Mode 0 is taken as 1.
  asf_request_init(ASF_RQ_NOOP14, &rq);
  sb.mode = 0;
  EXPECT_EQ(asf_call(&sb, &rq), 0);
  // The corrected mode is written back into the caller's block, so the caller sees the change.
  EXPECT_EQ(sb.mode, 1);
}

TEST_F(Requests, StaleAndDestroyedHandlesAreRefusedWithoutReadingThem) {
  asf_service_block sb = fresh_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  ASSERT_NE(a, nullptr);
  // Taken while the association is alive, because the check after the destroy needs both the old
  // pointer and its old generation.
  unsigned gen = asf_assoc_generation(a);
  EXPECT_NE(gen, 0u);
  EXPECT_TRUE(asf_assoc_check(a, gen));
  EXPECT_EQ(asf_assoc_destroy(a), 0);
  // Under ASan a read of the freed object would abort the test here.
  EXPECT_EQ(asf_assoc_destroy(a), -1);
  EXPECT_FALSE(asf_assoc_valid(a));
  EXPECT_FALSE(asf_assoc_check(a, gen));
  asf_request_block rq;
  asf_request_init(ASF_RQ_SEND, &rq);
  // The pointer is dangling on purpose: asf_call has to turn it down by its value, before it looks
  // at any state behind it.
  sb.association = a;
  EXPECT_EQ(asf_call(&sb, &rq), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC);
}

TEST_F(Requests, SendOutsideStateOneIsRefusedAndLeavesTheState) {
  asf_service_block sb = fresh_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  for (int state : {0, 2, 5, 7, 8}) {
    // Setting the state directly reaches each case without a peer. Every value here differs from
    // 1, the state in which a send is allowed.
    a->body->state = state;
    asf_request_block rq;
    asf_request_init(ASF_RQ_SEND, &rq);
    sb.association = a;
    EXPECT_EQ(asf_call(&sb, &rq), -1);
    EXPECT_EQ(sb.status, ASF_E_BAD_STATE);
    EXPECT_EQ(a->body->state, state);
    // A refused send must not claim the exchange slot, or a later request would find an operation
    // pending that never began.
    EXPECT_FALSE(a->body->pending[ASF_SLOT_EXCHANGE].busy);
  }
  // Abort in state 7 is refused and moves the association to 8.
  a->body->state = ASF_AS_ABORTED;
  asf_request_block rq;
  asf_request_init(ASF_RQ_ABORT, &rq);
  sb.association = a;
  EXPECT_EQ(asf_call(&sb, &rq), -1);
  EXPECT_EQ(a->body->state, ASF_AS_FAILED);
  // The refused abort did not free the association, so the test has to. After a successful abort,
  // as in the next test, a destroy here would be a second one.
  asf_assoc_destroy(a);
}

TEST_F(Requests, AbortWithNothingPendingFinishesAndDestroys) {
  asf_service_block sb = fresh_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  a->body->state = ASF_AS_OPEN;
  // Put on the client list so that the end of the test can show the abort took it off again.
  ASSERT_EQ(asf_list_insert(a, ASF_KIND_CLIENT, nullptr), 0);
  asf_request_block rq;
  asf_request_init(ASF_RQ_ABORT, &rq);
  sb.association = a;
  EXPECT_EQ(asf_call(&sb, &rq), 0);
  // A successful abort consumes the handle: it is no longer valid, the caller's block is cleared
  // and the list is empty, so no destroy follows.
  EXPECT_FALSE(asf_assoc_valid(a));
  EXPECT_EQ(sb.association, nullptr);
  EXPECT_EQ(asf_global_get()->clients, nullptr);
}

TEST_F(Requests, OptionsOfTheLayerAndOfAnAssociation) {
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  asf_request_init(ASF_RQ_OPTION, &rq);
  int* setting = nullptr;
  rq.u.option.code = ASF_OPT_INIT_SETTING;
  // The caller passes the address of a pointer and the layer fills that pointer in, so the value
  // 10 is read through it afterwards.
  rq.u.option.value = &setting;
  ASSERT_EQ(asf_call(&sb, &rq), 0);
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(*setting, 10);
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  // The first option was asked before an association was put in the block; the ones from here on
  // concern this association.
  sb.association = a;
  uint32_t flags = ASF_ASSOC_LOCKED;
  rq.u.option.code = ASF_OPT_SET_FLAGS;
  rq.u.option.value = &flags;
  ASSERT_EQ(asf_call(&sb, &rq), 0);
  EXPECT_EQ(a->flags, static_cast<uint32_t>(ASF_ASSOC_LOCKED));
  rq.u.option.code = ASF_OPT_PEER_LOCAL;
  rq.u.option.value = nullptr;
  EXPECT_EQ(asf_call(&sb, &rq), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);
  asf_assoc_destroy(a);
}

// ---- timing and verdicts ---------------------------------------------------------
long long g_now = 1000;
// Waits the layer asked for, in milliseconds and in order. The fake sleep returns at once, so a 30
// s retry run takes no real time.
std::vector<uint32_t> g_sleeps;
int64_t fake_now() { return g_now; }
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  // The clock counts whole seconds, so a sleep of 10000 moves it by 10, while one below 1000 ms is
  // recorded but does not move it.
  g_now += ms / 1000;
}

class ConnectTiming : public AssocLayer {
 protected:
  void SetUp() override {
    // The base fixture is set up before the hooks go in, so its own work still runs on the real
    // clock.
    AssocLayer::SetUp();
    g_now = 1000;
    g_sleeps.clear();
    pf_clock_hooks hooks{fake_sleep, nullptr, fake_now};
    pf_set_clock_hooks(&hooks);
  }
  void TearDown() override {
    // The hooks come out before the base teardown, so neither that nor a later test runs on the
    // fake clock.
    pf_set_clock_hooks(nullptr);
    AssocLayer::TearDown();
  }
};

TEST_F(ConnectTiming, BudgetAndIntervalTable) {
  struct Case {
    long start;
    int total, retries, left;
    long now;
    int budget, interval, rc;
  } cases[] = {
      {1000, 30, 2, 3, 1000, 10, 5, 0},  // three candidates, 30 s, 2 tries
      {1000, 30, 2, 2, 1010, 10, 5, 0},  // 20 s left for two
      {1000, 30, 3, 1, 1029, 1, 1, 0},
      {1000, 30, 2, 1, 1040, 0, 0, 0},  // over: no budget, never negative
      {1000, 0, 2, 3, 1000, 0, 0, 0},   // a zero budget never spins
      {1000, 30, 0, 3, 1000, 0, 0, 0},
      {1000, 30, 2, 0, 1000, 0, 0, 0},
      {1000, 30, 2, 3, 999, 0, 0, ASF_E_CLOCK},  // clock before the start
  };
  for (const auto& c : cases) {
    g_now = c.now;
    long now = 0;
    // -7 is no expected result, so a call that leaves an output unwritten is caught, even in the
    // clock error row, where both must be 0.
    int budget = -7, interval = -7;
    // The time left is shared among the candidates left, and that share among the tries: 30 s over
    // 3 gives 10, and 10 over 2 tries gives 5. At 1029 one second is left for 3 tries, and the
    // interval is held at 1 instead of rounding down to 0.
    EXPECT_EQ(asf_connect_timing(c.start, c.total, c.retries, c.left, &now, &budget, &interval),
              c.rc);
    EXPECT_EQ(budget, c.budget) << c.now << " " << c.left;
    EXPECT_EQ(interval, c.interval) << c.now << " " << c.left;
  }
}

TEST_F(ConnectTiming, VerdictOnEachStatus) {
  struct Case {
    int status, secondary;
    long now;
    int verdict;
  } cases[] = {
      {0, 0, 1000, ASF_VERDICT_DONE},
      {ASF_ST_REFUSED, ASF_E_NO_SERVERS, 1000, ASF_VERDICT_NEXT},
      {ASF_ST_REFUSED, ASF_E_BAD_PASSWORD, 1000, ASF_VERDICT_FAIL},
      {ASF_E_CONNECT, 0, 1005, ASF_VERDICT_RETRY},
      {ASF_E_CONNECT, 0, 1010, ASF_VERDICT_NEXT},
      {ASF_E_ACCEPT_TIMEOUT, 0, 1001, ASF_VERDICT_RETRY},
      {ASF_E_CONNECTION_FAILED, 0, 1001, ASF_VERDICT_RETRY},
      {ASF_E_TRANSFER, 0, 1001, ASF_VERDICT_RETRY},
      {ASF_E_REFUSED_TRY_NEXT, 0, 1000, ASF_VERDICT_NEXT},
      {ASF_E_NOT_ACCEPTED, 0, 1000, ASF_VERDICT_NEXT},
      {ASF_E_SERVER_UNAVAILABLE, 0, 1000, ASF_VERDICT_NEXT},
      {ASF_E_NOMEM, 0, 1000, ASF_VERDICT_FAIL},
  };
  for (const auto& c : cases) {
    asf_service_block sb = fresh_block();
    sb.status = c.status;
    sb.secondary = c.secondary;
    g_now = c.now;
    int verdict = -1;
    // The start is 1000 and the budget 10 s. A connect error at 1005 is inside it and is retried;
    // at 1010 the budget is exactly used up and the next candidate is due. A refusal goes by its
    // secondary code instead: no servers means next, a bad password means fail.
    EXPECT_EQ(asf_retry_class(&sb, 1000, 10, &verdict), 0);
    EXPECT_EQ(verdict, c.verdict) << c.status << " " << c.secondary << " at " << c.now;
  }
  asf_service_block sb = fresh_block();
  sb.status = ASF_E_CONNECT;
  g_now = 999;
  int verdict = -1;
  // A clock that reads earlier than the start is reported through the return value, apart from the
  // verdicts.
  EXPECT_EQ(asf_retry_class(&sb, 1000, 10, &verdict), ASF_E_CLOCK);
}

TEST_F(ConnectTiming, BusyServerIsRetriedUntilTheBudgetIsUsed) {
  // Nothing listens on the port: every attempt fails with -908.
  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0);
  std::string port = l.address().substr(10);
  port = port.substr(0, port.find('|'));
  l.close();
  reg_.add_server("busysrv", "127.0.0.1", port, "kbsoctcp");
  ClientParams cp;
  Client c;
  // The total in milliseconds. The spec leads to a single server, so the whole 30 s goes to it.
  c.sb.timeout = 30000;
  asf_request_init(ASF_RQ_CONNECT, &c.rq);
  std::string spec = "stores@busysrv";
  c.rq.u.connect.spec_kind = SRV_SPEC_DATABASE;
  c.rq.u.connect.spec_text = spec.c_str();
  c.rq.u.connect.retry_count = 3;
  c.rq.u.connect.usable = c.usable;
  c.rq.u.connect.params = &cp.params;
  c.rq.u.connect.env = &cp.env;
  c.rq.u.connect.open = &cp.item;
  EXPECT_EQ(asf_call(&c.sb, &c.rq), -1);
  EXPECT_EQ(c.sb.status, ASF_E_CONNECT) << c.sb.secondary;
  EXPECT_STREQ(c.sb.text, "busysrv");
  // 30 s for one candidate, 3 tries: an interval of 10 s, three sleeps.
  EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{10000, 10000, 10000}));
  EXPECT_EQ(c.sb.association, nullptr);
}

// ---- reuse of a multiplexed connection --------------------------------------------
TEST_F(Requests, ReuseAtSixtyThreeSessionsNewConnectionAtSixtyFour) {
  asf_service_block sb = fresh_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), 0);
  // Stands in for the connection record that sessions share. It lives on the stack, so it must be
  // unhooked before the association's records are freed.
  slcommon common{};
  a->sl->common = &common;
  a->sl->flags = SL_SF_MULTIPLEXED | SL_SF_HEADER_MODE;
  asf_candidate cand{};
  char address[] = "dbhost|1526|soctcp";
  cand.address.text = address;
  // The search compares the wanted address with that of the candidate an association chose, so one
  // has to be in place; port 1527 further down finds nothing.
  a->body->chosen = asf_candidate_copy(ASF_POOL_ASSOC, &cand);
  ASSERT_EQ(asf_list_insert(a, ASF_KIND_CLIENT, nullptr), 0);
  common.sessions = 63;
  EXPECT_EQ(asf_find_reusable(&cand), a);
  common.sessions = 64;
  EXPECT_EQ(asf_find_reusable(&cand), nullptr);
  common.sessions = 1;
  a->sl->flags = SL_SF_HEADER_MODE;  // a server that does not multiplex
  EXPECT_EQ(asf_find_reusable(&cand), nullptr);
  a->sl->flags = SL_SF_MULTIPLEXED;
  char other[] = "dbhost|1527|soctcp";
  asf_candidate elsewhere = cand;
  elsewhere.address.text = other;
  EXPECT_EQ(asf_find_reusable(&elsewhere), nullptr);
  // Unhooked first, so that freeing the records cannot reach the stack object.
  a->sl->common = nullptr;
  asf_list_remove(a);
  asf_body_free_records(a);
  asf_assoc_destroy(a);
}

}  // namespace

namespace {

// A dynamic listener picks its port from the clock, rewrites the address it was given into
// the address it listens on and records it in a private directory.
TEST_F(ConnectTiming, DynamicListenerRecordsItsAddressPrivately) {
  Listener l;
  char spec[128] = "dynsrv";
  int rc = -1;
  // The port comes from the clock, so each new second tries another one; up to 40 are tried in
  // case some are taken.
  for (long now = 0x1234; now < 0x1234 + 40 && rc != 0; ++now) {
    g_now = now;
    asf_request_init(ASF_RQ_LISTEN, &l.rq);
    l.rq.u.listen.flags = ASF_LISTEN_DYNAMIC;
    l.rq.u.listen.usable = l.usable;
    l.rq.u.listen.spec_kind = SRV_SPEC_ADDRESS;
    // The call rewrites this buffer into an address, so the plain name is put back before every
    // try. Its full size goes along because the result is longer than the name.
    snprintf(spec, sizeof spec, "dynsrv");
    l.rq.u.listen.spec_text = spec;
    l.rq.u.listen.spec_size = sizeof spec;
    l.rq.u.listen.version = -1;
    l.rq.u.listen.final_word = -1;
    asf_copy_code(l.rq.u.listen.protocol_name, "soctcp");
    rc = asf_call(&l.sb, &l.rq);
  }
  ASSERT_EQ(rc, 0) << l.sb.status << " " << l.sb.secondary;
  l.a = l.rq.u.listen.out;
  std::string address = spec;
  // For 0x1234 the mask leaves 0x234, or 564, which gives port 21044. The mask tops out at 20479,
  // so the port stays between 20480 and 40959.
  long port = (g_now & 0x4FFF) + 20480;
  EXPECT_NE(address.find("|" + std::to_string(port) + "|soctcp\n"), std::string::npos) << address;
  std::filesystem::path dir = tmp_ / "QMRATMP";
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits. What remains must be access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The file holds exactly the rewritten spec, including the newline at its end.
  EXPECT_EQ(tqtest::TempDir::read(dir / ".dynamic_listener"), address);
  l.close();
}

}  // namespace
