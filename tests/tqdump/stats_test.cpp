// The statistics pass over a table of distribution rows: grouping of rows
// into statements, line breaks, numbers, quoting of names, and the cursor
// calls and error paths.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "sql/sqlca.h"
#include "tests/schema/output_capture.h"
#include "tests/support/scoped_env.h"
#include "tools/tqdump/dump_stats.h"

namespace {

// Kept at file scope because print_sql_error takes no context. Tests that run the pass several
// times clear it between runs.
std::vector<int> printed_codes;

}  // namespace

// The program hooks of the schema module: no tape, no unload.
extern "C" int tape_put_string(const char*) { return 0; }
extern "C" int unload(int, int) { return 0; }

// The test's own SQL error printer records what it was asked to report.
extern "C" int print_sql_error(void) {
  printed_codes.push_back(sqlca.sqlcode);
  return 0;
}

namespace {

// Table and column names are blank padded to 18 characters while the owner is not, so the expected
// texts also show that the pass strips the padding.
dist_row row(const char* table, const char* column, char mode, float resolution = 0,
             float confidence = 0, const char* owner = "alice") {
  dist_row r;
  // Clears the bytes that the strings and numbers below leave unset, so a row has no undefined
  // content.
  memset(&r, 0, sizeof r);
  snprintf(r.tabname, sizeof r.tabname, "%-18s", table);  // blank padded
  snprintf(r.owner, sizeof r.owner, "%s", owner);
  snprintf(r.colname, sizeof r.colname, "%-18s", column);
  r.mode = mode;
  r.resolution = resolution;
  r.confidence = confidence;
  return r;
}

// A row source over a table of rows; each operation can be made to fail.
struct table_source {
  std::vector<dist_row> rows;
  size_t next = 0;
  bool full = false;
  std::vector<std::string> calls;
  // Must equal the whole string handed to result(), such as "open distcurs". The exception is
  // plain "fetch", which t_fetch checks by itself.
  std::string fail_at;  // the operation that fails
  int fail_code = -201;
  size_t fail_fetch_after = 0;  // rows fetched before a failing fetch
  std::string query;

  // Records the call whether or not it fails, and puts the same code in sqlca and in the return
  // value, so the pass may look at either one.
  int result(const std::string& op) {
    calls.push_back(op);
    int rc = op == fail_at ? fail_code : 0;
    sqlca.sqlcode = rc;
    return rc;
  }
};

table_source* src(void* cx) { return static_cast<table_source*>(cx); }

int t_prepare(void* cx, const char* name, const char* text) {
  src(cx)->query = text;
  return src(cx)->result(std::string("prepare ") + name);
}
int t_declare(void* cx, const char* cursor, const char*) {
  return src(cx)->result(std::string("declare ") + cursor);
}
int t_open(void* cx, const char* cursor) { return src(cx)->result(std::string("open ") + cursor); }
// Fetches are left out of calls, which keeps the expected lists the same for any number of rows.
// The planned failure is tested before the end of the rows, so it can take the place of the 100
// that means no more rows.
int t_fetch(void* cx, const char*, dist_row* out) {
  table_source* s = src(cx);
  if (s->fail_at == "fetch" && s->next == s->fail_fetch_after) {
    sqlca.sqlcode = s->fail_code;
    return s->fail_code;
  }
  if (s->next >= s->rows.size()) {
    sqlca.sqlcode = 100;
    return 100;
  }
  *out = s->rows[s->next++];
  sqlca.sqlcode = 0;
  return 0;
}
int t_close(void* cx, const char* cursor) {
  return src(cx)->result(std::string("close ") + cursor);
}
int t_free(void* cx, const char* name) { return src(cx)->result(std::string("free ") + name); }
int t_full(void* cx) { return src(cx)->full ? 1 : 0; }

// Runs the pass against source_ through the function table ops_. The tests that need several runs
// point ops_.context at a local table_source and open a new OutputCapture, so rows, calls and text
// start empty each time.
class StatsPass : public ::testing::Test {
 protected:
  void SetUp() override {
    printed_codes.clear();
    env_.unset("DELIMIDENT").unset("DBMONEY");
    ops_ = {&source_, t_prepare, t_declare, t_open, t_fetch, t_close, t_free, t_full};
    dump_stats_set_source(&ops_);
  }
  // Takes the source away before ops_ is destroyed, since the pass was handed a pointer to it.
  void TearDown() override { dump_stats_set_source(nullptr); }

  std::string run(int expected_rc = 0) {
    EXPECT_EQ(dump_update_statistics(), expected_rc);
    return out_.text();
  }

  tqtest::ScopedEnv env_;
  table_source source_;
  dist_row_source ops_;
  schema_test::OutputCapture out_;
};

TEST_F(StatsPass, MediumRowsWithEqualSettingsShareAStatement) {
  // The numbers stand in fields ten wide with five decimals, so 2.5 is written as three blanks and
  // 2.50000. The last three characters, newline, blank and newline, are the trailer of the whole
  // pass and not part of the statement.
  source_.rows = {row("t", "a", 'M', 2.5f, 0.95f), row("t", "b", 'M', 2.5f, 0.95f)};
  EXPECT_EQ(run(),
            "update statistics medium for table t (\n     a, b) "
            "\n     resolution   2.50000   0.95000 ;\n\n \n");
  EXPECT_TRUE(printed_codes.empty());
  EXPECT_EQ(source_.calls,
            (std::vector<std::string>{"prepare distcurs_stmt", "declare distcurs", "open distcurs",
                                      "close distcurs", "free distcurs"}));
  // The sort brings rows that can share a statement next to each other. With colname last, the
  // columns within a statement come in name order.
  EXPECT_NE(
      source_.query.find("order by tabname , owner , mode , resolution , confidence , colname"),
      std::string::npos);
}

// Five names fit on a line. The comma and blank after c5 stay before the line break, and c6 starts
// the next line with the same indent as c1.
TEST_F(StatsPass, SixthColumnStartsANewLine) {
  for (const char* c : {"c1", "c2", "c3", "c4", "c5", "c6", "c7"})
    source_.rows.push_back(row("t", c, 'H', 0.5f));
  EXPECT_EQ(run(),
            "update statistics high for table t (\n     c1, c2, c3, c4, c5, \n     c6, c7) "
            "\n     resolution   0.50000 ;\n\n \n");
}

// The two rows have equal settings, yet each gets its own statement. Mode L adds no word after
// "statistics" and has no resolution line.
TEST_F(StatsPass, LowRowsStandAloneWithoutResolution) {
  source_.rows = {row("t", "a", 'L'), row("t", "b", 'L')};
  EXPECT_EQ(run(),
            "update statistics for table t (\n     a) ;\n"
            "update statistics for table t (\n     b) ;\n\n \n");
}

TEST_F(StatsPass, EmptyCatalogWritesOnlyTheTrailer) { EXPECT_EQ(run(), "\n \n"); }

struct split_case {
  const char* name;
  dist_row second;
  bool joins;
};

// Each second row differs from the first in one setting besides the column name, so a wrong count
// points at the comparison that failed.
TEST_F(StatsPass, RowsJoinOnlyWithTheSameTableModeAndSettings) {
  const dist_row first = row("t", "a", 'M', 2.5f, 0.95f);
  const split_case cases[] = {
      {"same", row("t", "b", 'M', 2.5f, 0.95f), true},
      {"other resolution", row("t", "b", 'M', 1.0f, 0.95f), false},
      {"other confidence", row("t", "b", 'M', 2.5f, 0.99f), false},
      {"other mode", row("t", "b", 'H', 2.5f, 0.95f), false},
      {"other table", row("u", "b", 'M', 2.5f, 0.95f), false},
      {"other owner", row("t", "b", 'M', 2.5f, 0.95f, "bob"), false},
  };
  for (const split_case& c : cases) {
    table_source s;
    s.rows = {first, c.second};
    // The pass holds the address of ops_, so the new context takes effect without setting the
    // source again.
    ops_.context = &s;
    schema_test::OutputCapture capture;
    ASSERT_EQ(dump_update_statistics(), 0) << c.name;
    std::string text = capture.text();
    size_t statements = 0;
    for (size_t at = text.find("update statistics"); at != std::string::npos;
         at = text.find("update statistics", at + 1))
      statements++;
    EXPECT_EQ(statements, c.joins ? 1u : 2u) << c.name << ": " << text;
  }
}

// The confidences 0.9 and 0.1 differ, but a high statement does not print them, so they do not
// split it. Between medium rows the same difference would.
TEST_F(StatsPass, HighRowsIgnoreConfidence) {
  source_.rows = {row("t", "a", 'H', 0.5f, 0.9f), row("t", "b", 'H', 0.5f, 0.1f)};
  EXPECT_EQ(run(),
            "update statistics high for table t (\n     a, b) "
            "\n     resolution   0.50000 ;\n\n \n");
}

// Only the owner is quoted here. When full is false the owner is left out of the text, though rows
// of different owners are still kept apart.
TEST_F(StatsPass, FullServerNamesTheOwner) {
  source_.full = true;
  source_.rows = {row("t", "a", 'L')};
  EXPECT_EQ(run(), "update statistics for table \"alice\".t (\n     a) ;\n\n \n");
}

TEST_F(StatsPass, OwnerQuoteIsDoubled) {
  source_.full = true;
  source_.rows = {row("t", "a", 'L', 0, 0, "x\"y")};
  EXPECT_EQ(run(), "update statistics for table \"x\"\"y\".t (\n     a) ;\n\n \n");
}

// Under DELIMIDENT only names that need quotes get them: x and ok stay bare, and the quote inside
// Two"q is doubled, giving "Two""q".
TEST_F(StatsPass, NamesThatNeedQuotingAreQuotedUnderDelimident) {
  env_.set("DELIMIDENT", "1");
  source_.rows = {row("Order", "Select", 'L'), row("x", "ok", 'H', 1.0f),
                  row("x", "Two\"q", 'H', 1.0f)};
  EXPECT_EQ(run(),
            "update statistics for table \"Order\" (\n     \"Select\") ;\n"
            "update statistics high for table x (\n     ok, \"Two\"\"q\") "
            "\n     resolution   1.00000 ;\n\n \n");
}

TEST_F(StatsPass, NamesThatWouldChangeTheStatementAreRefusedWithoutDelimident) {
  // Names that need quoting only because of their case or a reserved word
  // stay bare; a name holding ')' or ';' is never written raw.
  const char* refused[] = {"a)b", "x;drop", "two words", "q\"t"};
  for (const char* name : refused) {
    // Tries each name first as the column and then as the table, because both are written into the
    // statement.
    for (int as_table = 0; as_table < 2; as_table++) {
      table_source s;
      s.rows = {as_table ? row(name, "a", 'L') : row("t", name, 'L')};
      ops_.context = &s;
      schema_test::OutputCapture capture;
      EXPECT_EQ(dump_update_statistics(), -1) << name;
      EXPECT_EQ(capture.text().find(name), std::string::npos) << name;
    }
  }
  table_source s;
  s.rows = {row("Order", "date", 'L'), row("t", "a", 'H', 1.0f), row("t", "Select", 'H', 1.0f)};
  ops_.context = &s;
  schema_test::OutputCapture capture;
  EXPECT_EQ(dump_update_statistics(), 0);
  EXPECT_EQ(capture.text(),
            "update statistics for table Order (\n     date) ;\n"
            "update statistics high for table t (\n     a, Select) "
            "\n     resolution   1.00000 ;\n\n \n");
}

// With five decimals 12345 becomes 12345.00000, eleven characters for a field of ten. The pass
// reports this through the same printer as an SQL error and returns -1.
TEST_F(StatsPass, ANumberTooWideFailsThePass) {
  source_.rows = {row("t", "a", 'H', 12345.0f)};
  run(-1);
  EXPECT_EQ(printed_codes, std::vector<int>{-1273});
  EXPECT_EQ(sqlca.sqlerrd[1], 0);
}

// The list in calls covers the whole run, including the failing operation. Fetches do not appear
// in it. The trailer flag tells whether the closing newline, blank and newline are still written.
struct failure_case {
  const char* op;
  std::vector<std::string> calls;  // after the failing one
  bool trailer;
};

// A failed prepare, declare or open ends the calls at once, while a failed fetch is still followed
// by close and free. The fetch error has to be printed before that, because a successful close
// sets sqlcode back to 0.
TEST_F(StatsPass, CursorErrorsAreReportedAndFail) {
  const failure_case cases[] = {
      {"prepare distcurs_stmt", {"prepare distcurs_stmt"}, false},
      {"declare distcurs", {"prepare distcurs_stmt", "declare distcurs"}, false},
      {"open distcurs", {"prepare distcurs_stmt", "declare distcurs", "open distcurs"}, false},
      {"fetch",
       {"prepare distcurs_stmt", "declare distcurs", "open distcurs", "close distcurs",
        "free distcurs"},
       false},
      {"close distcurs",
       {"prepare distcurs_stmt", "declare distcurs", "open distcurs", "close distcurs"},
       false},
      {"free distcurs",
       {"prepare distcurs_stmt", "declare distcurs", "open distcurs", "close distcurs",
        "free distcurs"},
       true},
  };
  for (const failure_case& c : cases) {
    printed_codes.clear();
    table_source s;
    s.rows = {row("t", "a", 'L')};
    s.fail_at = c.op;
    // With one row in the source, the first fetch delivers it and the second fails where the end
    // of the rows would have been. The other cases do not use this value.
    s.fail_fetch_after = 1;
    ops_.context = &s;
    schema_test::OutputCapture capture;
    EXPECT_EQ(dump_update_statistics(), -1) << c.op;
    EXPECT_EQ(printed_codes, std::vector<int>{-201}) << c.op;
    EXPECT_EQ(s.calls, c.calls) << c.op;
    // The trailer is written only after a successful close, and a failing free does not hold it
    // back.
    EXPECT_EQ(capture.text().find("\n \n") != std::string::npos, c.trailer) << c.op;
  }
}

// Uses no fixture because it needs no rows. It leaves the source null, the same state that
// StatsPass::TearDown leaves.
TEST(StatsPassSource, NoSourceFails) {
  dump_stats_set_source(nullptr);
  EXPECT_EQ(dump_update_statistics(), -1);
}

}  // namespace
