// Server entries of the lookup: the entry of a named server or of
// QUELMARASERVER, the nettype split, validity, entries on the machine that
// QUELMARASQLHOSTS names, and group members with the random start.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "net/srv_lookup.h"
#include "platform/registry.h"
#include "tests/net/sqlhosts_registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_registry.h"

namespace {

using tqtest::ScopedEnv;

// Writes server entries into a temporary registry and reads them back through sqlhosts_find and
// srv_group_members; the nettype tests fill an entry by hand instead. A group is usually looked up
// first, and its entry is passed on with the name because it carries the options that decide the
// starting member. The members come back as a linked list, which names() flattens for comparison
// and the test releases with srv_free_entries. The random source is a process-wide hook that the
// Entries fixture resets after each test.
std::vector<std::string> names(const sqlhosts_entry* list) {
  std::vector<std::string> out;
  for (; list; list = list->next) out.push_back(list->name);
  return out;
}

long long fixed_random_value = 0;
// Installed with srv_set_random; a test picks the next draw by writing fixed_random_value first.
long long fixed_random() { return fixed_random_value; }

struct Entries : ::testing::Test {
  tqtest::TempRegistry reg;
  ScopedEnv env;
  // Null brings the built-in source back, so a fixed draw cannot leak into a later test, even when
  // an assertion ends this one early.
  void TearDown() override { srv_set_random(nullptr); }
};

// The split counts from the end: the last 6 characters are the protocol and up to 8 before them
// the product code. In vesoctcp that leaves ve; the 16 characters of abcdefghijsoctcp lose a and
// b. With 6 characters or fewer there is no room for a product code, and both fields stay empty.
TEST(Nettype, SplitsProductCodeAndProtocol) {
  struct Case {
    const char* nettype;
    const char* product;
    const char* protocol;
  } cases[] = {
      {"vesoctcp", "ve", "soctcp"},
      {"klsoctcp", "kl", "soctcp"},
      {"rawipcnmp", "raw", "ipcnmp"},
      {"soctcp", "", ""},  // 6 characters: not split
      {"group", "", ""},
      {"abcdefghijsoctcp", "cdefghij", "soctcp"},  // the 8 before the last 6
  };
  for (const auto& c : cases) {
    sqlhosts_entry e;
    memset(&e, 0, sizeof e);
    strcpy(e.nettype, c.nettype);
    sqlhosts_split_nettype(&e);
    EXPECT_STREQ(e.product, c.product) << c.nettype;
    EXPECT_STREQ(e.protocol, c.protocol) << c.nettype;
  }
}

TEST(Nettype, Validity) {
  struct Case {
    const char* name;
    const char* nettype;
    const char* host;
    const char* service;
    int valid;
  } cases[] = {
      {"s", "vesoctcp", "h", "svc", 1},
      {"s", "kbsoctcp", "h", "svc", 1},
      {"s", "klsoctcp", "h", "svc", 0},  // unknown product code
      {"s", "veapplu6", "h", "svc", 0},  // refused protocol
      {"s", "soctcp", "h", "svc", 0},    // not split
      {"s", "vesoctcp", "", "svc", 0},
      {"s", "vesoctcp", "h", "", 0},
      {"", "vesoctcp", "h", "svc", 0},
      {"g", "group", "-", "-", 1},
      {"s", "-", "", "", 1},
      // A '|' would move the split of host|service|protocol.
      {"s", "vesoc|cp", "h", "svc", 0},
      {"s", "vesoctcp", "h|x", "svc", 0},
      {"s", "vesoctcp", "h", "s|vc", 0},
      {"s", "ve|soctcp", "h", "svc", 0},
  };
  for (const auto& c : cases) {
    sqlhosts_entry e;
    memset(&e, 0, sizeof e);
    strcpy(e.name, c.name);
    strcpy(e.nettype, c.nettype);
    strcpy(e.host, c.host);
    strcpy(e.service, c.service);
    // The split has to run before the validity check, which judges the product and protocol it
    // fills in; soctcp is invalid because it is not split.
    sqlhosts_split_nettype(&e);
    EXPECT_EQ(sqlhosts_entry_valid(&e), c.valid) << c.nettype << " " << c.host;
  }
}

TEST_F(Entries, FindsANamedServer) {
  reg.add_server("srv1", "dbhost", "qmsqlsvc", "vesoctcp", "k=0");
  sqlhosts_entry e;
  ASSERT_EQ(sqlhosts_find("srv1", &e), 0);
  EXPECT_STREQ(e.name, "srv1");
  EXPECT_STREQ(e.nettype, "vesoctcp");
  EXPECT_STREQ(e.product, "ve");
  EXPECT_STREQ(e.protocol, "soctcp");
  EXPECT_STREQ(e.host, "dbhost");
  EXPECT_STREQ(e.service, "qmsqlsvc");
  EXPECT_STREQ(e.options, "k=0");
}

// A null name asks for the default server. The same missing entry gives SRV_DEFAULT_NOT_FOUND when
// its name came from the environment and SRV_NOT_FOUND when the caller passed it.
TEST_F(Entries, DefaultServerFromTheEnvironment) {
  reg.add_server("dflt", "h", "s", "kbsoctcp");
  env.unset("QUELMARASERVER");
  sqlhosts_entry e;
  EXPECT_EQ(sqlhosts_find(nullptr, &e), SRV_NO_DEFAULT);
  // One character over the 18 that a server name may have.
  env.set("QUELMARASERVER", "a_name_of_19_chars_");
  EXPECT_EQ(sqlhosts_find(nullptr, &e), SRV_DEFAULT_TOO_LONG);
  env.set("QUELMARASERVER", "missing");
  EXPECT_EQ(sqlhosts_find(nullptr, &e), SRV_DEFAULT_NOT_FOUND);
  EXPECT_EQ(sqlhosts_find("missing", &e), SRV_NOT_FOUND);
  env.set("QUELMARASERVER", "dflt");
  ASSERT_EQ(sqlhosts_find(nullptr, &e), 0);
  EXPECT_STREQ(e.host, "h");
}

// The first entry has a nettype too short to split, the second a valid nettype but a host of 19
// characters. Both keys exist, so the answer is SRV_BAD_ENTRY and not SRV_NOT_FOUND.
TEST_F(Entries, InvalidAndUnreadableEntries) {
  reg.add_server("bad", "h", "s", "soctcp");
  reg.add_server("long", "h234567890123456789", "s", "vesoctcp");
  sqlhosts_entry e;
  EXPECT_EQ(sqlhosts_find("bad", &e), SRV_BAD_ENTRY);
  EXPECT_EQ(sqlhosts_find("long", &e), SRV_BAD_ENTRY);
  EXPECT_EQ(sqlhosts_find("a\\b", &e), SRV_NOT_FOUND);  // never a path of keys
}

TEST_F(Entries, EntriesOfTheMachineThatQuelmarasqlhostsNames) {
  reg.add_machine("HOSTSBOX");
  // The local entry has the same name but another host, so the host that comes back shows which
  // registry was read.
  reg.add_server("srv1", "local", "s", "vesoctcp");
  env.set("QUELMARASERVER", "srv1");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Velora\\srv1\\Environment",
                 "QUELMARASQLHOSTS", "HOSTSBOX");
  pf_hkey remote, k;
  ASSERT_EQ(pf_reg_connect("HOSTSBOX", PF_HKEY_LOCAL_MACHINE, &remote), 0);
  ASSERT_EQ(pf_reg_create_key(remote, "Software\\Quelmara\\SQLHOSTS\\srv1", nullptr,
                              PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS, &k, nullptr),
            0);
  const char host[] = "remote";
  ASSERT_EQ(pf_reg_set_value(k, "HOST", PF_REG_SZ, host, sizeof host), 0);
  const char svc[] = "s";
  ASSERT_EQ(pf_reg_set_value(k, "SERVICE", PF_REG_SZ, svc, sizeof svc), 0);
  const char proto[] = "vesoctcp";
  ASSERT_EQ(pf_reg_set_value(k, "PROTOCOL", PF_REG_SZ, proto, sizeof proto), 0);
  pf_reg_close_key(k);
  pf_reg_close_key(remote);
  sqlhosts_entry e;
  ASSERT_EQ(sqlhosts_find("srv1", &e), 0);
  EXPECT_STREQ(e.host, "remote");
}

TEST_F(Entries, GroupMembersInRegistryOrder) {
  reg.add_server("grp", "-", "-", "group");
  reg.add_server("m1", "h1", "s1", "vesoctcp");
  reg.add_server("m2", "h2", "s2", "vesoctcp", "k=0");
  reg.add_server("m3", "h3", "s3", "kbsoctcp");
  add_member("grp", "m1");
  add_member("grp", "m2");
  add_member("grp", "gone");  // names no entry: skipped
  add_member("grp", "m3");
  sqlhosts_entry g;
  ASSERT_EQ(sqlhosts_find("grp", &g), 0);
  sqlhosts_entry* list = nullptr;
  ASSERT_EQ(srv_group_members("grp", &g, &list), 0);
  EXPECT_EQ(names(list), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_STREQ(list->next->options, "k=0");
  EXPECT_STREQ(list->next->next->product, "kb");
  srv_free_entries(list);
}

TEST_F(Entries, GroupWithoutMembers) {
  reg.add_server("empty", "-", "-", "group");
  env.set("QUELMARASERVER", "empty");
  sqlhosts_entry* list = nullptr;
  // The group entry may be null, and a null name means the default server. On failure list stays
  // null, so there is nothing to free.
  EXPECT_EQ(srv_group_members("empty", nullptr, &list), SRV_NOT_FOUND);
  EXPECT_EQ(srv_group_members(nullptr, nullptr, &list), SRV_DEFAULT_NOT_FOUND);
  EXPECT_EQ(list, nullptr);
}

TEST_F(Entries, GroupOptionsAreChecked) {
  reg.add_server("grp", "-", "-", "group", "c=7");
  reg.add_server("m1", "h1", "s1", "vesoctcp");
  add_member("grp", "m1");
  sqlhosts_entry g;
  // Finding the entry does not judge its options; c=7 is refused only when the members are asked
  // for.
  ASSERT_EQ(sqlhosts_find("grp", &g), 0);
  sqlhosts_entry* list = nullptr;
  EXPECT_EQ(srv_group_members("grp", &g, &list), SRV_BAD_OPTIONS);
}

TEST_F(Entries, RandomStartKeepsTheCircularOrder) {
  reg.add_server("grp", "-", "-", "group", "c=1");
  for (const char* m : {"m0", "m1", "m2"}) {
    reg.add_server(m, "h", "s", "vesoctcp");
    add_member("grp", m);
  }
  sqlhosts_entry g;
  ASSERT_EQ(sqlhosts_find("grp", &g), 0);
  srv_set_random(fixed_random);
  const std::vector<std::string> orders[] = {
      {"m0", "m1", "m2"}, {"m1", "m2", "m0"}, {"m2", "m0", "m1"}};
  for (long long r : {0LL, 1LL, 2LL, 3LL, 5LL, -4LL, (long long)0x8000000000000000ULL}) {
    fixed_random_value = r;
    sqlhosts_entry* list = nullptr;
    ASSERT_EQ(srv_group_members("grp", &g, &list), 0);
    // Expected rotation: the magnitude of the draw modulo the 3 members. -4 gives 4 % 3 = 1, so m1
    // leads; 0x8000000000000000 is the smallest long long, whose magnitude 2^63 leaves 2, so m2
    // leads. Subtracting from 0ULL gets the magnitude without overflowing a signed negation.
    unsigned long long u = r < 0 ? 0ULL - (unsigned long long)r : (unsigned long long)r;
    EXPECT_EQ(names(list), orders[u % 3]) << r;
    srv_free_entries(list);
  }
  // The built-in random start gives one of the three rotations.
  srv_set_random(nullptr);
  sqlhosts_entry* list = nullptr;
  ASSERT_EQ(srv_group_members("grp", &g, &list), 0);
  std::vector<std::string> got = names(list);
  EXPECT_TRUE(got == orders[0] || got == orders[1] || got == orders[2]);
  srv_free_entries(list);
}

}  // namespace
