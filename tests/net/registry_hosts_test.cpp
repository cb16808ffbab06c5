// Server entries under SQLHOSTS and PLXHOSTS, locally and on another
// machine's registry; groups; the group reader of the server lookup.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "net/qmra_reg.h"
#include "net/reg_internal.h"
#include "platform/error_codes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_registry.h"

namespace {

// Checks reading, writing, deleting and listing server entries, each a key below SQLHOSTS or
// PLXHOSTS with its settings as values. A test fills a temporary registry, calls the library with
// a record whose server field picks the entry, and checks the result code and the other fields. A
// machine name sends the call to that machine's registry, and reads go back to the local one when
// it cannot be reached or has no entries. Groups are entries with the protocol "group" whose
// subkeys name their members. The later tests read these through an open hosts key, which the
// caller has to close.
const char k_hosts[] = "Software\\Quelmara\\SQLHOSTS";

// Builds a zeroed record, so fields not given are empty texts and a failed read can be told from a
// successful one. strcpy does not check lengths: the arguments must fit their fields with a NUL.
sqlhosts_reg_record entry(const char* server, const char* host = "", const char* service = "",
                          const char* protocol = "", const char* options = "") {
  sqlhosts_reg_record r;
  memset(&r, 0, sizeof r);
  strcpy(r.server, server);
  strcpy(r.host, host);
  strcpy(r.service, service);
  strcpy(r.protocol, protocol);
  strcpy(r.options, options);
  return r;
}

// Walks texts that lie one behind the other until it meets an empty one. For "alpha", "beta" and
// the closing NUL it steps by 6, then by 5, and stops. A list without the closing NUL would send
// it past the buffer.
std::vector<std::string> split_list(const char* buf) {
  std::vector<std::string> out;
  for (const char* p = buf; *p; p += strlen(p) + 1) out.push_back(p);
  return out;
}

class RegHosts : public ::testing::Test {
 protected:
  tqtest::TempRegistry reg;
};

TEST_F(RegHosts, ReadsTheFourValuesOfAnEntry) {
  reg.add_server("srv1", "dbhost", "qmsqlsvc", "klsoctcp", "b=8192,k=0");
  // The server name is the input of a read; the other four fields are filled by it.
  sqlhosts_reg_record r = entry("srv1");
  ASSERT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "dbhost");
  EXPECT_STREQ(r.service, "qmsqlsvc");
  EXPECT_STREQ(r.protocol, "klsoctcp");
  EXPECT_STREQ(r.options, "b=8192,k=0");
}

TEST_F(RegHosts, ReadsSeveralRecordsAndStopsAtAMissingOne) {
  reg.add_server("a", "h1", "s1", "klsoctcp");
  reg.add_server("c", "h3", "s3", "klsoctcp");
  // The entry for b does not exist. The first record is already filled when the call returns 2,
  // and the third is left alone although c exists.
  sqlhosts_reg_record rs[3] = {entry("a"), entry("b"), entry("c")};
  // An empty machine name means the local registry, just as a null one does.
  EXPECT_EQ(QmraRegSqlHostsEx("", QMRA_READ, QMRA_KIND_SQLHOSTS, 3, rs), 2);
  EXPECT_STREQ(rs[0].host, "h1");
  EXPECT_STREQ(rs[2].host, "");
}

TEST_F(RegHosts, HostOf19CharactersCannotBeRead) {
  // This host has 19 characters, and with its NUL it does not fit the field. The read fails and
  // leaves host empty, while the 18 characters of srv2 are read in full.
  reg.add_server("srv1", "h234567890123456789", "svc", "klsoctcp");
  sqlhosts_reg_record r = entry("srv1");
  EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 234);
  EXPECT_STREQ(r.host, "");
  reg.add_server("srv2", "h23456789012345678", "svc", "klsoctcp");
  sqlhosts_reg_record r2 = entry("srv2");
  EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r2), 0);
  EXPECT_STREQ(r2.host, "h23456789012345678");
}

TEST_F(RegHosts, WriteCreatesTheEntryAndDeleteRemovesIt) {
  sqlhosts_reg_record w = entry("srv9", "h9", "9088", "klsoctcp", "");
  ASSERT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_WRITE, QMRA_KIND_SQLHOSTS, 1, &w), 0);
  std::string key = std::string(k_hosts) + "\\srv9";
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, key, "HOST"), "h9");
  // An empty field is not stored as an empty value: the value is simply absent.
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, key, "OPTIONS"), "<missing>");
  pf_hkey k;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), PF_KEY_READ, &k), 0);
  pf_reg_key_info info{};
  ASSERT_EQ(pf_reg_query_info(k, &info), 0);
  EXPECT_STREQ(info.key_class, "Quelmara Registry Info");
  pf_reg_close_key(k);
  ASSERT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_DELETE, QMRA_KIND_SQLHOSTS, 1, &w), 0);
  EXPECT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), PF_KEY_READ, &k), 2);
  // Deleting an entry that is already gone counts as success, so a delete can be repeated.
  EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_DELETE, QMRA_KIND_SQLHOSTS, 1, &w), 0);
}

TEST_F(RegHosts, BadArguments) {
  sqlhosts_reg_record r = entry("srv1");
  // Each row spoils one argument and keeps the others valid, so an 87 points at a single check.
  struct Case {
    int mode, kind, count;
    sqlhosts_reg_record* rec;
  } cases[] = {
      {3, 40, 1, &r}, {0, 40, 1, &r},  {1, 41, 1, &r},
      {1, 40, 0, &r}, {1, 40, -1, &r}, {1, 40, 1, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QmraRegSqlHostsEx(nullptr, c.mode, c.kind, c.count, c.rec), 87)
        << c.mode << " " << c.kind << " " << c.count;
  // Names that are not one key name, or not a text within the field.
  reg.add_server("x", "h", "s", "klsoctcp");
  // A server name becomes part of a key path. An empty one would stand for the hosts key itself,
  // and a backslash would lead to some other key, so writing and deleting both refuse them.
  for (const char* name : {"", "x\\y", "..\\x"}) {
    sqlhosts_reg_record n = entry("x");
    strcpy(n.server, name);
    EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_WRITE, 40, 1, &n), 87) << name;
    EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_DELETE, 40, 1, &n), 87) << name;
  }
  sqlhosts_reg_record full = entry("x");
  // Fills the field to its last byte, leaving no NUL. The library has to notice this within the
  // field instead of reading on into the next one.
  memset(full.server, 'a', sizeof full.server);
  EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, 40, 1, &full), 87);
  sqlhosts_reg_record open_host = entry("x");
  memset(open_host.host, 'a', sizeof open_host.host);
  // On a write the other fields are input too, so they get the same check as the server name.
  EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_WRITE, 40, 1, &open_host), 87);
}

TEST_F(RegHosts, NoHostsKeyIsMinusTwoForReading) {
  sqlhosts_reg_record r = entry("srv1");
  // -2 means that there is no hosts key at all, whereas a missing entry below an existing key
  // gives 2.
  EXPECT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), -2);
}

// The same server name is used under both keys, so a mix-up would show as the wrong host.
TEST_F(RegHosts, PlxHostsIsAKeyOfItsOwn) {
  reg.add_server("srv1", "sqlhost", "s", "klsoctcp");
  sqlhosts_reg_record w = entry("srv1", "plxhost", "s", "klsoctcp");
  ASSERT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_WRITE, QMRA_KIND_PLXHOSTS, 1, &w), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\PLXHOSTS\\srv1", "HOST"),
            "plxhost");
  sqlhosts_reg_record r = entry("srv1");
  ASSERT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "sqlhost");
}

TEST_F(RegHosts, AnotherMachinesRegistry) {
  reg.add_server("srv1", "localhost1", "s", "klsoctcp");
  // Adds a second, separate registry, so srv1 can exist on both machines with different hosts.
  reg.add_machine("DBHOST2");
  sqlhosts_reg_record w = entry("srv1", "remotehost", "s", "klsoctcp");
  ASSERT_EQ(QmraRegSqlHostsEx("DBHOST2", QMRA_WRITE, QMRA_KIND_SQLHOSTS, 1, &w), 0);
  sqlhosts_reg_record r = entry("srv1");
  ASSERT_EQ(QmraRegSqlHostsEx("DBHOST2", QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "remotehost");
  // The name is accepted with or without the two leading backslashes.
  ASSERT_EQ(QmraRegSqlHostsEx("\\\\DBHOST2", QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "remotehost");
  ASSERT_EQ(QmraRegSqlHostsEx(nullptr, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "localhost1");
}

TEST_F(RegHosts, UnknownMachineMeansTheLocalRegistry) {
  pf_hkey remote;
  // Makes sure first that connecting really fails, with 1722. The successful read below must then
  // come from the local registry, and the caller is not told about the switch.
  ASSERT_EQ(pf_reg_connect("NOSUCHMACHINE", PF_HKEY_LOCAL_MACHINE, &remote), 1722);
  reg.add_server("srv1", "localhost1", "s", "klsoctcp");
  sqlhosts_reg_record r = entry("srv1");
  ASSERT_EQ(QmraRegSqlHostsEx("NOSUCHMACHINE", QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "localhost1");
}

TEST_F(RegHosts, MachineWithoutEntriesFallsBackToTheLocalOnes) {
  // This machine can be reached but has no hosts key. Reading an entry and listing names both turn
  // to the local registry in that case.
  reg.add_machine("EMPTY");
  reg.add_server("srv1", "localhost1", "s", "klsoctcp");
  sqlhosts_reg_record r = entry("srv1");
  ASSERT_EQ(QmraRegSqlHostsEx("EMPTY", QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "localhost1");
  uint32_t len = 0, count = 0;
  ASSERT_EQ(QmraRegSqlHostsEnum("EMPTY", QMRA_KIND_SQLHOSTS, nullptr, &len, &count), 0);
  EXPECT_EQ(count, 1u);
}

TEST_F(RegHosts, OlderFormKeepsNineteenCharactersOfOptions) {
  reg.add_server("srv1", "h", "s", "klsoctcp", "k=1,b=4096");
  sqlhosts_reg_record_old r;
  memset(&r, 0, sizeof r);
  strcpy(r.server, "srv1");
  ASSERT_EQ(QmraRegSqlHosts(nullptr, QMRA_READ, 40, 1, &r), 0);
  EXPECT_STREQ(r.host, "h");
  EXPECT_STREQ(r.options, "k=1,b=4096");
  // The older form handles one record per call, so a count of 2 is refused.
  EXPECT_EQ(QmraRegSqlHosts(nullptr, QMRA_READ, 40, 2, &r), 87);
  // Options longer than the older form holds are not cut: 234.
  reg.add_server("srv2", "h2", "s", "klsoctcp", "k=1,b=4096,s=3,r=1,m=1");
  strcpy(r.server, "srv2");
  // The 22 characters do not fit. HOST was read before OPTIONS and stays filled, so a record can
  // be partly new after a failure.
  EXPECT_EQ(QmraRegSqlHosts(nullptr, QMRA_READ, 40, 1, &r), 234);
  EXPECT_STREQ(r.host, "h2");
  EXPECT_STREQ(r.options, "");
  sqlhosts_reg_record_old w;
  memset(&w, 0, sizeof w);
  strcpy(w.server, "srv3");
  strcpy(w.host, "h3");
  // All 20 bytes are used and none is left for a NUL; strcpy would have written one past the
  // field. A write accepts this and stores 20 characters, but a read needs room for the NUL and so
  // ends at 19.
  memcpy(w.options, "12345678901234567890", 20);  // fills the field
  ASSERT_EQ(QmraRegSqlHosts(nullptr, QMRA_WRITE, 40, 1, &w), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, std::string(k_hosts) + "\\srv3", "OPTIONS"),
            "12345678901234567890");
}

TEST_F(RegHosts, EnumerationOfServerNames) {
  reg.add_server("beta", "h", "s", "klsoctcp");
  reg.add_server("alpha", "h", "s", "klsoctcp");
  reg.add_server("a234567890123456789", "h", "s", "klsoctcp");  // 19: no entry name
  uint32_t len = 0, count = 0;
  ASSERT_EQ(QmraRegSqlHostsEnum(nullptr, 40, nullptr, &len, &count), 0);
  // "alpha" takes 6 bytes, "beta" 5 and the closing NUL 1. The name of 19 characters is left out
  // of both the length and the count, without an error.
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(count, 2u);
  char buf[12];
  ASSERT_EQ(QmraRegSqlHostsEnum(nullptr, 40, buf, &len, &count), 0);
  // beta was added first but comes second: the names follow the registry's order, not the order in
  // which they were added.
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"alpha", "beta"}));
  // Enough for both names but not for the closing NUL, so the list is refused and 12 is reported
  // again.
  len = 11;
  EXPECT_EQ(QmraRegSqlHostsEnum(nullptr, 40, buf, &len, &count), 234);
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(QmraRegSqlHostsEnum(nullptr, 41, buf, &len, &count), 87);
  EXPECT_EQ(QmraRegSqlHostsEnum(nullptr, 40, buf, nullptr, &count), 87);
}

// Adds two groups, their members and one server outside any group. g1 has a member name without an
// entry, and g2 has a member whose options are too long for the older record.
class RegGroups : public RegHosts {
 protected:
  void SetUp() override {
    reg.add_server("g1", "-", "-", "group", "c=1");
    reg.add_server("g2", "-", "-", "group");
    reg.add_server("m1", "h1", "s1", "klsoctcp", "k=0");
    reg.add_server("m2", "h2", "s2", "klsoctcp");
    reg.add_server("m3", "h3", "s3", "klsoctcp", "k=1,b=4096,s=3,r=1,m");  // 20 characters
    reg.add_server("solo", "h", "s", "klsoctcp");
    member("g1", "m2");
    member("g1", "m1");
    member("g1", "ghost");  // names no entry
    member("g2", "m3");
  }
  // Membership is just an empty key below the group's key; the member's settings stay in its own
  // entry. A failed ASSERT leaves this helper at once, and googletest then skips the test body
  // because SetUp had a fatal failure.
  void member(const std::string& group, const std::string& name) {
    pf_hkey k;
    std::string key = std::string(k_hosts) + "\\" + group + "\\" + name;
    ASSERT_EQ(pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), nullptr, 0, PF_KEY_ALL_ACCESS,
                                &k, nullptr),
              0);
    pf_reg_close_key(k);
  }
};

TEST_F(RegGroups, CountsAndListsGroups) {
  uint32_t n = 99;
  ASSERT_EQ(QmraRegNoGroups(nullptr, &n), 0);
  EXPECT_EQ(n, 2u);
  uint32_t len = 0, count = 0;
  ASSERT_EQ(QmraRegGroupsEnum(nullptr, nullptr, &len, &count), 0);
  // Two names of 2 characters with their NULs take 6 bytes, and the closing NUL makes 7.
  EXPECT_EQ(len, 7u);
  char buf[7];
  ASSERT_EQ(QmraRegGroupsEnum(nullptr, buf, &len, &count), 0);
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"g1", "g2"}));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(QmraRegNoGroups(nullptr, nullptr), 87);
}

// Finding groups means reading the protocol of the entries. One of 19 characters cannot be read,
// and the whole scan then fails with 234 instead of returning the two groups that exist.
TEST_F(RegGroups, ScanEndsAtAProtocolThatDoesNotFit) {
  reg.add_server("zz", "h", "s", "p234567890123456789");
  uint32_t n = 0;
  EXPECT_EQ(QmraRegNoGroups(nullptr, &n), 234);
}

TEST_F(RegGroups, GroupReaderReadsMembersInRegistryOrder) {
  pf_hkey hosts;
  ASSERT_EQ(reg_open_hosts(nullptr, QMRA_KIND_SQLHOSTS, PF_KEY_READ, &hosts), 0);
  EXPECT_EQ(reg_is_group(hosts, "g1"), 1);
  EXPECT_EQ(reg_is_group(hosts, "solo"), 0);
  // An unknown name is simply not a group; it is not reported as an error.
  EXPECT_EQ(reg_is_group(hosts, "nothing"), 0);
  // Counts the subkeys, ghost included, while the reader below returns 2 records. The count is
  // therefore an upper limit for the array, not the number of usable members.
  EXPECT_EQ(reg_group_count(hosts, "g1"), 3);
  EXPECT_EQ(reg_group_count(hosts, "solo"), 0);
  sqlhosts_reg_record_old recs[4];
  // Carries the capacity of recs in and the number of filled records out, so it has to be set
  // again before each call.
  int count = 4;
  ASSERT_EQ(reg_group_members(hosts, "g1", recs, &count), 0);
  ASSERT_EQ(count, 2);  // the member without an entry is skipped
  // m2 was added before m1, yet m1 comes first.
  EXPECT_STREQ(recs[0].server, "m1");
  EXPECT_STREQ(recs[0].host, "h1");
  EXPECT_STREQ(recs[0].options, "k=0");
  EXPECT_STREQ(recs[1].server, "m2");
  EXPECT_STREQ(recs[1].service, "s2");
  // With room for one record the reader stops there and still succeeds. A caller is not told that
  // there are more members.
  count = 1;
  ASSERT_EQ(reg_group_members(hosts, "g1", recs, &count), 0);
  EXPECT_EQ(count, 1);
  count = 4;
  EXPECT_EQ(reg_group_members(hosts, "g2", recs, &count), 234);  // OPTIONS of 20 characters
  // The failure also sets the count to 0, so no half-filled record is taken for a member.
  EXPECT_EQ(count, 0);
  pf_reg_close_key(hosts);
}

}  // namespace

namespace {

// How the server lookup finds its entries: the machine named by the
// QUELMARASQLHOSTS value of the machine's Environment key, read into an
// 18-byte buffer, then the entry on that machine.
TEST_F(RegHosts, EntriesOfTheMachineThatTheEnvironmentNames) {
  // RegHosts sets no server name because the hosts keys do not depend on one, but reading the
  // Environment key does.
  tqtest::ScopedEnv env("QUELMARASERVER", "srv1");
  reg.add_machine("DBHOST2");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Velora\\srv1\\Environment",
                 "QUELMARASQLHOSTS", "DBHOST2");
  reg.add_server("srv1", "local", "s", "klsoctcp");
  sqlhosts_reg_record w = entry("srv1", "remote", "s", "klsoctcp");
  ASSERT_EQ(QmraRegSqlHostsEx("DBHOST2", QMRA_WRITE, QMRA_KIND_SQLHOSTS, 1, &w), 0);
  // Holds a machine name of up to 17 characters and its NUL.
  char machine[18];
  uint32_t len = sizeof machine;
  ASSERT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "QUELMARASQLHOSTS", machine, &len), 0);
  EXPECT_STREQ(machine, "DBHOST2");
  sqlhosts_reg_record r = entry("srv1");
  ASSERT_EQ(QmraRegSqlHostsEx(machine, QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r), 0);
  EXPECT_STREQ(r.host, "remote");
  // A machine name too long for the buffer is a failure the lookup treats
  // as "this machine".
  reg.set_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Velora\\srv1\\Environment",
                 "QUELMARASQLHOSTS", "AMACHINENAMEOF18CH");
  // The first read replaced the length with the size of "DBHOST2", so the buffer size has to be
  // given again.
  len = sizeof machine;
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "QUELMARASQLHOSTS", machine, &len), 234);
  // The name has 18 characters and needs 19 bytes. The buffer is left empty, and an empty machine
  // name means the local registry when it is passed on to the hosts call.
  EXPECT_STREQ(machine, "");
}

}  // namespace
