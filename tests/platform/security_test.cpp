/*
 * Checks the platform layer's host names, security tokens, account lookup and password logon
 * against the real OS account that runs the test. Expected values come from the system through two
 * small helpers, so no user or machine name is fixed here. The logon tests share a fixture that
 * writes an accounts file into a temporary directory and points the QUELMARA_ACCOUNTS variable at
 * it. A logon then has to pass the file's type and mode, the line's format and password, and the
 * OS account lookup. The last test exercises the line format directly, with no file.
 */
#include "platform/security.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/accounts.h"
#include "platform/error_codes.h"
#include "platform/host.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Uses the effective uid, the same one the token tests compare with. An account without a passwd
// entry yields an empty string instead of a null dereference.
std::string me() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

std::string computer() {
  char name[32];
  // The size goes in as the buffer's capacity; 32 bytes leave ample room for 15 characters and the
  // terminator.
  uint32_t size = sizeof name;
  EXPECT_EQ(pf_get_computer_name(name, &size), 0);
  return name;
}

TEST(Host, ComputerNameIsShortUpperAndAtMost15) {
  // The name ends at the first dot, is put in upper case and is cut to 15 characters. The 25
  // letters of the second host keep only their first 15, and a leading dot leaves nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"db-01.example.org", "DB-01"},
      {"averyveryverylonghostname", "AVERYVERYVERYLO"},
      {"MixedCase", "MIXEDCASE"},
      {"", ""},
      {".lead", ""},
  };
  for (const auto& [host, want] : cases) {
    char out[PF_MAX_COMPUTERNAME_LENGTH + 1];
    pf_computer_name_from_host(host, out);
    EXPECT_STREQ(out, want) << host;
  }
  std::string name = computer();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  char small[2];
  uint32_t size = sizeof small;
  // Two bytes hold one character and the terminator, so a one-letter computer name would fit and
  // there would be no overflow to test.
  if (name.size() >= 2) {
    EXPECT_EQ(pf_get_computer_name(small, &size), PF_ERROR_BUFFER_OVERFLOW);
    // On overflow the size comes back as the capacity needed, terminator included: 6 for a name
    // such as DB-01.
    EXPECT_EQ(size, name.size() + 1);
  }
}

TEST(Security, ProcessTokenIsTheOsAccount) {
  pf_token* t = nullptr;
  ASSERT_EQ(pf_open_process_token(&t), 0);
  pf_token_info info;
  ASSERT_EQ(pf_get_token_info(t, &info), 0);
  EXPECT_EQ(info.user.uid, (uint32_t)geteuid());
  EXPECT_EQ(info.user.gid, (uint32_t)getegid());
  EXPECT_EQ(std::string(info.user.name), me());
  EXPECT_EQ(std::string(info.user.domain), computer());
  // A token taken from the process is told apart from one made by a password logon, where the
  // fixture below expects 1.
  EXPECT_EQ(info.from_logon, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(std::string(info.user.sid).rfind("S-1-5-21-", 0), 0u);

  // The SID leads back to the account, and the name to the SID.
  pf_account by_sid, by_name, qualified;
  ASSERT_EQ(pf_lookup_account_sid(nullptr, info.user.sid, &by_sid), 0);
  EXPECT_STREQ(by_sid.name, info.user.name);
  EXPECT_EQ(by_sid.sid_type, PF_SID_TYPE_USER);
  // An empty machine name means the local machine, just as null does in the SID lookup above.
  ASSERT_EQ(pf_lookup_account_name("", info.user.name, &by_name), 0);
  EXPECT_STREQ(by_name.sid, info.user.sid);
  std::string q = computer() + "\\" + info.user.name;
  // The local machine may also be named outright, with two leading backslashes, and the account
  // qualified by it: for DB-01 the arguments are \\DB-01 and DB-01\name.
  ASSERT_EQ(pf_lookup_account_name(("\\\\" + computer()).c_str(), q.c_str(), &qualified), 0);
  EXPECT_STREQ(qualified.sid, info.user.sid);
  // The primary group is a group account of its own SID.
  pf_account group;
  ASSERT_EQ(pf_lookup_account_sid(nullptr, info.group_sid, &group), 0);
  EXPECT_EQ(group.sid_type, PF_SID_TYPE_GROUP);
  EXPECT_NE(std::string(group.sid), std::string(info.user.sid));

  EXPECT_EQ(pf_close_token(t), 0);
  // A closed token has to be recognised as such: closing or querying it again returns an error
  // code.
  EXPECT_EQ(pf_close_token(t), PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_get_token_info(t, &info), PF_ERROR_INVALID_HANDLE);
}

TEST(Security, LookupFailures) {
  pf_account a;
  EXPECT_EQ(pf_lookup_account_name(nullptr, "no_such_user_qm", &a), PF_ERROR_NONE_MAPPED);
  // The domain part must be checked as well; looking up root alone and ignoring the unknown domain
  // would give a wrong match.
  EXPECT_EQ(pf_lookup_account_name(nullptr, "OTHERDOM\\root", &a), PF_ERROR_NONE_MAPPED);
  EXPECT_EQ(pf_lookup_account_name("\\\\FARAWAY", "root", &a), PF_RPC_S_SERVER_UNAVAILABLE);
  // Well formed but belonging to no account, so the error differs from that of the malformed SIDs
  // below.
  EXPECT_EQ(pf_lookup_account_sid(nullptr, "S-1-5-21-1-2-3-1-999999", &a), PF_ERROR_NONE_MAPPED);
  for (const char* bad :
       {"", "S-1", "S-1-", "S-1-5--18", "X-1-5-18", "S-1-5-18x", "S-1-5-99999999999"}) {
    // The malformed forms include missing or empty parts, a wrong first letter and trailing text.
    // The last one has a number that does not fit 32 bits, 99999999999 against a maximum of
    // 4294967295.
    EXPECT_EQ(pf_lookup_account_sid(nullptr, bad, &a), PF_ERROR_INVALID_SID) << bad;
  }
  ASSERT_EQ(pf_lookup_account_sid(nullptr, PF_LOCAL_SYSTEM_SID, &a), 0);
  EXPECT_STREQ(a.name, "SYSTEM");
  EXPECT_STREQ(a.domain, "NT AUTHORITY");
  // Domain and name match regardless of case, and the built-in account maps back to the same SID.
  ASSERT_EQ(pf_lookup_account_name(nullptr, "nt authority\\system", &a), 0);
  EXPECT_STREQ(a.sid, PF_LOCAL_SYSTEM_SID);
}

TEST(Security, NoDomainControllerHere) {
  char buf[64];
  EXPECT_EQ(pf_net_get_dc_name(nullptr, "WORKGROUP", buf, sizeof buf), PF_NERR_DC_NOT_FOUND);
  uint32_t type = 0;
  ASSERT_EQ(pf_net_server_type(nullptr, &type), 0);
  // Neither controller bit may be set, which agrees with the failed search for a controller above.
  EXPECT_EQ(type & (PF_SV_TYPE_DOMAIN_CTRL | PF_SV_TYPE_DOMAIN_BAKCTRL), 0u);
  EXPECT_EQ(pf_net_server_type("\\\\FARAWAY", &type), PF_RPC_S_SERVER_UNAVAILABLE);
}

// Fixture for password logons: it writes the accounts file, builds its lines and checks the token
// that comes with each result.
class Logon : public ::testing::Test {
 protected:
  void write_accounts(const std::string& lines, mode_t mode = 0600) {
    std::string path = dir_.write("accounts", lines).string();
    // The mode is set explicitly because the umask would trim it at creation: under umask 022 a
    // requested 0622 would end up as 0600, and the refusal tests would test nothing.
    chmod(path.c_str(), mode);
    env_.set("QUELMARA_ACCOUNTS", path);
  }
  // Returns the line without a line end; callers add LF or CRLF themselves.
  std::string line(const std::string& name, const std::string& password) {
    char buf[PF_ACCOUNT_LINE_MAX];
    EXPECT_EQ(pf_account_make_line(name.c_str(), password.c_str(), 1000, buf, sizeof buf), 0);
    return buf;
  }
  // Returns the logon's code after checking the token against it: success must give a logon token
  // for the current uid, failure must leave the pointer null. Success is therefore only expected
  // for the account running the test.
  int logon(const char* user, const char* domain, const char* password) {
    pf_token* t = nullptr;
    int rc = pf_logon_user(user, domain, password, &t);
    if (rc == 0) {
      pf_token_info info;
      EXPECT_EQ(pf_get_token_info(t, &info), 0);
      EXPECT_EQ(info.from_logon, 1);
      EXPECT_EQ(info.user.uid, (uint32_t)geteuid());
      pf_close_token(t);
    } else {
      EXPECT_EQ(t, nullptr);
    }
    return rc;
  }
  // Declared before the environment, so it is destroyed after it and outlives the variable that
  // points into it.
  tqtest::TempDir dir_;
  tqtest::ScopedEnv env_;
};

TEST_F(Logon, RightPasswordOnlyAndNeverWithoutTheFile) {
  std::string user = me();
  env_.unset("QUELMARA_ACCOUNTS");
  EXPECT_EQ(logon(user.c_str(), nullptr, "secret"), PF_ERROR_LOGON_FAILURE);
  env_.set("QUELMARA_ACCOUNTS", (dir_ / "missing").string());
  EXPECT_EQ(logon(user.c_str(), nullptr, "secret"), PF_ERROR_LOGON_FAILURE);
  // With no file to consult, an empty password must not pass as a match either.
  EXPECT_EQ(logon(user.c_str(), nullptr, ""), PF_ERROR_LOGON_FAILURE);

  // Mixes a comment, an empty line, LF and CRLF endings, and puts the wanted account last. The
  // reader has to skip what is not an entry and drop the CR, which would otherwise trail the hash.
  write_accounts("# accounts\r\n\n" + line("someone_else", "secret") + "\n" +
                 line(user, "s3cr\xc3\xa9t") + "\r\n");
  EXPECT_EQ(logon(user.c_str(), nullptr, "s3cr\xc3\xa9t"), 0);
  EXPECT_EQ(logon(user.c_str(), ".", "s3cr\xc3\xa9t"), 0);
  EXPECT_EQ(logon(user.c_str(), computer().c_str(), "s3cr\xc3\xa9t"), 0);
  EXPECT_EQ(logon((computer() + "\\" + user).c_str(), nullptr, "s3cr\xc3\xa9t"), 0);
  // One character short of the right password: a matching prefix is not enough.
  EXPECT_EQ(logon(user.c_str(), nullptr, "s3cr\xc3\xa9"), PF_ERROR_LOGON_FAILURE);
  EXPECT_EQ(logon(user.c_str(), nullptr, "secret"), PF_ERROR_LOGON_FAILURE);
  EXPECT_EQ(logon(user.c_str(), nullptr, ""), PF_ERROR_LOGON_FAILURE);
  EXPECT_EQ(logon(user.c_str(), "OTHERDOM", "s3cr\xc3\xa9t"), PF_ERROR_LOGON_FAILURE);
  // Listed but no OS account: no token to give.
  EXPECT_EQ(logon("someone_else", nullptr, "secret"), PF_ERROR_LOGON_FAILURE);
  pf_token* t = nullptr;
  // A null password is a caller's error, while the empty one above is merely a wrong password.
  EXPECT_EQ(pf_logon_user(user.c_str(), nullptr, nullptr, &t), PF_ERROR_INVALID_PARAMETER);
}

TEST_F(Logon, AnAccountsFileOthersMayWriteIsNotTrusted) {
  std::string user = me();
  // Mode 0622 gives group and others write but not read permission, so the refusal can only come
  // from the write bits.
  write_accounts(line(user, "pw") + "\n", 0622);
  EXPECT_EQ(logon(user.c_str(), nullptr, "pw"), PF_ERROR_LOGON_FAILURE);
  // Same file and content; only the mode changes, and the logon now succeeds.
  chmod((dir_ / "accounts").c_str(), 0600);
  EXPECT_EQ(logon(user.c_str(), nullptr, "pw"), 0);
}

// Others reading the file could attack its hashes; a FIFO or a link in
// its place must neither hang the logon nor be read.
TEST_F(Logon, AnAccountsFileOthersMayReadOrThatIsNoFileIsRefused) {
  std::string user = me();
  // Read permission for the group, for others and for both, without any write bit.
  for (mode_t mode : {0640, 0604, 0644}) {
    write_accounts(line(user, "pw") + "\n", mode);
    EXPECT_EQ(logon(user.c_str(), nullptr, "pw"), PF_ERROR_LOGON_FAILURE) << std::oct << mode;
  }
  // Shows that this file is accepted when opened directly, so the refusal through the link below
  // is due to the link alone.
  write_accounts(line(user, "pw") + "\n", 0600);
  ASSERT_EQ(logon(user.c_str(), nullptr, "pw"), 0);

  alarm(20);  // a blocking open of the FIFO would end the test here
  std::string fifo = (dir_ / "fifo").string();
  // Mode 0600 rules out the permissions as the reason for the refusal. Opening a FIFO for reading
  // normally waits for a writer, and there is none.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  env_.set("QUELMARA_ACCOUNTS", fifo);
  EXPECT_EQ(logon(user.c_str(), nullptr, "pw"), PF_ERROR_LOGON_FAILURE);
  std::string link = (dir_ / "link").string();
  ASSERT_EQ(symlink((dir_ / "accounts").c_str(), link.c_str()), 0);
  env_.set("QUELMARA_ACCOUNTS", link);
  EXPECT_EQ(logon(user.c_str(), nullptr, "pw"), PF_ERROR_LOGON_FAILURE);
  // Cancels the alarm, which would otherwise end whatever test the process is running 20 seconds
  // after it was set.
  alarm(0);
}

TEST(Accounts, LinesAreCheckedStrictly) {
  // 16 hex digits, that is 8 bytes; the case with 8 digits is refused as too short. The hash field
  // needs exactly 64 digits, the 32 bytes of a SHA-256 result.
  std::string good_salt = "73616c7473616c74";
  struct Case {
    std::string line;
    bool listed;
  } const cases[] = {
      {"bob:pbkdf2-sha256:1:" + good_salt + ":" + std::string(64, 'a'), true},
      {"BOB:pbkdf2-sha256:1:" + good_salt + ":" + std::string(64, 'a'), true},
      {"bob:pbkdf2-sha256:0:" + good_salt + ":" + std::string(64, 'a'), false},
      {"bob:pbkdf2-sha256:99999999:" + good_salt + ":" + std::string(64, 'a'), false},
      {"bob:md5:1:" + good_salt + ":" + std::string(64, 'a'), false},
      {"bob:pbkdf2-sha256:1:73616c74:" + std::string(64, 'a'), false},  // salt too short
      {"bob:pbkdf2-sha256:1:" + good_salt + ":" + std::string(62, 'a'), false},
      {"bob:pbkdf2-sha256:1:" + good_salt + ":" + std::string(64, 'g'), false},
      {"bob:pbkdf2-sha256:1:" + good_salt + ":" + std::string(64, 'a') + ":x", false},
      {"bob:pbkdf2-sha256:1x:" + good_salt + ":" + std::string(64, 'a'), false},
      {"#bob:pbkdf2-sha256:1:" + good_salt + ":" + std::string(64, 'a'), false},
  };
  for (const auto& c : cases) {
    // Listing looks at the name and the form of the line, without a password. The name matches in
    // either case, but one malformed field makes the whole line count as absent.
    EXPECT_EQ(pf_account_listed(c.line.data(), c.line.size(), "bob"), c.listed ? 1 : 0) << c.line;
  }
  char buf[PF_ACCOUNT_LINE_MAX];
  // A colon separates the fields, so a name containing one could not be read back.
  EXPECT_EQ(pf_account_make_line("a:b", "pw", 10, buf, sizeof buf), PF_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(pf_account_make_line("a", "pw", 0, buf, sizeof buf), PF_ERROR_INVALID_PARAMETER);
  // The 64 hash digits alone exceed 20 bytes; the call must fail rather than cut the line short.
  EXPECT_EQ(pf_account_make_line("a", "pw", 10, buf, 20), PF_ERROR_INSUFFICIENT_BUFFER);
  // Two lines for the same password differ by their salt.
  char other[PF_ACCOUNT_LINE_MAX];
  ASSERT_EQ(pf_account_make_line("a", "pw", 10, buf, sizeof buf), 0);
  ASSERT_EQ(pf_account_make_line("a", "pw", 10, other, sizeof other), 0);
  EXPECT_STRNE(buf, other);
  EXPECT_EQ(pf_account_check(buf, strlen(buf), "a", "pw"), 1);
  // The name may differ in case, the password may not, as the next check shows.
  EXPECT_EQ(pf_account_check(other, strlen(other), "A", "pw"), 1);
  EXPECT_EQ(pf_account_check(buf, strlen(buf), "a", "pW"), 0);
}

}  // namespace
