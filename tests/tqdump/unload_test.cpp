// The table unloader over a scripted runtime and catalog: the SELECT it
// sends, the unload file it writes (or the tape between the markers), the
// column list of mode 2, and every failure path with its report and its
// cleanup of temp files.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "oslib/devices/nt_sig.h"
#include "schema/schema_settings.h"
#include "sql/blob_locator.h"
#include "sql/sqlca.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tqdump/export_fixture.h"
#include "tools/tqdump/blob_temp.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/exp_tape.h"
#include "tools/tqdump/unload.h"

namespace {

using export_test::ExportTest;

// One scripted table: its columns and rows (a row fills the bound sqlda).
struct script {
  std::string owner = "alice", name = "t";
  std::vector<export_test::Column> columns;
  // One callback stands for one successful fetch. It fills the sqlda that s_fetch is given, and
  // when the list is used up s_fetch answers 100.
  std::vector<std::function<void(sqlda*)>> rows;
  std::vector<std::string> calls;
  std::string select;
  // It is compared with the exact text that outcome records, such as "open unldcur". The value
  // "fetch" is handled in s_fetch instead, because fetches are not recorded in calls.
  std::string fail_at;  // an operation that fails with -201
  // Number of rows delivered before the failing fetch; read only while fail_at is "fetch".
  size_t fetch_fail_after = 0;
  size_t next = 0;
  std::vector<std::string> blob_names;  // temp files seen during fetches
  // Column numbers count from 1 and index colnames, coltypes and storage at colno - 1, so those
  // three need an entry for any number listed here.
  std::vector<int> colnos;
  std::vector<int> coltypes;
  std::vector<std::string> colnames;
  std::vector<std::string> storage;  // per column: "O" optical
  size_t next_col = 0;
};
// The callbacks below are plain function pointers with no context argument, so they find their
// script here. It must point at a live script before the unloader is called.
script* S = nullptr;

// The call is recorded before its result is chosen, so a failing operation still shows up as the
// last entry at that point. The code goes into sqlca as well as the return value, so both ways of
// testing for failure agree.
int outcome(const std::string& op) {
  S->calls.push_back(op);
  sqlca.sqlcode = op == S->fail_at ? -201 : 0;
  return sqlca.sqlcode;
}

// The text is kept even if the prepare fails, so an empty select means that prepare was not called
// at all.
int s_prepare(const char* name, const char* text) {
  S->select = text;
  return outcome(std::string("prepare ") + name);
}
int s_describe(const char* name, sqlda** out) {
  // A failed describe leaves before anything is allocated, so *out stays untouched and the caller
  // has no sqlda to free.
  if (outcome(std::string("describe ") + name) != 0) return sqlca.sqlcode;
  auto* da = new sqlda{};
  da->count = static_cast<short>(S->columns.size());
  // The trailing parentheses zero the entries, so fields not set below, such as the data and
  // indicator pointers, start as null until they are bound.
  da->entries = new sqlvar[S->columns.size()]();
  for (size_t i = 0; i < S->columns.size(); i++) {
    da->entries[i].type = S->columns[i].sql_type;
    da->entries[i].length = S->columns[i].length;
    // The name is borrowed from the script, not copied, so s_free_sqlda must not delete it.
    da->entries[i].name = const_cast<char*>(S->columns[i].name);
  }
  *out = da;
  return 0;
}
int s_declare(const char* cursor, const char*) { return outcome(std::string("declare ") + cursor); }
int s_open(const char* cursor) { return outcome(std::string("open ") + cursor); }
int s_fetch(const char*, sqlda* row) {
  // This test comes before the end-of-rows test, so a failure can also be placed right after the
  // last row. With fetch_fail_after = 1, the first fetch delivers a row and the second returns
  // -201.
  if (S->fail_at == "fetch" && S->next == S->fetch_fail_after) {
    sqlca.sqlcode = -201;
    return -201;
  }
  if (S->next >= S->rows.size()) {
    // 100 is SQL's "no more rows" code. next is not moved, so a further fetch gives 100 again.
    sqlca.sqlcode = 100;
    return 100;
  }
  S->rows[S->next++](row);
  sqlca.sqlcode = 0;
  return 0;
}
int s_close(const char* cursor) { return outcome(std::string("close ") + cursor); }
int s_free(const char* name) { return outcome(std::string("free ") + name); }
// Undoes the two allocations of s_describe in reverse order. It records nothing, so the expected
// call lists have no entry for it.
void s_free_sqlda(sqlda* da) {
  delete[] da->entries;
  delete da;
}
int s_commit() { return outcome("commit"); }
const unload_sql_ops kSql = {s_prepare, s_describe, s_declare,    s_open,  s_fetch,
                             s_close,   s_free,     s_free_sqlda, s_commit};

int c_table_name(int, char* owner, size_t osz, char* name, size_t nsz) {
  snprintf(owner, osz, "%s", S->owner.c_str());
  snprintf(name, nsz, "%s", S->name.c_str());
  return 0;
}
int c_table_columns(const char*, const char*, int, int* ncols) {
  *ncols = static_cast<int>(S->columns.size());
  return 0;
}
// As the schema module builds it: the name cut and padded to five, then
// the tabid in five digits.
int c_file_name(const char* name, int tabid, char* out, size_t size) {
  // Characters are passed on as they are: "../x" with tabid 101 becomes "../x_00101". Making that
  // a plain file name is left to the unloader, which is what the export directory test relies on.
  std::string n = std::string(name).substr(0, 5);
  n.resize(5, '_');
  snprintf(out, size, "%s%05d", n.c_str(), tabid);
  return 0;
}
int c_open_columns(int) {
  // Rewinding here lets the column walk start afresh each time it is opened.
  S->next_col = 0;
  return 0;
}
int c_next_column(int* colno) {
  // 0 ends the walk and 1 means that *colno was set.
  if (S->next_col >= S->colnos.size()) return 0;
  *colno = S->colnos[S->next_col++];
  return 1;
}
int c_close_columns() { return 0; }
int c_column_info(int colno, int, char* name, size_t size, int* coltype) {
  snprintf(name, size, "%s", S->colnames[static_cast<size_t>(colno - 1)].c_str());
  *coltype = S->coltypes[static_cast<size_t>(colno - 1)];
  return 0;
}
int c_blob_storage(int, int colno, char* type, size_t size) {
  snprintf(type, size, "%s", S->storage[static_cast<size_t>(colno - 1)].c_str());
  return 0;
}
const unload_catalog_ops kCatalog = {c_table_name,  c_table_columns, c_file_name,   c_open_columns,
                                     c_next_column, c_close_columns, c_column_info, c_blob_storage};

// A BYTE/TEXT value fetched through the cell's callbacks.
void fetch_blob(sqlvar& v, const std::string& bytes, script* s) {
  *v.indicator = 0;
  // The same pointer is read as a blob_locator here and as a blob_temp_cell at the end, which
  // holds only while the locator sits at the start of the cell.
  blob_locator* loc = reinterpret_cast<blob_locator*>(v.data);
  // A failed ASSERT returns from this helper only; the fetch that called it goes on and still
  // reports success.
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, static_cast<int>(bytes.size())), 0);
  // An empty value is opened and closed without a write. That keeps it distinct from a null, for
  // which this helper is not called.
  if (!bytes.empty()) loc->write_fn(loc, bytes.data(), static_cast<int>(bytes.size()));
  loc->close_fn(loc);
  // The name is noted while the cell still exists, so a test can check after the unload that the
  // file is gone.
  s->blob_names.push_back(reinterpret_cast<blob_temp_cell*>(v.data)->name);
}

// Installs the scripted runtime and catalog and sends both the unload files and, through TMP, the
// temp files into one fresh directory. Tests fill sc and then call export_unload.
class Unloader : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    S = &sc;
    unload_set_sql_ops(&kSql);
    unload_set_catalog_ops(&kCatalog);
    snprintf(export_settings.export_dir, sizeof export_settings.export_dir, "%s",
             dir.str().c_str());
    strcpy(export_settings.database, "stores");
  }
  void TearDown() override {
    // The callbacks are taken out before S is cleared, so none of them can be reached with a null
    // script.
    unload_set_sql_ops(nullptr);
    unload_set_catalog_ops(nullptr);
    S = nullptr;
    ExportTest::TearDown();
  }
  std::string file(const std::string& base) { return tqtest::TempDir::read(dir / base); }
  script sc;
  tqtest::TempDir dir{"tqdump_unload"};
  // Members are built in declaration order, so this must stay below dir, whose path it uses.
  tqtest::ScopedEnv tmp{"TMP", dir.str()};
};

TEST_F(Unloader, RowsOfATableIntoItsUnloadFile) {
  sc.columns = {{2, 4, "a"}, {13, 10, "b"}};
  sc.rows = {[](sqlda* r) {
               export_test::fetch_long(r->entries[0], 1);
               export_test::fetch_text(r->entries[1], "x|y");
             },
             [](sqlda* r) {
               export_test::fetch_null(r->entries[0]);
               export_test::fetch_text(r->entries[1], "");
             }};
  ASSERT_EQ(export_unload(101, 1), 0);
  EXPECT_EQ(sc.select, "select * from \"alice\".t");
  // Null gives an empty field, while an empty string gives a backslash and a blank so the two can
  // be told apart. A delimiter inside a value is escaped, and the last field is followed by a
  // delimiter too.
  EXPECT_EQ(file("t____00101.unl"), "1|x\\|y|\n|\\ |\n");
  // On success the statement is freed before the cursor and a commit ends the work; the failure
  // paths mostly free in the other order.
  EXPECT_EQ(sc.calls, (std::vector<std::string>{"prepare unldobj", "describe unldobj",
                                                "declare unldcur", "open unldcur", "close unldcur",
                                                "free unldobj", "free unldcur", "commit"}));
}

TEST_F(Unloader, EmptyTableGivesAnEmptyFile) {
  sc.columns = {{2, 4, "a"}};
  ASSERT_EQ(export_unload(101, 1), 0);
  EXPECT_EQ(file("t____00101.unl"), "");
}

TEST_F(Unloader, OwnerQuoteIsDoubledAndTableNameQuotedUnderDelimident) {
  tqtest::ScopedEnv env("DELIMIDENT", "y");
  sc.owner = "o\"x";
  sc.name = "Big";
  sc.columns = {{2, 4, "a"}};
  ASSERT_EQ(export_unload(101, 1), 0);
  EXPECT_EQ(sc.select, "select * from \"o\"\"x\".\"Big\"");
}

TEST_F(Unloader, ATableNameThatWouldChangeTheSelectIsRefused) {
  tqtest::ScopedEnv env("DELIMIDENT", "");
  // The variable is removed, not just left empty, so the name has to stand unquoted in the SELECT
  // and "t;drop" cannot.
  env.unset("DELIMIDENT");
  sc.name = "t;drop";
  sc.columns = {{2, 4, "a"}};
  EXPECT_EQ(export_unload(101, 1), -1);
  EXPECT_TRUE(sc.select.empty()) << "nothing was sent";
}

TEST_F(Unloader, FileNamesStayInsideTheExportDirectory) {
  tqtest::ScopedEnv env("DELIMIDENT", "y");  // such names are quoted in the SELECT
  sc.columns = {{2, 4, "a"}};
  for (const char* name : {"../x", "a/b", "c:d", ".hid", "e\\f"}) {
    sc.name = name;
    sc.calls.clear();
    ASSERT_EQ(export_unload(101, 1), 0) << name;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // A directory iterator gives entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  // A leading dot, slashes, backslashes and colons turn into underscores: "../x_" becomes "_._x_",
  // where the inner dot may stay. The full listing also shows that nothing else was left in the
  // directory.
  EXPECT_EQ(names, (std::vector<std::string>{"_._x_00101.unl", "_hid_00101.unl", "a_b__00101.unl",
                                             "c_d__00101.unl", "e_f__00101.unl"}));
}

TEST_F(Unloader, APathOverTheLimitFailsBeforeAnythingIsSent) {
  // The directory comes to 114 characters. A slash and the 14 of "t____00101.unl" make 129, one
  // over 128. The temp directory's own path must be shorter than 113 characters for the
  // subtraction to work.
  std::string deep = dir.str() + "/" + std::string(128 - dir.str().size() - 15, 'd');
  std::filesystem::create_directory(deep);
  snprintf(export_settings.export_dir, sizeof export_settings.export_dir, "%s", deep.c_str());
  sc.columns = {{2, 4, "a"}};
  EXPECT_EQ(export_unload(101, 1), -1);
  EXPECT_TRUE(sc.calls.empty());
  EXPECT_NE(console_output().find(exp_text(19094)), std::string::npos);
}

TEST_F(Unloader, ByteAndTextPassThroughTempFilesThatAreRemoved) {
  sc.columns = {{11, 56, "b"}, {12, 56, "t"}};
  sc.rows = {[](sqlda* r) {
               fetch_blob(r->entries[0], std::string("\x01\xAB", 2), S);
               fetch_blob(r->entries[1], "a|b", S);
             },
             [](sqlda* r) {
               export_test::fetch_null(r->entries[0]);
               fetch_blob(r->entries[1], "", S);
             }};
  ASSERT_EQ(export_unload(101, 1), 0);
  // Column type 11 is written as hex digits and type 12 as escaped text. Unlike a character
  // column, an empty text value leaves the field empty, just as a null does.
  EXPECT_EQ(file("t____00101.unl"), "01AB|a\\|b|\n||\n");
  // Without this check the loop below would pass even if no temp file had been seen.
  ASSERT_FALSE(sc.blob_names.empty());
  for (const std::string& n : sc.blob_names) {
    EXPECT_NE(access(n.c_str(), F_OK), 0) << n;
    // rfind with position 0 tests for a prefix: the temp files were made in the directory that TMP
    // names.
    EXPECT_EQ(n.rfind(dir.str() + "/dbx", 0), 0u) << n;
  }
}

TEST_F(Unloader, ModeTwoSelectsOpticalColumnsAsDescriptors) {
  sc.columns = {{2, 4, "a"}, {11, 56, "b"}, {12, 56, "c"}};
  sc.colnos = {1, 2, 3};
  sc.colnames = {"a", "b", "c"};
  sc.coltypes = {2, 11, 12 | 0x100};
  // Only "O" wraps a column in descr(). Column c is of type 12 with a further bit set and has
  // storage "B", so it stays a plain name.
  sc.storage = {"", "O", "B"};
  ASSERT_EQ(export_unload(101, 2), 0);
  EXPECT_EQ(sc.select, "select a , descr (b) , c from \"alice\".t");
}

TEST_F(Unloader, TapeModeWritesRowsBetweenTheMarkers) {
  tqtest::ScopedEnv e("QUELMARA_TAPE_DIR", dir.str());
  export_settings.tape_mode = 1;
  schema_settings.tape_mode = 1;
  snprintf(export_settings.device, sizeof export_settings.device, "%s", (dir / "tape.out").c_str());
  export_settings.block_size = 1024;
  export_settings.tape_size = 100 * 1024;
  console_input("\n");
  ASSERT_EQ(tape_begin(), 0);
  sc.columns = {{2, 4, "a"}};
  sc.rows = {[](sqlda* r) { export_test::fetch_long(r->entries[0], 7); }};
  ASSERT_EQ(export_unload(101, 1), 0);
  ASSERT_EQ(tape_end(), 0);
  std::string tape = tqtest::TempDir::read(dir / "tape.out");
  std::string expected = std::string(exp_text(19134)) + "7|\n" + exp_text(19135);
  // Only the start of the tape is compared; whatever follows the end marker is left unchecked.
  EXPECT_EQ(tape.substr(0, expected.size()), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "t____00101.unl"));
}

struct failure_case {
  const char* op;
  int message;
  std::vector<std::string> calls;
};

// Cleanup depends on how far the work got. A failed prepare frees nothing, a failed describe frees
// the statement, and a failed open frees cursor and statement without a close. A failed close is
// not repeated, and a failed free does not keep the other one from being tried. No failing path
// reaches the commit.
TEST_F(Unloader, EveryCursorFailureIsReportedAndFreesWhatWasMade) {
  const failure_case cases[] = {
      {"prepare unldobj", 19199, {"prepare unldobj"}},
      {"describe unldobj", 21200, {"prepare unldobj", "describe unldobj", "free unldobj"}},
      {"open unldcur",
       21201,
       {"prepare unldobj", "describe unldobj", "declare unldcur", "open unldcur", "free unldcur",
        "free unldobj"}},
      {"fetch",
       21293,
       {"prepare unldobj", "describe unldobj", "declare unldcur", "open unldcur", "close unldcur",
        "free unldcur", "free unldobj"}},
      {"close unldcur",
       21202,
       {"prepare unldobj", "describe unldobj", "declare unldcur", "open unldcur", "close unldcur",
        "free unldcur", "free unldobj"}},
      {"free unldobj",
       42303,
       {"prepare unldobj", "describe unldobj", "declare unldcur", "open unldcur", "close unldcur",
        "free unldobj", "free unldcur"}},
      {"free unldcur",
       42304,
       {"prepare unldobj", "describe unldobj", "declare unldcur", "open unldcur", "close unldcur",
        "free unldobj", "free unldcur"}},
  };
  for (const failure_case& c : cases) {
    script s;
    s.columns = {{12, 56, "t"}};
    s.rows = {[](sqlda* r) { fetch_blob(r->entries[0], "abc", S); },
              [](sqlda* r) { fetch_blob(r->entries[0], "def", S); }};
    s.fail_at = c.op;
    // The first row's blob has already gone through a temp file when the second fetch fails, so
    // the removal check below has something to look at.
    s.fetch_fail_after = 1;
    // The script lives for one round only, so S must be pointed back at sc after the loop.
    S = &s;
    int errors = export_settings.error_count;
    EXPECT_EQ(export_unload(101, 1), -1) << c.op;
    EXPECT_EQ(s.calls, c.calls) << c.op;
    // The counter runs on from case to case, so it is compared with its value before the call: one
    // failure adds exactly one error.
    EXPECT_EQ(export_settings.error_count, errors + 1) << c.op;
    EXPECT_NE(console_output().find(exp_text(c.message)), std::string::npos) << c.op;
    for (const std::string& n : s.blob_names) EXPECT_NE(access(n.c_str(), F_OK), 0) << c.op;
    // The next case must not find this one's output. Where no file was made, remove just returns
    // false.
    std::filesystem::remove(dir / "t____00101.unl");
  }
  S = &sc;
}

TEST_F(Unloader, StopAtTheInterruptQuestionFailsTheTable) {
  sc.columns = {{2, 4, "a"}};
  sc.rows = {[](sqlda* r) {
               export_test::fetch_long(r->entries[0], 1);
               // The interrupt arrives during the first fetch. That row is still written before
               // the question is answered with "y", so the file ends up with "1|" and the second
               // callback does not add its row.
               interrupt_flag_set(INTERRUPT_ARRIVED);
             },
             [](sqlda* r) { export_test::fetch_long(r->entries[0], 2); }};
  console_input("y\n");
  EXPECT_EQ(export_unload(101, 1), -1);
  EXPECT_EQ(file("t____00101.unl"), "1|\n");
}

TEST_F(Unloader, AFullDiskFailsTheTable) {
  sc.columns = {{2, 4, "a"}};
  sc.rows = {[](sqlda* r) { export_test::fetch_long(r->entries[0], 1); }};
  sqlda* row = nullptr;
  ASSERT_EQ(s_describe("unldobj", &row), 0);
  // On Linux, /dev/full can be opened but writes to it fail with "no space left". export_unload
  // builds its path from export_dir, so unload_select is called directly to pass this one.
  ASSERT_EQ(unload_select(101, "t", "alice", "/dev/full", 1), -1);
  EXPECT_NE(console_output().find(exp_text(19165)), std::string::npos);
  s_free_sqlda(row);
}

}  // namespace
