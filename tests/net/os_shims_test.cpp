// OS shims: memory, mutexes, events, sleep, host and service look-ups with
// their retry rule (under injected look-ups and a counting sleep), the host
// name and the current directory (the signal slot table is oslib's, tested
// in tests/base).
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_block.h"
#include "net/asf_os.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "tests/support/alloc_failure.h"

namespace {

// Counts sleeps instead of waiting.
std::vector<uint32_t> g_sleeps;
void fake_sleep(uint32_t ms) { g_sleeps.push_back(ms); }
// Only the sleep slot is replaced. SetUp registers the address of this constant for each test, and
// it outlives all the fixtures.
const pf_clock_hooks k_clock = {fake_sleep, nullptr, nullptr};

// Look-up answers: each call pops one scripted outcome (0 success, else the
// OS error it leaves; -1: fail leaving the error cell alone).
std::vector<int> g_script;
// Counts the outcomes taken, not the shim calls a test makes: a successful fake_addr takes two.
int g_calls = 0;
nt_hostent g_host;
char g_host_name[] = "db1.example";
unsigned char g_addr[4] = {10, 1, 2, 3};
char* g_addr_list[2] = {reinterpret_cast<char*>(g_addr), nullptr};
pf_servent g_serv;
char g_serv_name[] = "qmsqlsvc";
char g_serv_proto[] = "tcp";

// An empty script means success, so a test lists just the failures that come first. With {-1, -1}
// the third call succeeds and g_calls ends at 3.
int next_outcome() {
  g_calls++;
  if (g_script.empty()) return 0;
  int r = g_script.front();
  g_script.erase(g_script.begin());
  return r;
}

nt_hostent* fake_host(const char*) {
  int r = next_outcome();
  if (r != 0) {
    // Only a positive outcome writes the error cell. After -1 the look-up sees a null answer with
    // no new error, and that is the case in which the retry tests expect another try.
    if (r > 0) nt_errno_set(r);
    return nullptr;
  }
  memset(&g_host, 0, sizeof g_host);
  g_host.h_name = g_host_name;
  g_host.h_addrtype = 2;
  g_host.h_length = 4;
  g_host.h_addr_list = g_addr_list;
  return &g_host;
}

nt_hostent* fake_addr(const char*, int, int) {
  int r = next_outcome();
  if (r != 0) {
    if (r > 0) nt_errno_set(r);
    return nullptr;
  }
  // Success passes through fake_host, which takes a second outcome and adds a second count. A
  // script for a reverse look-up that succeeds must be empty or give 0 for both.
  return fake_host("x");
}

pf_servent* fake_serv(const char*, const char*) {
  int r = next_outcome();
  if (r != 0) {
    if (r > 0) nt_errno_set(r);
    return nullptr;
  }
  g_serv.s_name = g_serv_name;
  g_serv.s_proto = g_serv_proto;
  g_serv.s_port = (int16_t)0x3930;  // 12345 in network order
  return &g_serv;
}

int fake_host_name(char* buf, int len) {
  // snprintf writes at most len - 1 characters and the terminator, so a 9-byte buffer receives
  // "averyver", 8 of the 29 characters.
  snprintf(buf, (size_t)len, "%s", "averyverylonghostname.example");
  return 0;
}

int failing_mutex(pf_mutex**) { return PF_ERROR_NOT_ENOUGH_MEMORY; }

// The fixture registers the address of its own hooks member. Tests that change a slot later, such
// as mutex_create or alloc, rely on the shims reading through that pointer, and TearDown must
// unregister it before the member is destroyed.
class OsShims : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sleeps.clear();
    g_script.clear();
    g_calls = 0;
    pf_set_clock_hooks(&k_clock);
    hooks = {};
    hooks.host_by_name = fake_host;
    hooks.host_by_addr = fake_addr;
    hooks.serv_by_name = fake_serv;
    hooks.host_name = fake_host_name;
    asf_set_os_hooks(&hooks);
  }
  void TearDown() override {
    asf_set_os_hooks(nullptr);
    pf_set_clock_hooks(nullptr);
  }
  asf_os_hooks hooks{};
};

TEST_F(OsShims, AllocIsZeroFilledAndFreeRefusesNull) {
  unsigned char* p = static_cast<unsigned char*>(asf_alloc(7, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(asf_free(7, p), 0);
  EXPECT_EQ(asf_free(7, nullptr), -1);
}

TEST_F(OsShims, MutexExcludesAnotherThread) {
  asf_mutex m = nullptr;
  ASSERT_EQ(asf_mutex_create(&m, "asf_global", 0), 0);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mutex, nullptr);
  EXPECT_EQ(asf_mutex_lock(m), 0);
  std::atomic<bool> got{false};
  std::thread t([&] {
    asf_mutex_lock(m);
    got = true;
    asf_mutex_unlock(m);
  });
  // Gives the thread 20 ms to reach the lock. A thread that starts late also leaves got false, so
  // a slow machine cannot fail the next check.
  usleep(20000);
  EXPECT_FALSE(got.load());
  EXPECT_EQ(asf_mutex_unlock(m), 0);
  t.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(asf_mutex_destroy(m), 0);
}

// Creation still returns 0 when the OS mutex cannot be made. The handle then points at a cell
// whose mutex is null, and lock, unlock and destroy on it return 0 without excluding anyone, which
// the two locks in a row show.
TEST_F(OsShims, MutexThatCannotBeMadeLeavesANullHandleAndLocksForNothing) {
  hooks.mutex_create = failing_mutex;
  asf_mutex m = nullptr;
  ASSERT_EQ(asf_mutex_create(&m, "slcommon_ctl", 0), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mutex, nullptr);
  EXPECT_EQ(asf_mutex_lock(m), 0);
  EXPECT_EQ(asf_mutex_lock(m), 0);
  EXPECT_EQ(asf_mutex_unlock(m), 0);
  EXPECT_EQ(asf_mutex_destroy(m), 0);
}

TEST_F(OsShims, MutexCellThatCannotBeAllocatedFails) {
  tqtest::AllocBudget none(0);
  hooks.alloc = tqtest::budget_zalloc;
  // The handle starts as a non-null value so that the last check proves a failed create overwrites
  // it with null.
  asf_mutex m = reinterpret_cast<asf_mutex>(1);
  EXPECT_EQ(asf_mutex_create(&m, "asf_assoc", 0), -1);
  EXPECT_EQ(m, nullptr);
}

TEST_F(OsShims, EventsCarryNoState) {
  int ev = 99;
  EXPECT_EQ(asf_event_create(&ev, "mux"), 0);
  EXPECT_EQ(ev, 0);
  EXPECT_EQ(asf_event_post(&ev), 0);
  EXPECT_EQ(asf_event_wait(&ev), 0);
  EXPECT_EQ(asf_event_destroy(&ev), 0);
}

// The argument counts seconds and the clock hook receives milliseconds: 3 becomes 3000.
TEST_F(OsShims, SleepIsInMilliseconds) {
  asf_sleep(3);
  ASSERT_EQ(g_sleeps.size(), 1u);
  EXPECT_EQ(g_sleeps[0], 3000u);
}

TEST_F(OsShims, HostLookupCopiesNameTypeAndFirstAddress) {
  asf_host_record h;
  // The fill pattern exposes a name left without its terminator or a field that the look-up did
  // not write.
  memset(&h, 0x55, sizeof h);
  ASSERT_EQ(asf_gethostbyname("db1", &h), 0);
  EXPECT_STREQ(h.name, "db1.example");
  EXPECT_EQ(h.addrtype, 2);
  EXPECT_EQ(h.length, 4);
  EXPECT_EQ(memcmp(h.addr, g_addr, 4), 0);
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(OsShims, HostLookupFailingWithoutErrorTries31TimesAndSleeps14Seconds) {
  // The script is longer than the 31 tries, because a script that ran dry would turn the next call
  // into a success. Sleeps follow failures 17 to 30, which makes 14, and none follows the last
  // failure since no try is left.
  g_script.assign(40, -1);
  asf_host_record h;
  EXPECT_EQ(asf_gethostbyname("nowhere", &h), -1);
  EXPECT_EQ(g_calls, 31);
  ASSERT_EQ(g_sleeps.size(), 14u);
  for (uint32_t ms : g_sleeps) EXPECT_EQ(ms, 1000u);
}

TEST_F(OsShims, HostLookupStopsAtAFailureWithAnError) {
  // The script ends at the failure that carries an error, so a fourth try would succeed and break
  // both the result and the count.
  g_script = {-1, -1, PF_WSAHOST_NOT_FOUND};
  asf_host_record h;
  EXPECT_EQ(asf_gethostbyname("nowhere", &h), -1);
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(nt_errno_get(), PF_WSAHOST_NOT_FOUND);
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(OsShims, LookupSucceedingAfterRetriesSleepsOnlyAfterThe16thFailure) {
  // The first 16 failures are retried at once. Failures 17 and 18 are each followed by a sleep,
  // and call 19 finds the script empty and succeeds.
  g_script.assign(18, -1);  // 18 failures, then an answer
  asf_host_record h;
  EXPECT_EQ(asf_gethostbyname("slow", &h), 0);
  EXPECT_EQ(g_calls, 19);
  EXPECT_EQ(g_sleeps.size(), 2u);
}

TEST_F(OsShims, ServiceLookupRetriesAndCopiesPortInNetworkOrder) {
  g_script = {-1, -1};
  asf_serv_record s;
  ASSERT_EQ(asf_getservbyname("qmsqlsvc", "tcp", &s), 0);
  EXPECT_EQ(g_calls, 3);
  EXPECT_STREQ(s.name, "qmsqlsvc");
  EXPECT_STREQ(s.proto, "tcp");
  EXPECT_EQ(s.port, 0x3930);
  // Exactly as many failures as there are tries: a 32nd call would succeed, so the -1 also proves
  // that the limit holds.
  g_script.assign(31, -1);
  g_calls = 0;
  EXPECT_EQ(asf_getservbyname("none", "tcp", &s), -1);
  EXPECT_EQ(g_calls, 31);
}

TEST_F(OsShims, ReverseLookupTriesOnceAndKeepsTheGivenAddress) {
  const char addr[4] = {127, 0, 0, 9};
  asf_host_record h;
  ASSERT_EQ(asf_gethostbyaddr(addr, 4, 2, &h), 0);
  EXPECT_STREQ(h.name, "db1.example");
  EXPECT_EQ(memcmp(h.addr, addr, 4), 0);
  EXPECT_EQ(h.length, 4);
  g_script = {-1};
  g_calls = 0;
  EXPECT_EQ(asf_gethostbyaddr(addr, 4, 2, &h), -1);
  EXPECT_EQ(g_calls, 1);
  // The script is empty again and the fake would succeed, so this -1 comes from the length check.
  EXPECT_EQ(asf_gethostbyaddr(addr, 17, 2, &h), -1);  // longer than any address
}

TEST_F(OsShims, HostNameIsCutToTheBufferAndTerminated) {
  char buf[9];
  memset(buf, 'x', sizeof buf);
  ASSERT_EQ(asf_gethostname(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "averyver");
  char big[256];
  ASSERT_EQ(asf_gethostname(big, sizeof big), 0);
  EXPECT_STREQ(big, "averyverylonghostname.example");
  nt_errno_set(0);
  // The fake returns 0 for any length and sets no error, so both the -1 and the error must come
  // from the shim itself.
  EXPECT_EQ(asf_gethostname(big, 0), -1);
  EXPECT_NE(nt_errno_get(), 0);
}

TEST_F(OsShims, CurrentDirectoryFitsTheBuffer) {
  char buf[ASF_CWD_SIZE];
  ASSERT_EQ(asf_getcwd(buf), 0);
  char real[4096];
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  EXPECT_STREQ(buf, real);
}

TEST_F(OsShims, StreamWrappersReadAFile) {
  char name[] = "/tmp/tq_net_fread_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hosts", 5), 5);
  close(fd);
  FILE* f = asf_fopen(name, "r");
  ASSERT_NE(f, nullptr);
  char buf[8] = {0};
  // Items are one byte long, so the result counts bytes: 8 are asked for and 5 come. The zeroed
  // buffer terminates the text.
  EXPECT_EQ(asf_fread(buf, 1, sizeof buf, f), 5u);
  EXPECT_STREQ(buf, "hosts");
  EXPECT_EQ(asf_fclose(f), 0);
  unlink(name);
  EXPECT_EQ(asf_fopen("/nonexistent/dir/file", "r"), nullptr);
}

}  // namespace
