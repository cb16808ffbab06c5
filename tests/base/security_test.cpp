// The NT user and security layer over a temporary registry: start-up,
// registration of user ids with the lock between processes, logon and
// logoff, and the passwd look-ups.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/thread_block.h"
#include "oslib/nt_security.h"
#include "platform/error_codes.h"
#include "platform/host.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

#include "platform/accounts.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;
using tqtest::TempRegistry;

namespace {

// The last part of kKey repeats this name, because the layer keeps its values under a key per
// server. Change both together, or the tests read a key that nt_security_init never wrote.
const std::string kServer = "srv1";
const std::string kKey = "SOFTWARE\\Quelmara\\Velora\\srv1";

int sleeps = 0;
void count_sleep(int) { sleeps++; }

// Tokens in the order in which they were closed, so a test can tell which of two logons lost its
// token and when.
std::vector<void*> closed_tokens;
// Accepts any user with the password "right" and hands out 1, 2, 3 and so on as tokens. The
// counter is static and SetUp does not reset it, so the tokens 1 and 2 expected by the double
// logon test hold only while no earlier logon in this process has succeeded here. The password
// must not be null, since strcmp reads it.
int fake_logon(const char* user, const char*, const char* password, void** token) {
  if (strcmp(password, "right") != 0) return PF_ERROR_LOGON_FAILURE;
  static int next = 1;
  *token = reinterpret_cast<void*>(static_cast<intptr_t>(next++));
  (void)user;
  return 0;
}
void fake_close(void* t) { closed_tokens.push_back(t); }
// Knows two names, bob and carol, both in CORP. Any other name is unmapped, which lets the tests
// tell an unknown account from a known one without an id.
int fake_lookup(const char*, const char* user, char* domain, uint32_t size) {
  if (strcmp(user, "bob") != 0 && strcmp(user, "carol") != 0) return PF_ERROR_NONE_MAPPED;
  snprintf(domain, size, "CORP");
  return 0;
}

struct Security : ::testing::Test {
  TempRegistry reg;
  ScopedEnv env;
  std::string computer;
  void SetUp() override {
    env.set("QUELMARASERVER", kServer);
    char buf[32];
    uint32_t n = sizeof buf;
    ASSERT_EQ(pf_get_computer_name(buf, &n), 0);
    computer = buf;
    sleeps = 0;
    closed_tokens.clear();
    // The braces set every entry to null, so an entry added to the struct later does not start
    // with a random pointer.
    nt_security_ops ops{};
    ops.sleep_ms = count_sleep;
    ops.logon = fake_logon;
    ops.close_token = fake_close;
    ops.lookup_account = fake_lookup;
    nt_security_set_ops(&ops);
  }
  void TearDown() override {
    nt_security_term();
    nt_security_set_ops(nullptr);
  }
  // Reads a number back without going through the layer under test. A key that does not open and a
  // value that cannot be read both give 0xDEAD, so a wrong path fails the comparison instead of
  // passing as 0.
  uint32_t dword(const std::string& key, const std::string& name) {
    pf_hkey k;
    if (pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), PF_KEY_READ, &k) != 0) return 0xDEAD;
    unsigned char b[4] = {};
    uint32_t size = 4, type = 0;
    int rc = pf_reg_query_value(k, name.c_str(), &type, b, &size);
    pf_reg_close_key(k);
    if (rc != 0) return 0xDEAD;
    // The value is stored low byte first: 65 00 00 00 in hex gives 0x65, or 101. The top byte is
    // widened to unsigned before the shift, because as a signed int a byte of 0x80 or more would
    // be moved into the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
  }
  std::string me() { return std::string(nt_security_domain()) + "\\" + nt_security_user(); }
};

}  // namespace

TEST_F(Security, WithoutServerNothingIsTouched) {
  env.unset("QUELMARASERVER");
  EXPECT_EQ(nt_security_init(), 1);
  // Either no registry directory or an empty one passes. The existence test has to come first,
  // because is_empty throws for a path that is not there.
  EXPECT_FALSE(std::filesystem::exists(reg.path() / "registry") &&
               !std::filesystem::is_empty(reg.path() / "registry"));
  EXPECT_EQ(nt_getuid(), NT_INVALID_UID);
}

TEST_F(Security, StartUpRegistersTheProcessUser) {
  ASSERT_EQ(nt_security_init(), 0);
  EXPECT_EQ(nt_getuid(), 101);
  EXPECT_EQ(nt_getgid(), NT_USERS_GID);
  EXPECT_NE(nt_getgid(), 0);
  // The seed holds the last id given out, not the next one: it is 101 after the first
  // registration, and the next account gets 102.
  EXPECT_EQ(dword(kKey + "\\Security\\Users", "UIDSeed"), 101u);
  // Each id is stored in both directions, from account name to number here and from "UID101" back
  // to the name below.
  EXPECT_EQ(dword(kKey + "\\Security\\Users\\Usernames", me()), 101u);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Security\\Users\\Usernames", "UID101"),
            me());
  EXPECT_EQ(std::string(nt_login_name()), me());
  EXPECT_STREQ(nt_security_group_name(0), "QMDBSA");
  EXPECT_STREQ(nt_security_group_domain(), computer.c_str());
  EXPECT_EQ(nt_security_accounts_local(), 1);
  nt_passwd* pw = nt_getpwuid(101);
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(pw->pw_name, nt_security_user());
  EXPECT_EQ(pw->pw_gid, NT_USERS_GID);
  EXPECT_STREQ(pw->pw_shell, "cmd.exe");
  EXPECT_NE(std::string(pw->pw_dir), "");
  // A second run of the same user gets the same id.
  nt_security_term();
  ASSERT_EQ(nt_security_init(), 0);
  EXPECT_EQ(nt_getuid(), 101);
}

TEST_F(Security, GroupNamesComeFromTheRegistry) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Security\\QMDBSA Group", "Name", "dbas");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Security\\QMDBSA Group", "Domain", computer);
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Security\\QMUSERS Group", "Name", "everyone");
  ASSERT_EQ(nt_security_init(), 0);
  EXPECT_STREQ(nt_security_group_name(0), "dbas");
  // No value was written for this group, so its built-in name stays while its neighbours change.
  EXPECT_STREQ(nt_security_group_name(1), "QMDBSSO");
  EXPECT_STREQ(nt_security_group_name(3), "everyone");
  int count = 0;
  nt_group* g = nt_group_table(&count);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(g[0].gr_name, "dbas");
  // A group's gid is its table index plus one: index 0 has 1 and index 3 has 4. No group in the
  // table gets gid 0.
  EXPECT_EQ(g[0].gr_gid, 1);
  EXPECT_EQ(g[3].gr_gid, 4);
}

TEST_F(Security, ForeignGroupDomainNeedsAnAuthenticationMachine) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Security\\QMDBSA Group", "Domain", "OTHERDOM");
  // A group domain other than this computer needs a machine to ask, and none is named yet. The
  // second start below follows without nt_security_term, so a failed start must leave the layer
  // able to start again.
  EXPECT_EQ(nt_security_init(), PF_NERR_DC_NOT_FOUND);
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Environment", "Domain Authentication Server",
                 "AUTH1");
  ASSERT_EQ(nt_security_init(), 0);
  EXPECT_STREQ(nt_security_auth_machine(), "AUTH1");
  EXPECT_EQ(nt_security_accounts_local(), 0);
}

TEST_F(Security, RegistryMachine) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Environment", "REGMACHINE", "\\\\NOSUCHBOX");
  EXPECT_EQ(nt_security_init(), PF_RPC_S_SERVER_UNAVAILABLE);
  // Naming this computer itself works like a local registry. This start also writes the local seed
  // of 101 that the last check of the test relies on.
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Environment", "REGMACHINE", "\\\\" + computer);
  EXPECT_EQ(nt_security_init(), 0);
  nt_security_term();
  reg.add_machine("SECBOX");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kKey + "\\Environment", "REGMACHINE", "\\\\SECBOX");
  ASSERT_EQ(nt_security_init(), 0);
  EXPECT_NE(nt_security_root(), PF_HKEY_LOCAL_MACHINE);
  // The ids live in the other machine's registry: its own seed, and the
  // local one is left alone.
  int uid = 0;
  // Start-up already gave 101 to the process user in SECBOX's registry, so this account gets 102
  // there.
  ASSERT_EQ(nt_register_account("CORP\\remote", &uid), 0);
  EXPECT_EQ(uid, 102);
  EXPECT_EQ(nt_getuid(), 101);
  EXPECT_EQ(dword(kKey + "\\Security\\Users", "UIDSeed"), 101u);
}

TEST_F(Security, ServerNameCannotReachOtherKeys) {
  // A backslash separates levels in a registry path, so this name would lead to a key one level
  // deeper. It is refused as a name.
  env.set("QUELMARASERVER", "a\\b");
  EXPECT_EQ(nt_security_init(), PF_ERROR_INVALID_NAME);
}

TEST_F(Security, RegisteredButNotLoggedOnAndUnknownIds) {
  ASSERT_EQ(nt_security_init(), 0);
  int uid = 0;
  ASSERT_EQ(nt_register_account("CORP\\bob", &uid), 0);
  EXPECT_EQ(uid, 102);
  nt_passwd* pw = nt_getpwuid(102);
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(pw->pw_name, "bob");
  // The home directory is empty because bob is only registered. The process user, whose id
  // start-up set up, has one.
  EXPECT_STREQ(pw->pw_dir, "");
  // Cleared first, so that the PF_EINVAL below must come from this look-up.
  nt_errno_set(0);
  EXPECT_EQ(nt_getpwuid(4711), nullptr);
  EXPECT_EQ(nt_errno_get(), PF_EINVAL);
  // The bare name is completed to CORP\bob by the account look-up, which is the form registered
  // above.
  pw = nt_getpwnam("bob");
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->pw_uid, 102);
  EXPECT_EQ(nt_getpwnam("carol"), nullptr);  // known account, not registered
  EXPECT_EQ(nt_getpwnam("nobody-here"), nullptr);
  EXPECT_EQ(nt_errno_get(), PF_EINVAL);
}

TEST_F(Security, LogonTwiceKeepsTheFirstTokenAndNeedsTwoLogoffs) {
  ASSERT_EQ(nt_security_init(), 0);
  char user[32] = "CORP\\bob";
  int uid1 = 0, uid2 = 0;
  ASSERT_EQ(nt_logon(user, nullptr, "right", &uid1), 0);
  // nt_logon cuts the domain off in the caller's buffer, so the name must be writable. The second
  // logon then passes plain "bob" and still reaches the same id.
  EXPECT_STREQ(user, "bob");
  ASSERT_EQ(nt_logon(user, nullptr, "right", &uid2), 0);
  EXPECT_EQ(uid1, uid2);
  // The second logon brings token 2, which is closed at once, while token 1 stays with the record.
  // The first logoff then only lowers the count, and the second closes token 1.
  ASSERT_EQ(closed_tokens.size(), 1u);
  EXPECT_EQ(closed_tokens[0], reinterpret_cast<void*>(2));
  EXPECT_NE(nt_getpwuid(uid1), nullptr);
  EXPECT_EQ(nt_logoff(uid1), 0);
  EXPECT_EQ(closed_tokens.size(), 1u);
  EXPECT_EQ(nt_logoff(uid1), 0);
  ASSERT_EQ(closed_tokens.size(), 2u);
  EXPECT_EQ(closed_tokens[1], reinterpret_cast<void*>(1));
  EXPECT_EQ(nt_logoff(uid1), NT_SEC_UNKNOWN_UID);
  // The process user's record stays.
  EXPECT_EQ(nt_logoff(nt_getuid()), 0);
  EXPECT_NE(nt_getpwuid(nt_getuid()), nullptr);
}

TEST_F(Security, FailedLogonsGiveAnInvalidId) {
  ASSERT_EQ(nt_security_init(), 0);
  char user[32] = "bob";
  // Starts from a plausible id, so the test fails if nt_logon leaves the output untouched on an
  // error.
  int uid = 5;
  // A null password is refused by nt_logon itself: fake_logon has no such code to return.
  EXPECT_EQ(nt_logon(user, nullptr, nullptr, &uid), PF_ERROR_INVALID_PASSWORD);
  EXPECT_EQ(uid, NT_INVALID_UID);
  uid = 5;
  EXPECT_EQ(nt_logon(user, nullptr, "wrong", &uid), PF_ERROR_LOGON_FAILURE);
  EXPECT_EQ(uid, NT_INVALID_UID);
}

TEST_F(Security, DefaultLogonAcceptsNoPassword) {
  nt_security_set_ops(nullptr);
  ASSERT_EQ(nt_security_init(), 0);
  char user[64];
  snprintf(user, sizeof user, "%s", nt_security_user());
  int uid = 0;
  EXPECT_NE(nt_logon(user, nullptr, "anything", &uid), 0);
  EXPECT_EQ(uid, NT_INVALID_UID);
}

// Logon through the platform's accounts file: the right password logs the
// process user on, a wrong one does not.
TEST_F(Security, PasswordLogonThroughTheAccountsFile) {
  nt_security_set_ops(nullptr);
  TempDir d;
  ASSERT_EQ(nt_security_init(), 0);
  char line[PF_ACCOUNT_LINE_MAX];
  ASSERT_EQ(pf_account_make_line(nt_security_user(), "s3cret", 1000, line, sizeof line), 0);
  auto path = d.write("accounts", std::string(line) + "\n");
  chmod(path.c_str(), 0600);
  // Set after start-up, so the logon has to look the variable up when it is called.
  env.set("QUELMARA_ACCOUNTS", path.string());
  char user[300];
  snprintf(user, sizeof user, "%s", nt_security_user());
  int uid = 0;
  EXPECT_EQ(nt_logon(user, nullptr, "wrong", &uid), PF_ERROR_LOGON_FAILURE);
  EXPECT_EQ(uid, NT_INVALID_UID);
  ASSERT_EQ(nt_logon(user, nullptr, "s3cret", &uid), 0);
  // Start-up registered this account already, so the logon finds its id and does not make a new
  // one.
  EXPECT_EQ(uid, nt_getuid());
  EXPECT_EQ(nt_logoff(uid), 0);
}

TEST_F(Security, SeedAtTheEndGivesNoNewId) {
  ASSERT_EQ(nt_security_init(), 0);
  // The next id would be the seed plus one. From 0xFFFE that is 0xFFFF, which is refused already,
  // so 0xFFFE is the highest id that can be handed out.
  for (uint32_t seed : {0xFFFEu, 0xFFFFu}) {
    reg.set_dword(PF_HKEY_LOCAL_MACHINE, kKey + "\\Security\\Users", "UIDSeed", seed);
    int uid = 0;
    EXPECT_EQ(nt_register_account("CORP\\late", &uid), NT_SEC_NO_NEW_UID);
    EXPECT_EQ(uid, NT_INVALID_UID);
  }
}

TEST_F(Security, LockHeldByALiveProcessWaitsThenFails) {
  ASSERT_EQ(nt_security_init(), 0);
  pf_hkey lock;
  ASSERT_EQ(pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, (kKey + "\\Security\\Users\\Lock").c_str(),
                              nullptr, PF_REG_OPTION_VOLATILE, PF_KEY_ALL_ACCESS, &lock, nullptr),
            0);
  // The holder is written as computer:pid. The parent process is alive for as long as this test
  // runs, so its lock may not be taken over.
  std::string holder = computer + ":" + std::to_string(getppid());
  pf_reg_set_value(lock, "Holder", PF_REG_SZ, holder.c_str(),
                   static_cast<uint32_t>(holder.size() + 1));
  pf_reg_close_key(lock);
  sleeps = 0;
  int uid = 0;
  EXPECT_EQ(nt_register_account("CORP\\waiter", &uid), NT_SEC_LOCK_FAILED);
  // Fifty waits, and then the call gives up without an id.
  EXPECT_EQ(sleeps, 50);
  EXPECT_EQ(uid, NT_INVALID_UID);
  // An account registered already needs no lock.
  EXPECT_EQ(nt_register_account(me().c_str(), &uid), 0);
  EXPECT_EQ(uid, 101);
}

TEST_F(Security, LockOfADeadHolderIsTakenOver) {
  ASSERT_EQ(nt_security_init(), 0);
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  // The child must be reaped here. Until then it remains as a zombie and its pid still belongs to
  // an existing process.
  waitpid(dead, nullptr, 0);
  pf_hkey lock;
  ASSERT_EQ(pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, (kKey + "\\Security\\Users\\Lock").c_str(),
                              nullptr, PF_REG_OPTION_VOLATILE, PF_KEY_ALL_ACCESS, &lock, nullptr),
            0);
  std::string holder = computer + ":" + std::to_string(dead);
  pf_reg_set_value(lock, "Holder", PF_REG_SZ, holder.c_str(),
                   static_cast<uint32_t>(holder.size() + 1));
  pf_reg_close_key(lock);
  int uid = 0;
  EXPECT_EQ(nt_register_account("CORP\\after", &uid), 0);
  EXPECT_EQ(uid, 102);
  // A dead holder is noticed on the first attempt, so the lock changes hands without a wait.
  EXPECT_EQ(sleeps, 0);
}

TEST_F(Security, TwoProcessesRegisteringAtOnceGetDistinctIds) {
  ASSERT_EQ(nt_security_init(), 0);
  nt_security_set_ops(nullptr);  // real sleeps between lock attempts
  const int kProcs = 4, kEach = 8;
  std::vector<pid_t> kids;
  int pipes[kProcs][2];
  for (int p = 0; p < kProcs; p++) {
    ASSERT_EQ(pipe(pipes[p]), 0);
    pid_t pid = fork();
    if (pid == 0) {
      std::string out;
      for (int i = 0; i < kEach; i++) {
        int uid = 0;
        std::string acct = "CORP\\u" + std::to_string(p) + "_" + std::to_string(i);
        int rc = nt_register_account(acct.c_str(), &uid);
        // Own ids are written plain and the shared account's id with an "s" in front, as in "102
        // s103 ". A failure is written as the negated code in place of the id.
        out += std::to_string(rc == 0 ? uid : -rc) + " ";
        rc = nt_register_account("CORP\\shared", &uid);
        out += "s" + std::to_string(rc == 0 ? uid : -rc) + " ";
      }
      // The text is about 70 bytes, well within a pipe's capacity, so the child can finish before
      // the parent reads. _exit skips destructors, so the child does not tear down the fixture it
      // shares with the parent.
      if (write(pipes[p][1], out.data(), out.size()) < 0) _exit(2);
      _exit(0);
    }
    // Without this the read loop below would never see the end of the data. It also keeps children
    // forked later from inheriting this write end.
    close(pipes[p][1]);
    kids.push_back(pid);
  }
  std::set<int> ids;
  std::set<int> shared;
  for (int p = 0; p < kProcs; p++) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(pipes[p][0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(pipes[p][0]);
    int st = 0;
    waitpid(kids[p], &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    size_t pos = 0;
    // Each token ends with a space, the last one too, so the search finds a separator every time
    // round.
    while (pos < text.size()) {
      size_t sp = text.find(' ', pos);
      std::string tok = text.substr(pos, sp - pos);
      pos = sp + 1;
      if (tok[0] == 's') shared.insert(std::stoi(tok.substr(1)));
      else EXPECT_TRUE(ids.insert(std::stoi(tok)).second) << "id handed out twice: " << tok;
    }
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kProcs * kEach));
  EXPECT_EQ(shared.size(), 1u);
  for (int v : ids) EXPECT_GT(v, 101);
  // 4 processes with 8 accounts each take 32 ids and the shared account takes one, so the seed
  // ends at 101 + 32 + 1 = 134. A larger value would mean that an id was used up and lost.
  EXPECT_EQ(dword(kKey + "\\Security\\Users", "UIDSeed"), 101u + kProcs * kEach + 1);
}

TEST_F(Security, LocalSystemName) { EXPECT_STREQ(nt_localsystem_name(), "SYSTEM"); }
