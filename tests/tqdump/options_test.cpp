// The export's command line and run, with the database steps replaced: a
// table of command lines with the message each must give and the exit
// code, then the rights check, the password sources and the error count.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "schema/schema_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tqdump/export_fixture.h"
#include "tools/tqdump/exp_main.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"

namespace {

using export_test::ExportTest;

// Runs tqdump_run inside the test process, with its database steps replaced by functions that
// record their calls in the fake_db that the_db points to. The fixture installs those functions
// and moves into a temporary directory, so relative names on a command line land there. Tests then
// compare the return code with the console text, the log, the directories made and the recorded
// calls. A table covers the option errors, and the single tests cover state that a table row
// cannot hold. A test that swaps in its own fake_db has to point the_db back before that object
// dies.
struct fake_db {
  std::string user = "alice";
  std::string usertype = "D";
  std::string opened, password;
  int opens = 0, closes = 0, passes = 0, mode = 0;
  int pass_errors = 0;  // errors the passes report but survive
  int pass_rc = 0;
};
// The replaced steps are plain functions with no context argument, so they reach the current
// test's record through this pointer. It is null outside a running test.
fake_db* the_db = nullptr;

// User and type are answered from the_db, so a test chooses the rights by setting those two fields
// before run. The open itself succeeds in all these tests.
int f_open(const char* database, char* user, size_t user_size, char* usertype, size_t type_size,
           const char* password) {
  the_db->opens++;
  the_db->opened = database;
  // Copied during the call, because the settings' own password is expected to be empty once the
  // run is over.
  the_db->password = password;
  EXPECT_STREQ(user, "") << "the server is asked for the user";
  snprintf(user, user_size, "%s", the_db->user.c_str());
  snprintf(usertype, type_size, "%s", the_db->usertype.c_str());
  return 0;
}
int f_close() {
  the_db->closes++;
  return 0;
}
int f_prepare() { return 0; }
// Reported errors and the return code are set apart: pass_errors = 2 with pass_rc = 0 is a pass
// that complains twice and still succeeds.
int f_passes(int mode) {
  the_db->passes++;
  the_db->mode = mode;
  for (int i = 0; i < the_db->pass_errors; i++) report_msg(19097);
  return the_db->pass_rc;
}
// Filled by position. f_close and f_prepare have the same type, so swapping them would still
// compile and spoil the count of closes.
const export_db_ops kFakeOps = {f_open, f_close, f_prepare, f_passes};

class ExportRun : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    the_db = &db;
    export_set_db_ops(&kFakeOps);
    old_dir = std::filesystem::current_path();
    // The run makes tqdump.out and the .exp directory relative to the current directory, so this
    // keeps them out of the source tree.
    std::filesystem::current_path(dir.path());
    // A value inherited from the shell would change the delimiter or the password behind the
    // tests' back.
    env.unset("DBDELIMITER").unset("QUELMARA_DBPASSWORD");
  }
  void TearDown() override {
    // Done before the fixture's members are destroyed, so the process is no longer inside dir when
    // dir goes.
    std::filesystem::current_path(old_dir);
    export_set_db_ops(nullptr);
    the_db = nullptr;
    ExportTest::TearDown();
  }
  // Takes the arguments by value: the copies are writable, as argv's type demands, and live until
  // tqdump_run returns.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "tqdump");
    std::vector<char*> argv;
    // Pointers are taken only after the program name is inserted, since the insertion may move the
    // strings.
    for (std::string& a : args) argv.push_back(a.data());
    // Ends argv with a null as main's does; argc comes from args and leaves it out.
    argv.push_back(nullptr);
    return tqdump_run(static_cast<int>(args.size()), argv.data());
  }
  // The message's text up to its first conversion appeared on the console.
  bool said(int number) {
    std::string text = exp_text(number);
    // Without a '%' find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('%'));
    // An empty text would be found in whatever was printed, so it counts as not said.
    return !text.empty() && console_output().find(text) != std::string::npos;
  }

  fake_db db;
  tqtest::TempDir dir{"tqdump_run"};
  tqtest::ScopedEnv env;
  std::filesystem::path old_dir;
};

// One command line and its outcome. A nonzero exit_code also means that no pass may have run.
struct option_case {
  const char* what;
  std::vector<std::string> args;
  const char* delimiter;  // null: unset
  int exit_code;
  int message;  // 0: none looked for
};

// The numeric rows sit at or beyond limits: a tape of 32 is smaller than a block of 64, 4294967296
// is 2^32, and twenty nines exceed 64 bits (about 1.8e19), so the parser must notice overflow
// instead of wrapping. "64k" shows that a number followed by text is refused as a whole.
const option_case kCases[] = {
    {"no argument: usage", {}, nullptr, -1, 19098},
    {"-o then -t", {"-o", ".", "-t", "x", "db"}, nullptr, -1, 19119},
    {"-o then -f", {"-o", ".", "-f", "x", "db"}, nullptr, -1, 19119},
    {"-t without sizes", {"-t", "tape", "db"}, nullptr, -1, 19093},
    {"-t with -b only", {"-t", "tape", "-b", "64", "db"}, nullptr, -1, 19093},
    {"tape smaller than a block", {"-t", "tape", "-b", "64", "-s", "32", "db"}, nullptr, -1, 19143},
    {"-b without -t", {"-b", "64", "db"}, nullptr, -1, 19148},
    {"-s without -t", {"-s", "64", "db"}, nullptr, -1, 19148},
    {"-f without -t", {"-f", "schema.sql", "db"}, nullptr, -1, 19148},
    {"-b 0", {"-t", "tape", "-b", "0", "-s", "64", "db"}, nullptr, -1, 19141},
    {"-b negative", {"-t", "tape", "-b", "-1", "-s", "64", "db"}, nullptr, -1, 19141},
    {"-b not a number", {"-t", "tape", "-b", "abc", "-s", "64", "db"}, nullptr, -1, 19141},
    {"-b with trailing text", {"-t", "tape", "-b", "64k", "-s", "64", "db"}, nullptr, -1, 19141},
    {"-s 0", {"-t", "tape", "-b", "64", "-s", "0", "db"}, nullptr, -1, 19142},
    {"-b too large", {"-t", "tape", "-b", "2097152", "-s", "4000000", "db"}, nullptr, -1, 19150},
    {"-s too large", {"-t", "tape", "-b", "64", "-s", "4294967296", "db"}, nullptr, -1, 19150},
    {"-s beyond 64 bits",
     {"-t", "tape", "-b", "64", "-s", "99999999999999999999", "db"},
     nullptr,
     -1,
     19150},
    {"-b missing its value", {"db", "-b"}, nullptr, -1, 19098},
    {"-w missing its value", {"db", "-w"}, nullptr, -1, 19098},
    {"-t followed by an option", {"-t", "-b", "db"}, nullptr, -1, 19098},
    {"unknown option", {"-x", "db"}, nullptr, -1, 19098},
    {"no database", {"-q"}, nullptr, -1, 19145},
    {"-o twice", {"-o", ".", "-o", ".", "db"}, nullptr, -1, 19144},
    {"-o not there", {"-o", "nowhere", "db"}, nullptr, -1, 19147},
    {"-o too long", {"-o", std::string(106, 'd'), "db"}, nullptr, -1, 19094},
    {"database too long for the path", {std::string(130, 'd')}, nullptr, -1, 19094},
    {"blank delimiter", {"db"}, " ", -1, 21266},
    {"backslash delimiter", {"db"}, "\\", -1, 21266},
    {"digit delimiter", {"db"}, "7", -1, 21266},
    {"hex letter delimiter", {"db"}, "F", -1, 21266},
    {"empty delimiter", {"db"}, "", -1, 21266},
    {"two-byte delimiter", {"db"}, ";;", -1, 21266},
    {"newline delimiter", {"db"}, "\n", -1, 21266},
    {"plain export", {"db"}, nullptr, 0, 19116},
    {"other delimiter", {"db"}, ";", 0, 19116},
    {"-ss takes no value", {"-ss", "db"}, nullptr, 0, 19116},
    {"-c -q -X accepted", {"-c", "-q", "-X", "db"}, nullptr, 0, 19116},
};

// ExportRun already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class OptionCases : public ExportRun, public ::testing::WithParamInterface<option_case> {};

TEST_P(OptionCases, ExitCodeAndMessage) {
  const option_case& c = GetParam();
  tqtest::ScopedEnv delimiter;
  // A null leaves the variable unset as SetUp left it, while "" sets it to nothing, which is
  // refused.
  if (c.delimiter != nullptr) delimiter.set("DBDELIMITER", c.delimiter);
  EXPECT_EQ(run(c.args), c.exit_code) << c.what;
  if (c.message != 0) {
    EXPECT_TRUE(said(c.message)) << c.what << ": " << console_output();
  }
  if (c.exit_code != 0) {
    EXPECT_EQ(db.passes, 0) << c.what;
  }
}

// Instances are numbered by their place in the table, so a row inserted in the middle renames
// those after it.
INSTANTIATE_TEST_SUITE_P(Table, OptionCases, ::testing::ValuesIn(kCases));

TEST_F(ExportRun, NoArgumentCreatesNoLog) {
  EXPECT_EQ(run({}), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "tqdump.out"));
}

TEST_F(ExportRun, ALogThatIsALinkIsRefused) {
  dir.write("elsewhere", "keep");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "tqdump.out");
  EXPECT_EQ(run({"db"}), -1);
  EXPECT_TRUE(said(19167));
  // The target keeps its text, so the log was neither written nor truncated through the link.
  EXPECT_EQ(tqtest::TempDir::read(dir / "elsewhere"), "keep");
}

TEST_F(ExportRun, PlainExportMakesTheDirectoryAndTheLog) {
  EXPECT_EQ(run({"-ss", "stores"}), 0);
  EXPECT_EQ(db.opened, "stores");
  EXPECT_EQ(db.mode, 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "stores.exp"));
  // The replaced passes write no files, so stores.sql has to come from the run itself.
  EXPECT_TRUE(std::filesystem::exists(dir / "stores.exp/stores.sql"));
  EXPECT_EQ(schema_settings.server_syntax, 1);
  EXPECT_NE(tqtest::TempDir::read(dir / "tqdump.out").find(exp_text(19116)), std::string::npos);
  EXPECT_EQ(db.closes, 1);
}

TEST_F(ExportRun, TheLastDatabaseNameCounts) {
  EXPECT_EQ(run({"a", "b"}), 0);
  EXPECT_EQ(db.opened, "b");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "b.exp"));
}

TEST_F(ExportRun, ServerPartStaysInTheDirectoryName) {
  EXPECT_EQ(run({"stores@srv1"}), 0);
  EXPECT_EQ(db.opened, "stores@srv1");
  EXPECT_TRUE(std::filesystem::exists(dir / "stores@srv1.exp/stores@srv1.sql"));
}

TEST_F(ExportRun, DescriptorsSelectUnloadModeTwo) {
  EXPECT_EQ(run({"-d", "db"}), 0);
  EXPECT_EQ(db.mode, 2);
}

TEST_F(ExportRun, OutputDirectoryReceivesTheExport) {
  std::filesystem::create_directory(dir / "out");
  EXPECT_EQ(run({"-o", "out", "db"}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out/db.exp"));
}

// With the drive root set to the test directory, c:\out has to end up as out inside it.
TEST_F(ExportRun, WindowsFormOutputDirectoryIsMappedWhereFilesAreMade) {
  std::filesystem::create_directory(dir / "out");
  tqtest::ScopedEnv root("QUELMARA_DRIVE_ROOT", dir.str());
  EXPECT_EQ(run({"-o", "c:\\out", "db"}), 0) << console_output();
  EXPECT_TRUE(std::filesystem::exists(dir / "out/db.exp/db.sql"));
}

TEST_F(ExportRun, AnExistingExportDirectoryFails) {
  std::filesystem::create_directory(dir / "db.exp");
  EXPECT_EQ(run({"db"}), -1);
  EXPECT_TRUE(said(19149));
  EXPECT_EQ(db.passes, 0);
  // The one close shows that the directory is tried with the database already open, and that the
  // failure still closes it.
  EXPECT_EQ(db.closes, 1);
}

struct rights_case {
  const char* user;
  const char* usertype;
  int exit_code;
};

// Either the name quelmara or the type D is enough. quelmaraadmin starts with the same eight
// letters, so a cut name would wrongly pass; quelmar is one letter short.
TEST_F(ExportRun, RightsAreCheckedOnTheServersFullUserName) {
  const rights_case cases[] = {
      {"quelmara", "R", 0}, {"alice", "D", 0},
      {"alice", "R", -1},   {"quelmaraadmin", "R", -1},  // never cut to eight characters
      {"quelmar", "C", -1},
  };
  for (const rights_case& c : cases) {
    fake_db fresh;
    fresh.user = c.user;
    fresh.usertype = c.usertype;
    the_db = &fresh;
    // A directory left by a successful round would make the next one fail for that reason and not
    // for its rights.
    std::filesystem::remove_all(dir / "db.exp");
    EXPECT_EQ(run({"db"}), c.exit_code) << c.user;
    if (c.exit_code != 0) {
      EXPECT_TRUE(said(19092)) << c.user;
      EXPECT_EQ(fresh.passes, 0) << c.user;
      EXPECT_EQ(fresh.closes, 1) << c.user;
    }
  }
  // fresh lives for one round only, so the_db would otherwise dangle.
  the_db = &db;
}

TEST_F(ExportRun, CountedErrorsEndWithAFailureAndSaySo) {
  // pass_rc stays 0, so the failure can only come from the error count.
  db.pass_errors = 2;
  EXPECT_EQ(run({"db"}), -1);
  char text[256];
  // Fills in the count, so the full sentence with its 2 is looked for; said would stop at the
  // conversion.
  snprintf(text, sizeof text, exp_text(19121), 2);
  EXPECT_NE(console_output().find(text), std::string::npos);
  EXPECT_NE(tqtest::TempDir::read(dir / "tqdump.out").find(text), std::string::npos);
  EXPECT_FALSE(said(19116));
}

TEST_F(ExportRun, AFailedPassFails) {
  // The reverse case: no error is reported and the return code alone has to fail the run.
  db.pass_rc = -1;
  EXPECT_EQ(run({"db"}), -1);
  EXPECT_FALSE(said(19116));
  EXPECT_EQ(db.closes, 1);
}

TEST_F(ExportRun, PasswordFromTheOptionOrTheEnvironmentAndWipedAfterTheOpen) {
  EXPECT_EQ(run({"-w", "secret", "db"}), 0);
  EXPECT_EQ(db.password, "secret");
  EXPECT_STREQ(export_settings.password, "");
  // The second run uses the same database name and would stop at the existing directory.
  std::filesystem::remove_all(dir / "db.exp");
  // Set only now, so the first run had the option as its one source.
  tqtest::ScopedEnv pw("QUELMARA_DBPASSWORD", "fromenv");
  fake_db fresh;
  the_db = &fresh;
  EXPECT_EQ(run({"db"}), 0);
  EXPECT_EQ(fresh.password, "fromenv");
  the_db = &db;
  EXPECT_EQ(console_output().find("secret"), std::string::npos);
  EXPECT_EQ(tqtest::TempDir::read(dir / "tqdump.out").find("fromenv"), std::string::npos);
}

}  // namespace
