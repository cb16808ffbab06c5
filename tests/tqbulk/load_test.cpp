// The load end to end over the recording SQL fake: options, preparation,
// delimited and fixed records, batches and their record numbers, rejected
// rows and the error log, BYTE and TEXT values, and fatal errors.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tqbulk/sql_fake.h"
#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_front.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_load.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_settings.h"
#include "tools/tqdump/blob_temp.h"

namespace tqbulk_test {
namespace {

// Carries the exit code out of throw_exit. A fatal exit thereby unwinds the stack back to run(),
// which catches it, and the test process lives on.
struct Exit {
  int code;
};

// The hooks are plain function pointers with no room for a fixture pointer, so they reach the
// running test through these two globals. SetUp points them at its own members before it sets the
// hooks.
std::string* out_sink = nullptr;
std::vector<int>* numbers_sink = nullptr;

void record_text(const char* t) { *out_sink += t; }
// Keeps each message twice: as formatted text in out, and as a number that said() and the counting
// loops look up without depending on the wording.
void record_message(const ld_msg_record* m) {
  char text[1024];
  ld_format_message(m, text, sizeof text);
  *out_sink += std::string("\n") + text + "\n";
  numbers_sink->push_back(m->number);
}
void throw_exit(int code) { throw Exit{code}; }

class LoadTest : public ::testing::Test {
 protected:
  // TMP is moved into the test's own directory, where ByteAndTextValuesAreLoadedThroughTempFiles
  // later looks for leftover files. The sinks are set before the hooks, since a message may arrive
  // as soon as those are in place.
  void SetUp() override {
    env.set("TMP", dir.str()).unset("DELIMIDENT");
    blob_temp_reset();
    out_sink = &out;
    numbers_sink = &numbers;
    ld_host_hooks hooks = {record_text, record_message, nullptr, throw_exit, nullptr};
    ld_set_hooks(&hooks);
    ld_messages_clear();
    // ld_config and ld_run are globals that outlive a test, so both get fixed values here whatever
    // an earlier test or its options left in them.
    memset(&ld_config, 0, sizeof ld_config);
    ld_run = ld_run_settings{0, 10, 0, 100, 0, 0, 0, 0, {0}};
    ld_set_client_charset(nullptr);
    ld_parse_state_reset();
    ld_load_reset();
    install_fake_sql(&sql);
    // The default table has two columns and a unique first one, so a second row with the same id
    // is refused. Tests that load the same ids again have to clear the rows or turn unique_first
    // off.
    FakeTable t;
    t.columns = {"id", "name"};
    t.types = {2, 0};
    t.unique_first = true;
    sql.tables["items"] = t;
  }
  // Load and parse state are reset while the fake is still installed. The fake and the hooks must
  // be taken out here because sql, out and numbers are members that die with the fixture.
  void TearDown() override {
    ld_load_reset();
    ld_parse_state_reset();
    install_fake_sql(nullptr);
    ld_set_hooks(nullptr);
    ld_set_client_charset(nullptr);
    blob_temp_reset();
  }

  std::string path(const std::string& name) { return (dir / name).string(); }

  // Runs tqbulk with args; -c, -d and -l are added unless given.
  int run(std::vector<std::string> args, bool defaults = true) {
    if (defaults) {
      // The defaults go in front, so the caller's own arguments come last on the command line.
      // OptionTable passes false to control the whole line itself.
      args.insert(args.begin(), {"-d", "db", "-c", path("cmd.ctl"), "-l", path("errors.log")});
    }
    args.insert(args.begin(), "tqbulk");
    std::vector<char*> argv;
    // argv points into the strings of args, so args may not change from here on. The closing null
    // is left out of the count passed on, as with the argc of main.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code;
    // A run can end by returning or by throw_exit; both ways give the caller a plain code.
    try {
      code = ld_front_run(static_cast<int>(args.size()), argv.data());
    } catch (const Exit& e) {
      code = e.code;
    }
    // Reached on both ways out, so one test can call run() several times. The contents of out,
    // numbers and sql are kept between runs; a test that judges a single run clears what it looks
    // at.
    ld_load_reset();
    ld_parse_state_reset();
    return code;
  }

  void files(const std::string& commands, const std::string& data) {
    dir.write("cmd.ctl", commands);
    dir.write("data.unl", data);
  }
  // file_stmt(2) gives FILE '<dir>/data.unl' DELIMITER '|' 2; with a newline, ready to be followed
  // by INSERT statements.
  std::string file_stmt(int fields) {
    return "FILE '" + path("data.unl") + "' DELIMITER '|' " + std::to_string(fields) + ";\n";
  }
  std::string log() { return tqtest::TempDir::read(dir / "errors.log"); }
  // Returns the first column of each row in table order. A table name not yet in the map is
  // created empty by the lookup and gives an empty list.
  std::vector<std::string> ids(const std::string& table = "items") {
    std::vector<std::string> v;
    for (auto& r : sql.tables[table].rows) v.push_back(r[0]);
    return v;
  }
  // Looks for a statement that starts with lower-case "insert", the form sent to the server, and
  // gives an empty string if there was none.
  std::string first_insert() const {
    for (auto& t : sql.statements)
      if (t.rfind("insert", 0) == 0) return t;
    return "";
  }
  bool said(int number) const {
    for (int n : numbers)
      if (n == number) return true;
    return false;
  }

  // Members are destroyed in reverse order, so dir outlives env, whose TMP value names it.
  tqtest::TempDir dir{"tqbulk-load"};
  tqtest::ScopedEnv env;
  FakeSql sql;
  std::string out;
  std::vector<int> numbers;
};

// numbered(1, 2) is "1|n1|\n2|n2|\n", so in a file made by one call starting at 1 the id equals
// the record number. Tests rely on this to predict the numbers in the log.
std::string numbered(int from, int to) {
  std::string d;
  for (int i = from; i <= to; i++) d += std::to_string(i) + "|n" + std::to_string(i) + "|\n";
  return d;
}

std::vector<std::string> range_ids(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; i++) v.push_back(std::to_string(i));
  return v;
}

TEST_F(LoadTest, DelimitedRecordsAreLoadedAndCommittedPerBatch) {
  files(file_stmt(2) + "INSERT INTO items;\n", numbered(1, 250));
  EXPECT_EQ(run({"-n", "100"}), 0) << out;
  EXPECT_EQ(ids(), range_ids(1, 250));
  int commits = 0;
  for (auto& l : sql.log) commits += l == "commit";
  EXPECT_EQ(commits, 3);  // after records 100 and 200, and at the end
  // Progress message 16213 comes with the two full batches, at 100 and 200. The last 50 records
  // are covered by the closing message 16214 instead.
  int progress = 0;
  for (int n : numbers) progress += n == 16213;
  EXPECT_EQ(progress, 2);
  EXPECT_TRUE(said(16214));
  EXPECT_NE(out.find("250"), std::string::npos);
  EXPECT_EQ(first_insert(), "insert into items values(?, ?)");
}

TEST_F(LoadTest, RecordNumbersCountRejectedAndSkippedRecords) {
  std::string data =
      "1|a|\n"    // 1 skipped
      "2\n"       // 2 skipped although short
      "3|c|\n"    // 3 loaded
      "4\n"       // 4 short: 16242
      "5|e|\n"    // 5 loaded
      "6|f|x|\n"  // 6 extra: 16246
      "7|g|\n";   // 7 loaded
  files(file_stmt(2) + "INSERT INTO items;\n", data);
  // Two records are rejected, yet the code is 0: rejections within the error limit do not make the
  // run fail.
  EXPECT_EQ(run({"-i", "2"}), 0) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"3", "5", "7"}));
  std::string l = log();
  EXPECT_NE(l.find("Record number 4:"), std::string::npos) << l;
  EXPECT_NE(l.find("Record number 6:"), std::string::npos) << l;
  EXPECT_EQ(l.find("Record number 2:"), std::string::npos) << l;
  // Record 6 has three fields where two are declared; the echo shows the first two and puts " ...
  // " in place of the rest.
  EXPECT_NE(l.find("6|f| ... "), std::string::npos) << l;
  EXPECT_EQ(ld_error_count(), 0);  // reset by the run's end in run()
}

TEST_F(LoadTest, ACompleteLastRecordWithoutNewlineIsLoaded) {
  // The three endings are a last delimiter without newline, neither of them, and records that
  // leave out the delimiter after their last field altogether. All give the same two rows.
  for (const char* data : {"1|a|\n2|b|", "1|a|\n2|b", "1|a\n2|b"}) {
    // Without this the second pass would meet ids 1 and 2 again and have both refused as
    // duplicates.
    sql.tables["items"].rows.clear();
    files(file_stmt(2) + "INSERT INTO items;\n", data);
    EXPECT_EQ(run({}), 0) << data << out;
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"})) << data;
  }
}

TEST_F(LoadTest, ALastRecordCutShortIsReportedAndTheLoadEnds) {
  // The INSERT uses two of the three declared fields. Record 2 has both of those but lacks the
  // third, and is still rejected: the count in the FILE statement decides.
  files(file_stmt(3) + "INSERT INTO items (id, name) VALUES (f01, f02);\n", "1|a|z|\n2|b");
  EXPECT_EQ(run({}), 0) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(said(16214));
  EXPECT_NE(log().find("Record number 2:"), std::string::npos);
}

TEST_F(LoadTest, BatchSizeDoesNotChangeTheTable) {
  // The second id 7 is record 41 of 61, so 60 rows remain. With batches of 1 it fails alone, with
  // 1000 it fails among all the others, and the resulting rows must be equal, order included.
  std::string data = numbered(1, 40) + "7|dup|\n" + numbered(41, 60);
  files(file_stmt(2) + "INSERT INTO items;\n", data);
  ASSERT_EQ(run({"-n", "1"}), 0) << out;
  auto one = sql.tables["items"].rows;
  sql.tables["items"].rows.clear();
  ASSERT_EQ(run({"-n", "1000"}), 0) << out;
  EXPECT_EQ(sql.tables["items"].rows, one);
  EXPECT_EQ(one.size(), 60u);
}

TEST_F(LoadTest, ADuplicateKeyInTheSeventhRecordOfABatchIsReportedByItsNumber) {
  sql.tables["items"].rows.push_back({"7", "old"});
  // With four rows to a buffer, id 7 falls inside the group 5 to 8, not at its edge. Its number
  // must therefore be worked out from the failing row, and ids 8 to 10 must still be loaded.
  sql.buffer_rows = 4;
  sql.duplicate_code = -206;  // a text that takes sqlerrm
  files(file_stmt(2) + "INSERT INTO items;\n", numbered(1, 10));
  EXPECT_EQ(run({"-n", "10"}), 0) << out;
  // The old row with id 7 was in the table first, so it leads the list and the loaded ids follow
  // without 7.
  std::vector<std::string> want = {"7"};
  for (int i = 1; i <= 10; i++)
    if (i != 7) want.push_back(std::to_string(i));
  EXPECT_EQ(ids(), want);
  std::string l = log();
  EXPECT_NE(l.find("Record number 7:"), std::string::npos) << l;
  EXPECT_NE(l.find("7|n7|"), std::string::npos) << l;
  // The server text holds a '%': printed as text, not used as a format.
  EXPECT_NE(l.find("100%"), std::string::npos) << l;
}

TEST_F(LoadTest, AReadingErrorShowsNoISAMLineOfAnEarlierSQLError) {
  // Record 3 fails at the batch's flush; nothing runs before record 4.
  sql.tables["items"].rows.push_back({"3", "old"});
  // Without a log there is no transaction to begin, and -r leaves out the table lock, so no
  // statement comes between the failed flush and record 4 to replace the old error state.
  sql.logged = false;
  files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\n2|b|\n3|c|\nshort\n4|d|\n");
  EXPECT_EQ(run({"-n", "3", "-r"}), 0) << out;
  std::string l = log();
  const std::string isam = "A duplicate value was found for a unique key.";
  size_t first = l.find(isam);
  ASSERT_NE(first, std::string::npos) << l;
  EXPECT_EQ(l.find(isam, first + 1), std::string::npos) << l;
  EXPECT_NE(l.find("Record number 4:"), std::string::npos) << l;
}

TEST_F(LoadTest, AFailingRowLaterInTheFileKeepsItsOwnRecordNumber) {
  sql.tables["items"].rows.push_back({"15", "old"});
  // The bad line is record 12, so every id from 12 on sits one record later: id 15 is record 16.
  // The record skipped by -i 1 counts as well.
  std::string data = numbered(1, 11) + "bad\n" + numbered(12, 20);
  files(file_stmt(2) + "INSERT INTO items;\n", data);
  EXPECT_EQ(run({"-n", "10", "-i", "1"}), 0) << out;
  std::string l = log();
  EXPECT_NE(l.find("Record number 12:"), std::string::npos) << l;
  EXPECT_NE(l.find("Record number 16:"), std::string::npos) << l;  // the row of id 15
  // One old row plus 20 good lines, less the skipped record 1 and the duplicate id 15, makes 20.
  EXPECT_EQ(sql.tables["items"].rows.size(), 1u + 20u - 1u - 1u);
}

TEST_F(LoadTest, AConnectionErrorEndsTheLoadWithoutCountingRows) {
  // Buffer and batch are both five rows, so two sends give two committed batches, 10 rows and two
  // progress messages. The third send fails, and no record may be blamed for it.
  sql.fail_send_code = -25587;
  sql.fail_after_sends = 2;
  sql.buffer_rows = 5;
  files(file_stmt(2) + "INSERT INTO items;\n", numbered(1, 40));
  EXPECT_EQ(run({"-n", "5"}), 1) << out;
  EXPECT_EQ(sql.tables["items"].committed, 10u);
  int progress = 0;
  for (int n : numbers) progress += n == 16213;
  EXPECT_EQ(progress, 2);
  EXPECT_EQ(log().find("Record number"), std::string::npos);
  // A lost connection has no database to close: a close would only open a
  // new implicit connection.
  for (const std::string& line : sql.log) EXPECT_NE(line, "close database");
}

TEST_F(LoadTest, TheErrorLimitStopsTheLoadAndCommits) {
  // With -e 1 the record x is tolerated and y goes over the limit. Loading stops there, rows 1 and
  // 2 are committed, and id 3 is not loaded.
  files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\nx\n2|b|\ny\n3|c|\n");
  EXPECT_EQ(run({"-e", "1"}), 1) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(sql.tables["items"].committed, 2u);
}

TEST_F(LoadTest, WithoutAnErrorLimitTheFirstRejectedRecordStops) {
  files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\nx\n2|b|\n");
  // A limit of 0 tolerates no rejection, but the good row read before it is still committed.
  EXPECT_EQ(run({"-e", "0"}), 1) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(sql.tables["items"].committed, 1u);
}

TEST_F(LoadTest, ThePromptAtTheLimitRollsBackOrCommits) {
  struct Case {
    // With batches of two, ids 1 and 2 are committed and 3 is pending when x is rejected. A yes
    // rolls back the pending row and leaves 2; a no, or end of input, commits it and leaves 3.
    const char* answer;
    size_t committed;
  } cases[] = {{"y\n", 2u}, {"Yes\n", 2u}, {"n\n", 3u}, {"", 3u}};
  for (const Case& c : cases) {
    sql.tables["items"].rows.clear();
    sql.tables["items"].committed = 0;
    dir.write("answer", c.answer);
    // The prompt reads the real stdin, so each case replaces it with a file holding the answer.
    ASSERT_NE(freopen(path("answer").c_str(), "r", stdin), nullptr);
    files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\n2|b|\n3|c|\nx\n5|e|\n");
    EXPECT_EQ(run({"-p", "-e", "0", "-n", "2"}), 1) << out;  // record 3 is in the open batch
    EXPECT_EQ(sql.tables["items"].committed, c.committed) << c.answer;
    EXPECT_TRUE(said(16231));
  }
  // Leaves stdin at end of file, so that later tests in this process don't read the last answer
  // file.
  ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
}

TEST_F(LoadTest, PromptModeNeedsTransactions) {
  sql.logged = false;
  files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\n");
  // The prompt offers a rollback, which a database without a log can't do, so -p is refused before
  // any row. The same database loads normally without it.
  EXPECT_EQ(run({"-p"}), 1) << out;
  EXPECT_TRUE(ids().empty());
  sql.logged = false;
  EXPECT_EQ(run({}), 0) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"1"}));
}

TEST_F(LoadTest, TablesAreLockedAsTheOptionsSay) {
  files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\n2|b|\n3|c|\n");
  // A table lock ends with its transaction and is taken again for the next one. Three records in
  // batches of two therefore need two share locks, while the -k run needs a single exclusive one.
  struct Case {
    std::vector<std::string> args;
    const char* lock;  // null: no lock
    int count;
  } cases[] = {{{"-n", "2"}, "lock table items in share mode", 2},
               {{"-k"}, "lock table items in exclusive mode", 1},
               {{"-r"}, nullptr, 0}};
  for (const Case& c : cases) {
    sql.log.clear();
    sql.tables["items"].rows.clear();
    EXPECT_EQ(run(c.args), 0) << out;
    int locks = 0;
    for (auto& l : sql.log)
      if (l.rfind("lock table", 0) == 0) {
        locks++;
        if (c.lock) {
          EXPECT_EQ(l, c.lock);
        }
      }
    EXPECT_EQ(locks, c.count);
  }
}

TEST_F(LoadTest, AFieldForBlobAndAnotherTypeIsRefusedBeforeAnyRow) {
  FakeTable b;
  b.columns = {"id", "data"};
  // Type 11 is a BYTE column and 12 a TEXT column; 0 is the type of the plain name column in
  // items.
  b.types = {2, 11};
  sql.tables["bytes"] = b;
  FakeTable t = b;
  t.types = {2, 12};
  sql.tables["texts"] = t;
  FakeTable c = b;
  c.types = {2, 0};
  sql.tables["chars"] = c;
  for (const char* second : {"texts", "chars"}) {
    numbers.clear();
    // Both INSERT statements take field 2, once for BYTE and once for another type. The clash is
    // found while the statements are prepared, so the first table stays empty too.
    files(file_stmt(2) + "INSERT INTO bytes;\nINSERT INTO " + second + ";\n", "1|41|\n");
    EXPECT_EQ(run({}), 1) << second << out;
    EXPECT_TRUE(said(16239)) << second;
    EXPECT_TRUE(sql.tables["bytes"].rows.empty());
  }
}

TEST_F(LoadTest, ByteAndTextValuesAreLoadedThroughTempFiles) {
  FakeTable t;
  t.columns = {"id", "b", "t"};
  t.types = {2, 11, 12};
  sql.tables["blobs"] = t;
  // BYTE data is pairs of hexadecimal digits, so 41420a is three bytes. The newline inside record
  // 1's TEXT field is data and doesn't end the record, empty fields become NULL, and \| stands for
  // a plain delimiter character.
  files(file_stmt(3) + "INSERT INTO blobs;\n", "1|41420a|two\nlines|\n2|||\n3|ff|a\\|b|\n");
  // Batches of two put a commit between records 2 and 3, so BYTE and TEXT values are loaded on
  // both sides of it.
  EXPECT_EQ(run({"-n", "2"}), 0) << out;
  auto& rows = sql.tables["blobs"].rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "x41420a", "two\nlines"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "NULL", "NULL"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "xff", "a|b"}));
  // Every temp file is gone at the end.
  int left = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    left += e.path().filename().string().rfind("dbx", 0) == 0;
  EXPECT_EQ(left, 0);
}

TEST_F(LoadTest, BadHexadecimalDataIsReportedAndTheLoadGoesOn) {
  FakeTable t;
  t.columns = {"id", "b"};
  t.types = {2, 11};
  sql.tables["blobs"] = t;
  // Record 1 holds a character that is no hexadecimal digit, record 2 an odd number of digits.
  // Each is rejected by itself and record 3 still loads.
  files(file_stmt(2) + "INSERT INTO blobs;\n", "1|4g|\n2|123|\n3|00|\n");
  EXPECT_EQ(run({}), 0) << out;
  EXPECT_TRUE(said(16240));
  EXPECT_TRUE(said(16241));
  ASSERT_EQ(sql.tables["blobs"].rows.size(), 1u);
  EXPECT_EQ(sql.tables["blobs"].rows[0][0], "3");
  std::string l = log();
  EXPECT_NE(l.find("Record number 1:"), std::string::npos) << l;
  EXPECT_NE(l.find("Record number 2:"), std::string::npos) << l;
}

TEST_F(LoadTest, BytesThatFormNoCharacterAreReportedAndTheLoadGoesOn) {
  ld_set_client_charset(tq_test_twobyte_charset());
  // The bytes 81 41 form one character of the test set although 41 alone is the letter A, and they
  // must arrive unchanged. The byte 80 begins no character, so record 2 is rejected.
  files(file_stmt(2) + "INSERT INTO items;\n", "1|\x81\x41|\n2|\x80x|\n3|c|\n");
  EXPECT_EQ(run({}), 0) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(said(16243) || log().find("Field 2") != std::string::npos) << log();
  EXPECT_EQ(sql.tables["items"].rows[0][1], "\x81\x41");
}

TEST_F(LoadTest, FixedColumnsCountCharactersOfMultibyteText) {
  ld_set_client_charset(tq_test_twobyte_charset());
  std::string cmd = "FILE '" + path("data.unl") +
                    "' (a 1-2, b 3-5 NULL = 'zzz');\n"
                    "INSERT INTO items VALUES (a, b);\n";
  // Columns 3-5 of record 1 hold two two-byte characters and an x: three characters in five bytes.
  // Record 3 ends inside b and loads with the one character it has; record 4 ends before b begins
  // and is not loaded.
  files(cmd, "01\x81\x41\x82\x42x\n02zzz\n03\x83\x43\n0\n");
  EXPECT_EQ(run({}), 0) << out;
  auto& rows = sql.tables["items"].rows;
  ASSERT_EQ(rows.size(), 3u) << log();
  EXPECT_EQ(rows[0], (std::vector<std::string>{"01", "\x81\x41\x82\x42x"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"02", "NULL"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"03", "\x83\x43"}));
  EXPECT_TRUE(said(16250) || log().find("Record number 4:") != std::string::npos) << log();
}

TEST_F(LoadTest, FixedByteAndTextFields) {
  FakeTable t;
  t.columns = {"id", "b", "t"};
  t.types = {2, 11, 12};
  sql.tables["blobs"] = t;
  std::string cmd = "FILE '" + path("data.unl") + "' (i 1, b 2-5, t 6-8);\nINSERT INTO blobs;\n";
  // Columns 2-5 are read as hexadecimal digits. In record 2 the last of them is a blank, so that
  // record is rejected.
  files(cmd, "1abcdxyz\n2abc xyz\n");
  EXPECT_EQ(run({}), 0) << out;
  ASSERT_EQ(sql.tables["blobs"].rows.size(), 1u);
  EXPECT_EQ(sql.tables["blobs"].rows[0], (std::vector<std::string>{"1", "xabcd", "xyz"}));
  EXPECT_NE(log().find("Record number 2:"), std::string::npos);
}

TEST_F(LoadTest, OwnersAreQuotedAndManyInsertsWork) {
  sql.tables["o\"x"] = sql.tables["items"];
  // The owner is written in single quotes in the command file. In the SQL it goes into double
  // quotes, with the quote inside the name doubled.
  std::string cmd = file_stmt(2) + "INSERT INTO 'o\"x'.items;\n";
  for (int i = 0; i < 17; i++) cmd += "INSERT INTO items (id) VALUES (f01);\n";
  // All 18 INSERT statements write to items, so each id arrives 18 times: 2 rows from the first
  // statement and 17 times 2 from the others, 36 in all.
  sql.tables["items"].unique_first = false;
  files(cmd, "1|a|\n2|b|\n");
  EXPECT_EQ(run({}), 0) << out;
  EXPECT_EQ(first_insert().rfind("insert into \"o\"\"x\".items", 0), 0u) << first_insert();
  EXPECT_EQ(sql.tables["items"].rows.size(), 2u + 17u * 2u);
}

TEST_F(LoadTest, AnEmptyDataFileLoadsNothingAndPrintsTheTotals) {
  files(file_stmt(2) + "INSERT INTO items;\n", "");
  EXPECT_EQ(run({}), 0) << out;
  EXPECT_TRUE(ids().empty());
  EXPECT_NE(out.find("Table items: 0 rows loaded in all."), std::string::npos) << out;
}

TEST_F(LoadTest, EveryUnitOfTheCommandFileRuns) {
  dir.write("second.unl", "8|h|\n9|i|\n");
  std::string cmd = file_stmt(2) + "INSERT INTO items;\n" + "FILE '" + path("second.unl") +
                    "' DELIMITER '|' 2;\nINSERT INTO items;\n";
  // The first unit's rejected record stays within the limit of 1, so the second FILE statement
  // still runs and the code is 0.
  files(cmd, "1|a|\nx\n");
  EXPECT_EQ(run({"-e", "1"}), 0) << out;
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "8", "9"}));
  // The error log of the run holds the first unit's rejected record.
  EXPECT_NE(log().find("Record number 2:"), std::string::npos);
}

TEST_F(LoadTest, ConstantsOnlyInsertOneRowPerUnit) {
  // The INSERT names no field, so nothing in it depends on a record: three records still give one
  // row.
  files(file_stmt(1) + "INSERT INTO items VALUES (5, 'k');\n", "a|\nb|\nc|\n");
  EXPECT_EQ(run({}), 0) << out;
  ASSERT_EQ(sql.tables["items"].rows.size(), 1u);
  EXPECT_EQ(sql.tables["items"].rows[0], (std::vector<std::string>{"5", "k"}));
}

TEST_F(LoadTest, AMissingTableStopsBeforeAnyRecord) {
  files(file_stmt(2) + "INSERT INTO nothere;\n", "1|a|\n");
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(said(16236));
}

TEST_F(LoadTest, ASynonymTakesTheColumnCountOfItsTable) {
  FakeTable s;
  s.synonym = true;
  s.base = "items";
  s.columns = {"id", "name"};
  s.types = {2, 0};
  sql.tables["syn"] = s;
  files(file_stmt(2) + "INSERT INTO syn;\n", "1|a|\n");
  EXPECT_EQ(run({}), 0) << out;
  // The command gives no column list, so the two parameter marks depend on the column count found
  // for the synonym. The statement keeps the synonym's name.
  EXPECT_EQ(first_insert(), "insert into syn values(?, ?)");
  bool quoted_t = false;
  for (auto& st : sql.log) quoted_t = quoted_t || st.find("'T'") != std::string::npos;
  (void)quoted_t;
}

TEST_F(LoadTest, ARejectedRecordIsEchoedWithEscapes) {
  FakeTable t;
  t.columns = {"id", "name", "t"};
  t.types = {2, 0, 12};
  t.unique_first = true;
  t.rows.push_back({"1", "x", "y"});
  sql.tables["three"] = t;
  files(file_stmt(3) + "INSERT INTO three;\n", "1|a\\|b\\\\||\n1|z|txt|\n");
  EXPECT_EQ(run({}), 0) << out;
  std::string l = log();
  EXPECT_NE(l.find("1|a\\|b\\\\||"), std::string::npos) << l;
  EXPECT_NE(l.find("1|z|<BYTE or TEXT value>|"), std::string::npos) << l;
}

struct OptionCase {
  std::vector<std::string> args;
  int code;
  int message;  // expected message, 0 none
};

TEST_F(LoadTest, OptionTable) {
  files(file_stmt(2) + "INSERT INTO items;\n", "1|a|\n");
  // Both INSERT statements are malformed, one lacking INTO and one lacking a table. The -s case
  // that reads this file must fail with a syntax error.
  dir.write("bad.ctl", "FILE x DELIMITER '|' 1;\nINSERT items;\nINSERT INTO ;\n");
  dir.write("empty.ctl", "{ only a comment }\n");
  std::string c = path("cmd.ctl"), l = path("errors.log");
  // Among the limits tried: a value joined to its option (-e5) is refused, 99999999999 doesn't fit
  // an int while 2147483647, the largest 32-bit one, is taken, and -k may be repeated but not
  // combined with -r.
  const OptionCase cases[] = {
      {{"-d"}, 0, 0},
      {{"-d", "db", "-c", c, "-l", l, "-e5"}, 1, 0},
      {{"-d", "db", "-l", l, "-c"}, 1, 0},
      {{"-c", c, "-l", l, "-d"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "-n", "0"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "-e", "-1"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "-i", "x"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "-n", "99999999999"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "-X", "-X"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "stray"}, 1, 0},
      {{"-d", "db", "-c", c, "-l", l, "-k", "-r"}, 1, 16257},
      {{"-d", "db", "-c", c, "-l", l, "-k", "-k"}, 0, 0},
      {{"-d", "db", "-c", c, "-l", c}, 1, 16233},
      {{"-d", "db", "-c", c, "-l", l, "-s"}, 0, 0},
      {{"-d", "db", "-c", path("bad.ctl"), "-l", l, "-s"}, 1, 16218},
      {{"-d", "db", "-c", path("empty.ctl"), "-l", l}, 0, 16238},
      {{"-d", "db", "-c", c, "-l", l, "-n", "1", "-e", "0", "-i", "0"}, 0, 0},
      {{"-d", "db", "-c", c, "-l", l, "-n", "2147483647"}, 0, 0},
  };
  for (const OptionCase& oc : cases) {
    // Cleared for each case so that said() can't find a message of an earlier one, and so that id
    // 1 isn't refused as a duplicate.
    numbers.clear();
    out.clear();
    sql.tables["items"].rows.clear();
    std::string shown;
    for (auto& a : oc.args) shown += a + " ";
    EXPECT_EQ(run(oc.args, false), oc.code) << shown << out;
    if (oc.message != 0) {
      EXPECT_TRUE(said(oc.message)) << shown << out;
    }
  }
}

TEST_F(LoadTest, UsageSaysWhatTheExitCodeMeans) {
  // The usage text goes to stdout, not through the record_text hook, so it has to be captured
  // there.
  testing::internal::CaptureStdout();
  ld_usage();
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("Exit code"), std::string::npos);
  EXPECT_NE(text.find("rejected"), std::string::npos);
}

TEST_F(LoadTest, PromptsReadBoundedAnswers) {
  ld_options o;
  char a0[] = "tqbulk", a1[] = "-s", a2[] = "-r";
  char* argv[] = {a0, a1, a2, nullptr};
  ASSERT_EQ(ld_read_options(3, argv, &o), LD_OPTIONS_OK);
  // The first answer is cut at the blank. The rest of that line must be dropped, or "rest" would
  // be taken as the command file.
  std::string in = "mydb rest\n" + std::string("cmd.ctl\n") + "log\n";
  FILE* i = fmemopen(in.data(), in.size(), "r");
  char buf[256];
  FILE* w = fmemopen(buf, sizeof buf, "w");
  EXPECT_EQ(ld_prompt_missing(&o, i, w), 0);
  fclose(i);
  fclose(w);
  EXPECT_STREQ(o.database, "mydb");
  EXPECT_STREQ(o.command_file, "cmd.ctl");
  EXPECT_STREQ(o.error_log, "log");
  ld_options p;
  ASSERT_EQ(ld_read_options(3, argv, &p), LD_OPTIONS_OK);
  // An answer of 400 characters is too long and must give -1, not a shortened name.
  std::string longer(400, 'x');
  i = fmemopen(longer.data(), longer.size(), "r");
  w = fmemopen(buf, sizeof buf, "w");
  EXPECT_EQ(ld_prompt_missing(&p, i, w), -1);
  fclose(i);
  fclose(w);
}

}  // namespace
}  // namespace tqbulk_test
