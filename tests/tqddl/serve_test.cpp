// tqddl end to end: the fixture database served by `tqserver serve`, on
// both server kinds, printed by the installed tqddl over the whole road
// (runtime, association layer, transport).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/server/server_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_server.h"

namespace {

// Loads the fixture script into a served database, prints it with the installed tqddl and compares
// the result with the golden files of the in-process tests. For each case a server is started, and
// build() fills its data directory and grants the test's own user access before the program runs.
// That extra grant shows up in the printed schema, so expected() puts the same line into the
// golden text before comparing. The second test reuses this set-up to check exit codes.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture as user dbo, with the test's own user made a DBA of it.
void build(const tqtest::TestServer& server, bool standard) {
  std::string script = read_file(tqtest::fixture_sql_path());
  // The grant runs last, in the database the script has been working in; the leading newline keeps
  // it apart from a script that ends without one.
  script += "\ngrant dba to \"" + server.user() + "\";\n";
  std::string err;
  ASSERT_EQ(tqtest::run_tqserver_sql(server.data_dir(), "dbo", script, nullptr, &err,
                                     standard ? "--standard-server --continue" : ""),
            0)
      << err;
}

// The golden schema of the in-process runs, with the grant to the test's
// user that this database holds besides.
[[maybe_unused]] std::string expected(const std::string& golden, const std::string& user) {
  std::string text = read_file(std::string(TQ_SOURCE_DIR) + "/tests/tqddl/golden/" + golden);
  std::string anchor = "grant dba to \"carol\";\n";
  size_t at = text.find(anchor);
  // The printed grants follow carol's with this user's, so the line is put there. Without the
  // anchor the text stays unchanged.
  if (at != std::string::npos) text.insert(at + anchor.size(), "grant dba to \"" + user + "\";\n");
  return text;
}

struct serve_case {
  const char* kind;
  std::vector<std::string> extra_args;
  const char* golden;
};

TEST(TqddlServe, PrintsTheServedFixtureDatabase) {
  const serve_case cases[] = {
      {"full", {}, "fixture_full.sql"},
      {"full", {"-ss"}, "fixture_full_ss.sql"},
      {"standard", {}, "fixture_standard.sql"},
  };
  for (const serve_case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.extra_args.empty() ? "" : " -ss"));
    tqtest::TestServerOptions o;
    o.kind = c.kind;
    // Declared inside the loop, so a new server of the case's kind serves each case and is
    // destroyed before the next one.
    tqtest::TestServer server(o);
    ASSERT_TRUE(server.running());
    build(server, std::string(c.kind) == "standard");
    tqtest::TempDir out_dir;
    std::string out = (out_dir / "schema.sql").string();
    std::vector<std::string> args = {"-q", "-d", "fixture"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    args.push_back(out);
    tqtest::ToolRun r = tqtest::run_dist_tool("tqddl", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err << server.log();
    EXPECT_EQ(read_file(out), expected(c.golden, server.user()));
  }
}

TEST(TqddlServe, ExitCodesOfTheProgram) {
  tqtest::TestServer server;
  ASSERT_TRUE(server.running());
  build(server, false);
  tqtest::ToolRun none = tqtest::run_dist_tool("tqddl", {});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("TQDDL Schema Printer"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("Usage:"), std::string::npos);
  tqtest::ToolRun version = tqtest::run_dist_tool("tqddl", {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "QUELMARA-SQL Version 7.30.TC3  \n");
  tqtest::ToolRun missing = tqtest::run_dist_tool("tqddl", {"-q", "-d", "nosuch"});
  EXPECT_EQ(missing.status, 1);
  tqtest::ToolRun full = tqtest::run_dist_tool("tqddl", {"-q", "-d", "fixture", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  // No output file is named, so the schema is expected on standard output.
  tqtest::ToolRun table = tqtest::run_dist_tool("tqddl", {"-q", "-d", "fixture", "-t", "customer"});
  EXPECT_EQ(table.status, 0) << table.out << table.err;
  EXPECT_NE(table.out.find("create table \"dbo\".customer"), std::string::npos) << table.out;
}

}  // namespace
