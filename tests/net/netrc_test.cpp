// ".netrc": the entry of a host, first login and password, skipped account
// and macro definitions, the default login, and the owner and mode checks
// that keep a password from a file others can read.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "net/net_auth.h"
#include "tests/support/temp_dir.h"

namespace {

struct Result {
  int rc;
  std::string login, password;
};

Result scan(std::string text, const char* host, const char* def = "dflt") {
  FILE* f = text.empty() ? tmpfile() : fmemopen(&text[0], text.size(), "r");
  char login[NETRC_TOKEN_MAX + 1], password[NETRC_TOKEN_MAX + 1];
  Result r;
  r.rc = netrc_lookup_stream(f, 0, host, def, login, password);
  fclose(f);
  r.login = login;
  r.password = password;
  return r;
}

TEST(Netrc, EntriesOfTheFile) {
  const std::string file =
      "machine other login o password op\n"
      "machine dbhost\n  login first login second\n  account acc\n  password pw1 password pw2\n"
      "machine dbhost login third password pw3\n";
  Result r = scan(file, "dbhost");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.login, "first");
  EXPECT_EQ(r.password, "pw1");
  r = scan(file, "other");
  EXPECT_EQ(r.login, "o");
  EXPECT_EQ(r.password, "op");
  r = scan(file, "DBHOST");  // names compare exactly
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.login, "dflt");
  EXPECT_EQ(r.password, "");
}

TEST(Netrc, EntryWithoutLoginTakesTheDefault) {
  Result r = scan("machine dbhost password pw\n", "dbhost");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.login, "dflt");
  EXPECT_EQ(r.password, "pw");
  EXPECT_EQ(scan("", "dbhost").rc, -1);
  EXPECT_EQ(scan("login x password y\n", "dbhost").password, "");  // outside any entry
}

TEST(Netrc, MacroDefinitionsAreSkippedUpToAnEmptyLine) {
  Result r = scan(
      "macdef init\nmachine dbhost login mac password bad\n\n"
      "machine dbhost login real password good\n",
      "dbhost");
  EXPECT_EQ(r.login, "real");
  EXPECT_EQ(r.password, "good");
  r = scan("macdef init\r\nmachine dbhost\r\n\r\nmachine dbhost login crlf\r\n", "dbhost");
  EXPECT_EQ(r.login, "crlf");
  r = scan("machine dbhost login a\nmacdef m\nmachine dbhost password x", "dbhost");
  EXPECT_EQ(r.login, "a");
  EXPECT_EQ(r.password, "");  // swallowed by the macro up to the end
}

// A token longer than 40 characters is never cut (a cut login, password
// or host name would be another one): nothing of the file is used.
TEST(Netrc, ATokenTooLongIsAnError) {
  const std::string long_token(41, 'l');
  for (const std::string& file :
       {"machine dbhost login " + long_token + " password p\n",
        "machine dbhost login bob password " + long_token + "\n",
        "machine " + long_token + " login bob password p\nmachine dbhost login bob password p\n",
        "machine dbhost login bob password p " + long_token + "\n"}) {
    Result r = scan(file, "dbhost");
    EXPECT_EQ(r.rc, NETRC_E_TOO_LONG) << file;
    EXPECT_EQ(r.login, "dflt") << file;
    EXPECT_EQ(r.password, "") << file;
  }
  Result r = scan("machine dbhost login " + std::string(40, 'l') + " password p\n", "dbhost");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.login, std::string(40, 'l'));
  EXPECT_EQ(r.password, "p");
}

struct NetrcFile : ::testing::Test {
  tqtest::TempDir dir;
  std::string saved;
  void SetUp() override {
    saved = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(saved); }
  Result lookup(const char* host) {
    char login[NETRC_TOKEN_MAX + 1], password[NETRC_TOKEN_MAX + 1];
    Result r;
    r.rc = netrc_lookup(host, "dflt", login, password);
    r.login = login;
    r.password = password;
    return r;
  }
};

TEST_F(NetrcFile, PrivateFileGivesThePassword) {
  dir.write(".netrc", "machine dbhost login bob password secret\n");
  chmod((dir / ".netrc").c_str(), 0600);
  Result r = lookup("dbhost");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.login, "bob");
  EXPECT_EQ(r.password, "secret");
}

TEST_F(NetrcFile, FileThatOthersMayReadOrWriteGivesNoPassword) {
  dir.write(".netrc", "machine dbhost login bob password secret\n");
  for (mode_t mode : {0644, 0640, 0604, 0620, 0602}) {
    chmod((dir / ".netrc").c_str(), mode);
    Result r = lookup("dbhost");
    EXPECT_EQ(r.rc, 0) << std::oct << mode;
    EXPECT_EQ(r.login, "bob");
    EXPECT_EQ(r.password, "") << std::oct << mode;
  }
}

// A FIFO or a link planted as .netrc must neither hang the lookup nor be
// read: no login and no password come from it.
TEST_F(NetrcFile, FifoOrLinkInItsPlaceGivesNothing) {
  alarm(20);  // a blocking open would end the test here
  ASSERT_EQ(mkfifo((dir / ".netrc").c_str(), 0600), 0);
  Result r = lookup("dbhost");
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.login, "dflt");
  EXPECT_EQ(r.password, "");
  std::filesystem::remove(dir / ".netrc");
  auto real = dir.write("elsewhere", "machine dbhost login bob password secret\n");
  chmod(real.c_str(), 0600);
  ASSERT_EQ(symlink(real.c_str(), (dir / ".netrc").c_str()), 0);
  r = lookup("dbhost");
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.password, "");
  alarm(0);
}

TEST_F(NetrcFile, MissingFileOrADirectory) {
  Result r = lookup("dbhost");
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.login, "dflt");
  std::filesystem::create_directory(dir / ".netrc");
  EXPECT_EQ(lookup("dbhost").rc, -1);
}

}  // namespace
