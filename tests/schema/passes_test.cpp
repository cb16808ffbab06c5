// The schema passes over the fixture database through the recording fake:
// the statement texts they send, and how they meet catalog data that is
// damaged, hostile or unusual.
#include <gtest/gtest.h>

#include "base/text6.h"
#include "schema/schema_db.h"
#include "schema/schema_hooks.h"
#include "schema/schema_passes.h"
#include "schema/schema_settings.h"
#include "schema/stmt_buffer.h"
#include "tests/schema/fixture_db.h"
#include "tests/support/scoped_env.h"

namespace schema_test {
namespace {

// Runs the schema passes against the fixture database and judges them from outside. A test usually
// creates an OutputCapture, opens the fixture, changes the catalog or scripts a reply in the fake,
// and then calls a pass. It checks the return code, the statement texts the fake received, the
// captured schema text and the notices on stdout, and often that no cursor stays open. Settings,
// hooks and database state are global, so the order of opening, changing and closing matters.
class Passes : public FixtureDb {
 protected:
  void SetUp() override {
    FixtureDb::SetUp();
    // A DELIMIDENT set in the developer's own environment would change how names are quoted, so
    // each test starts without it.
    env_.unset("DELIMIDENT");
  }
  void TearDown() override {
    // The hook is a global pointer. Left set, it would be called by the passes of later tests.
    schema_hooks.unload = nullptr;
    FixtureDb::TearDown();
  }
  // Direct catalog change on the session's open database.
  void catalog(const std::string& sqlite_text) { session_->db().run(sqlite_text); }
  // Looks an id up by table name, so the tests need not fix the fixture's numbering. The name is
  // bound as a parameter, and a missing table gives 0.
  int tabid_of(const std::string& name) {
    auto rows = session_->db().query("SELECT tabid FROM systables WHERE tabname = ?",
                                     {tqs::Value::text(name)});
    return rows.empty() ? 0 : static_cast<int>(rows[0][0].i);
  }
  tqtest::ScopedEnv env_;
};

// Pins the complete filter for plain values, as the counterpart of the quoting test below: nothing
// is doubled when there is nothing to double. Closing must also release the cursor in the fake.
TEST_F(Passes, OrdinaryFiltersGiveTheStatementTextsAsWritten) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  ASSERT_EQ(open_table_cursor("dbo", "customer", 'T'), 0);
  EXPECT_TRUE(fake_->sent(
      "select tabid from quelmara.systables where tabid > 99 and owner = 'dbo' and tabname = "
      "'customer' and tabtype = 'T' and tabid not in (select viotid from quelmara.sysviolations) "
      "and tabid not in (select diatid from quelmara.sysviolations) order by tabid ;"));
  EXPECT_EQ(close_table_cursor(), 0);
  EXPECT_EQ(fake_->open_cursors(), 0);
}

// Inside a literal a quote is written twice, so o' becomes 'o'''. Undoubled, the quote in the
// owner value would end the literal and the rest would be read as a further condition that is true
// for every row. No object has these names, so the passes find nothing and return 0, and no grant
// is written.
TEST_F(Passes, QuotesInFilterValuesAreDoubled) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  const char* owner = "o' or '1'='1";
  const char* table = "t'x";
  EXPECT_EQ(dotab(owner, table, 0), 0);
  EXPECT_TRUE(fake_->sent("owner = 'o'' or ''1''=''1' and tabname = 't''x'"));
  EXPECT_EQ(doref(owner, table), 0);
  EXPECT_TRUE(fake_->sent("a.owner = 'o'' or ''1''=''1' and a.tabname = 't''x'"));
  EXPECT_EQ(doprm(0, owner, table, "u'v", 0), 0);
  EXPECT_TRUE(fake_->sent("a.grantee = 'u''v'"));
  EXPECT_EQ(doLsyn(0, owner, table, "s'", 'T'), 0);
  EXPECT_EQ(doRsyn(owner, table, "s'"), 0);
  EXPECT_TRUE(fake_->sent("s.owner = 's'''"));
  EXPECT_EQ(doproc(owner, "p'"), 0);
  EXPECT_TRUE(fake_->sent("procname = 'p''' "));
  EXPECT_EQ(dodbprm("u'", 0), 0);
  EXPECT_EQ(dodbrl("r'", 'G'), 0);
  EXPECT_EQ(dogrrl("r'", 0), 0);
  EXPECT_TRUE(fake_->sent("rolename = 'r'''"));
  EXPECT_EQ(doprocauth("u'", owner, "p'", nullptr, -1), 0);
  EXPECT_EQ(out.text().find("grant"), std::string::npos);
}

TEST_F(Passes, DatabaseOpenTextsAndRefusedNames) {
  OutputCapture out;
  std::string user, type;
  sql("database fixture");  // the scripted DATABASE statement below opens nothing
  // The password a"b stands in a double-quoted string, so its quote is doubled as well. The reply
  // carries W in the third and fourth place of its last field, and with it both the ANSI flag and
  // the full-server flag come out as 1.
  fake_->script(
      {"database 'fixture' using dbpassword \"a\"\"b\";", true, 0, false, {}, "  WW    "});
  ASSERT_EQ(open_database("fixture", user, type, "a\"b", 0), 0);
  EXPECT_TRUE(fake_->sent("database 'fixture' using dbpassword \"a\"\"b\";"));
  EXPECT_EQ(schema_db.ansi_mode, 1);
  EXPECT_EQ(schema_db.full_server, 1);
  EXPECT_EQ(user, "dbo");
  // Taken before the refused open, so that the equal count afterwards proves the name was rejected
  // before any statement was sent.
  size_t sent = fake_->texts().size();
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_database("fixture'; drop database fixture", user, type, "", 0), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not a valid name"), std::string::npos);
  EXPECT_EQ(fake_->texts().size(), sent);
}

// Covers both sides of the 128-byte limit: a name of 40 characters arrives complete, and one of
// 200 makes the open fail.
TEST_F(Passes, TheCurrentUserIsReadWhole) {
  OutputCapture out;
  std::string user, type;
  std::string long_user(40, 'u');
  fake_->script({" select user from quelmara . systables where tabid = 1",
                 true,
                 0,
                 false,
                 {{tqs::Value::text(long_user)}},
                 ""});
  fake_->script({" select usertype from quelmara . sysusers where username = user",
                 true,
                 0,
                 false,
                 {{tqs::Value::text("D")}},
                 ""});
  ASSERT_EQ(open_database("fixture", user, type, "", 0), 0);
  EXPECT_EQ(user, long_user);
  EXPECT_EQ(type, "D");
  // A name the buffer cannot hold whole is refused, never used cut.
  close_database();
  // The first script answers the same query, so it is removed before the reply with the long name
  // is set up.
  fake_->clear_scripts();
  fake_->script({" select user from quelmara . systables where tabid = 1",
                 true,
                 0,
                 false,
                 {{tqs::Value::text(std::string(200, 'u'))}},
                 ""});
  // Emptied by hand, since the first open left 40 characters in it; if it is still empty after the
  // failure, no shortened name was stored.
  user.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_database("fixture", user, type, "", 0), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("longer than 128 bytes"),
            std::string::npos);
  EXPECT_EQ(user, "");
}

// The lookup is for a table name that begins with a blank. One scripted row for it is enough to
// make the open fail with -1.
TEST_F(Passes, TheSystemMonitoringDatabaseIsRefused) {
  OutputCapture out;
  fake_->script({" select tabid from quelmara . systables where tabname = ' SMIVERSION'",
                 true,
                 0,
                 false,
                 {{tqs::Value::integer(100)}},
                 ""});
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_fixture(), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("system-monitoring"), std::string::npos);
}

// A descending key part is stored as the negated column number, so the join has to compare with
// both signs. If it missed the descending item_id, its 4 bytes would be lost and the result would
// be (8 + 6 + 4) x 3 / 2 = 27 instead of 33.
TEST_F(Passes, IndexWidthCountsDescendingKeyParts) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  int size = 0;
  // items: items_ix (item_id desc, code) and items_ord (order_id):
  // (2 x 4 + 4 + 6 + 4) x 3 / 2.
  ASSERT_EQ(getidxlen(tabid_of("items"), &size), 0);
  EXPECT_EQ(size, 33);
  EXPECT_TRUE(fake_->sent(" or c.colno = i.part2 or c.colno = - i.part2"));
}

TEST_F(Passes, IndexWidthByType) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  // One row for each way of counting a width, in the order of the sum below. The length field is
  // not always the width: 0x0a64 has the low byte 100 and counts 101, and 40 counts 41, while 30
  // in the last row counts as it is.
  fake_->script({"select c.coltype, c.collength",
                 false,
                 0,
                 false,
                 {{tqs::Value::integer(5), tqs::Value::integer(0x0a03)},
                  {tqs::Value::integer(0x108), tqs::Value::integer(0x0c02)},
                  {tqs::Value::integer(13), tqs::Value::integer(0x0a64)},
                  {tqs::Value::integer(16), tqs::Value::integer(40)},
                  {tqs::Value::integer(10), tqs::Value::integer(0x0d0a)},
                  {tqs::Value::integer(0), tqs::Value::integer(30)}},
                 ""});
  fake_->script({" select count ( * ) from quelmara . sysindexes where tabid = ?",
                 true,
                 0,
                 false,
                 {{tqs::Value::integer(2)}},
                 ""});
  int size = 0;
  // Both queries are scripted, so the id 200 need not belong to a table of the fixture. The total
  // is 202 x 3 / 2 = 303.
  ASSERT_EQ(getidxlen(200, &size), 0);
  // 7 + 7 + 101 + 41 + 8 + 30 = 194; (2 x 4 + 194) x 3 / 2.
  EXPECT_EQ(size, (2 * 4 + 194) * 3 / 2);
}

// The state is checked before the table is written, so the failure leaves no CREATE TABLE in the
// output.
TEST_F(Passes, AConstraintWithoutItsStateIsReported) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  catalog("DELETE FROM sysobjstate WHERE name = 'cust_pk'");
  testing::internal::CaptureStdout();
  EXPECT_EQ(dotab("", "customer", 0), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("has no state"), std::string::npos);
  EXPECT_EQ(out.text().find("create table"), std::string::npos);
}

// The states of the whole database are read once per open; each cursor
// then checks its own table, kind and kind of index.
struct StateCase {
  // Shown by SCOPED_TRACE, so a failure inside the loop tells which case it belongs to.
  const char* name;
  const char* change;  // on the catalog, after the open
  const char* table;
  int rc;  // dotab: the tables written, or -1
  bool notice;
  bool create_written;  // the CREATE TABLE went out before the failure
};

// The first four cases take away or double a state that the pass over the named table needs, and
// it fails. The last two remove the state of another table's constraint and of a referential
// constraint, neither of which this pass checks, so the table is written and the count is 1.
TEST_F(Passes, ConstraintStatesAreCheckedForTheTableAndKindOfEachCursor) {
  const StateCase cases[] = {
      {"key_with_generated_index", "DELETE FROM sysobjstate WHERE name = 'cust_pk'", "customer", -1,
       true, false},
      {"state_twice", "INSERT INTO sysobjstate SELECT * FROM sysobjstate WHERE name = 'u101_5'",
       "customer", -1, true, false},
      {"check", "DELETE FROM sysobjstate WHERE name = 'credit_ck'", "customer", -1, true, false},
      // The unique constraint on a named index is written by ALTER TABLE,
      // after the table.
      {"key_with_named_index", "DELETE FROM sysobjstate WHERE name = 'items_uq'", "items", -1, true,
       true},
      {"another_table", "DELETE FROM sysobjstate WHERE name = 'c102_8'", "customer", 1, false,
       true},
      {"references", "DELETE FROM sysobjstate WHERE name = 'ord_cust_fk'", "customer", 1, false,
       true},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // States are kept for as long as a database is open, so each case starts from reset state and
    // opens the database again. Otherwise the states read for one case would answer the next.
    reset_schema_state();
    OutputCapture out;
    ASSERT_EQ(open_fixture(), 0);
    ASSERT_EQ(schema_db.transaction_begun, 1);  // the change goes with the rollback below
    // Made after the open and still seen by the pass, because the states are read when a cursor
    // first needs them and not during the open.
    catalog(c.change);
    testing::internal::CaptureStdout();
    int rc = dotab("", c.table, 0);
    std::string notices = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(notices.find("has no state") != std::string::npos, c.notice) << notices;
    EXPECT_EQ(out.text().find("create table") != std::string::npos, c.create_written) << out.text();
    EXPECT_EQ(fake_->open_cursors(), 0);
    // Undoes the catalog change for the next case. It goes straight to the session, past the code
    // that keeps schema_db, so the flag has to be cleared by hand before the database is closed.
    EXPECT_EQ(session_->execute("rollback work").sqlcode, 0);
    schema_db.transaction_begun = 0;
    ASSERT_EQ(close_database(), 0);
  }
}

// A table's constraints are read once per table the pass is at: a table
// written again shows a constraint added meanwhile.
TEST_F(Passes, EachTableOfThePassReadsItsConstraintsAfresh) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  EXPECT_EQ(dotab("", "customer", 0), 1);
  // Shows that the constraint is absent after the first pass. The capture collects both passes, so
  // without this check the later match would not prove that it came from the second.
  EXPECT_EQ(out.text().find("rating_ck"), std::string::npos);
  sql("alter table customer add constraint check (rating >= -1) constraint rating_ck");
  EXPECT_EQ(dotab("", "customer", 0), 1);
  EXPECT_NE(out.text().find("check (rating >= -1) constraint \"dbo\".rating_ck"), std::string::npos)
      << out.text();
  EXPECT_EQ(fake_->open_cursors(), 0);
}

// A table's names are read once per open database, whichever pass asks.
TEST_F(Passes, TableNamesAreReadOncePerOpenDatabase) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  int customer = tabid_of("customer");
  std::string owner, name;
  ASSERT_EQ(gettbnm(customer, owner, name), 0);
  EXPECT_EQ(owner + "." + name, "dbo.customer");
  // Renames the table directly in the catalog. The next lookup still gives the old name, which
  // shows that it was answered from the names already read.
  catalog("UPDATE systables SET tabname = 'client' WHERE tabid = " + std::to_string(customer));
  ASSERT_EQ(gettbnm(customer, owner, name), 0);
  EXPECT_EQ(name, "customer");
  // A table that is not there is still reported, each time.
  EXPECT_EQ(gettbnm(9999, owner, name), -1);
  EXPECT_EQ(gettbnm(9999, owner, name), -1);
  // Closing drops the names that were read, so the same id gives the new name after the next open.
  ASSERT_EQ(close_database(), 0);
  ASSERT_EQ(open_fixture(), 0);
  ASSERT_EQ(gettbnm(customer, owner, name), 0);
  EXPECT_EQ(owner + "." + name, "dbo.client");
  ASSERT_EQ(close_database(), 0);
}

// The mixed-case name with a blank can be written just as a delimited identifier. Without
// DELIMIDENT the pass refuses it before any output; with it the table and column names come out in
// double quotes.
TEST_F(Passes, NamesThatNeedQuotingNeedDelimident) {
  session_->set_delimident(true);
  sql("database fixture");
  sql("create table \"Odd Name\" (\"Col\" int)");
  sql("close database");
  // Delimited identifiers were needed to create the table. They are switched off again so that the
  // environment variable alone decides what the passes do.
  session_->set_delimident(false);
  {
    // The block ends the first capture before the second begins. A capture clears the global
    // output pointer when it is destroyed, so one that ended later would cut off the second.
    OutputCapture out;
    ASSERT_EQ(open_fixture(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dotab("", "Odd Name", 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("set DELIMIDENT"), std::string::npos);
    EXPECT_EQ(out.text(), "");
    close_database();
  }
  tqtest::ScopedEnv delimident("DELIMIDENT", "y");
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  EXPECT_EQ(dotab("", "Odd Name", 0), 1);
  EXPECT_NE(out.text().find("create table \"dbo\".\"Odd Name\""), std::string::npos);
  EXPECT_NE(out.text().find("\"Col\" integer"), std::string::npos);
}

// The table header is a comment in braces, so a closing brace in the name would end it early and
// leave the rest as statement text. DELIMIDENT is set here so that the refusal comes from the
// brace and not from the need for quotes.
TEST_F(Passes, ATableNameThatWouldEndTheHeaderIsRefused) {
  tqtest::ScopedEnv delimident("DELIMIDENT", "y");
  session_->set_delimident(true);
  sql("database fixture");
  sql("create table \"a}b\" (c int)");
  sql("close database");
  session_->set_delimident(false);
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dotab("", "a}b", 0), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("inside a comment"), std::string::npos);
  EXPECT_EQ(out.text(), "");
}

// A failed row count costs the table its extent sizes and nothing else: the notice goes to stdout,
// the CREATE TABLE is written and the pass counts 1. Row size and number of columns do not depend
// on the count, so they are still there.
TEST_F(Passes, RowsThatMayNotBeCountedStillGiveTheTableWithoutStorage) {
  schema_settings.server_syntax = 1;
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  // The scripted reply fails with -272, the number that the notice repeats after the table name.
  fake_->script({"select count(*) from \"dbo\".customer", true, -272, true, {}, ""});
  testing::internal::CaptureStdout();
  EXPECT_EQ(dotab("", "customer", 0), 1);
  std::string notice = testing::internal::GetCapturedStdout();
  EXPECT_NE(notice.find("{ Cannot count the rows of the table - ( customer - -272) - "),
            std::string::npos);
  EXPECT_NE(out.text().find("create table \"dbo\".customer"), std::string::npos);
  EXPECT_EQ(out.text().find("extent size"), std::string::npos);
  EXPECT_NE(out.text().find("row size = 107 number of columns = 9"), std::string::npos);
  // The export cannot go on without the row count.
  stmt_clear();
  EXPECT_EQ(bldtab(tabid_of("customer"), 1), -1);
}

int stop_quietly(int, int) { return 2; }
int fail_unload(int, int) { return -1; }

TEST_F(Passes, TheUnloadHookEndsOrFailsThePass) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  schema_hooks.unload = stop_quietly;
  // Empty owner and table names select all tables. The hook runs after a table has been written,
  // so alltypes is in the output while customer, which comes later, is not.
  EXPECT_EQ(dotab("", "", 0), 0);
  EXPECT_NE(out.text().find("create table \"dbo\".alltypes"), std::string::npos);
  EXPECT_EQ(out.text().find("create table \"dbo\".customer"), std::string::npos);
  schema_hooks.unload = fail_unload;
  EXPECT_EQ(dotab("", "", 0), -1);
  // Leaving early, by either result, must still close the table cursor.
  EXPECT_EQ(fake_->open_cursors(), 0);
}

// A walk that follows each grantee as the next grantor would go round from alice to bob and back
// without end. It has to stop at a grantor it has met, yet both grants must still be written. The
// capital S in the stored rights is what yields the grant option in the expected text.
TEST_F(Passes, GrantChainsStopAtAGrantorAlreadySeen) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  int customer = tabid_of("customer");
  // alice -> bob -> alice, each with the grant option.
  catalog("INSERT INTO systabauth VALUES ('alice', 'bob', " + std::to_string(customer) +
          ", 'S-------')");
  catalog("INSERT INTO systabauth VALUES ('bob', 'alice', " + std::to_string(customer) +
          ", 'S-------')");
  int n = doprm(0, "", "customer", "", 0);
  EXPECT_GT(n, 0);
  std::string text = out.text();
  EXPECT_NE(
      text.find("grant select on \"dbo\".customer to \"bob\" with grant option as \"alice\";"),
      std::string::npos);
  EXPECT_NE(
      text.find("grant select on \"dbo\".customer to \"alice\" with grant option as \"bob\";"),
      std::string::npos);
  EXPECT_EQ(fake_->open_cursors(), 0);
}

TEST_F(Passes, UnknownDatabaseRightsAreSkippedWithANotice) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  catalog("INSERT INTO sysusers VALUES ('zed', 'X', 0)");
  testing::internal::CaptureStdout();
  // The row with the unknown right is passed over and does not fail the pass. The notice goes to
  // stdout, and the schema text has no trace of zed.
  EXPECT_EQ(dodbprm("", 0), 4);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("'X' of user zed is unknown"),
            std::string::npos);
  EXPECT_EQ(out.text().find("(unknown)"), std::string::npos);
  EXPECT_EQ(out.text().find("zed"), std::string::npos);
}

// A systdist reply: the packed bytes cut into 256-character chunks.
std::vector<tqs::Row> systdist_rows(const std::string& packed, int last_marker = -1) {
  std::vector<tqs::Row> rows;
  size_t at = 0;
  int seq = 1;
  do {
    // A chunk is 192 bytes, one marker and up to 191 of data, because the encoding turns 3 bytes
    // into 4 characters and 192 bytes into exactly 256.
    size_t n = std::min<size_t>(191, packed.size() - at);
    bool last = at + n >= packed.size();
    unsigned char chunk[192] = {0};
    // The marker is 0 while more chunks follow. In the last chunk it is the number of bytes used,
    // itself included: 44 bytes of data give 45. A caller can force another value to build a
    // damaged reply.
    chunk[0] = last ? static_cast<unsigned char>(last_marker >= 0 ? last_marker : n + 1) : 0;
    memcpy(chunk + 1, packed.data() + at, n);
    char text[256];
    text6_encode(chunk, text, 192);
    rows.push_back({tqs::Value::integer(seq++), tqs::Value::integer(36525), tqs::Value::text("H"),
                    tqs::Value::real(0.5), tqs::Value::real(0.95),
                    tqs::Value::text(std::string(text, 256))});
    at += n;
  } while (at < packed.size());
  // The loop tests its condition at the end, so even empty data yields one row, with the marker 1.
  return rows;
}

// Appends the value with its low byte first, so 1 becomes 01 00 00 00. The shifts make this
// independent of the machine's byte order.
void put32(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; k++) s += static_cast<char>((v >> (8 * k)) & 0xff);
}
// The high byte comes first here, so 1 becomes 00 00 00 01. The column values in the packed data
// have this order, while counts, floats and the check sum have the other.
void put_be32(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; k--) s += static_cast<char>((v >> (8 * k)) & 0xff);
}
void put_float(std::string& s, float f) {
  uint32_t v;
  // Copying the bytes is the defined way to get at a float's bit pattern; reading it through a
  // cast pointer would not be.
  memcpy(&v, &f, 4);
  put32(s, v);
}

// An INTEGER distribution of bins bins and no overflow values; the check
// sum right unless told otherwise.
std::string packed_ints(uint32_t bins, uint32_t claimed_bins, int sum_delta = 0) {
  // The header takes 24 bytes, each bin 8 and the check sum 4. Two bins give 24 + 16 + 4 = 44
  // bytes, which fit one chunk; thirty give 268, which are cut into 191 and 77. The claimed number
  // of bins is separate from the number written, so that the header can promise more than follows.
  std::string s;
  put32(s, claimed_bins);
  put32(s, 0);
  put_float(s, 0.5f);
  put_float(s, 50.0f);
  put32(s, 0);
  put_be32(s, 1);
  for (uint32_t k = 0; k < bins; k++) {
    put_float(s, 0.5f);
    put_be32(s, 10 * (k + 1));
  }
  uint32_t sum = 0;
  // Bytes are added as unsigned values. As plain char, those above 127 could count as negative and
  // the sum would differ. The sum covers everything before it and not its own 4 bytes.
  for (unsigned char c : s) sum += c;
  put32(s, sum + static_cast<uint32_t>(sum_delta));
  return s;
}

// A case that is not good expects dohist to return -1 and to name the damaged column in the
// output. The marker -1 leaves the true length in the last chunk.
struct dist_case {
  const char* name;
  std::string packed;
  int last_marker;
  bool good;
};

// A wrong size has to be noticed before the bins are read. The claim of 100000 bins needs 800000
// bytes where 16 are present. With 0xFFFFFFFF bins, 28 + 8 x bins wraps to 20 in 32-bit arithmetic
// and would seem to fit into 44 bytes. The marker 250 is more than a chunk of 192 can hold, and 10
// bytes are less than the header.
TEST_F(Passes, DistributionsAreCheckedBeforeTheyAreRead) {
  const dist_case cases[] = {
      {"good", packed_ints(2, 2), -1, true},
      {"good_over_two_chunks", packed_ints(30, 30), -1, true},
      {"check_sum", packed_ints(2, 2, 1), -1, false},
      {"bins_beyond_the_bytes", packed_ints(2, 100000), -1, false},
      {"bins_wrapping", packed_ints(2, 0xFFFFFFFFu), -1, false},
      {"last_chunk_too_long", packed_ints(2, 2), 250, false},
      {"short_header", std::string(10, 'x'), -1, false},
  };
  for (const dist_case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_schema_state();
    OutputCapture out;
    ASSERT_EQ(open_fixture(), 0);
    fake_->clear_scripts();
    // Limits the table to a single column, so the pass asks for one distribution and the reply
    // below belongs to order_id.
    fake_->script(
        {"select colname, colno, coltype, collength from quelmara.syscolumns where ? = "
         "tabid order by colno;",
         true,
         0,
         false,
         {{tqs::Value::text("order_id"), tqs::Value::integer(1), tqs::Value::integer(2),
           tqs::Value::integer(4)}},
         ""});
    fake_->script({"execute procedure quelmara.systdist(?,?)", true, 0, false,
                   systdist_rows(c.packed, c.last_marker), ""});
    int rc = dohist("dbo", "orders");
    std::string text = out.text();
    if (c.good) {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(text.find("High mode, resolution 0.500000"), std::string::npos) << text;
      // The line of the second bin shows that reading went on past the first one.
      EXPECT_NE(text.find(" 2: ("), std::string::npos) << text;
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_NE(text.find("*** The database reported an error."), std::string::npos) << text;
      EXPECT_NE(text.find("The distribution of dbo.orders.order_id is damaged."), std::string::npos)
          << text;
    }
    // Holds for the damaged cases too: the error path has to close its cursors before the next
    // case opens the database again.
    EXPECT_EQ(fake_->open_cursors(), 0);
    close_database();
  }
}

TEST_F(Passes, AViewNameGetsItsOwnerAsALiteral) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  // The owner contains a quote, so the test covers its doubling too: o'x is put before the view's
  // name as 'o''x'.
  fake_->script({" select owner , tabname from quelmara . systables where tabid = ?",
                 true,
                 0,
                 false,
                 {{tqs::Value::text("o'x"), tqs::Value::text("v")}},
                 ""});
  // The stored text comes in two pieces, which are joined in the order of seqno. The closing
  // semicolon is missing from them and is added.
  fake_->script({" select viewtext , seqno from quelmara . sysviews where tabid = ? order by seqno",
                 true,
                 0,
                 false,
                 {{tqs::Value::text("create view v as select a"), tqs::Value::integer(0)},
                  {tqs::Value::text(" from t"), tqs::Value::integer(1)}},
                 ""});
  ASSERT_EQ(stmt_reset(), 0);
  ASSERT_EQ(bldview(500), 0);
  EXPECT_STREQ(stmt_text(), "create view 'o''x'.v as select a from t;");
  // A stored text that names its owner stays as it is.
  fake_->clear_scripts();
  fake_->script(
      {" select viewtext , seqno from quelmara . sysviews where tabid = ? order by seqno",
       true,
       0,
       false,
       {{tqs::Value::text("create view \"sam\" . v as select a from t;"), tqs::Value::integer(0)}},
       ""});
  ASSERT_EQ(stmt_reset(), 0);
  // With the scripts cleared, the owner lookup is answered by the fixture's catalog again, so this
  // needs the id of a real view, unlike the 500 above. The stored text already ends in a semicolon
  // and gets no second one.
  ASSERT_EQ(bldview(tabid_of("big_orders")), 0);
  EXPECT_STREQ(stmt_text(), "create view \"sam\" . v as select a from t;");
}

TEST_F(Passes, DistributionOfAMissingTableIsReported) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  EXPECT_EQ(dohist("dbo", "nosuch"), -1);
  // The message goes to the output stream, not to stdout, and it is the whole output: no heading
  // is written before the table has been found.
  EXPECT_EQ(out.text(), "Table dbo.nosuch was not found.\n");
}

}  // namespace
}  // namespace schema_test
