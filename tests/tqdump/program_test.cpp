// The tqdump program as a user runs it: start-up failures, the version
// banner, command lines refused before any connection, and the exit codes
// (-1 shows as 255).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Starts the built tqdump as a separate process in a temporary directory and judges it by exit
// status, output and the files it leaves. The fixture names a server that does not exist, so a
// command line that gets past the option checks fails at the connection. Several tests run the
// tool more than once in the same directory and therefore clear its leftovers between runs.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    env_.set("QUELMARASERVER", "nosuchserver").set("HOME", dir_.str()).unset("DBDELIMITER");
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  tqtest::TempDir dir_{"tqdump_prog"};
  tqtest::ScopedEnv env_;
  std::filesystem::path old_;
};

TEST_F(Program, WithoutAServerSettingSecurityCannotStart) {
  env_.unset("QUELMARASERVER");
  tqtest::ToolRun r = tqtest::run_dist_tool("tqdump", {"db"});
  // Plain 1, unlike the 255 of refused command lines, so a script can tell the two apart.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Could not initialize the security subsystem."), std::string::npos);
}

TEST_F(Program, VersionBanner) {
  tqtest::ToolRun r = tqtest::run_dist_tool("tqdump", {"-V"});
  // Succeeds although the server named in SetUp does not exist, so the banner needs no connection.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("QUELMARA-SQL Version 7.30.TC3"), std::string::npos);
}

struct program_case {
  std::vector<std::string> args;
  const char* delimiter;
  const char* text;  // part of the message expected on standard output
};

// Texts are matched in part, enough to tell which check refused the line.
TEST_F(Program, RefusedCommandLinesExitWithMinusOne) {
  const program_case cases[] = {
      {{}, nullptr, "Usage: tqdump"},
      {{"-b", "64", "db"}, nullptr, "need tape mode"},
      {{"-t", "tape", "db"}, nullptr, "both the block size"},
      {{"-t", "tape", "-b", "64", "-s", "32", "db"}, nullptr, "at least the block size"},
      {{"-t", "tape", "-b", "9999999", "-s", "9999999", "db"}, nullptr, "at most 2097151"},
      {{"db"}, " ", "DBDELIMITER must be"},
      {{"db"}, "", "DBDELIMITER must be"},
  };
  for (const program_case& c : cases) {
    tqtest::ScopedEnv d;
    if (c.delimiter != nullptr) d.set("DBDELIMITER", c.delimiter);
    // Each round starts without the log of the one before; remove does not mind a missing file.
    std::filesystem::remove(dir_ / "tqdump.out");
    tqtest::ToolRun r = tqtest::run_dist_tool("tqdump", c.args);
    EXPECT_EQ(r.status, 255) << c.text;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.text << ": " << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "db.exp")) << c.text;
  }
  // The last rows of the table may have left a log, which would hide whether the usage run makes
  // one.
  std::filesystem::remove(dir_ / "tqdump.out");
  tqtest::run_dist_tool("tqdump", {});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tqdump.out")) << "usage alone writes no log";
}

TEST_F(Program, ADatabaseThatCannotBeOpenedFailsBeforeAnythingIsWritten) {
  tqtest::ToolRun r = tqtest::run_dist_tool("tqdump", {"db"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "db.exp"));
  // The log is opened before the connection is tried, the export directory only after it.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tqdump.out"));
}

// Files in dir whose names begin with prefix.
int count_prefixed(const std::filesystem::path& dir, const std::string& prefix) {
  int n = 0;
  // Searching backwards from position 0 can match only at the start of the name, which makes rfind
  // a prefix test.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) n++;
  return n;
}

TEST_F(Program, WithAPasswordTheProtocolTraceStaysOff) {
  std::string base = (dir_ / "trace").string();
  env_.set("SQLIDEBUG", "1:" + base);
  tqtest::run_dist_tool("tqdump", {"db"});
  // The control run: without it, the zero counts below would also pass if tracing never worked in
  // this setting.
  ASSERT_GT(count_prefixed(dir_.path(), "trace"), 0) << "the trace starts without a password";
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("trace", 0) == 0) std::filesystem::remove(e.path());
  std::filesystem::remove_all(dir_ / "db.exp");
  tqtest::run_dist_tool("tqdump", {"-w", "secret", "db"});
  EXPECT_EQ(count_prefixed(dir_.path(), "trace"), 0);
  // The environment is the other password source and has to keep the trace off as well, this time
  // without -w.
  env_.set("QUELMARA_DBPASSWORD", "fromenv");
  tqtest::run_dist_tool("tqdump", {"db"});
  EXPECT_EQ(count_prefixed(dir_.path(), "trace"), 0);
}

}  // namespace
