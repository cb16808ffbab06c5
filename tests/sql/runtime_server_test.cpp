// The runtime over the real association layer against the stand-in
// server: an implicit connection to the default server, a database made
// and opened, catalog rows through a scroll cursor, 10,000 rows through an
// insert cursor read back, and BYTE and TEXT values both ways.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "oslib/nt_security.h"
#include "sql/blob_locator.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_server.h"

namespace {

// Runs SQL end to end against a server that the fixture holds for each test, in a database created
// and opened in SetUp. Statements without results go through exec, which hands the runtime a
// writable copy of the text in a null-terminated list of pieces. Cursor work follows one order:
// prepare, look up the cursor by name, declare it on the statement, open, put or fetch, close.
// Values travel through sqlvar entries that point at local variables, grouped in a sqlda, so those
// variables must live as long as the descriptor is used.
int exec(const std::string& text) {
  std::string copy = text;
  char* pieces[] = {copy.data(), nullptr};
  sql_static_stmt st{0, -1};
  return sql_exec_static(&st, pieces, 0, nullptr, nullptr);
}

// The entry holds the variable's address, not its value, so one descriptor serves a whole loop of
// puts or fetches.
sqlvar long_var(int32_t* v) {
  sqlvar var{};
  var.type = SQL_HOST_LONG;
  var.length = 4;
  var.data = reinterpret_cast<char*>(v);
  return var;
}

// size is that of the whole array. The tests pass 9 for a char(8) column, which leaves room for
// the terminating null.
sqlvar char_var(char* buffer, int size) {
  sqlvar var{};
  var.type = SQL_HOST_CHAR;
  var.length = static_cast<short>(size);
  var.data = buffer;
  return var;
}

class RuntimeOverTheServer : public ::testing::Test {
 protected:
  // The first failed assertion ends the set-up, and GoogleTest then skips the test body. The
  // database is created with a log because the tests use BEGIN WORK and COMMIT WORK.
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_EQ(nt_security_init(), 0);
    // No transport installed: new connections use the association layer's
    // adapter.
    ASSERT_EQ(exec("create database rtdb with log"), 0) << sqlca.sqlcode << " " << sqlca.sqlerrm;
    ASSERT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the connections end while
  // the server object still exists.
  void TearDown() override { sql_disconnect(SQL_DISCONNECT_ALL, nullptr); }
  tqtest::TestServer server;
};

}  // namespace

// The query is limited to ids below 10, so the far end of the result is known: the last row must
// be 9 and the one before it 8.
TEST_F(RuntimeOverTheServer, CatalogRowsThroughAScrollCursor) {
  sql_stmt* s =
      sql_prepare("cat", "select tabid, tabname from systables where tabid < 10 order by tabid");
  ASSERT_NE(s, nullptr) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("catcur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "catcur", s, DECLARE_SCROLL), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0) << sqlca.sqlcode;
  int32_t tabid = 0;
  char name[130] = {};
  sqlvar vars[2] = {long_var(&tabid), char_var(name, sizeof name)};
  sqlda out{2, vars, "", 0, 0};
  // With SQL_FETCH_ABSOLUTE the leading 1 asks for the first row. The later fetches reuse the spec
  // and change only its direction.
  sql_fetch_spec spec{1, SQL_FETCH_ABSOLUTE, 0};
  ASSERT_EQ(sql_fetch(c, nullptr, &out, nullptr, &spec), 0) << sqlca.sqlcode;
  EXPECT_EQ(tabid, 1);
  // Only the first nine characters are compared, so blanks after the name in the host buffer do
  // not matter.
  EXPECT_EQ(std::string(name).substr(0, 9), "systables");
  spec.direction = SQL_FETCH_LAST;
  ASSERT_EQ(sql_fetch(c, nullptr, &out, nullptr, &spec), 0) << sqlca.sqlcode;
  EXPECT_EQ(tabid, 9);
  spec.direction = SQL_FETCH_PRIOR;
  ASSERT_EQ(sql_fetch(c, nullptr, &out, nullptr, &spec), 0) << sqlca.sqlcode;
  EXPECT_EQ(tabid, 8);
  EXPECT_EQ(sql_close(c), 0);
  // The cursor is freed before the statement it was declared on.
  EXPECT_EQ(sql_free(c), 0);
  EXPECT_EQ(sql_free(s), 0);
}

TEST_F(RuntimeOverTheServer, TenThousandRowsThroughAnInsertCursor) {
  ASSERT_EQ(exec("create table items (id integer not null, name char(8))"), 0) << sqlca.sqlerrm;
  // The puts, the flush and the close share one transaction, so the rows become permanent together
  // at the commit below.
  ASSERT_EQ(sql_begin_work(), 0);
  sql_stmt* s = sql_prepare("ins", "insert into items values (?, ?)");
  ASSERT_NE(s, nullptr) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("inscur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "inscur", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0) << sqlca.sqlcode;
  int32_t id = 0;
  char name[9] = {};
  sqlvar vars[2] = {long_var(&id), char_var(name, sizeof name)};
  sqlda row{2, vars, "", 0, 0};
  // The loop counter is itself the host variable: vars[0] points at id, so each step changes what
  // the next put sends without rebuilding the descriptor.
  for (id = 1; id <= 10000; id++) {
    snprintf(name, sizeof name, "n%d", id);
    ASSERT_EQ(sql_put(c, &row, nullptr), 0) << id << ": " << sqlca.sqlcode;
  }
  // Puts may be gathered in a buffer, so the flush pushes out the remaining rows and shows any
  // error from them before the close.
  ASSERT_EQ(sql_flush(c), 0);
  ASSERT_EQ(sql_close(c), 0);
  ASSERT_EQ(sql_commit_work(), 0);
  int32_t count = 0, last = 0;
  sqlvar outs[2] = {long_var(&count), long_var(&last)};
  // An array rather than a literal, since the pieces are pointers to writable characters.
  char text[] = "select count(*), max(id) from items";
  char* pieces[] = {text, nullptr};
  ASSERT_EQ(sql_select_into(nullptr, pieces, 0, nullptr, 2, outs, 0), 0) << sqlca.sqlcode;
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(last, 10000);
  // And read back, row by row, in blocks of the fetch buffer.
  sql_stmt* q = sql_prepare("back", "select id, name from items order by id");
  ASSERT_NE(q, nullptr);
  sql_stmt* r = sql_stmt_lookup("backcur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(r, "backcur", q, 0), 0);
  ASSERT_EQ(sql_open(r, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0);
  int32_t got = 0;
  char got_name[9] = {};
  sqlvar back[2] = {long_var(&got), char_var(got_name, sizeof got_name)};
  sqlda back_da{2, back, "", 0, 0};
  int n = 0;
  // Any non-zero result ends the loop, an error as well as the end of the rows. The check for 100
  // after it tells the two apart.
  while (sql_fetch(r, nullptr, &back_da, nullptr, nullptr) == 0) {
    n++;
    // The rows come in id order, so each id must equal the running count. A lost, repeated or
    // misplaced row fails at the place where it happens.
    ASSERT_EQ(got, n);
    char want[9];
    snprintf(want, sizeof want, "n%d", n);
    ASSERT_EQ(std::string(got_name).substr(0, strlen(want)), want);
  }
  EXPECT_EQ(sqlca.sqlcode, 100);
  EXPECT_EQ(n, 10000);
}

TEST_F(RuntimeOverTheServer, ByteAndTextValuesBothWays) {
  ASSERT_EQ(exec("create table docs (id integer, body text, image byte)"), 0) << sqlca.sqlerrm;
  sql_stmt* s = sql_prepare("insdoc", "insert into docs values (?, ?, ?)");
  ASSERT_NE(s, nullptr) << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("doccur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "doccur", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0);
  std::string body(5000, 't'), image(3000, '\x01');
  blob_locator text_in{}, byte_in{};
  for (auto* l : {&text_in, &byte_in}) l->location = LOC_MEMORY;
  // The locator only points at the string's bytes, so body and image must stay alive and unchanged
  // until the values are sent.
  text_in.buffer = body.data();
  // For a value in memory both the buffer size and the value size are set; here they are equal,
  // 5000 for the text and 3000 for the bytes.
  text_in.size_or_name = text_in.value_size = static_cast<int>(body.size());
  text_in.sql_type = SQL_TEXT;
  byte_in.buffer = image.data();
  byte_in.size_or_name = byte_in.value_size = static_cast<int>(image.size());
  byte_in.sql_type = SQL_BYTE;
  int32_t id = 1;
  sqlvar vars[3] = {long_var(&id), {}, {}};
  // The host type says that data points at a blob_locator and not at the value itself, so the
  // length is the size of that struct.
  vars[1].type = vars[2].type = SQL_HOST_LOCATOR;
  vars[1].length = vars[2].length = sizeof(blob_locator);
  vars[1].data = reinterpret_cast<char*>(&text_in);
  vars[2].data = reinterpret_cast<char*>(&byte_in);
  sqlda row{3, vars, "", 0, 0};
  ASSERT_EQ(sql_put(c, &row, nullptr), 0) << sqlca.sqlcode;
  // There is no flush in this test: the row has to reach the table by the close at the latest for
  // the select below to find it.
  ASSERT_EQ(sql_close(c), 0);
  sql_stmt* q = sql_prepare("seldoc", "select body, image from docs where id = 1");
  ASSERT_NE(q, nullptr);
  sql_stmt* r = sql_stmt_lookup("selcur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(r, "selcur", q, 0), 0);
  ASSERT_EQ(sql_open(r, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0);
  blob_locator text_out{}, byte_out{};
  for (auto* l : {&text_out, &byte_out}) {
    l->location = LOC_MEMORY;
    l->size_or_name = -1;  // the runtime allocates
  }
  text_out.sql_type = SQL_TEXT;
  byte_out.sql_type = SQL_BYTE;
  sqlvar outs[2] = {{}, {}};
  outs[0].type = outs[1].type = SQL_HOST_LOCATOR;
  outs[0].length = outs[1].length = sizeof(blob_locator);
  outs[0].data = reinterpret_cast<char*>(&text_out);
  outs[1].data = reinterpret_cast<char*>(&byte_out);
  sqlda out{2, outs, "", 0, 0};
  ASSERT_EQ(sql_fetch(r, nullptr, &out, nullptr, nullptr), 0) << sqlca.sqlcode;
  // This must be a fatal check: the next line reads 5000 bytes from the buffer, which would run
  // past the end of a shorter value.
  ASSERT_EQ(text_out.value_size, 5000);
  EXPECT_EQ(std::string(text_out.buffer, 5000), body);
  ASSERT_EQ(byte_out.value_size, 3000);
  EXPECT_EQ(std::string(byte_out.buffer, 3000), image);
  // The runtime allocated these two buffers, and the caller gives them back with sql_mem_free once
  // the contents have been compared.
  sql_mem_free(text_out.buffer);
  sql_mem_free(byte_out.buffer);
  EXPECT_EQ(sql_fetch(r, nullptr, &out, nullptr, nullptr), 100);
}

namespace {

// All ids of "select id from items order by id" through cursor name.
std::vector<int32_t> ids(const char* name, int flags = 0) {
  std::vector<int32_t> out;
  // The statement gets a name of its own, so "plain" is the cursor and "plain_s" the statement
  // behind it.
  std::string sname = std::string(name) + "_s";
  sql_stmt* s = sql_prepare(sname.c_str(), "select id from items order by id");
  EXPECT_NE(s, nullptr) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  // A failed EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
  // value, hence the explicit return.
  if (s == nullptr) return out;
  sql_stmt* c = sql_stmt_lookup(name, STMT_KIND_CURSOR);
  EXPECT_EQ(sql_declare_prepared(c, name, s, flags), 0);
  EXPECT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0) << sqlca.sqlcode;
  int32_t id = 0;
  sqlvar var = long_var(&id);
  sqlda out_da{1, &var, "", 0, 0};
  int rc;
  while ((rc = sql_fetch(c, nullptr, &out_da, nullptr, nullptr)) == 0) out.push_back(id);
  // Rows read before an error are still returned, so this check is what tells a broken-off read
  // from a complete one.
  EXPECT_EQ(rc, 100) << sqlca.sqlerrm;
  EXPECT_EQ(sql_close(c), 0);
  // Freeing both lets a later call use the same names again, as the rounds of the OPTMSG test do.
  sql_free(c);
  sql_free(s);
  return out;
}

}  // namespace

TEST_F(RuntimeOverTheServer, OptimisedOpenDeferredPrepareAndHoldCursors) {
  ASSERT_EQ(exec("create table items (id integer not null, name char(8))"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("insert into items values (1, 'a')"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("insert into items values (2, 'b')"), 0) << sqlca.sqlerrm;
  EXPECT_EQ(ids("plain"), (std::vector<int32_t>{1, 2}));
  {
    // The variable is set only for this block, but the connection opened in it stays in use for
    // the deferred and hold parts below.
    tqtest::ScopedEnv env("OPTOFC", "1");
    sql_disconnect(SQL_DISCONNECT_ALL, nullptr);  // the switch is read when connecting
    ASSERT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode;
    EXPECT_EQ(ids("optofc"), (std::vector<int32_t>{1, 2}));
  }
  ASSERT_EQ(sql_set_deferred_prepare(1), 0);
  EXPECT_EQ(ids("deferred"), (std::vector<int32_t>{1, 2}));
  // Switched off again so that the hold cursor below is tested with an ordinary prepare.
  ASSERT_EQ(sql_set_deferred_prepare(0), 0);
  // A hold cursor stays open across COMMIT.
  ASSERT_EQ(sql_begin_work(), 0);
  sql_stmt* s = sql_prepare("hold_s", "select id from items order by id");
  ASSERT_NE(s, nullptr);
  sql_stmt* c = sql_stmt_lookup("hold_c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "hold_c", s, DECLARE_WITH_HOLD), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0) << sqlca.sqlcode;
  int32_t id = 0;
  sqlvar var = long_var(&id);
  sqlda out_da{1, &var, "", 0, 0};
  sql_set_fetch_array_size(0);
  ASSERT_EQ(sql_fetch(c, nullptr, &out_da, nullptr, nullptr), 0);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(sql_commit_work(), 0) << sqlca.sqlcode;
  // A commit closes a cursor declared without hold. Getting id 2 here shows that this one is still
  // open and has kept its place after row 1.
  ASSERT_EQ(sql_fetch(c, nullptr, &out_da, nullptr, nullptr), 0) << sqlca.sqlcode;
  EXPECT_EQ(id, 2);
  EXPECT_EQ(sql_close(c), 0);
}

// Under OPTMSG=1 each CLOSE and FREE waits for the next request; the server
// answers the joined request, and a run of cursors reads every row.
TEST_F(RuntimeOverTheServer, OptimisedMessagesJoinTheNextRequest) {
  // The table and its first two rows are made before OPTMSG is set, on a connection without the
  // switch.
  ASSERT_EQ(exec("create table items (id integer not null, name char(8))"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("insert into items values (1, 'a')"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("insert into items values (2, 'b')"), 0) << sqlca.sqlerrm;
  tqtest::ScopedEnv env("OPTMSG", "1");
  sql_disconnect(SQL_DISCONNECT_ALL, nullptr);  // the switch is read when connecting
  ASSERT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode;
  // Each round reuses the same cursor and statement names, so a CLOSE or FREE held back in one
  // round has to take effect before the next round's requests need those names.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ids("optmsg"), (std::vector<int32_t>{1, 2}));
  }
  // Here the request that follows the held-back messages is a BEGIN WORK and not a prepare. The
  // last read must then see the committed third row.
  ASSERT_EQ(sql_begin_work(), 0) << sqlca.sqlcode;
  ASSERT_EQ(exec("insert into items values (3, 'c')"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(sql_commit_work(), 0) << sqlca.sqlcode;
  EXPECT_EQ(ids("optmsg"), (std::vector<int32_t>{1, 2, 3}));
}
