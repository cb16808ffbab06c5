// Database texts: database@server and //server/database, the limits of
// both names, the '@' search, and local databases (".dbs" directories)
// made absolute.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "net/srv_lookup.h"
#include "tests/support/temp_dir.h"

namespace {

// Feeds texts to srv_split_database, mb_find_at and srv_local_db_path and compares the return
// codes and the strings they fill in. The splitting tests go through split(), which copies the C
// buffers into a Split. The path tests use the LocalDb fixture, which builds a small directory
// tree and makes its work directory the current one, so relative names resolve there until
// TearDown goes back.
struct Split {
  int rc;
  std::string server, database;
};

// Both buffers are copied whatever rc is, so srv_split_database has to leave them terminated even
// when it refuses a name.
Split split(const std::string& text) {
  char s[SRV_NAME_MAX + 1], d[SRV_DB_MAX + 1];
  Split r;
  r.rc = srv_split_database(text.c_str(), s, d);
  r.server = s;
  r.database = d;
  return r;
}

TEST(SplitDatabase, Forms) {
  struct Case {
    const char* text;
    const char* server;
    const char* database;
  } cases[] = {
      {"", "", ""},
      {"stores", "", "stores"},
      {"stores@srv1", "srv1", "stores"},
      {"stores@srv1 trailing words", "srv1", "stores"},
      {"@srv1", "srv1", ""},
      {"stores@", "", "stores"},
      {"//srv1/stores", "srv1", "/stores"},
      {"//srv1/dir/stores more", "srv1", "/dir/stores"},
      {"//srv1", "srv1", ""},
      {"/abs/path/stores", "", "/abs/path/stores"},
  };
  for (const auto& c : cases) {
    Split r = split(c.text);
    EXPECT_EQ(r.rc, 0) << c.text;
    EXPECT_EQ(r.server, c.server) << c.text;
    EXPECT_EQ(r.database, c.database) << c.text;
  }
}

TEST(SplitDatabase, Limits) {
  std::string db128(128, 'd'), db129(129, 'd');
  std::string s18(18, 's'), s19(19, 's');
  EXPECT_EQ(split(db128).rc, 0);
  EXPECT_EQ(split(db129).rc, SRV_NAME_TOO_LONG);
  EXPECT_EQ(split(db128 + "@" + s18).rc, 0);
  EXPECT_EQ(split(db129 + "@" + s18).rc, SRV_NAME_TOO_LONG);
  EXPECT_EQ(split("db@" + s19).rc, SRV_NAME_TOO_LONG);
  EXPECT_EQ(split("//" + s18 + "/db").rc, 0);
  EXPECT_EQ(split("//" + s19 + "/db").rc, SRV_SLASH_SERVER_TOO_LONG);
  // In this form the slash after the server belongs to the database name: 127 letters make 128
  // characters and fit, 128 letters make 129 and do not.
  EXPECT_EQ(split("//s/" + std::string(127, 'd')).rc, 0);
  EXPECT_EQ(split("//s/" + std::string(128, 'd')).rc, SRV_NAME_TOO_LONG);
}

TEST(FindAt, OffsetOrNone) {
  int err = 99;
  // The first '@' wins: offset 2, not 4. err starts at 99 so that a call which leaves it alone is
  // noticed.
  EXPECT_EQ(mb_find_at("ab@c@d", &err), 2);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(mb_find_at("abc", &err), -1);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(mb_find_at("", &err), -1);
  EXPECT_EQ(err, -1);
}

struct LocalDb : ::testing::Test {
  tqtest::TempDir dir;
  std::string saved;
  void SetUp() override {
    saved = std::filesystem::current_path().string();
    std::filesystem::create_directories(dir / "work" / "stores.dbs");
    std::filesystem::create_directories(dir / "plain");
    std::filesystem::current_path(dir / "work");
  }
  void TearDown() override { std::filesystem::current_path(saved); }
  // Expected paths start from the resolved directory, as the temporary one may be reached through
  // a symbolic link.
  std::string root() const { return std::filesystem::canonical(dir.path()).string(); }
  // A failure also gives an empty string, so only rc tells it from the empty result of an empty
  // text.
  std::string local(const std::string& text, int* rc) {
    char path[SRV_DB_MAX + 1], server[SRV_NAME_MAX + 1];
    *rc = srv_local_db_path(text.c_str(), path, sizeof path, server, sizeof server);
    return *rc == 0 ? path : "";
  }
};

TEST_F(LocalDb, ExistingDatabaseBecomesAbsoluteWithoutItsEnding) {
  int rc;
  EXPECT_EQ(local("stores", &rc), root() + "/work/stores");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(local("../work/stores", &rc), root() + "/work/stores");
  // The process stays in its directory.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir / "work"));
}

TEST_F(LocalDb, DirectoryNamesAndMissingDatabases) {
  int rc;
  EXPECT_EQ(local("../plain/", &rc), root() + "/plain");
  // Missing database in an existing directory: the directory made absolute.
  EXPECT_EQ(local("newdb", &rc), root() + "/work/newdb");
  EXPECT_EQ(local("../plain/newdb", &rc), root() + "/plain/newdb");
  // Nothing of it exists: as given.
  EXPECT_EQ(local("no/such/newdb", &rc), "no/such/newdb");
  EXPECT_EQ(local("", &rc), "");
  EXPECT_EQ(rc, 0);
}

TEST_F(LocalDb, ResultThatDoesNotFitFails) {
  // The absolute path ends in /work/stores, 12 characters without the root, so 8 bytes cannot hold
  // it.
  char small[8];
  EXPECT_EQ(srv_local_db_path("stores", small, sizeof small, nullptr, 0), -1);
}

}  // namespace
