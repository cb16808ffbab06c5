// tqbulk as a user runs it, against `tqserver serve`: delimited and fixed
// files with BYTE and TEXT fields, a duplicate key in a batch, and the
// rejected-row log, checked row by row through the runtime; rows the server
// refuses at every position of overlapped buffers.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "oslib/nt_security.h"
#include "sql/blob_locator.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sqlca.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

// Returns 0 on success; after a failure the callers print the details from sqlca. The statement
// goes in as a null-terminated list of writable pieces, hence the copy.
int exec(const std::string& text) {
  std::string copy = text;
  char* pieces[] = {copy.data(), nullptr};
  sql_static_stmt st{0, -1};
  return sql_exec_static(&st, pieces, 0, nullptr, nullptr);
}

// Rows of "select ..." as "v|v|...", BYTE values in hex.
std::vector<std::string> rows(const std::string& text, int columns) {
  // Failures come back as a row of text, such as "prepare" with the sqlcode, so that a caller's
  // comparison fails and shows the reason.
  std::vector<std::string> out;
  sql_stmt* s = sql_prepare("q", text.c_str());
  if (s == nullptr) return {"prepare " + std::to_string(sqlca.sqlcode)};
  sql_stmt* c = sql_stmt_lookup("qcur", STMT_KIND_CURSOR);
  if (sql_declare_prepared(c, "qcur", s, 0) != 0 ||
      sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0) != 0)
    return {"open " + std::to_string(sqlca.sqlcode)};
  for (;;) {
    // Buffers and indicators are made anew for each row, so nothing of the previous row can show
    // through.
    std::vector<std::vector<char>> bufs(static_cast<size_t>(columns), std::vector<char>(300));
    std::vector<short> inds(static_cast<size_t>(columns), 0);
    std::vector<sqlvar> vars(static_cast<size_t>(columns));
    for (int i = 0; i < columns; i++) {
      vars[static_cast<size_t>(i)].type = SQL_HOST_CHAR;
      vars[static_cast<size_t>(i)].length = 300;
      vars[static_cast<size_t>(i)].data = bufs[static_cast<size_t>(i)].data();
      vars[static_cast<size_t>(i)].indicator = &inds[static_cast<size_t>(i)];
    }
    sqlda row{static_cast<short>(columns), vars.data(), "", 0, 0};
    int rc = sql_fetch(c, nullptr, &row, nullptr, nullptr);
    if (rc != 0) {
      // 100 is the normal end of the rows; any other nonzero code is added as a last row, which
      // makes the comparison fail.
      if (rc != 100) out.push_back("fetch " + std::to_string(rc));
      break;
    }
    std::string line;
    for (int i = 0; i < columns; i++) {
      // Only a negative indicator means NULL. Trailing blanks are cut below because CHAR columns
      // are padded, so NULL reads "NULL" and an empty value reads as nothing: "12|NULL" against
      // "13|".
      std::string v =
          inds[static_cast<size_t>(i)] < 0 ? "NULL" : bufs[static_cast<size_t>(i)].data();
      while (!v.empty() && v.back() == ' ') v.pop_back();
      line += (i ? "|" : "") + v;
    }
    out.push_back(line);
  }
  sql_close(c);
  sql_free(c);
  sql_free(s);
  return out;
}

class BulkOverTheServer : public ::testing::Test {
 protected:
  // Each test starts with a server of its own and an empty items table with a unique id. The
  // database is closed again at the end, so a test that needs SQL before its load opens it first.
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_EQ(nt_security_init(), 0);  // the client's user, as a program's start-up sets it
    ASSERT_EQ(exec("create database rtdb with log"), 0)
        << sqlca.sqlcode << " " << sqlca.sqlerrm << server.log();
    ASSERT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode;
    ASSERT_EQ(exec("create table items (id integer not null, name char(10))"), 0) << sqlca.sqlerrm;
    ASSERT_EQ(exec("create unique index items_id on items (id)"), 0) << sqlca.sqlerrm;
    ASSERT_EQ(sql_close_database(), 0) << sqlca.sqlcode;
  }
  void TearDown() override {
    // The connections go before the security state that SetUp initialised ahead of them.
    sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
    nt_security_term();
  }

  // Writes the command and data files, runs the tool and then opens the database again, so that a
  // test can call rows straight afterwards. Tests that ran SQL beforehand close the database
  // first. The extra arguments follow the fixed ones.
  tqtest::ToolRun load(const std::string& commands, const std::string& data,
                       std::vector<std::string> extra = {}) {
    dir.write("cmd.ctl", commands);
    dir.write("data.unl", data);
    std::vector<std::string> args = {
        "-d", "rtdb", "-c", (dir / "cmd.ctl").string(), "-l", (dir / "errors.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    tqtest::ToolRun r = tqtest::run_dist_tool("tqbulk", args);
    EXPECT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode;
    return r;
  }
  // For n = 2 the statement ends in DELIMITER '|' 2; and promises two fields per record. The path
  // is quoted so that it is read as one string.
  std::string file_stmt(int n) {
    return "FILE '" + (dir / "data.unl").string() + "' DELIMITER '|' " + std::to_string(n) + ";\n";
  }

  // Members are destroyed in reverse order, so the server goes before the directory.
  tqtest::TempDir dir{"tqbulk-server"};
  tqtest::TestServer server;
};

// The server refuses a buffered row with the count of rows it inserted
// before it: the loader reports that row by its record number and loads
// the rest of the batch.
TEST_F(BulkOverTheServer, ADuplicateKeyInABatchIsRejectedByItsRecordNumber) {
  std::string data;
  // Record 7 carries id 3, which record 3 of the same batch has already used, so its line is
  // "3|n7|".
  for (int i = 1; i <= 10; i++)
    data += std::to_string(i == 7 ? 3 : i) + "|n" + std::to_string(i) + "|\n";
  // A batch of 10 holds the whole file, which puts the refused row in the middle of a batch with
  // good rows on both sides.
  tqtest::ToolRun r = load(file_stmt(2) + "INSERT INTO items;\n", data, {"-n", "10", "-r"});
  EXPECT_EQ(r.status, 0) << r.out << r.err << server.log();
  // Ids 8 to 10 show that the rows after the refused one were still inserted, and the name n3
  // shows that the first row with id 3 was the one kept.
  std::vector<std::string> got = rows("select id, name from items order by id", 2);
  std::vector<std::string> want = {"1|n1", "2|n2", "3|n3", "4|n4",  "5|n5",
                                   "6|n6", "8|n8", "9|n9", "10|n10"};
  EXPECT_EQ(got, want) << r.out;
  std::string log = tqtest::TempDir::read(dir / "errors.log");
  EXPECT_NE(log.find("Record number 7:"), std::string::npos) << log << r.out;
  EXPECT_NE(log.find("3|n7|"), std::string::npos) << log;
}

TEST_F(BulkOverTheServer, RejectedRecordsAreLoggedAndTheRestLoaded) {
  std::string data;
  for (int i = 1; i <= 250; i++) {
    if (i == 40) data += "40\n";              // record 40: too few fields
    else if (i == 120) data += "120|a|b|\n";  // record 120: too many
    else data += std::to_string(i) + "|n" + std::to_string(i) + "|\n";
  }
  std::vector<std::string> want;
  for (int i = 1; i <= 250; i++)
    if (i != 40 && i != 120) want.push_back(std::to_string(i) + "|n" + std::to_string(i));
  // With 250 records, 1 gives each row its own batch and 1000 is never filled. 100 puts the two
  // bad records in different batches and leaves a partly filled one at the end.
  for (const char* batch : {"1", "1000", "100"}) {
    ASSERT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode;
    // The rows of the previous pass have to go, or the unique index would refuse the same ids
    // again.
    ASSERT_EQ(exec("delete from items"), 0) << sqlca.sqlerrm;
    sql_close_database();
    tqtest::ToolRun r = load(file_stmt(2) + "INSERT INTO items;\n", data, {"-n", batch});
    EXPECT_EQ(r.status, 0) << batch << r.out << r.err;
    EXPECT_EQ(rows("select id, name from items order by id", 2), want) << batch;
    std::string log = tqtest::TempDir::read(dir / "errors.log");
    EXPECT_NE(log.find("Record number 40:\n40|"), std::string::npos) << log;
    EXPECT_NE(log.find("Record number 120:\n120|a| ... "), std::string::npos) << log;
    // 250 records less the two rejected ones leave 248.
    EXPECT_NE(r.out.find("Table items: 248 rows loaded in all."), std::string::npos) << r.out;
  }
}

TEST_F(BulkOverTheServer, AHundredThousandRowsMatchTheirDataFile) {
  std::string data;
  std::vector<std::string> want;
  for (int i = 1; i <= 100000; i++) {
    // 7 and 100003 have no common factor and i stays below 100003, so no two names are equal: i =
    // 1 gives r7, and i = 14287 gives 100009 % 100003, r6. A name stored with the wrong id is
    // therefore noticed. The longest name has seven characters and fits char(10).
    std::string name = "r" + std::to_string(i * 7 % 100003);
    data += std::to_string(i) + "|" + name + "|\n";
    want.push_back(std::to_string(i) + "|" + name);
  }
  // Batches of 5000 split the file into 20.
  tqtest::ToolRun r = load(file_stmt(2) + "INSERT INTO items;\n", data, {"-n", "5000"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(rows("select id, name from items order by id", 2), want);
}

TEST_F(BulkOverTheServer, ByteAndTextFieldsAndFixedColumns) {
  ASSERT_EQ(sql_database("rtdb", 0), 0);
  ASSERT_EQ(exec("create table docs (id integer, body text, image byte)"), 0) << sqlca.sqlerrm;
  sql_close_database();
  // The newline inside the second field belongs to the TEXT value, so a record may run over two
  // lines. The second record has three empty fields after none of its delimiters are missing: id 2
  // with no body and no image.
  tqtest::ToolRun r = load(file_stmt(3) + "INSERT INTO docs;\n", "1|two\nlines|414243|\n2|||\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Row 2 is missing here and found by the next query, so its empty image was stored as NULL and
  // not as an empty value.
  EXPECT_EQ(rows("select id from docs where body is not null and image is not null", 1),
            (std::vector<std::string>{"1"}))
      << r.out;
  EXPECT_EQ(rows("select id from docs where image is null", 1), (std::vector<std::string>{"2"}));
  sql_close_database();
  std::string fixed =
      "FILE '" + (dir / "data.unl").string() +
      "' (i 1-2, n 3-7 NULL = 'none');\n"
      "INSERT INTO items VALUES (i, n);\n";  // 13: a short line gives an empty value
  // Columns 1-2 are the id and 3-7 the name. "12none" fills only four of the five name columns and
  // still matches the NULL text.
  r = load(fixed, "11abc\n12none\n13\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(rows("select id, name from items order by id", 2),
            (std::vector<std::string>{"11|abc", "12|NULL", "13|"}))
      << r.out;
}

// The record numbers of the rejected-row log, in order.
std::vector<long> logged_records(const std::string& log) {
  // stol stops at the colon after the digits, so "Record number 7:" gives 7. Repeated numbers are
  // kept, which lets a comparison notice a record logged twice.
  std::vector<long> out;
  const std::string mark = "Record number ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    out.push_back(std::stol(log.substr(at + mark.size())));
  return out;
}

// Buffers of five rows (FET_BUF_SIZE 4096, 804-byte rows) go out without
// waiting.  A row the server refuses (id 0 is taken), at each of 23
// positions, in the first, a middle and the last buffer of a batch, with a
// short record five records later (in the next buffer) and another refusal
// three after that: every other row is loaded, and the log names the
// records in file order, as with every send waiting for its reply.
TEST_F(BulkOverTheServer, RefusedRowsAtEveryPositionOfOverlappedBuffers) {
  // Set before load, so that the tool starts with it. A row takes 4 + 800 bytes: five make 4020
  // and fit, and a sixth would need 4824.
  tqtest::ScopedEnv env("FET_BUF_SIZE", "4096");
  ASSERT_EQ(sql_database("rtdb", 0), 0);
  ASSERT_EQ(exec("create table wide (id integer not null, name char(800))"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("create unique index wide_id on wide (id)"), 0) << sqlca.sqlerrm;
  // Records with id 0 collide with this row, wherever in the file they stand.
  ASSERT_EQ(exec("insert into wide values (0, 'taken')"), 0) << sqlca.sqlerrm;
  sql_close_database();
  const int n = 23;
  // 12 divides the 23 records over two batches and does not fit whole buffers of five; 100 keeps
  // them all in one batch.
  for (const char* batch : {"12", "100"}) {
    for (int f = 1; f <= n; f++) {
      // Near the end of the file these fall past record 23 and simply do not occur: for f = 16 the
      // short record is 21 and there is no second refusal, and for f = 23 only f itself is bad.
      int shorter = f + 5, refused = f + 8;
      std::string data;
      std::vector<std::string> want = {"0|taken"};
      std::vector<long> want_log;
      for (int i = 1; i <= n; i++) {
        if (i == f || i == refused) {
          // The name carries the record number, so a row that was wrongly loaded can be traced to
          // its record.
          data += "0|r" + std::to_string(i) + "|\n";
          want_log.push_back(i);
        } else if (i == shorter) {
          data += std::to_string(i) + "\n";
          want_log.push_back(i);
        } else {
          data += std::to_string(i) + "|n" + std::to_string(i) + "|\n";
          want.push_back(std::to_string(i) + "|n" + std::to_string(i));
        }
      }
      ASSERT_EQ(sql_database("rtdb", 0), 0);
      // Keeps row 0, which the next pass needs for its refusals.
      ASSERT_EQ(exec("delete from wide where id > 0"), 0) << sqlca.sqlerrm;
      sql_close_database();
      tqtest::ToolRun r = load(file_stmt(2) + "INSERT INTO wide;\n", data, {"-n", batch});
      SCOPED_TRACE(std::string("batch ") + batch + ", refused record " + std::to_string(f));
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(rows("select id, name from wide order by id", 2), want) << r.out;
      // The comparison is exact while the log's path is the same in every pass, so it relies on
      // the loader starting the log afresh on each run.
      EXPECT_EQ(logged_records(tqtest::TempDir::read(dir / "errors.log")), want_log) << r.out;
      // The row with id 0 was there before the load and is not counted. For f = 1 the records 1, 6
      // and 9 are bad, which leaves 20 rows loaded.
      std::string total = "Table wide: " + std::to_string(want.size() - 1) + " rows loaded in all.";
      EXPECT_NE(r.out.find(total), std::string::npos) << r.out;
    }
  }
}

// TEXT values send their buffer at once: refusals around them, a NULL
// TEXT value packing like any other.
TEST_F(BulkOverTheServer, RefusedRowsBesideTextRowsOfOverlappedBuffers) {
  tqtest::ScopedEnv env("FET_BUF_SIZE", "4096");
  ASSERT_EQ(sql_database("rtdb", 0), 0);
  ASSERT_EQ(exec("create table notes (id integer not null, name char(800), body text)"), 0)
      << sqlca.sqlerrm;
  ASSERT_EQ(exec("create unique index notes_id on notes (id)"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("insert into notes values (0, 'taken', null)"), 0) << sqlca.sqlerrm;
  sql_close_database();
  const int n = 17;
  for (int f = 1; f <= n; f++) {
    std::string data;
    std::vector<std::string> want = {"0"};
    std::vector<long> want_log;
    int bodies = 0;
    for (int i = 1; i <= n; i++) {
      // Only records 7 and 14 carry text; the empty body of the others loads as NULL.
      std::string body = i % 7 == 0 ? "text " + std::to_string(i) : "";
      // The distance of 6 lets a refusal fall on a text row as well as beside one: f = 1 refuses
      // records 1 and 7, and f = 8 refuses 8 and 14.
      if (i == f || i == f + 6) {
        data += "0|r|" + body + "|\n";
        want_log.push_back(i);
      } else {
        data += std::to_string(i) + "|n|" + body + "|\n";
        want.push_back(std::to_string(i));
        // Counts only the texts of rows that should be loaded: two as a rule, but one for f = 1,
        // where record 7 is refused.
        bodies += !body.empty();
      }
    }
    ASSERT_EQ(sql_database("rtdb", 0), 0);
    ASSERT_EQ(exec("delete from notes where id > 0"), 0) << sqlca.sqlerrm;
    sql_close_database();
    // A batch of 10 splits the 17 records so that each of the two batches holds one of the text
    // rows.
    tqtest::ToolRun r = load(file_stmt(3) + "INSERT INTO notes;\n", data, {"-n", "10"});
    SCOPED_TRACE("refused record " + std::to_string(f));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(rows("select id from notes order by id", 1), want) << r.out;
    // A text must neither be lost with a refused neighbour nor end up in another row whose body
    // should be NULL.
    EXPECT_EQ(rows("select count(*) from notes where body is not null", 1),
              (std::vector<std::string>{std::to_string(bodies)}));
    EXPECT_EQ(logged_records(tqtest::TempDir::read(dir / "errors.log")), want_log) << r.out;
  }
}

}  // namespace
