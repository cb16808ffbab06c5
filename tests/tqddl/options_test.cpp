// tqddl's command line: every way to get the usage, the notices when a
// selection finds nothing, and the exit status of a run whose schema
// could not be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/scoped_env.h"
#include "tests/tqddl/ddl_run.h"
#include "tools/tqddl/tqddl_options.h"

namespace tqddl_test {
namespace {

// Runs tqddl through the fixture's run() with various command lines and checks the exit status,
// the messages and the schema that come back; one test calls tqddl_parse directly to see the
// parsed selection. Refused arguments come first, then selections that find nothing, then
// databases and output files that cannot be opened or written. A table that is not found still
// exits with 0, while a missing database or a failed output file exits with 1. Tests that need
// another database, server kind or timing files set them up before calling run().
class Options : public DdlRun {};

struct usage_case {
  const char* name;
  std::vector<std::string> args;
};

TEST_F(Options, UsageAndExitOne) {
  // One character over the limit is the smallest length that must be refused. The owner limit also
  // serves for the user and role names below.
  const std::string long_owner(TQDDL_OWNER_MAX + 1, 'o');
  const std::string long_name(TQDDL_NAME_MAX + 1, 't');
  const usage_case cases[] = {
      {"unknown_letter", {"-d", "fixture", "-x"}},
      {"bare_dash", {"-d", "fixture", "-"}},
      {"missing_value", {"-d"}},
      {"missing_table", {"-d", "fixture", "-t"}},
      {"h_alone", {"-d", "fixture", "-h", "t"}},
      {"hd_twice", {"-d", "fixture", "-hd", "a", "-hd", "b"}},
      {"hd_dash_value", {"-d", "fixture", "-hd", "-t"}},
      {"hd_owner_dash_table", {"-d", "fixture", "-hd", "o.-t"}},
      {"two_outputs", {"-d", "fixture", "out1", "out2"}},
      {"no_database", {"-q", "-t", "all"}},
      {"long_database", {"-d", std::string(TQDDL_DATABASE_MAX + 1, 'd')}},
      {"long_owner", {"-d", "fixture", "-t", long_owner + ".t"}},
      {"long_table", {"-d", "fixture", "-t", long_name}},
      {"long_procedure", {"-d", "fixture", "-f", long_name}},
      {"long_user", {"-d", "fixture", "-p", long_owner}},
      {"long_role", {"-d", "fixture", "-r", long_owner}},
      {"long_synonym_user", {"-d", "fixture", "-s", long_owner}},
      {"long_password", {"-d", "fixture", "-w", std::string(TQDDL_PASSWORD_MAX + 1, 'w')}},
      {"long_output", {"-d", "fixture", std::string(TQDDL_PATH_MAX + 1, 'f')}},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = run(c.args, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_EQ(r.schema, "");
  }
}

TEST_F(Options, SelectionParsing) {
  tqtest::ScopedEnv env;
  // With DELIMIDENT unset the table name is folded to lower case, Own.TaB giving owner Own and
  // table tab; the second half of the test sets it and expects TaB unchanged.
  env.unset("DELIMIDENT");
  std::vector<std::string> args = {"tqddl",  "-d",  "db@srv", "-t",  "Own.TaB", "-f",     "all",
                                   "-p",     "bob", "-s",     "all", "-r",      "clerks", "-hd",
                                   "o2.all", "-ss", "-w",     "pw",  "out.sql"};
  std::vector<char*> argv;
  // The parser gets pointers into the strings of args, which must be writable, since it overwrites
  // the password in place, and must not be moved while argv is in use.
  for (std::string& s : args) argv.push_back(s.data());
  tqddl_selection sel;
  ASSERT_EQ(tqddl_parse(static_cast<int>(argv.size()), argv.data(), &sel), 0);
  EXPECT_EQ(sel.database, "db@srv");
  EXPECT_EQ(sel.owner, "Own");
  EXPECT_EQ(sel.table, "tab");
  // The word all is stored as an empty string, as it is for the synonym user and the distribution
  // table, so the flags checked below carry the information that the option was given.
  EXPECT_EQ(sel.procedure, "");
  EXPECT_EQ(sel.privilege_user, "bob");
  // A named user gives -1 here and all gives 0, as the second parse shows.
  EXPECT_EQ(sel.single_user, -1);
  EXPECT_EQ(sel.synonym_user, "");
  EXPECT_EQ(sel.role, "clerks");
  EXPECT_EQ(sel.dist_owner, "o2");
  EXPECT_EQ(sel.dist_table, "");
  EXPECT_EQ(sel.server_syntax, 1);
  EXPECT_EQ(sel.password, "pw");
  EXPECT_STREQ(argv[17], "xx");  // the password is gone from the command line
  EXPECT_EQ(sel.output_path, "out.sql");
  EXPECT_TRUE(sel.t_flag && sel.f_flag && sel.p_flag && sel.s_flag && sel.r_flag && sel.hd_flag);

  // Set after the first parse, so just the second one sees it. Being declared later, this guard is
  // destroyed before env, which changed the same variable.
  tqtest::ScopedEnv delimident("DELIMIDENT", "y");
  tqddl_selection keep;
  std::vector<std::string> a2 = {"tqddl", "-d", "db", "-t", "TaB", "-p", "all"};
  std::vector<char*> v2;
  for (std::string& s : a2) v2.push_back(s.data());
  ASSERT_EQ(tqddl_parse(static_cast<int>(v2.size()), v2.data(), &keep), 0);
  EXPECT_EQ(keep.table, "TaB");
  EXPECT_EQ(keep.single_user, 0);
}

TEST_F(Options, NoticesWhenASelectionFindsNothing) {
  run_result t = run({"-q", "-d", "fixture", "-t", "dbo.nosuch"});
  EXPECT_EQ(t.status, 0);
  EXPECT_NE(t.out.find("Table or view dbo.nosuch was not found."), std::string::npos) << t.out;
  run_result f = run({"-q", "-d", "fixture", "-f", "nosuch"});
  EXPECT_NE(f.out.find("Procedure nosuch was not found."), std::string::npos) << f.out;
  run_result s = run({"-q", "-d", "fixture", "-s", "nobody"});
  EXPECT_NE(s.out.find("No synonyms were found for user nobody."), std::string::npos) << s.out;
  run_result p = run({"-q", "-d", "fixture", "-p", "nobody"});
  EXPECT_NE(p.out.find("No privileges were found for user nobody."), std::string::npos) << p.out;
  // All mode prints no notices.
  run_result all = run({"-q", "-d", "fixture"});
  EXPECT_EQ(all.out, "");
}

TEST_F(Options, BannerUnlessQuiet) {
  run_result r = run({"-d", "fixture", "-t", "customer"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\nTQDDL Schema Listing", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("QUELMARA-SQL Version 7.30.TC3"), std::string::npos);
}

TEST_F(Options, ASchemaThatCannotBeWrittenFails) {
  // On Linux /dev/full opens normally and fails on writing with a full-disk error, so this run
  // gets past opening the file and the failure must be caught in writing or closing. The message
  // goes to r.err, whereas an open failure is reported in r.out.
  run_result r = run({"-q", "-d", "fixture", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("An error occurred while writing an output file."), std::string::npos)
      << r.err;
}

TEST_F(Options, AnOutputFileThatCannotBeOpened) {
  // The parent directories do not exist, so opening fails even for a user whom file permissions do
  // not stop.
  std::string path = (dir_ / "no" / "such" / "dir.sql").string();
  run_result r = run({"-q", "-d", "fixture", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Cannot open the output file " + path), std::string::npos) << r.out;
}

TEST_F(Options, AMissingDatabaseFails) {
  run_result r = run({"-q", "-d", "nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("-329"), std::string::npos) << r.out;
}

TEST_F(Options, AnAnsiDatabaseSelectsTheCurrentUsersObjects) {
  sql("create database ansidb with log mode ansi");
  sql("create table t (a integer)");
  sql("create private synonym ps for t");
  sql("commit work");
  sql("close database");
  run_result r = run({"-q", "-d", "ansidb", "-t", "t", "-s", "all"});
  ASSERT_EQ(r.status, 0) << r.out;
  // An empty output means that both selections found something, since either one would otherwise
  // print a notice.
  EXPECT_EQ(r.out, "");
  // No owner was given on the command line, yet the table query must be limited to the current
  // user's.
  EXPECT_TRUE(fake_->sent(" and owner = 'dbo' and tabname = 't'"));
  EXPECT_NE(r.schema.find("create table \"dbo\".t"), std::string::npos) << r.schema;
  // No private synonyms in an ANSI-mode database: every synonym is written
  // as a plain one.
  EXPECT_NE(r.schema.find("create synonym \"dbo\".ps for \"dbo\".t;"), std::string::npos)
      << r.schema;
}

TEST_F(Options, StandardServerWritesNoRoles) {
  rebuild_standard();
  run_result r = run({"-q", "-d", "fixture", "-r", "all"});
  EXPECT_EQ(r.status, 0);
  // The schema must not hold the word role at all, and asking for roles is still no error.
  EXPECT_EQ(r.schema.find("role"), std::string::npos) << r.schema;
}

TEST_F(Options, TimingFilesAreCreatedNewForTheUserOnly) {
  std::string run_file = (dir_ / "tqddl.time").string();
  std::string table_file = (dir_ / "dbtutil.time").string();
  std::string column_file = (dir_ / "dbcutil.time").string();
  // A link where a timing file goes is replaced, never written through.
  std::string victim = (dir_ / "victim").string();
  { std::ofstream(victim) << "keep"; }
  // Placed before the run, under the table timing file's name, so that writing through it would
  // change the victim's text.
  ASSERT_EQ(symlink(victim.c_str(), table_file.c_str()), 0);
  time_into({run_file, table_file, column_file});
  run_result r = run({"-q", "-d", "fixture", "-t", "customer"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::ifstream in(run_file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.rfind("The following functions are called once from tqddl:main\n", 0), 0u);
  EXPECT_NE(text.find("Time spent inside: dotab, "), std::string::npos) << text;
  EXPECT_NE(text.find("-------TIME SUMMATION----------\n"), std::string::npos);
  for (const std::string& f : {run_file, table_file, column_file}) {
    struct stat st {};
    // lstat looks at the name itself. With stat a link left in place would pass as the regular
    // file behind it.
    ASSERT_EQ(lstat(f.c_str(), &st), 0) << f;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  std::ifstream v(victim);
  std::string kept;
  v >> kept;
  EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace tqddl_test
