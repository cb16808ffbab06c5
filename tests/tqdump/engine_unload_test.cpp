// The unloader over the fixture database: the stand-in server's engine in
// process answers the SELECT and its rows are handed to the bound row as a
// fetch leaves them, so every column type of the fixture, with its NULL
// row and its edge values, goes through the binding and the row writer.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/types/decimal.h"
#include "server/engine.h"
#include "server/value_convert.h"
#include "sql/blob_locator.h"
#include "sql/sqlca.h"
#include "tests/server/server_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tqdump/export_fixture.h"
#include "tools/tqdump/exp_settings.h"
#include "tests/tqdump/engine_ops.h"
#include "tools/tqdump/unload.h"

namespace {

using export_test::ExportTest;

// Runs export_unload over a fixture database built once for the suite and compares the unload
// files, or the SELECT that was sent, with literal text. SetUp opens a store and a session on that
// database, points the engine's tables at the session and installs them as the unloader's SQL and
// catalog ops. unload_of then looks up a table's tabid, unloads the table and reads the file back
// from out_. TearDown takes the ops out before it destroys the session, so the unloader is never
// left with a dead one.
class FixtureUnload : public ExportTest {
 protected:
  static void SetUpTestSuite() {
    data_ = new tqtest::TempDir("tqdump_fixture");
    std::string err;
    built_ = tqtest::build_fixture_database(data_->str(), &err);
    if (!built_) fprintf(stderr, "fixture: %s\n", err.c_str());
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    ExportTest::SetUp();
    // A failed suite build is only printed there; it stops each test here, before a store is
    // opened on an incomplete directory.
    ASSERT_TRUE(built_);
    store_ = std::make_unique<tqs::ServerStore>(data_->str());
    session_ = std::make_unique<tqs::Session>(*store_, "dbo");
    ASSERT_EQ(session_->execute("database fixture").sqlcode, 0);
    export_test::engine_attach(session_.get());
    unload_set_sql_ops(export_test::engine_sql_ops());
    unload_set_catalog_ops(export_test::engine_catalog_ops());
    // Set after ExportTest::SetUp, which resets the run settings.
    snprintf(export_settings.export_dir, sizeof export_settings.export_dir, "%s",
             out_.str().c_str());
  }
  void TearDown() override {
    unload_set_sql_ops(nullptr);
    unload_set_catalog_ops(nullptr);
    export_test::engine_attach(nullptr);
    // The session was constructed from a reference to *store_, so it goes before the store.
    session_.reset();
    store_.reset();
    ExportTest::TearDown();
  }
  int tabid_of(const std::string& name) {
    tqs::Result r =
        session_->execute("select tabid from quelmara.systables where tabname = '" + name + "'");
    // An unknown table gives -1, which the check against 99 in unload_of reports.
    return r.rows.empty() ? -1 : static_cast<int>(r.rows[0][0].i);
  }
  std::string unload_of(const std::string& name, int mode = 1) {
    int tabid = tabid_of(name);
    EXPECT_GT(tabid, 99) << name;
    EXPECT_EQ(export_unload(tabid, mode), 0) << name << ": " << console_output();
    return tqtest::TempDir::read(out_ / (export_test::engine_file_base(name, tabid) + ".unl"));
  }
  static tqtest::TempDir* data_;
  static bool built_;
  std::unique_ptr<tqs::ServerStore> store_;
  std::unique_ptr<tqs::Session> session_;
  tqtest::TempDir out_{"tqdump_fixture_out"};
  // Declared after out_ because members are initialised in declaration order and this one takes
  // its value from out_.
  tqtest::ScopedEnv tmp_{"TMP", out_.str()};
};
tqtest::TempDir* FixtureUnload::data_ = nullptr;
bool FixtureUnload::built_ = false;

TEST_F(FixtureUnload, EveryColumnTypeWithItsNullRowAndItsEdgeValues) {
  std::string text = unload_of("alltypes");
  // In the first row all fields but the eighth are empty. In the second a backslash goes before a
  // delimiter, backslash or newline inside a value: a|b\c is written a\|b\\c.
  EXPECT_EQ(text,
            "|||||||1||||||||||||\n"
            "a\\|b\\\\c|-32767|2147483647|1.500000e+300|-0.25|1234567.891|123456789012.0|2|"
            "02/29/2000|-9999999999.99|1999-12-31 23:59:59.999|23:59|6279746573|"
            "line one\\\nline two|\\ |-12345 23:59:59|99-11|nchar|trailing  |\n")
      << text;
}

TEST_F(FixtureUnload, TablesWithRowsNullsAndTexts) {
  EXPECT_EQ(unload_of("orders"), "1|1|01/15/2001|5|first|\n1001|2|12/31/2001|20||\n");
  EXPECT_EQ(unload_of("items"), "10|1|A1|\n11|1001|B2|\n");
}

TEST_F(FixtureUnload, DescriptorModeNamesEveryColumn) {
  // The file's text is dropped; what counts is the SELECT sent for it.
  unload_of("docs", 2);
  EXPECT_EQ(export_test::engine_last_text(), "select doc_id , scan , body from \"dbo\".docs");
}

}  // namespace
