/*
 * Checks host, service and computer-name look-ups and the clock with replaceable hooks, so most
 * answers do not depend on the network or on real time. The Lookup fixture installs the fake
 * functions before it starts Windows Sockets and removes them after the clean-up, so each of its
 * tests finds the same state. The layer turns what the hooks fill in into hostent and servent
 * records. Two tests stand outside the fixture, one to see the sockets calls without start-up and
 * one for the clock.
 */
#include "platform/lookup.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/host.h"
#include "platform/last_error.h"
#include "platform/sockets.h"

namespace {

// Tells whether a call reached the host hook or was answered without it.
int g_host_calls = 0;

int fake_host_name(char* buf, size_t size) {
  const char* name = "db-01.example.org";
  // The terminator counts: the name has 17 characters and needs 18 bytes, so a size of 5 fails
  // with PF_WSAEFAULT.
  if (strlen(name) + 1 > size) return PF_WSAEFAULT;
  strcpy(buf, name);
  return 0;
}

int fake_host_by_name(const char* name, pf_host_result* out) {
  g_host_calls++;
  if (strcmp(name, "dbhost") != 0) return PF_WSAHOST_NOT_FOUND;
  memset(out, 0, sizeof *out);
  strcpy(out->name, "dbhost.example.org");
  out->addrtype = 2;
  out->length = 4;
  out->count = 2;
  const uint8_t a[4] = {10, 1, 2, 3}, b[4] = {10, 1, 2, 4};
  memcpy(out->addrs[0], a, 4);
  memcpy(out->addrs[1], b, 4);
  return 0;
}

int fake_serv_by_name(const char* name, const char* proto, pf_serv_result* out) {
  if (strcmp(name, "qm_svc") != 0 || strcmp(proto, "tcp") != 0) return PF_WSANO_DATA;
  memset(out, 0, sizeof *out);
  strcpy(out->name, "qm_svc");
  // Given in host byte order; the layer swaps it for s_port, which is why the test applies
  // pf_ntohs to get 1526 back.
  out->port = 1526;
  strcpy(out->proto, "tcp");
  return 0;
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_lookup_hooks h = {fake_host_name, fake_host_by_name, nullptr, fake_serv_by_name};
    pf_set_lookup_hooks(&h);
    pf_wsadata d;
    ASSERT_EQ(pf_wsa_startup(PF_WINSOCK_VERSION, &d), 0);
  }
  void TearDown() override {
    pf_wsa_cleanup();
    pf_set_lookup_hooks(nullptr);
  }
};

TEST_F(Lookup, HooksAnswerHostAndServiceLookups) {
  pf_hostent* h = pf_gethostbyname("dbhost");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "dbhost.example.org");
  EXPECT_EQ(h->h_addrtype, 2);
  EXPECT_EQ(h->h_length, 4);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  EXPECT_EQ((uint8_t)h->h_addr_list[1][3], 4);
  // The hook set count to 2, so the null that ends the list stands at index 2.
  EXPECT_EQ(h->h_addr_list[2], nullptr);
  EXPECT_EQ(h->h_aliases[0], nullptr);

  EXPECT_EQ(pf_gethostbyname("nosuch"), nullptr);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAHOST_NOT_FOUND);
  int before = g_host_calls;
  h = pf_gethostbyname("192.168.7.9");  // an address is no look-up
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(g_host_calls, before);
  // Where char is signed, 192 would read as -64 without the cast.
  EXPECT_EQ((uint8_t)h->h_addr_list[0][0], 192);

  pf_servent* s = pf_getservbyname("qm_svc", "tcp");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pf_ntohs((uint16_t)s->s_port), 1526);
  EXPECT_STREQ(s->s_proto, "tcp");
  // The name is known but the protocol is not, so both take part in the match.
  EXPECT_EQ(pf_getservbyname("qm_svc", "udp"), nullptr);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSANO_DATA);
}

TEST_F(Lookup, HostNameAndComputerNameFollowTheHook) {
  char buf[64];
  ASSERT_EQ(pf_gethostname(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "db-01.example.org");
  EXPECT_EQ(pf_gethostname(buf, 5), -1);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSAEFAULT);
  char name[32];
  uint32_t size = sizeof name;
  ASSERT_EQ(pf_get_computer_name(name, &size), 0);
  // The host name is cut at its first dot and upper-cased. size goes in as the room in the buffer
  // and comes back as the length without the terminator, 5.
  EXPECT_STREQ(name, "DB-01");
  EXPECT_EQ(size, 5u);
}

// A plain TEST, so no fixture has called pf_wsa_startup; it also relies on the Lookup tests having
// undone theirs.
TEST(LookupStartup, NeedsWindowsSocketsStarted) {
  EXPECT_EQ(pf_gethostbyname("localhost"), nullptr);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSANOTINITIALISED);
  char buf[64];
  EXPECT_EQ(pf_gethostname(buf, sizeof buf), -1);
  EXPECT_EQ(pf_wsa_get_last_error(), PF_WSANOTINITIALISED);
  // The computer name does not need it.
  uint32_t size = sizeof buf;
  EXPECT_EQ(pf_get_computer_name(buf, &size), 0);
}

uint32_t g_slept = 0;
void fake_sleep(uint32_t ms) { g_slept += ms; }
// Time moves only when fake_sleep adds to it, so 14000 ms of sleep shows up as exactly 14000
// ticks.
uint64_t fake_tick() { return 1000 + g_slept; }

TEST(Clock, SleepAndTicksCanBeReplaced) {
  pf_clock_hooks h = {fake_sleep, fake_tick, nullptr};
  pf_set_clock_hooks(&h);
  uint64_t t0 = pf_tick_ms();
  pf_sleep_ms(14000);  // returns at once
  EXPECT_EQ(g_slept, 14000u);
  EXPECT_EQ(pf_tick_ms() - t0, 14000u);
  EXPECT_GT(pf_time_now(), 1600000000);  // the real clock still answers
  pf_set_clock_hooks(nullptr);
  uint64_t a = pf_tick_ms();
  pf_sleep_ms(20);
  // A real sleep may last longer than asked, so only the lower bound is checked.
  EXPECT_GE(pf_tick_ms() - a, 20u);
}

}  // namespace
