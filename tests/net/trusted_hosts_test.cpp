// The trusted-hosts file and the peer check of the accepting side: the
// table of host and user tokens, comments, the search that stops at a
// refusal, local peers, passwords through the OS logon, and the file
// checks that make a file others may write trust nobody.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "net/asf_os.h"
#include "net/net_auth.h"
#include "oslib/nt_security.h"
#include "platform/error_codes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

namespace {

// Runs the search over text held in memory. The text is taken by value because fmemopen wants a
// writable buffer, and an empty one uses tmpfile because fmemopen may refuse a size of zero.
int search(std::string text, const char* user, const char* host) {
  FILE* f = text.empty() ? tmpfile() : fmemopen(&text[0], text.size(), "r");
  int ok = hosts_equiv_search(f, user, host);
  fclose(f);
  return ok;
}

TEST(HostsEquiv, Table) {
  // Each row gives the file's text, the peer's user and host, and whether the search trusts them.
  // In the rows with "+ -eve", eve matches the first line and is refused before "+ +" is reached,
  // while bob does not match it and is let in by the second line.
  struct Case {
    const char* file;
    const char* user;
    const char* host;
    int ok;
  } cases[] = {
      {"dbhost\n", "anyone", "dbhost", 1},  // host alone: every user
      {"+\n", "anyone", "anywhere", 1},
      {"dbhost bob\n", "bob", "dbhost", 1},
      {"dbhost bob\n", "eve", "dbhost", 0},
      {"dbhost +\n", "eve", "dbhost", 1},
      {"+ -eve\n+ +\n", "eve", "dbhost", 0},  // refused; the search stops
      {"+ -eve\n+ +\n", "bob", "dbhost", 1},
      {"-dbhost\n+\n", "bob", "dbhost", 0},
      {"-other\n+\n", "bob", "dbhost", 1},
      {"DBHOST\n", "bob", "dbhost", 0},  // exact comparison
      {"  # dbhost\n", "bob", "dbhost", 0},
      {"#dbhost\ndbhost bob\n", "bob", "dbhost", 1},
      {"other\n\n  dbhost   bob  \r\n", "bob", "dbhost", 1},
      {"", "bob", "dbhost", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.file, c.user, c.host), c.ok) << c.file << c.user;
  EXPECT_EQ(search("dbhost\n", "bob", "dbhost  "), 1);  // trailing blanks of the peer's host
}

// A line longer than 127 characters is never read in part (its cut head
// could let in a user its tail refuses): the search ends there, untrusted.
TEST(HostsEquiv, ALineTooLongEndsTheSearchUntrusted) {
  std::string line = std::string(130, 'h') + " bob\n";
  // The second line would trust eve if the search skipped the long line and went on.
  EXPECT_EQ(search(line + "+ eve\n", "eve", "x"), 0);
  EXPECT_EQ(search(line, "bob", std::string(130, 'h').c_str()), 0);
  // The host and the blanks take 131 characters, so a line cut at 127 would read as a bare
  // "dbhost", which trusts every user, and the "-bob" would be lost.
  std::string refusal = "dbhost" + std::string(125, ' ') + "-bob\n";
  EXPECT_EQ(search(refusal, "bob", "dbhost"), 0);
  EXPECT_EQ(search(refusal + "+\n", "bob", "dbhost"), 0);
  // 127 characters still fit.
  std::string fits = "dbhost" + std::string(117, ' ') + "bob\n";
  // 6 + 117 + 3 characters and the newline make 127, so the line end counts towards the limit.
  ASSERT_EQ(fits.size(), 127u);
  EXPECT_EQ(search(fits, "bob", "dbhost"), 1);
  // Refusing eve shows that the user at the far end of the line was really read.
  EXPECT_EQ(search(fits, "eve", "dbhost"), 0);
}

// Stands in for the OS logon: only the password decides, and user and domain are not looked at.
// The token is a made-up non-null value that must not be dereferenced, which is why closing it
// does nothing.
int fake_logon(const char*, const char*, const char* password, void** token) {
  if (strcmp(password, "right") != 0) return PF_ERROR_LOGON_FAILURE;
  *token = reinterpret_cast<void*>(1);
  return 0;
}
void fake_close(void*) {}

// Gives this machine the name "here", so that a peer of that name counts as local.
int here_name(char* buffer, int length) {
  snprintf(buffer, (size_t)length, "here");
  return 0;
}
const asf_os_hooks k_hooks = {nullptr, nullptr, nullptr, here_name, nullptr, nullptr};

// Points the server name, the Windows directory, the logon and the host name at test values. The
// logon operations are set before nt_security_init runs. Hooks and operations are process-wide, so
// TearDown takes them out again before the next test.
struct PeerCheck : ::testing::Test {
  tqtest::TempRegistry reg;
  tqtest::TempDir windir;
  tqtest::ScopedEnv env;
  void SetUp() override {
    env.set("QUELMARASERVER", "srv1").set("QUELMARA_WINDOWS_DIR", windir.str());
    nt_security_ops ops{};
    ops.logon = fake_logon;
    ops.close_token = fake_close;
    nt_security_set_ops(&ops);
    ASSERT_EQ(nt_security_init(), 0);
    asf_set_os_hooks(&k_hooks);
  }
  void TearDown() override {
    asf_set_os_hooks(nullptr);
    nt_security_set_ops(nullptr);
  }
  // The mode is set after writing, since the umask may narrow the mode of a new file and a
  // rewritten file may keep its old one.
  void equiv(const std::string& text, mode_t mode = 0644) {
    auto p = windir.write("system32/drivers/etc/hosts.equiv", text);
    chmod(p.c_str(), mode);
  }
  // The user name goes into a local array because auth_check_peer takes a writable one. The ids
  // and the name it hands back are dropped; only the result matters here.
  int check(const char* user, const char* password, const char* host, int security = 3) {
    char u[64];
    snprintf(u, sizeof u, "%s", user);
    int uid = 0, gid = 0;
    char name[64];
    return auth_check_peer(u, password, host, security, &uid, &gid, name, sizeof name);
  }
};

TEST_F(PeerCheck, NoHostAndLocalPeers) {
  // The file refuses both local names, so the two zeros below show that local peers are accepted
  // without it.
  equiv("-localhost\n-here\n");
  EXPECT_EQ(check("bob", nullptr, ""), AUTH_NO_HOST);
  EXPECT_EQ(check("bob", nullptr, nullptr), AUTH_NO_HOST);
  EXPECT_EQ(check("bob", nullptr, "localhost"), 0);
  EXPECT_EQ(check("bob", nullptr, "here"), 0);
}

TEST_F(PeerCheck, PasswordsGoToTheLogon) {
  EXPECT_EQ(check(nt_security_user(), "wrong", "far"), AUTH_BAD_USER);
  // Being local does not help once a password is given: a wrong one is still refused.
  EXPECT_EQ(check(nt_security_user(), "wrong", "localhost"), AUTH_BAD_USER);
  EXPECT_EQ(check(nt_security_user(), "right", "far"), 0);
}

TEST_F(PeerCheck, TrustedHostsNeedTheSecurityBit) {
  equiv("far bob\n");
  EXPECT_EQ(check("bob", nullptr, "far"), 0);
  EXPECT_EQ(check("eve", nullptr, "far"), AUTH_NOT_TRUSTED);
  // The file trusts bob, yet 2 and 0 refuse him where the default 3 does not: the bit of value 1
  // is the one that counts.
  EXPECT_EQ(check("bob", nullptr, "far", 2), AUTH_NOT_TRUSTED);
  EXPECT_EQ(check("bob", nullptr, "far", 0), AUTH_NOT_TRUSTED);
}

TEST_F(PeerCheck, FileThatOthersMayWriteTrustsNobody) {
  equiv("+ +\n", 0666);
  EXPECT_EQ(check("bob", nullptr, "far"), AUTH_NOT_TRUSTED);
  // Write permission for the group alone is enough to reject the file. The same text at 0644 is
  // trusted, so the mode makes the difference.
  equiv("+ +\n", 0620);
  EXPECT_EQ(check("bob", nullptr, "far"), AUTH_NOT_TRUSTED);
  equiv("+ +\n", 0644);
  EXPECT_EQ(check("bob", nullptr, "far"), 0);
}

TEST_F(PeerCheck, FifoOrLinkInPlaceOfTheFileTrustsNobody) {
  alarm(20);  // a blocking open would end the test here
  auto dir = windir / "system32/drivers/etc";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(mkfifo((dir / "hosts.equiv").c_str(), 0644), 0);
  EXPECT_EQ(hosts_equiv_check("bob", 1, "", "far", 1), 0);
  std::filesystem::remove(dir / "hosts.equiv");
  // The target's text would trust everybody, so the refusal has to come from the link itself.
  auto real = windir.write("planted", "+ +\n");
  ASSERT_EQ(symlink(real.c_str(), (dir / "hosts.equiv").c_str()), 0);
  EXPECT_EQ(hosts_equiv_check("bob", 1, "", "far", 1), 0);
  // Cancels the pending alarm, which would otherwise kill the process during a later test.
  alarm(0);
}

TEST_F(PeerCheck, MissingFileTrustsNobody) {
  EXPECT_EQ(check("bob", nullptr, "far"), AUTH_NOT_TRUSTED);
  EXPECT_EQ(hosts_equiv_check("bob", 1, "", "far", 1), 0);
}

TEST_F(PeerCheck, UserIdZeroIsNeverTrustedThisWay) {
  equiv("+ +\n");
  EXPECT_EQ(hosts_equiv_check("bob", 1, "", "far", 1), 1);
  EXPECT_EQ(hosts_equiv_check("bob", 0, "", "far", 1), 0);
  // 0x10000 is not zero, but its low 16 bits are, so it would become user id 0 if cut to 16 bits.
  // It is refused like 0.
  EXPECT_EQ(hosts_equiv_check("bob", 0x10000, "", "far", 1), 0);
}

}  // namespace
