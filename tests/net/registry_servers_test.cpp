// Installed servers: their names, their QUELMARADIR and their information
// records.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "net/qmra_reg.h"
#include "tests/support/temp_registry.h"

namespace {

// Plants server entries in a temporary registry and checks what the lookups make of them.
// Directory and configuration values sit under the server's Environment key, while the host name
// comes from the separate entry made by add_server. The name and directory lookups return 1 when
// they succeed, but the information calls return 0, even for an unknown server, and mark missing
// texts as "<Unknown>".
const char k_velora[] = "Software\\Quelmara\\Velora";

class RegServers : public ::testing::Test {
 protected:
  void env_value(const std::string& server, const std::string& name, const std::string& value) {
    reg.set_string(PF_HKEY_LOCAL_MACHINE, std::string(k_velora) + "\\" + server + "\\Environment",
                   name, value);
  }
  tqtest::TempRegistry reg;
};

TEST_F(RegServers, InstalledNamesSkipNonServerKeys) {
  // Only srv_a and srv_b should survive: names starting with a digit, '*', '-' or '.' are skipped,
  // and so is "users".
  for (const char* s : {"srv_b", "1abc", "*x", "-y", ".z", "users", "srv_a"})
    env_value(s, "QUELMARADIR", "c:\\q");
  char buf[64];
  int count = -1;
  ASSERT_EQ(QmraGetInstalledServerNames(buf, sizeof buf, &count), 1);
  EXPECT_STREQ(buf, "srv_a\nsrv_b\n");
  EXPECT_EQ(count, 2);
  // "srv_a\n" and its NUL need 7 bytes, both names need 13. With 9 the list stops after the last
  // whole name and the call still returns 1.
  char small[9];
  ASSERT_EQ(QmraGetInstalledServerNames(small, sizeof small, &count), 1);
  EXPECT_STREQ(small, "srv_a\n");
  EXPECT_EQ(count, 1);
}

TEST_F(RegServers, InstalledNamesWithoutTheKeyIsZero) {
  char buf[16];
  int count = -1;
  EXPECT_EQ(QmraGetInstalledServerNames(buf, sizeof buf, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(RegServers, QuelmaraDirOfAServer) {
  env_value("srv1", "QUELMARADIR", "c:\\quelmara");
  char buf[32];
  EXPECT_EQ(QmraGetQmraDirForServer("srv1", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "c:\\quelmara");
  EXPECT_EQ(QmraGetQmraDirForServer("srv2", buf, sizeof buf), 0);
  char tiny[4];
  EXPECT_EQ(QmraGetQmraDirForServer("srv1", tiny, sizeof tiny), 0);
  EXPECT_EQ(QmraGetQmraDirForServer("srv1\\..", buf, sizeof buf), 0);
}

TEST_F(RegServers, ServerInformation) {
  env_value("srv1", "QUELMARADIR", "c:\\quelmara");
  env_value("srv1", "VLCONFIG", "vlconfig.srv1");
  env_value("srv1", "quelmarasqlhosts", "ignored: names match exactly");
  reg.add_server("srv1", "dbhost", "qmsqlsvc", "klsoctcp");
  server_info_record info;
  memset(&info, 0, sizeof info);
  // A marker: the call must leave this word alone while it sets its neighbours.
  info.words[3] = 77;
  ASSERT_EQ(QmraGetServerInfo("srv1", &info), 0);
  EXPECT_EQ(info.words[0], 0);
  EXPECT_EQ(info.words[1], -1);
  EXPECT_EQ(info.words[2], -1);
  EXPECT_EQ(info.words[3], 77);
  EXPECT_EQ(info.words[4], -1);
  EXPECT_STREQ(info.quelmaradir, "c:\\quelmara");
  EXPECT_STREQ(info.vlconfig, "vlconfig.srv1");
  EXPECT_STREQ(info.quelmarasqlhosts, "<Unknown>");
  EXPECT_STREQ(info.spare, "<Unknown>");
  EXPECT_STREQ(info.host, "dbhost");
}

TEST_F(RegServers, LongerInformationRecordOfAnUnknownServer) {
  env_value("other", "QUELMARADIR", "x");
  server_info_record_ex info;
  memset(&info, 0, sizeof info);
  // In the longer record the untouched word is the fifth, not the fourth.
  info.words[4] = 5;
  ASSERT_EQ(qmQmraGetServerInfo("nosuch", &info), 0);
  EXPECT_EQ(info.words[0], 0);
  EXPECT_EQ(info.words[1], 1);
  EXPECT_EQ(info.words[2], -1);
  EXPECT_EQ(info.words[3], -1);
  EXPECT_EQ(info.words[4], 5);
  EXPECT_EQ(info.words[5], -1);
  EXPECT_STREQ(info.quelmaradir, "<Unknown>");
  EXPECT_STREQ(info.host, "<Unknown>");
  EXPECT_EQ(QmraGetServerInfo(nullptr, nullptr), 87);
}

}  // namespace
