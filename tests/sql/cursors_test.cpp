// Golden sequences of cursors against the scripted peer: OPEN, FETCH,
// CLOSE and FREE with and without the optimised open, WITH HOLD across
// COMMIT, scroll fetches, the fetch buffer's sizing, errors, and a server
// exit in the middle of a fetch, named descriptors, fetch arrays with BYTE
// and TEXT columns, and optimised messages.
#include <string.h>

#include "sql/blob_locator.h"
#include "sql/host_values.h"
#include "sql/sql_alloc.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/statements.h"
#include "tests/sql/runtime_fixture.h"

using namespace sqltest;

namespace {

const std::vector<Column> kOneInt = {{2, 4, "a"}};

class CursorTest : public RuntimeTest {
 protected:
  void SetUp() override { RuntimeTest::SetUp(); }
  // A connection with statement "s" (id 5) prepared and cursor "c" on it.
  void declare(int flags = 0, const std::string& version = "7.30") {
    next_peer(version).reply(describe_reply(2, 5, kOneInt) + eot());
    s = sql_prepare("s", "select a from t");
    ASSERT_NE(s, nullptr) << sqlca.sqlcode;
    c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(sql_declare_prepared(c, "c", s, flags), 0);
    out_var.type = SQL_HOST_LONG;
    out_var.length = 4;
    out_var.data = reinterpret_cast<char*>(&out);
    outputs = sqlda{1, &out_var, "", 0, 0};
    taken();
  }
  int fetch(int direction = SQL_FETCH_NEXT, int position = 0) {
    sql_fetch_spec spec{position, direction, 0};
    return sql_fetch(c, nullptr, &outputs, nullptr, &spec);
  }
  static std::string open_request() {
    return id(5) + s16(SQ_CURNAME) + counted("c") + code(SQ_OPEN);
  }
  static std::string rows(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += tuple_reply(be32(v));
    return out;
  }
  sql_stmt* s = nullptr;
  sql_stmt* c = nullptr;
  int32_t out = 0;
  sqlvar out_var{};
  sqlda outputs{};
};

}  // namespace

TEST_F(CursorTest, OpenFetchCloseFree) {
  declare();
  EXPECT_EQ(s->fetch_buffer_size, 4096);  // tuple size 4
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), open_request() + code(SQ_EOT));
  peer().reply(rows({1, 2}) + done_reply(0, 2) + eot());
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(taken(), id(5) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT));
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(fetch(), 100);
  EXPECT_EQ(fetch(), 100);  // again, without a message
  EXPECT_EQ(taken(), "");
  peer().reply(eot());
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), id(5) + code(SQ_CLOSE) + code(SQ_EOT));
  EXPECT_EQ(c->flags & STMT_OPEN, 0);
  EXPECT_EQ(fetch(), SQL_E_FETCH_NOT_OPEN);
  // FREE of the cursor forgets it; FREE of the statement releases it.
  ASSERT_EQ(sql_free(c), 0);
  EXPECT_EQ(taken(), "");
  peer().reply(eot());
  ASSERT_EQ(sql_free(s), 0);
  EXPECT_EQ(taken(), id(5) + code(SQ_RELEASE) + code(SQ_EOT));
}

TEST_F(CursorTest, FreeOfAnOpenCursorClosesAndReleases) {
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  peer().reply(eot());
  ASSERT_EQ(sql_free(c), 0);
  EXPECT_EQ(taken(), id(5) + code(SQ_CLOSE) + code(SQ_EOT));
}

TEST_F(CursorTest, ACursorOnATextIsReleasedAtClose) {
  next_peer();
  c = sql_stmt_lookup("t1", STMT_KIND_CURSOR);
  ASSERT_NE(c, nullptr);
  char text[] = "select a from t";
  char* pieces[] = {text, nullptr};
  int32_t v = 0;
  sqlvar var{};
  var.type = SQL_HOST_LONG;
  var.length = 4;
  var.data = reinterpret_cast<char*>(&v);
  sql_host_list outs{1, &var};
  ASSERT_EQ(sql_declare(c, "t1", pieces, nullptr, &outs, 0), 0);
  taken();
  peer().reply(describe_reply(2, 8, kOneInt) + eot());
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), s16(SQ_COMMAND) + s16(0) + counted(text) + code(SQ_DESCRIBE) +
                         code(SQ_AFTER_DESCRIBE) + code(SQ_EOT) + id(8) + s16(SQ_CURNAME) +
                         counted("t1") + code(SQ_OPEN) + code(SQ_EOT));
  peer().reply(tuple_reply(be32(9)) + done_reply(0, 1) + eot());
  ASSERT_EQ(sql_fetch(c, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v, 9);
  taken();
  peer().reply(eot());
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), id(8) + code(SQ_CLOSE) + code(SQ_RELEASE) + code(SQ_EOT));
  EXPECT_EQ(c->server_id, -1);
}

TEST_F(CursorTest, OptimisedOpenGoesWithTheFirstFetch) {
  env.set("OPTOFC", "1");
  declare();
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), "");
  EXPECT_EQ(c->delayed_open, 1);
  peer().reply(rows({3}) + done_reply(0, 1) + eot());
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(taken(), open_request() + id(5) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT));
  EXPECT_EQ(c->delayed_open, 3);
  EXPECT_EQ(fetch(), 100);
  // The server closed the cursor at the end of data: CLOSE sends nothing.
  c->open_options |= STMT_OPEN_SERVER_CLOSED;
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), "");
}

TEST_F(CursorTest, OptimisedOpenSwitchIsExactlyOne) {
  env.set("OPTOFC", "1 ");
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), open_request() + code(SQ_EOT));
}

TEST_F(CursorTest, ACursorNeverOpenedClosesWithoutAMessage) {
  declare();
  EXPECT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), "");
}

TEST_F(CursorTest, WithHoldStaysOpenAcrossCommit) {
  declare(DECLARE_WITH_HOLD);
  sql_stmt* plain = sql_stmt_lookup("p", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(plain, "p", s, 0), 0);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(),
            id(5) + s16(SQ_CURNAME) + counted("c") + code(SQ_HOLD) + code(SQ_OPEN) + code(SQ_EOT));
  peer().reply(eot());
  // "p" shares the statement "s", declared with c; open it on its own text.
  plain->link = nullptr;
  plain->server_id = 5;
  ASSERT_EQ(sql_open(plain, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  peer().reply(eot());  // the close of p
  peer().reply(eot());  // the commit
  ASSERT_EQ(sql_commit_work(), 0);
  EXPECT_EQ(taken(), id(5) + code(SQ_CLOSE) + code(SQ_EOT) + code(SQ_COMMIT) + code(SQ_EOT));
  EXPECT_NE(c->flags & STMT_OPEN, 0);
  EXPECT_EQ(plain->flags & STMT_OPEN, 0);
}

TEST_F(CursorTest, ScrollFetches) {
  declare(DECLARE_SCROLL);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), id(5) + s16(SQ_CURNAME) + counted("c") + code(SQ_SCROLL) + code(SQ_OPEN) +
                         code(SQ_EOT));
  EXPECT_EQ(fetch(SQL_FETCH_CURRENT), SQL_E_FETCH_CURRENT);
  // ABSOLUTE 3 asks the server for a block starting at row 3.
  peer().reply(rows({30, 40}) + s16(SR_POSITION) + s32(3) + done_reply(0, 2) + eot());
  ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 3), 0);
  EXPECT_EQ(out, 30);
  EXPECT_EQ(taken(), id(5) + s16(SQ_SCROLL_FETCH) + s16(6) + s32(3) + s16(4096) + code(SQ_EOT));
  EXPECT_EQ(c->first_row, 3);
  EXPECT_EQ(c->last_row, 4);
  ASSERT_EQ(fetch(SQL_FETCH_NEXT), 0);
  EXPECT_EQ(out, 40);
  ASSERT_EQ(fetch(SQL_FETCH_CURRENT), 0);
  EXPECT_EQ(out, 40);
  ASSERT_EQ(fetch(SQL_FETCH_PRIOR), 0);
  EXPECT_EQ(out, 30);
  ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 4), 0);
  EXPECT_EQ(out, 40);
  ASSERT_EQ(fetch(SQL_FETCH_RELATIVE, -1), 0);
  EXPECT_EQ(out, 30);
  EXPECT_EQ(taken(), "");  // all from the buffer
  EXPECT_EQ(fetch(SQL_FETCH_ABSOLUTE, 0), 100);
  // LAST asks the server; no rows gives 100 and keeps the buffer.
  peer().reply(done_reply(0, 0) + eot());
  EXPECT_EQ(fetch(SQL_FETCH_LAST), 100);
  EXPECT_EQ(taken(), id(5) + s16(SQ_SCROLL_FETCH) + s16(4) + s32(0) + s16(4096) + code(SQ_EOT));
  ASSERT_EQ(fetch(SQL_FETCH_CURRENT), 0);
  EXPECT_EQ(out, 30);
  // An error sets the failed-scroll bit and the next NEXT asks again.
  peer().reply(error_reply(-244) + eot());
  EXPECT_EQ(fetch(SQL_FETCH_ABSOLUTE, 9), -244);
  EXPECT_NE(c->flags & STMT_SCROLL_FAILED, 0);
}

TEST_F(CursorTest, ANonScrollCursorTakesOnlyNext) {
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(fetch(SQL_FETCH_PRIOR), SQL_E_NOT_SCROLL);
}

TEST_F(CursorTest, FetchBufferSizes) {
  struct Case {
    const char* setting;
    int size;
  } cases[] = {{nullptr, 4096}, {"10000", 10000}, {"100", 4096}, {"99999", 32767}, {"-5", 4096}};
  for (const Case& k : cases) {
    if (k.setting) env.set("FET_BUF_SIZE", k.setting);
    else env.unset("FET_BUF_SIZE");
    sql_stmt r{};
    r.tuple_size = 100;
    EXPECT_EQ(sql_fetch_buffer_size(&r, 0), k.size) << (k.setting ? k.setting : "unset");
  }
}

TEST_F(CursorTest, ATupleLargerThanTheBufferIsRefused) {
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  peer().reply(tuple_reply(std::string(6, 'x')) + done_reply() + eot());
  EXPECT_EQ(fetch(), SQLI_E_TUPLE_SIZE);
}

TEST_F(CursorTest, AServerExitInAFetchFailsItAndTheRecordsGoAfterwards) {
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  peer().reply(code(SR_EXIT));
  EXPECT_EQ(fetch(), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
  EXPECT_EQ(sql_conn_state_get()->lost, nullptr);
  // The caller still holds its records: every use fails, none reads freed
  // memory, and FREE is allowed.
  EXPECT_EQ(c->lost, 1);
  EXPECT_EQ(fetch(), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_close(c), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_execute(s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_put(c, nullptr, nullptr), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_free(c), 0);
  EXPECT_EQ(sql_free(s), 0);
}

TEST_F(CursorTest, FetchArrays) {
  declare();
  sql_set_fetch_array_size(3);
  int32_t values[3] = {};
  out_var.data = reinterpret_cast<char*>(values);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  peer().reply(rows({7, 8, 9}) + done_reply(0, 3) + eot());
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 3);
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[1], 8);
  EXPECT_EQ(values[2], 9);
  EXPECT_EQ(out_var.data, reinterpret_cast<char*>(values));  // set back to the first element
  EXPECT_EQ(fetch(), 100);
}

TEST_F(CursorTest, AutofreeMarksAndSends) {
  declare();
  EXPECT_EQ(sql_set_autofree(s, 0), SQL_E_AUTOFREE_PREPARED);
  ASSERT_EQ(sql_set_autofree(c, 0), 0);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), id(5) + s16(SQ_CURNAME) + counted("c") + code(SQ_AUTOFREE) + code(SQ_OPEN) +
                         code(SQ_EOT));
  EXPECT_NE(c->flags & STMT_AUTOFREE_SENT, 0);
}

TEST_F(CursorTest, DeferredPrepareSendsPrepareDescribeAndOpenInOneRequest) {
  env.set("QMX_DEFERRED_PREPARE", "1");
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken();
  s = sql_prepare("s", "select a from t");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(taken(), "");
  c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  peer().reply(describe_reply(2, 5, kOneInt) + eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0) << sqlca.sqlcode;
  EXPECT_EQ(taken(), s16(SQ_PREPARE) + s16(0) + counted("select a from t") +
                         code(SQ_DEFERRED_DESCRIBE) + code(SQ_AFTER_DESCRIBE) + s16(SQ_CURNAME) +
                         counted("c") + code(SQ_OPEN) + code(SQ_EOT));
  EXPECT_EQ(s->server_id, 5);
  EXPECT_EQ(c->server_id, 5);
  out_var.type = SQL_HOST_LONG;
  out_var.length = 4;
  out_var.data = reinterpret_cast<char*>(&out);
  outputs = sqlda{1, &out_var, "", 0, 0};
  peer().reply(rows({4}) + done_reply(0, 1) + eot());
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(taken(), id(5) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT));
}

// The server exits while a TEXT value is being fetched: the fetch fails
// with the lost connection and nothing reads freed memory (ASan).
TEST_F(CursorTest, AServerExitInPlaceOfABlobsChunks) {
  next_peer().reply(describe_reply(2, 5, {{12, 56, "body"}}) + eot());
  s = sql_prepare("s", "select body from t");
  ASSERT_NE(s, nullptr);
  c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  blob_desc d{};
  d.body[2] = 10;  // the value's size
  unsigned char wire[BLOB_DESC_WIRE_SIZE];
  blob_desc_to_wire(&d, wire);
  peer().reply(tuple_reply(std::string(reinterpret_cast<char*>(wire), sizeof wire)) +
               done_reply(0, 1) + eot());
  peer().reply(code(SR_EXIT));
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = -1;
  loc.sql_type = SQL_TEXT;
  sqlvar v{};
  v.type = SQL_HOST_LOCATOR;
  v.length = sizeof loc;
  v.data = reinterpret_cast<char*>(&loc);
  sqlda out{1, &v, "", 0, 0};
  EXPECT_EQ(sql_fetch(c, nullptr, &out, nullptr, nullptr), SQL_E_CONN_LOST);
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
  EXPECT_EQ(c->lost, 1);
  sql_mem_free(loc.buffer);
}

// The row position may come before the block's rows as well as after them.
TEST_F(CursorTest, TheScrollPositionBeforeTheRows) {
  declare(DECLARE_SCROLL);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  peer().reply(s16(SR_POSITION) + s32(5) + rows({50, 60, 70}) + done_reply(0, 3) + eot());
  ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 5), 0);
  EXPECT_EQ(c->first_row, 5);
  EXPECT_EQ(c->last_row, 7);
  ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 7), 0);
  EXPECT_EQ(out, 70);
  ASSERT_EQ(fetch(SQL_FETCH_PRIOR), 0);
  EXPECT_EQ(out, 60);
}

TEST_F(CursorTest, DeferredPrepareWithOptimisedOpenSendsEverythingWithTheFirstFetch) {
  env.set("QMX_DEFERRED_PREPARE", "1").set("OPTOFC", "1");
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken();
  s = sql_prepare("s", "select a from t");
  ASSERT_NE(s, nullptr);
  c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), "");
  out_var.type = SQL_HOST_LONG;
  out_var.length = 4;
  out_var.data = reinterpret_cast<char*>(&out);
  outputs = sqlda{1, &out_var, "", 0, 0};
  peer().reply(describe_reply(2, 5, kOneInt) + rows({6}) + done_reply(0, 1) + eot());
  ASSERT_EQ(fetch(), 0) << sqlca.sqlcode;
  EXPECT_EQ(out, 6);
  EXPECT_EQ(taken(), s16(SQ_PREPARE) + s16(0) + counted("select a from t") +
                         code(SQ_DEFERRED_DESCRIBE) + code(SQ_AFTER_DESCRIBE) + s16(SQ_CURNAME) +
                         counted("c") + code(SQ_OPEN) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT));
  EXPECT_EQ(fetch(), 100);
}

namespace {

// A table of one named descriptor, "d", with room for capacity entries,
// installed in the runtime for the test's length.
class NamedDescriptor {
 public:
  explicit NamedDescriptor(int capacity) : entries_(static_cast<size_t>(capacity) + 1) {
    desc_.entries = entries_.data();
    desc_.capacity = static_cast<short>(capacity);
    node_ = sql_desc_node{nullptr, {name_, &desc_}};
    heads_[sql_descriptor_hash(name_, kBuckets)] = &node_;
    table_ = sql_desc_table{kBuckets, heads_};
    sql_runtime_state()->descriptors = &table_;
  }
  ~NamedDescriptor() {
    for (sqlvar& v : entries_) {
      sql_mem_free(v.name);
      sql_mem_free(v.data);
    }
    if (sql_runtime* rt = sql_runtime_peek()) rt->descriptors = nullptr;
  }
  sqlda& operator*() { return desc_; }
  sqlda* operator->() { return &desc_; }

 private:
  static constexpr unsigned kBuckets = 7;
  char name_[2] = "d";
  std::vector<sqlvar> entries_;
  sqlda desc_{};
  sql_desc_node node_{};
  sql_desc_node* heads_[kBuckets] = {};
  sql_desc_table table_{};
};

const std::vector<Column> kIntAndChar = {{2 | 0x100, 4, "a"}, {0, 3, "b"}};

}  // namespace

// DESCRIBE into a named descriptor: one entry per column, NOT NULL in the
// type's 0x0100 bit, own names and data areas; a descriptor too small is
// -479, an unknown name -469.
TEST_F(CursorTest, DescribeIntoANamedDescriptor) {
  next_peer().reply(describe_reply(2, 5, kIntAndChar) + eot());
  s = sql_prepare("s", "select a, b from t");
  ASSERT_NE(s, nullptr);
  taken();
  {
    NamedDescriptor small(1);
    EXPECT_EQ(sql_describe(s, nullptr, "d"), SQL_E_DESCRIPTOR_SMALL);
  }
  NamedDescriptor d(2);
  EXPECT_EQ(sql_describe(s, nullptr, "nope"), SQL_E_NO_DESCRIPTOR);
  ASSERT_EQ(sql_describe(s, nullptr, "d"), 0);
  ASSERT_EQ(d->count, 2);
  EXPECT_EQ(d->entries[0].type, 2 | SQLVAR_NOTNULL);
  EXPECT_EQ(d->entries[0].length, 4);
  EXPECT_STREQ(d->entries[0].name, "a");
  EXPECT_NE(d->entries[0].data, nullptr);
  EXPECT_EQ(d->entries[1].type, 0);
  EXPECT_EQ(d->entries[1].length, 3);
  EXPECT_STREQ(d->entries[1].name, "b");
  // Described again, the entries' old names and areas are given back.
  ASSERT_EQ(sql_describe(s, nullptr, "d"), 0);
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(taken(), "");
}

// EXECUTE of a prepared SELECT into a named descriptor takes character
// values at their exact lengths too; into a given sqlda the NUL keeps its
// byte.
TEST_F(CursorTest, ExecuteIntoANamedDescriptorTakesExactLengths) {
  next_peer().reply(describe_reply(2, 5, kIntAndChar) + eot());
  s = sql_prepare("s", "select a, b from t");
  ASSERT_NE(s, nullptr);
  NamedDescriptor d(2);
  ASSERT_EQ(sql_describe(s, nullptr, "d"), 0);
  taken();
  peer().reply(tuple_reply(be32(6) + "xyz") + done_reply(0, 1) + eot());
  ASSERT_EQ(sql_execute(s, nullptr, nullptr, nullptr, nullptr, "d", 0, 0), 0) << sqlca.sqlcode;
  EXPECT_EQ(std::string(d->entries[1].data, 3), "xyz");
  EXPECT_EQ(sqlca.sqlwarn[1], ' ');
  char b[3] = {};
  int32_t a = 0;
  sqlvar vars[2] = {};
  vars[0].type = SQL_HOST_LONG;
  vars[0].length = 4;
  vars[0].data = reinterpret_cast<char*>(&a);
  vars[1].type = SQL_HOST_CHAR;
  vars[1].length = 3;
  vars[1].data = b;
  sqlda given{2, vars, "", 0, 0};
  peer().reply(tuple_reply(be32(7) + "pqr") + done_reply(0, 1) + eot());
  ASSERT_EQ(sql_execute(s, nullptr, nullptr, nullptr, &given, nullptr, 0, 0), 0) << sqlca.sqlcode;
  EXPECT_EQ(a, 7);
  EXPECT_STREQ(b, "pq");
  EXPECT_EQ(sqlca.sqlwarn[1], 'W');
}

// Under deferred prepare with the optimised open, DESCRIBE before the first
// FETCH is -1826; the first FETCH into a named descriptor sends prepare,
// open and fetch in one request and describes into the descriptor before
// it moves the row there.  Later fetches only move rows.
TEST_F(CursorTest, DeferredOptimisedFetchDescribesIntoANamedDescriptor) {
  env.set("QMX_DEFERRED_PREPARE", "1").set("OPTOFC", "1");
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken();
  s = sql_prepare("s", "select a, b from t");
  ASSERT_NE(s, nullptr);
  c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(sql_describe(s, nullptr, "d"), SQL_E_NOT_DESCRIBED);
  EXPECT_EQ(taken(), "");
  NamedDescriptor d(2);
  peer().reply(describe_reply(2, 5, kIntAndChar) + tuple_reply(be32(6) + "xyz") +
               tuple_reply(be32(7) + "pqr") + done_reply(0, 2) + eot());
  ASSERT_EQ(sql_fetch(c, nullptr, nullptr, "d", nullptr), 0) << sqlca.sqlcode;
  EXPECT_EQ(taken(), s16(SQ_PREPARE) + s16(0) + counted("select a, b from t") +
                         code(SQ_DEFERRED_DESCRIBE) + code(SQ_AFTER_DESCRIBE) + s16(SQ_CURNAME) +
                         counted("c") + code(SQ_OPEN) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT));
  ASSERT_EQ(d->count, 2);
  EXPECT_STREQ(d->entries[0].name, "a");
  EXPECT_STREQ(d->entries[1].name, "b");
  int32_t a = 0;
  memcpy(&a, d->entries[0].data, sizeof a);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(std::string(d->entries[1].data, 3), "xyz");
  char* name_after_first = d->entries[0].name;
  ASSERT_EQ(sql_fetch(c, nullptr, nullptr, "d", nullptr), 0);
  memcpy(&a, d->entries[0].data, sizeof a);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(d->entries[0].name, name_after_first);  // not described again
  EXPECT_EQ(sql_fetch(c, nullptr, nullptr, "d", nullptr), 100);
  // Once the OPEN went, the statement describes like any other.
  EXPECT_EQ(sql_describe(s, nullptr, "d"), 0);
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(taken(), "");
}

// A named descriptor too small for the kept-back OPEN's columns fails the
// first FETCH with -479 and moves nothing.
TEST_F(CursorTest, DeferredOptimisedFetchIntoATooSmallDescriptor) {
  env.set("QMX_DEFERRED_PREPARE", "1").set("OPTOFC", "1");
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  s = sql_prepare("s", "select a, b from t");
  c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  NamedDescriptor d(1);
  peer().reply(describe_reply(2, 5, kIntAndChar) + tuple_reply(be32(6) + "xyz") + done_reply(0, 1) +
               eot());
  EXPECT_EQ(sql_fetch(c, nullptr, nullptr, "d", nullptr), SQL_E_DESCRIPTOR_SMALL);
  EXPECT_EQ(d->count, 0);
}

// Under OPTMSG=1 a CLOSE and the release of a statement are held back and
// go in front of the next request, in one send, answered by its reply.
TEST_F(CursorTest, OptimisedMessagesGoWithTheNextRequest) {
  env.set("OPTMSG", "1");
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), open_request() + code(SQ_EOT));
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(c->flags & STMT_OPEN, 0);
  ASSERT_EQ(sql_free(c), 0);
  ASSERT_EQ(sql_free(s), 0);
  EXPECT_EQ(taken(), "");
  EXPECT_EQ(sql_runtime_peek()->reply_pending, 0);
  peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(peer().sends.size(), 1u);
  EXPECT_EQ(taken(),
            id(5) + code(SQ_CLOSE) + id(5) + code(SQ_RELEASE) + code(SQ_BEGIN) + code(SQ_EOT));
  // Nothing is held back any more.
  peer().reply(eot());
  ASSERT_EQ(sql_commit_work(), 0);
  EXPECT_EQ(taken(), code(SQ_COMMIT) + code(SQ_EOT));
}

// An error the runtime sets itself first sends what is queued: the
// queued messages' own error wins; without one the runtime's error stands.
class QueuedMessagesTest : public CursorTest {
 protected:
  // after: what the client sends once the reply is read.
  void local_error_after_close(const std::string& reply, int sqlcode,
                               const std::string& after = "") {
    env.set("OPTMSG", "1");
    declare();
    peer().reply(eot());
    ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
    taken();
    ASSERT_EQ(sql_close(c), 0);
    EXPECT_EQ(taken(), "");
    peer().reply(reply);
    EXPECT_EQ(fetch(), sqlcode);  // FETCH of a closed cursor: -400
    EXPECT_EQ(taken(), id(5) + code(SQ_CLOSE) + code(SQ_EOT) + after);
    EXPECT_EQ(sql_runtime_peek()->reply_pending, 0);
  }
};

TEST_F(QueuedMessagesTest, ALocalErrorSendsThemFirst) {
  local_error_after_close(eot(), SQL_E_FETCH_NOT_OPEN);
}

TEST_F(QueuedMessagesTest, TheirErrorWinsOverALocalOne) {
  local_error_after_close(error_reply(-243) + eot(), -243);
}

// The server ends the association in the queued messages' reply: the
// statement fails with the connection-lost error and the records retire.
TEST_F(QueuedMessagesTest, AServerExitInTheirReplyEndsTheConnection) {
  local_error_after_close(code(SR_EXIT), SQL_E_CONN_LOST, code(SQ_EXIT));
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
  EXPECT_EQ(c->lost, STMT_LOST_CONNECTION);
  EXPECT_EQ(sql_free(c), 0);
}

// A request being written after queued messages is not cut short by an
// error inside it: the queued messages and the part written go with the
// request's own end, in one send.
TEST_F(CursorTest, AnErrorInsideARequestEndsItWithTheQueuedMessages) {
  env.set("OPTMSG", "1");
  declare();
  peer().reply(describe_reply(6, 9, {}) + eot());
  sql_stmt* ins = sql_prepare("ins", "insert into t values (?)");
  ASSERT_NE(ins, nullptr);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  ASSERT_EQ(sql_close(c), 0);
  taken();
  sqlvar bad{};
  bad.type = 150;  // no host type
  int32_t v = 1;
  bad.data = reinterpret_cast<char*>(&v);
  bad.length = 4;
  sqlda in{1, &bad, "", 0, 0};
  peer().reply(eot());
  EXPECT_EQ(sql_execute(ins, &in, nullptr, nullptr, nullptr, nullptr, 0, 0),
            HOST_E_NOT_CONVERTIBLE);
  EXPECT_EQ(peer().sends.size(), 1u);
  EXPECT_EQ(taken(), id(5) + code(SQ_CLOSE) + id(9) + code(SQ_EOT));
}

// OPTMSG other than exactly "1" holds nothing back.
TEST_F(CursorTest, OptimisedMessagesSwitchIsExactlyOne) {
  env.set("OPTMSG", "1 ");
  declare();
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  peer().reply(eot());
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), id(5) + code(SQ_CLOSE) + code(SQ_EOT));
}

// A second OPEN of a cursor whose OPEN is still kept back: -586 in an
// ANSI-mode database (nothing sent, the kept OPEN stays); elsewhere it is
// kept back again and the first FETCH sends one OPEN.
TEST_F(CursorTest, ASecondKeptBackOpenIsMinus586OnlyInAnAnsiDatabase) {
  for (bool ansi_mode : {false, true}) {
    SCOPED_TRACE(ansi_mode ? "ANSI mode" : "not ANSI mode");
    sql_runtime_reset_for_test();
    peers.clear();
    server.peers.clear();
    install_scripted(server);
    env.set("OPTOFC", "1");
    declare();
    peer().reply(done_reply(ansi_mode ? 0x03 : 0x01) + eot());
    ASSERT_EQ(sql_database("stores", 0), 0);
    EXPECT_EQ(sql_runtime_peek()->current->db_flags[CONN_FLAG_ANSI], ansi_mode ? 1 : 0);
    peer().reply(describe_reply(2, 5, kOneInt) + eot());
    s = sql_prepare("s", "select a from t");
    c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
    ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
    taken();
    ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), ansi_mode ? SQL_E_OPTOFC_REOPEN : 0);
    EXPECT_EQ(c->delayed_open, 1);
    EXPECT_EQ(taken(), "");
    peer().reply(rows({3}) + done_reply(0, 1) + eot());
    ASSERT_EQ(fetch(), 0) << sqlca.sqlcode;
    EXPECT_EQ(out, 3);
    EXPECT_EQ(taken(), open_request() + id(5) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT));
  }
}

namespace {

// The 56-byte descriptor of a BYTE or TEXT value of size bytes, as a row
// carries it (NULL when null).
std::string blob_descriptor(int size, bool null = false) {
  blob_desc d{};
  d.head[0] = 7;
  d.body[2] = size;
  d.flags[1] = static_cast<int16_t>(null ? BLOB_NULL_BIT : 0);
  unsigned char wire[BLOB_DESC_WIRE_SIZE];
  blob_desc_to_wire(&d, wire);
  return std::string(reinterpret_cast<char*>(wire), BLOB_DESC_WIRE_SIZE);
}

// A value sent as chunks of at most piece bytes and the empty chunk.
std::string blob_chunks(const std::string& value, size_t piece = 1024) {
  std::string out;
  for (size_t at = 0; at < value.size(); at += piece) {
    std::string part = value.substr(at, piece);
    out += be16(39) + be16(static_cast<int>(part.size())) + part;
    if (part.size() & 1) out += '\0';
  }
  return out + be16(39) + be16(0);
}

}  // namespace

// A fetch array over INTEGER, TEXT and BYTE columns: one FETCH brings the
// rows, then one request asks for every non-NULL value, row by row, and
// its reply fills each element's locator; a NULL sets the indicator.
TEST_F(CursorTest, FetchArraysWithByteAndTextColumns) {
  const std::vector<Column> columns = {
      {2, 4, "n"}, {12, BLOB_DESC_WIRE_SIZE, "t"}, {11, BLOB_DESC_WIRE_SIZE, "b"}};
  next_peer().reply(describe_reply(2, 5, columns) + eot());
  s = sql_prepare("s", "select n, t, b from t");
  ASSERT_NE(s, nullptr);
  c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  sql_set_fetch_array_size(3);
  int32_t numbers[3] = {};
  blob_locator texts[3] = {}, bytes[3] = {};
  short text_ind[3] = {9, 9, 9}, byte_ind[3] = {9, 9, 9};
  for (int i = 0; i < 3; i++) {
    for (blob_locator* l : {&texts[i], &bytes[i]}) {
      l->location = LOC_MEMORY;
      l->size_or_name = -1;
      l->value_size = -1;
    }
    texts[i].sql_type = 12;
    bytes[i].sql_type = 11;
  }
  sqlvar vars[3] = {};
  vars[0].type = SQL_HOST_LONG;
  vars[0].length = 4;
  vars[0].data = reinterpret_cast<char*>(numbers);
  vars[1].type = SQL_HOST_LOCATOR;
  vars[1].length = sizeof(blob_locator);
  vars[1].data = reinterpret_cast<char*>(texts);
  vars[1].indicator = text_ind;
  vars[2] = vars[1];
  vars[2].data = reinterpret_cast<char*>(bytes);
  vars[2].indicator = byte_ind;
  sqlda da{3, vars, "", 0, 0};
  std::string big(2000, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7);
  const std::string row1 = be32(1) + blob_descriptor(5) + blob_descriptor(3);
  const std::string row2 = be32(2) + blob_descriptor(0, true) + blob_descriptor(2000);
  const std::string row3 = be32(3) + blob_descriptor(4) + blob_descriptor(0, true);
  peer().reply(tuple_reply(row1) + tuple_reply(row2) + tuple_reply(row3) + done_reply(0, 3) +
               eot());
  peer().reply(blob_chunks("hello") + blob_chunks(std::string("\0\1\2", 3)) + blob_chunks(big) +
               blob_chunks("wxyz") + eot());
  ASSERT_EQ(sql_fetch(c, nullptr, &da, nullptr, nullptr), 0) << sqlca.sqlcode;
  const std::string ask = s16(38);
  EXPECT_EQ(taken(), id(5) + s16(SQ_FETCH) + s16(4096) + code(SQ_EOT) + ask + blob_descriptor(5) +
                         ask + blob_descriptor(3) + ask + blob_descriptor(2000) + ask +
                         blob_descriptor(4) + code(SQ_EOT));
  EXPECT_EQ(sqlca.sqlerrd[2], 3);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[2], 3);
  EXPECT_EQ(std::string(texts[0].buffer, 5), "hello");
  EXPECT_EQ(std::string(bytes[0].buffer, 3), std::string("\0\1\2", 3));
  EXPECT_EQ(text_ind[1], -1);
  EXPECT_EQ(std::string(bytes[1].buffer, 2000), big);
  EXPECT_EQ(std::string(texts[2].buffer, 4), "wxyz");
  EXPECT_EQ(byte_ind[2], -1);
  for (short ind : {text_ind[0], byte_ind[0], byte_ind[1], text_ind[2]}) EXPECT_EQ(ind, 0);
  EXPECT_EQ(vars[1].data, reinterpret_cast<char*>(texts));  // set back to the first element
  for (blob_locator* l : {texts, bytes}) {
    for (int i = 0; i < 3; i++) {
      if (l[i].alloc_or_end & 1u) sql_mem_free(l[i].buffer);
    }
  }
  peer().reply(done_reply(0, 0) + eot());
  EXPECT_EQ(sql_fetch(c, nullptr, &da, nullptr, nullptr), 100);
  sql_set_fetch_array_size(0);
}
