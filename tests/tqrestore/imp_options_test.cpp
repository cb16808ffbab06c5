// tqrestore's command line as a user types it: every refused combination
// with its message and exit code, before anything reaches a server; and the
// CREATE DATABASE text the options give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tools/tqrestore/imp_front.h"

namespace {

// Runs the tool inside an empty temp directory, so its log lands there and no schema file is found
// by chance. The server name leads nowhere, so a command line that got past the option checks
// could not reach a real server.
class ImportOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_.path());
  }
  // This runs before the members are destroyed, so the process has left the directory by the time
  // dir_ goes away.
  void TearDown() override { std::filesystem::current_path(saved_); }
  tqtest::TempDir dir_{"impopts"};
  tqtest::ScopedEnv env_{"QUELMARASERVER", "nosuchserver"};
  std::string saved_;
};

TEST_F(ImportOptions, NoArgumentPrintsTheUsageWithoutALog) {
  tqtest::ToolRun r = tqtest::run_dist_tool("tqrestore", {});
  // Only the low eight bits of an exit value reach the parent, so -1 is seen as 255.
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Usage: tqrestore"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tqrestore.out"));
}

// The directory and tape options are tried in both orders, as the clash must be found whichever
// comes first. An option letter is not accepted as the value of -d, and neither is "x;drop", since
// the dbspace goes unquoted into CREATE DATABASE. A lone "db" is a valid command line that fails
// only at the schema file.
TEST_F(ImportOptions, RefusedCombinations) {
  struct Case {
    std::vector<std::string> args;
    const char* says;  // part of the message, or the usage
  } const cases[] = {
      {{"-a", "db"}, "ANSI mode (-a) needs a logged database"},
      {{"-a", "-l", "buffered", "db"}, "cannot use buffered logging"},
      {{"-t", "tape.img", "-b", "64", "db"}, "needs both the block size"},
      {{"-i", "dir", "-t", "tape.img", "db"}, "cannot be used together"},
      {{"-t", "tape.img", "-i", "dir", "db"}, "cannot be used together"},
      {{"-i", "a", "-i", "b", "db"}, "may be given only once"},
      {{"-b", "0", "-t", "x", "db"}, "block size must be greater than 0"},
      {{"-s", "-5", "-t", "x", "db"}, "tape size must be greater than 0"},
      {{"-t", "x", "-b", "64", "-s", "32", "db"}, "at least the block size"},
      {{"-f", "schema.sql", "db"}, "need tape mode"},
      {{"-b", "64", "-s", "1000", "db"}, "cannot be used together"},
      {{"-q"}, "No database name"},
      {{"-z", "db"}, "Usage: tqrestore"},
      {{"-d"}, "Usage: tqrestore"},
      {{"-d", "-q", "db"}, "Usage: tqrestore"},
      {{"-d", "x;drop", "db"}, "Usage: tqrestore"},
      {{"db"}, "Cannot open the schema file"},
  };
  for (const Case& c : cases) {
    tqtest::ToolRun r = tqtest::run_dist_tool("tqrestore", c.args);
    std::string all = c.args[0];
    for (size_t i = 1; i < c.args.size(); i++) all += " " + c.args[i];
    EXPECT_EQ(r.status, 255) << all;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << all << "\n" << r.out;
  }
  // Option errors also go into the log.
  tqtest::run_dist_tool("tqrestore", {"-a", "db"});
  EXPECT_NE(tqtest::TempDir::read(dir_ / "tqrestore.out").find("ANSI mode"), std::string::npos);
}

// Database name and log path are quoted, with inner quotes doubled: st'x becomes st''x. The log
// value "buffered" selects buffered logging, while the path given in another case follows "with
// log in".
TEST(ImportCreateDatabase, TextOfTheOptions) {
  struct Case {
    const char* db;
    const char* dbspace;
    int log;
    const char* log_value;
    int ansi;
    const char* text;
  } const cases[] = {
      {"stores", "", 0, "", 0, "create database 'stores';"},
      {"stores", "dbs1", 0, "", 0, "create database 'stores' in dbs1;"},
      {"stores", "", 1, "", 0, "create database 'stores' with log;"},
      {"stores", "", 1, "buffered", 0, "create database 'stores' with buffered log;"},
      {"stores", "", 1, "/logs/st'x", 1,
       "create database 'stores' with log in '/logs/st''x' mode ansi;"},
      {"o'brien", "", 0, "", 0, "create database 'o''brien';"},
  };
  for (const Case& c : cases) {
    // The options are global, so they are cleared to keep one case's dbspace or log value out of
    // the next.
    imp_opts = imp_options{};
    snprintf(imp_opts.database, sizeof imp_opts.database, "%s", c.db);
    snprintf(imp_opts.dbspace, sizeof imp_opts.dbspace, "%s", c.dbspace);
    imp_opts.log = c.log;
    snprintf(imp_opts.log_value, sizeof imp_opts.log_value, "%s", c.log_value);
    imp_opts.ansi = c.ansi;
    EXPECT_STREQ(imp_create_database_text(), c.text);
  }
  // Leaves default options behind for tests that run later in the same process.
  imp_opts = imp_options{};
}

}  // namespace
