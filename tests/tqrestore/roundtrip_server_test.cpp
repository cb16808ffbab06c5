// The strongest test of the export and the import together: a database
// with values at the edges of every column type is exported by tqdump,
// recreated by tqrestore under another name, and exported again; both
// exports are the same byte for byte (but for the database name in the
// schema's first line), to a directory and to a tape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oslib/nt_security.h"
#include "sql/blob_locator.h"
#include "sql/sql_api.h"
#include "sql/sqlca.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/server/server_fixture.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;

int exec(const std::string& text) {
  std::string copy = text;
  char* pieces[] = {copy.data(), nullptr};
  sql_static_stmt st{0, -1};
  return sql_exec_static(&st, pieces, 0, nullptr, nullptr);
}

// Rows at the edges of each type; the quotes of the statements are the
// server's literal quotes.
const char* const kSetup[] = {
    "create database rtsrc with log",
    "database rtsrc",
    "create table chars (id serial, c char(20), v varchar(60), n nchar(5), nv nvarchar(40))",
    "insert into chars values (0, 'plain', 'plain', 'a', 'x')",
    "insert into chars values (0, 'pipe|and\\back', 'a|b\\c', '|', '\\|')",
    "insert into chars values (0, 'two\nlines', 'line\nbreak\n', 'x', 'end\n')",
    "insert into chars values (0, '', '', '', '')",
    "insert into chars values (0, ' ', ' ', ' ', ' ')",
    "insert into chars values (0, 'trailing   ', 'trailing   ', 'tr  ', 'tr   ')",
    "insert into chars values (0, null, null, null, null)",
    "insert into chars values (0, '\xe9t\xe9', 'caf\xe9 \xfc\xdf', '\xff', '\xa0\xa1')",
    "create table numbers (id serial, s smallint, i integer, d decimal(16,2), e decimal(32), "
    "m money(17,2), f float, sf smallfloat)",
    "insert into numbers values (0, 32767, 2147483647, 99999999999999.99, "
    "99999999999999999999999999999999, 999999999999999.99, 1.7976931348623157e308, 3.4e38)",
    "insert into numbers values (0, -32767, -2147483647, -99999999999999.99, -1, "
    "-0.01, -2.2250738585072014e-308, -1.17549435e-38)",
    "insert into numbers values (0, 0, 0, 0.01, 0, 0, 0.1, 0.1)",
    "insert into numbers values (0, null, null, null, null, null, null, null)",
    "create table times (id serial, d date, dt datetime year to fraction(5), "
    "hm datetime hour to minute, iv interval day(5) to second, ym interval year to month)",
    "insert into times values (0, '01/01/0001', '0001-01-01 00:00:00.00000', '00:00', "
    "'-99999 23:59:59', '-9999-11')",
    "insert into times values (0, '12/31/9999', '9999-12-31 23:59:59.99999', '23:59', "
    "'99999 23:59:59', '9999-11')",
    "insert into times values (0, '02/29/2000', '2000-02-29 12:30:45.12345', '12:00', "
    "'0 00:00:00', '0-00')",
    "insert into times values (0, null, null, null, null, null)",
    "create table empty_table (k integer)",
};

// BYTE and TEXT values go in through an insert cursor with memory
// locators: NUL bytes, delimiters, backslashes, line ends, every byte
// value, an empty value and NULL.
void insert_blobs() {
  ASSERT_EQ(exec("create table docs (id integer, body text, image byte)"), 0) << sqlca.sqlerrm;
  sql_stmt* s = sql_prepare("insdoc", "insert into docs values (?, ?, ?)");
  ASSERT_NE(s, nullptr) << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("doccur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "doccur", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0);
  std::string every;
  for (int b = 0; b < 256; b++) every.push_back(static_cast<char>(b));
  struct Row {
    std::string body, image;
    bool null_body, null_image;
  } const rows[] = {
      {"plain text", "\x01\x02", false, false},
      {std::string("a|b\\c\nline\0nul", 14), every, false, false},
      {std::string(20000, 'x') + "\n", std::string(9000, '\0'), false, false},
      // The unload format writes an empty BYTE or TEXT value as it writes
      // NULL (nothing before the delimiter): both come back the same.
      {"", "", false, false},
      {"", "", true, true},
  };
  int32_t id = 0;
  for (const Row& r : rows) {
    id++;
    std::string body = r.body, image = r.image;
    blob_locator text_in{}, byte_in{};
    for (auto* l : {&text_in, &byte_in}) l->location = LOC_MEMORY;
    text_in.buffer = body.data();
    text_in.size_or_name = text_in.value_size = static_cast<int>(body.size());
    text_in.sql_type = SQL_TEXT;
    byte_in.buffer = image.data();
    byte_in.size_or_name = byte_in.value_size = static_cast<int>(image.size());
    byte_in.sql_type = SQL_BYTE;
    short null_ind = -1, value_ind = 0;
    sqlvar vars[3] = {};
    vars[0].type = SQL_HOST_LONG;
    vars[0].length = 4;
    vars[0].data = reinterpret_cast<char*>(&id);
    vars[1].type = vars[2].type = SQL_HOST_LOCATOR;
    vars[1].length = vars[2].length = sizeof(blob_locator);
    vars[1].data = reinterpret_cast<char*>(&text_in);
    vars[2].data = reinterpret_cast<char*>(&byte_in);
    vars[1].indicator = r.null_body ? &null_ind : &value_ind;
    vars[2].indicator = r.null_image ? &null_ind : &value_ind;
    sqlda row{3, vars, "", 0, 0};
    ASSERT_EQ(sql_put(c, &row, nullptr), 0) << sqlca.sqlcode << " row " << id;
  }
  ASSERT_EQ(sql_close(c), 0) << sqlca.sqlcode;
  ASSERT_EQ(sql_free(c), 0);
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.log();
    ASSERT_EQ(nt_security_init(), 0);
    for (const char* s : kSetup) {
      ASSERT_EQ(exec(s), 0) << s << ": " << sqlca.sqlcode << " " << sqlca.sqlerrm;
    }
    insert_blobs();
    if (HasFatalFailure()) return;
    sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
    saved_ = fs::current_path().string();
    fs::current_path(work_.path());
  }
  void TearDown() override {
    fs::current_path(saved_);
    sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
  }

  static tqtest::ToolRun run(const std::string& tool, const std::vector<std::string>& args,
                             const std::string& input = "") {
    return tqtest::run_dist_tool(tool, args, input);
  }
  // Every file of an export directory with its bytes.
  static std::vector<std::pair<std::string, std::string>> files(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      out.emplace_back(e.path().filename().string(), tqtest::TempDir::read(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The schema text with its first line (the database header) left out.
  static std::string without_header(const std::string& schema) {
    size_t nl = schema.find('\n');
    return nl == std::string::npos ? "" : schema.substr(nl + 1);
  }

  tqtest::TestServer server_;
  tqtest::TempDir work_{"roundtrip"};
  std::string saved_;
};

TEST_F(RoundTrip, DirectoryExportImportExportIsTheSame) {
  tqtest::ToolRun first = run("tqdump", {"rtsrc"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // The import reads the export under the new database's name.
  fs::create_directory("in");
  fs::copy("rtsrc.exp", "in/rtdst.exp");
  fs::rename("in/rtdst.exp/rtsrc.sql", "in/rtdst.exp/rtdst.sql");
  tqtest::ToolRun load = run("tqrestore", {"-q", "-i", "in", "rtdst"});
  ASSERT_EQ(load.status, 0) << load.out << load.err;
  fs::create_directory("again");
  fs::current_path("again");
  tqtest::ToolRun second = run("tqdump", {"rtdst"});
  fs::current_path("..");
  ASSERT_EQ(second.status, 0) << second.out << second.err;

  auto a = files("in/rtdst.exp"), b = files("again/rtdst.exp");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 6u) << "the schema and one unload file for each of the five tables";
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_EQ(a[i].first, b[i].first);
    if (a[i].first == "rtdst.sql") {
      EXPECT_EQ(without_header(a[i].second), without_header(b[i].second));
      EXPECT_EQ(b[i].second.rfind("{ DATABASE rtdst ", 0), 0u) << b[i].second.substr(0, 80);
    } else {
      EXPECT_EQ(a[i].second, b[i].second) << a[i].first;
    }
  }
}

TEST_F(RoundTrip, TapeExportImportExportIsTheSame) {
  std::string tape = (work_.path() / "tape.img").string();
  tqtest::ToolRun first = run("tqdump", {"-t", tape, "-b", "16", "-s", "10000", "rtsrc"}, "\n\n\n");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  tqtest::ToolRun load = run("tqrestore", {"-q", "-t", tape, "rtcopy"}, "\n\n\n");
  ASSERT_EQ(load.status, 0) << load.out << load.err;
  // Both databases exported to disk hold the same rows.
  ASSERT_EQ(run("tqdump", {"rtsrc"}).status, 0);
  ASSERT_EQ(run("tqdump", {"rtcopy"}).status, 0);
  auto a = files("rtsrc.exp"), b = files("rtcopy.exp");
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].first.size() > 4 && a[i].first.substr(a[i].first.size() - 4) == ".unl") {
      EXPECT_EQ(a[i].first, b[i].first);
      EXPECT_EQ(a[i].second, b[i].second) << a[i].first;
    }
  }
}

// The shared fixture database (every object kind the tools handle), made
// by the test user on the running server, exported to a directory and to
// a tape and recreated from each: the imports finish, and every table's
// rows come back.  (Its unload files may be named differently the second
// time: the restore gives the violations tables the ids right after their
// table.)
TEST(FixtureRoundTrip, DirectoryAndTapeImportsKeepEveryRow) {
  tqtest::TestServer server;
  ASSERT_TRUE(server.running()) << server.log();
  std::string script = tqtest::TempDir::read(tqtest::fixture_sql_path());
  std::string err;
  ASSERT_EQ(tqtest::run_tqserver_sql(server.data_dir(), server.user(), script, nullptr, &err), 0)
      << err;
  tqtest::TempDir work("fixrt");
  std::string saved = fs::current_path().string();
  fs::current_path(work.path());
  auto rows_of = [](const fs::path& dir) {
    // Rows by table name (the file name without its tabid digits).
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (n.size() < 14 || n.substr(n.size() - 4) != ".unl") continue;
      std::string name = n.substr(0, n.size() - 9);
      while (!name.empty() && name.back() == '_') name.pop_back();
      out.emplace_back(name, tqtest::TempDir::read(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  tqtest::ToolRun dump = tqtest::run_dist_tool("tqdump", {"-q", "fixture"});
  ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
  fs::create_directory("in");
  fs::copy("fixture.exp", "in/fixcopy.exp");
  fs::rename("in/fixcopy.exp/fixture.sql", "in/fixcopy.exp/fixcopy.sql");
  tqtest::ToolRun load = tqtest::run_dist_tool("tqrestore", {"-q", "-i", "in", "fixcopy"});
  EXPECT_EQ(load.status, 0) << load.out << load.err;
  std::string tape = (work.path() / "fixture.tape").string();
  tqtest::ToolRun tdump = tqtest::run_dist_tool(
      "tqdump", {"-q", "-t", tape, "-b", "16", "-s", "10000", "fixture"}, "\n\n");
  EXPECT_EQ(tdump.status, 0) << tdump.out << tdump.err;
  tqtest::ToolRun tload =
      tqtest::run_dist_tool("tqrestore", {"-q", "-l", "-t", tape, "fixtape"}, "\n\n");
  EXPECT_EQ(tload.status, 0) << tload.out << tload.err;
  fs::create_directory("again");
  fs::current_path("again");
  EXPECT_EQ(tqtest::run_dist_tool("tqdump", {"-q", "fixcopy"}).status, 0);
  EXPECT_EQ(tqtest::run_dist_tool("tqdump", {"-q", "fixtape"}).status, 0);
  fs::current_path("..");
  auto original = rows_of("fixture.exp");
  EXPECT_FALSE(original.empty());
  EXPECT_EQ(rows_of("again/fixcopy.exp"), original);
  EXPECT_EQ(rows_of("again/fixtape.exp"), original);
  fs::current_path(saved);
  sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
}

}  // namespace
