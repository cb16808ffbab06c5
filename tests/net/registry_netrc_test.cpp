// The user's remote-login data: netrc host entries with their scrambled
// passwords, the host list and the protocol list.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/qmra_reg.h"
#include "platform/error_codes.h"
#include "tests/support/temp_registry.h"

namespace {

// Drives the netrc calls against a temporary registry: a record goes in through QmraRegNetrc, the
// raw values under the host's key are inspected or changed through the fixture, and the record is
// read back. The password is stored in its EnP form, which mode 1 makes and mode 2 undoes, and
// which opens only under the user name it was made with. The EnP tests check that form directly
// and need no registry. Host names and protocols travel as lists of NUL-terminated names whose
// sizes are counted in bytes.
const char k_netrc[] = "Software\\Quelmara\\netrc";

// Zeroes the whole record first, so fields left at their defaults are empty strings. The strcpy
// calls check no lengths, so each argument must fit its field with its NUL. For a read the host
// alone is enough, since the other fields are filled in by the call.
netrc_reg_record netrc(const char* host, const char* user = "", const char* password = "",
                       const char* ask = "") {
  netrc_reg_record r;
  memset(&r, 0, sizeof r);
  strcpy(r.host, host);
  strcpy(r.user, user);
  strcpy(r.password, password);
  strcpy(r.ask_password, ask);
  return r;
}

class RegNetrc : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so entries written by one test are not expected in
  // another.
  tqtest::TempRegistry reg;
};

TEST_F(RegNetrc, WrittenEntryReadsBackWithItsPassword) {
  netrc_reg_record w = netrc("dbhost", "alice", "s3cret!", "Y");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  const std::string key = std::string(k_netrc) + "\\dbhost";
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, key, "USER"), "alice");
  std::string stored = reg.get_string(PF_HKEY_CURRENT_USER, key, "PASS");
  // The length does not depend on the password: the 7 characters here and the empty password in
  // the next test both give 56 hex digits.
  ASSERT_EQ(stored.size(), 56u);
  for (char c : stored) EXPECT_TRUE(isxdigit((unsigned char)c)) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  netrc_reg_record r = netrc("dbhost");
  ASSERT_EQ(QmraRegNetrc(QMRA_READ, &r), 0);
  EXPECT_STREQ(r.user, "alice");
  EXPECT_STREQ(r.password, "s3cret!");
  EXPECT_STREQ(r.ask_password, "Y");
}

TEST_F(RegNetrc, AskPasswordNStoresTheScrambledEmptyPassword) {
  netrc_reg_record w = netrc("dbhost", "bob", "hidden", "N");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  // With "N" the write also blanks the password in the caller's own record, so w no longer holds
  // "hidden".
  EXPECT_STREQ(w.password, "");
  std::string stored =
      reg.get_string(PF_HKEY_CURRENT_USER, std::string(k_netrc) + "\\dbhost", "PASS");
  ASSERT_EQ(stored.size(), 56u);
  char clear[ENP_CLEAR_MAX + 1];
  // The length of 56 cannot tell a scrambled "hidden" from a scrambled empty string, so the stored
  // value is opened with bob's name to see which it is.
  ASSERT_EQ(EnP(stored.data(), clear, "bob", 2), 0);
  EXPECT_STREQ(clear, "");
  netrc_reg_record r = netrc("dbhost");
  ASSERT_EQ(QmraRegNetrc(QMRA_READ, &r), 0);
  EXPECT_STREQ(r.password, "");
  EXPECT_STREQ(r.ask_password, "N");
}

TEST_F(RegNetrc, ReadWithAskPasswordNIgnoresTheStoredPassword) {
  netrc_reg_record w = netrc("h", "carol", "pw", "Y");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  // Changes the flag behind the API's back. PASS still holds the scrambled "pw", which a write
  // with "N" would have blanked, so the read itself has to honour the flag.
  reg.set_string(PF_HKEY_CURRENT_USER, std::string(k_netrc) + "\\h", "AskPassword", "N");
  netrc_reg_record r = netrc("h");
  ASSERT_EQ(QmraRegNetrc(QMRA_READ, &r), 0);
  EXPECT_STREQ(r.password, "");
}

TEST_F(RegNetrc, DamagedStoredPasswordIsReportedNotReturned) {
  netrc_reg_record w = netrc("h", "dave", "pw", "Y");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  reg.set_string(PF_HKEY_CURRENT_USER, std::string(k_netrc) + "\\h", "PASS", "not-hex");
  netrc_reg_record r = netrc("h");
  EXPECT_EQ(QmraRegNetrc(QMRA_READ, &r), PF_ERROR_REGISTRY_CORRUPT);
  EXPECT_STREQ(r.password, "");
  // The stored form of another user's password does not unscramble here.
  reg.set_string(PF_HKEY_CURRENT_USER, std::string(k_netrc) + "\\h", "USER", "eve");
  // Puts dave's record back over both the damaged PASS and the user "eve". PASS is then well
  // formed again, and the next read fails only because USER no longer matches the name it was
  // scrambled with.
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  reg.set_string(PF_HKEY_CURRENT_USER, std::string(k_netrc) + "\\h", "USER", "mallory");
  EXPECT_EQ(QmraRegNetrc(QMRA_READ, &r), PF_ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegNetrc, MissingEntriesAndBadArguments) {
  netrc_reg_record r = netrc("dbhost");
  EXPECT_EQ(QmraRegNetrc(QMRA_READ, &r), -2);  // no netrc key at all
  netrc_reg_record w = netrc("other", "u", "p", "Y");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  EXPECT_EQ(QmraRegNetrc(QMRA_READ, &r), -2);  // no such host
  EXPECT_EQ(QmraRegNetrc(3, &r), 87);
  EXPECT_EQ(QmraRegNetrc(QMRA_READ, nullptr), 87);
  // The host becomes a key name below netrc, where a backslash would separate two key levels.
  netrc_reg_record bad = netrc("a\\b", "u", "p", "Y");
  EXPECT_EQ(QmraRegNetrc(QMRA_WRITE, &bad), 87);
  netrc_reg_record longpw = netrc("h", "u", "", "Y");
  // Fills every byte, so a plain strlen on the field would run past its end. The write has to look
  // for the NUL within the field.
  memset(longpw.password, 'x', sizeof longpw.password);  // no room for a NUL
  EXPECT_EQ(QmraRegNetrc(QMRA_WRITE, &longpw), 87);
}

TEST_F(RegNetrc, DeleteRemovesTheHost) {
  netrc_reg_record w = netrc("dbhost", "u", "p", "Y");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  ASSERT_EQ(QmraRegNetrc(QMRA_DELETE, &w), 0);
  EXPECT_EQ(QmraRegNetrc(QMRA_READ, &w), -2);
  // Deleting a missing host gives 2, while reading one gives -2. Callers that compare codes have
  // to keep the two apart.
  EXPECT_EQ(QmraRegNetrc(QMRA_DELETE, &w), 2);
}

TEST_F(RegNetrc, HostEnumeration) {
  // Written in reverse order, so the sorted result below cannot be mere insertion order.
  for (const char* h : {"zeta", "alpha"}) {
    netrc_reg_record w = netrc(h, "u", "p", "Y");
    ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  }
  uint32_t len = 0, count = 0;
  ASSERT_EQ(QmraRegNetrcEnum(nullptr, &len, &count), 0);
  // "alpha" and its NUL take 6 bytes, "zeta" and its NUL take 5, and one more NUL closes the list:
  // 6 + 5 + 1 = 12.
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(count, 2u);
  char buf[12];
  ASSERT_EQ(QmraRegNetrcEnum(buf, &len, &count), 0);
  EXPECT_EQ(std::string(buf, 12), std::string("alpha\0zeta\0\0", 12));
  // Six bytes hold "alpha" and its NUL but neither the second name nor the closing NUL.
  len = 6;
  EXPECT_EQ(QmraRegNetrcEnum(buf, &len, &count), 234);
  EXPECT_EQ(QmraRegNetrcEnum(buf, nullptr, &count), 87);
}

TEST_F(RegNetrc, ProtocolListIsJoinedWithSemicolons) {
  char names[] = "soctcp\0ipcnmp";
  uint32_t len = sizeof names, count = 2;
  ASSERT_EQ(QmraRegProtocolEnum(QMRA_WRITE, names, &len, &count), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_netrc, "PROTOCOLLIST"), "soctcp;ipcnmp;");
  // The write leaves the caller's list as it was. The explicit length of 14 makes the comparison
  // go past the inner NUL.
  EXPECT_EQ(std::string(names, sizeof names), std::string("soctcp\0ipcnmp", 14));
  uint32_t need = 0;
  // A value the call would not produce, so the 0 expected below shows that a size query sets the
  // count.
  count = 7;
  ASSERT_EQ(QmraRegProtocolEnum(QMRA_READ, nullptr, &need, &count), 0);
  // The stored "soctcp;ipcnmp;" has 14 characters, plus one NUL. The names are counted only when a
  // buffer is given, as in the second read.
  EXPECT_EQ(need, 15u);
  EXPECT_EQ(count, 0u);
  char buf[15];
  len = sizeof buf;
  ASSERT_EQ(QmraRegProtocolEnum(QMRA_READ, buf, &len, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(buf, "soctcp");
  // Each semicolon comes back as a NUL, so the second name starts at 6 + 1 = 7.
  EXPECT_STREQ(buf + 7, "ipcnmp");
}

TEST_F(RegNetrc, ProtocolListArguments) {
  char names[] = "soc;tcp";
  uint32_t len = sizeof names, count = 1;
  EXPECT_EQ(QmraRegProtocolEnum(QMRA_WRITE, names, &len, &count), 87);  // ';' inside a name
  char two[] = "a";
  len = sizeof two;
  count = 2;  // more names than the buffer holds
  EXPECT_EQ(QmraRegProtocolEnum(QMRA_WRITE, two, &len, &count), 87);
  EXPECT_EQ(QmraRegProtocolEnum(4, two, &len, &count), 87);
  EXPECT_EQ(QmraRegProtocolEnum(QMRA_READ, two, nullptr, &count), 87);
  len = sizeof two;
  // The refused writes above stored nothing, so there is no list to read.
  EXPECT_EQ(QmraRegProtocolEnum(QMRA_READ, two, &len, &count), -2);
  count = 0;  // an empty list deletes the value
  // Succeeds although no list is stored, so clearing an absent list is not an error.
  ASSERT_EQ(QmraRegProtocolEnum(QMRA_WRITE, nullptr, &len, &count), 0);
}

// ---- the stored form ---------------------------------------------------------

TEST(EnP, ScramblesAndUnscramblesEveryLength) {
  // Lengths 0, 1, 13 and 18. Eighteen is the longest accepted, and 19 is refused further down.
  for (const char* pw : {"", "x", "correct horse", "123456789012345678"}) {
    char stored[ENP_STORED_LEN + 1];
    char clear[ENP_CLEAR_MAX + 1];
    strcpy(clear, pw);
    ASSERT_EQ(EnP(stored, clear, "alice", 1), 0) << pw;
    EXPECT_EQ(strlen(stored), 56u);
    char back[ENP_CLEAR_MAX + 1] = "junk";
    ASSERT_EQ(EnP(stored, back, "alice", 2), 0) << pw;
    EXPECT_STREQ(back, pw);
    // The wrong user is detected rather than yielding garbage, and the output is emptied, so the
    // password from the call before does not linger in back.
    EXPECT_EQ(EnP(stored, back, "bob", 2), -1) << pw;
    EXPECT_STREQ(back, "");
  }
}

TEST(EnP, SamePasswordScramblesDifferentlyEachTime) {
  char clear[] = "again";
  char a[ENP_STORED_LEN + 1], b[ENP_STORED_LEN + 1];
  ASSERT_EQ(EnP(a, clear, "u", 1), 0);
  ASSERT_EQ(EnP(b, clear, "u", 1), 0);
  // Stored forms cannot be compared to see whether two passwords are equal. They have to be
  // unscrambled first.
  EXPECT_STRNE(a, b);
}

TEST(EnP, RefusesWhatItCannotHandle) {
  char stored[ENP_STORED_LEN + 1];
  char longpw[] = "1234567890123456789";  // 19 characters
  EXPECT_EQ(EnP(stored, longpw, "u", 1), -1);
  char clear[ENP_CLEAR_MAX + 1];
  // Nothing at all, one digit short, one digit too many, and the right length with a letter that
  // is no hex digit.
  for (std::string bad :
       {std::string(""), std::string(55, 'a'), std::string(57, 'a'), std::string(56, 'g')}) {
    EXPECT_EQ(EnP(bad.data(), clear, "u", 2), -1) << bad;
  }
  EXPECT_EQ(EnP(stored, clear, "u", 3), -1);
  EXPECT_EQ(EnP(nullptr, clear, "u", 2), -1);
}

}  // namespace

namespace {

TEST_F(RegNetrc, ValueNamesComeFromTheResourceTexts) {
  netrc_reg_record w = netrc("dbhost", "alice", "pw", "Y");
  ASSERT_EQ(QmraRegNetrc(QMRA_WRITE, &w), 0);
  pf_hkey k;
  ASSERT_EQ(
      pf_reg_open_key(PF_HKEY_CURRENT_USER, "Software\\Quelmara\\netrc\\dbhost", PF_KEY_READ, &k),
      0);
  std::vector<std::string> names;
  for (uint32_t i = 0;; i++) {
    char name[64];
    // Reset on each pass, because the call replaces the buffer size with the length of the name,
    // which the next lines use.
    uint32_t size = sizeof name;
    if (pf_reg_enum_value(k, i, name, &size, nullptr, nullptr, nullptr) != 0) break;
    names.emplace_back(name, size);
  }
  pf_reg_close_key(k);
  // Comparing the whole vector also catches an extra value, not just a missing one.
  EXPECT_EQ(names, (std::vector<std::string>{"AskPassword", "PASS", "USER"}));
}

}  // namespace
