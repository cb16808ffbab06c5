// The insert cursor against the scripted peer: ten slots send one message
// of ten rows, a row with a TEXT value goes at once with its data, a row
// that fails while it is packed sends the rows before it and only those,
// FLUSH, CLOSE and ROLLBACK, and the packing of character columns; and
// overlapped sends: the reply read at the next send, a refusal of the
// earlier buffer at each of its rows, other requests, a lost connection.
#include <string.h>

#include "sql/blob_locator.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/statements.h"
#include "tests/sql/runtime_fixture.h"

using namespace sqltest;

namespace {

class InsertCursorTest : public RuntimeTest {
 protected:
  void open(const std::vector<Column>& columns) {
    next_peer().reply(describe_reply(6, 7, columns) + eot());
    s = sql_prepare("ins", "insert into t values (?)");
    ASSERT_NE(s, nullptr) << sqlca.sqlcode;
    c = sql_stmt_lookup("ic", STMT_KIND_CURSOR);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(sql_declare_prepared(c, "ic", s, 0), 0);
    peer().reply(eot());
    ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(taken(), connect_sequence() + prepare_request("insert into t values (?)", 1) + id(7) +
                           s16(SQ_CURNAME) + counted("ic") + code(SQ_OPEN) + code(SQ_EOT));
  }
  int put_text(const char* text) {
    strncpy(buffer, text, sizeof buffer - 1);
    var.type = SQL_HOST_CHAR;
    var.length = sizeof buffer;
    var.data = buffer;
    var.indicator = nullptr;
    sqlda row{1, &var, "", 0, 0};
    return sql_put(c, &row, nullptr);
  }
  static std::string char_row(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
  }
  static std::string rows_message(int tuple, const std::vector<std::string>& rows) {
    std::string out = id(7) + s16(SQ_INSERT_ROWS) + s16(tuple) + s16(static_cast<int>(rows.size()));
    for (const std::string& r : rows) out += r + (r.size() & 1 ? std::string(1, '\0') : "");
    return out;
  }
  sql_stmt* s = nullptr;
  sql_stmt* c = nullptr;
  char buffer[16] = {};
  sqlvar var{};
};

}  // namespace

TEST_F(InsertCursorTest, TenSlotsSendOneMessageOfTenRows) {
  open({{0, 400, "name"}});
  EXPECT_EQ(c->rows_in_buffer, 10);
  std::vector<std::string> rows;
  for (int i = 0; i < 9; i++) {
    std::string t = "row" + std::to_string(i);
    ASSERT_EQ(put_text(t.c_str()), 0);
    rows.push_back(char_row(t, 400));
  }
  EXPECT_EQ(taken(), "");
  peer().reply(done_reply(0, 10) + eot());
  ASSERT_EQ(put_text("row9"), 0);
  rows.push_back(char_row("row9", 400));
  EXPECT_EQ(taken(), rows_message(400, rows) + code(SQ_EOT));
  // The eleventh starts a new buffer.
  ASSERT_EQ(put_text("row10"), 0);
  EXPECT_EQ(taken(), "");
  EXPECT_EQ(c->rows_in_buffer, 9);
  // FLUSH sends it; sqlerrd[2] holds what the server inserted.
  peer().reply(done_reply(0, 1) + eot());
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(taken(), rows_message(400, {char_row("row10", 400)}) + code(SQ_EOT));
  EXPECT_EQ(sqlca.sqlerrd[2], 1);
  // Nothing waits: FLUSH sends nothing.
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(taken(), "");
}

TEST_F(InsertCursorTest, AnErrorInRowThreeSendsTwoRows) {
  open({{0, 400, "name"}});
  ASSERT_EQ(put_text("one"), 0);
  ASSERT_EQ(put_text("two"), 0);
  var.data = nullptr;  // no data and no negative indicator
  sqlda row{1, &var, "", 0, 0};
  peer().reply(done_reply(0, 2) + eot());
  EXPECT_EQ(sql_put(c, &row, nullptr), SQL_E_PUT_NULL_DATA);
  EXPECT_EQ(sqlca.sqlerrd[2], 2);
  EXPECT_EQ(taken(),
            rows_message(400, {char_row("one", 400), char_row("two", 400)}) + code(SQ_EOT));
  EXPECT_EQ(c->current_row, c->fetch_buffer);
}

TEST_F(InsertCursorTest, AValueThatFailsMidRowSendsOnlyWholeRows) {
  open({{0, 10, "name"}, {1, 2, "n"}});
  int32_t big = 70000;  // does not fit a SMALLINT
  sqlvar vars[2] = {};
  char text[] = "abc";
  vars[0].type = SQL_HOST_CHAR;
  vars[0].length = 4;
  vars[0].data = text;
  vars[1].type = SQL_HOST_LONG;
  vars[1].length = 4;
  vars[1].data = reinterpret_cast<char*>(&big);
  sqlda row{2, vars, "", 0, 0};
  EXPECT_LT(sql_put(c, &row, nullptr), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 0);
  EXPECT_EQ(taken(), "");  // no row was whole
  EXPECT_EQ(c->current_row, c->fetch_buffer);
}

TEST_F(InsertCursorTest, ATextRowIsSentAtOnceWithItsData) {
  open({{12, 56, "body"}});
  std::string value = "hello";
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = static_cast<int>(value.size());
  loc.buffer = value.data();
  loc.value_size = static_cast<int>(value.size());
  loc.sql_type = SQL_TEXT;
  sqlvar v{};
  v.type = SQL_HOST_LOCATOR;
  v.length = sizeof loc;
  v.data = reinterpret_cast<char*>(&loc);
  sqlda row{1, &v, "", 0, 0};
  peer().reply(done_reply(0, 1) + eot());
  ASSERT_EQ(sql_put(c, &row, nullptr), 0);
  blob_desc d{};
  unsigned char wire[BLOB_DESC_WIRE_SIZE];
  blob_desc_to_wire(&d, wire);
  std::string desc(reinterpret_cast<char*>(wire), sizeof wire);
  EXPECT_EQ(taken(), rows_message(56, {desc}) + s16(39) + counted("hello") + s16(39) + s16(0) +
                         code(SQ_EOT));
}

TEST_F(InsertCursorTest, CharColumnsAreCutAtACharacterOrRefusedInAnsiMode) {
  open({{0, 5, "c"}});
  ASSERT_EQ(put_text("abcdefg"), 0);
  ASSERT_EQ(put_text("ab"), 0);
  peer().reply(done_reply(0, 2) + eot());
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(taken(), rows_message(5, {"abcde", "ab   "}) + code(SQ_EOT));
  sql_runtime_peek()->current->db_flags[CONN_FLAG_ANSI] = 1;
  EXPECT_EQ(put_text("abcdefg"), SQL_E_TOO_LONG_ANSI);
}

TEST_F(InsertCursorTest, CloseSendsTheRowsAndRollbackDropsThem) {
  open({{0, 400, "name"}});
  ASSERT_EQ(put_text("kept"), 0);
  peer().reply(done_reply(0, 1) + eot());
  peer().reply(eot());
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), rows_message(400, {char_row("kept", 400)}) + code(SQ_EOT) + id(7) +
                         code(SQ_CLOSE) + code(SQ_EOT));
  EXPECT_EQ(put_text("late"), SQL_E_PUT_NOT_OPEN);
  EXPECT_EQ(taken(), "");
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  ASSERT_EQ(put_text("dropped"), 0);
  peer().reply(eot());  // close
  peer().reply(eot());  // rollback
  ASSERT_EQ(sql_rollback_work(), 0);
  EXPECT_EQ(taken(),
            id(7) + code(SQ_CLOSE) + code(SQ_EOT) + s16(SQ_ROLLBACK) + s16(0) + code(SQ_EOT));
}

TEST_F(InsertCursorTest, PutErrors) {
  open({{0, 400, "name"}});
  EXPECT_EQ(sql_put(nullptr, nullptr, nullptr), SQL_E_PUT_NO_CURSOR);
  EXPECT_EQ(sql_put(c, nullptr, "nosuch"), SQL_E_NO_DESCRIPTOR);
  EXPECT_EQ(sql_put(c, nullptr, nullptr), SQL_E_PUT_NO_VALUES);
  EXPECT_EQ(sql_flush(nullptr), SQL_E_NO_RECORD);
}

TEST_F(InsertCursorTest, AnInsertWithoutValuesCountsItsRows) {
  open({});
  EXPECT_EQ(c->tuple_size, 0);
  for (int i = 0; i < 3; i++) ASSERT_EQ(sql_put(c, nullptr, nullptr), 0);
  EXPECT_EQ(taken(), "");
  peer().reply(done_reply(0, 3) + eot());
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(taken(), id(7) + s16(SQ_INSERT_ROWS) + s16(0) + s16(3) + code(SQ_EOT));
  EXPECT_EQ(sqlca.sqlerrd[2], 3);
}

// ---- overlapped sends ------------------------------------------------------

namespace {

// An overlapping cursor of ten 400-byte slots.
class OverlapTest : public InsertCursorTest {
 protected:
  void SetUp() override {
    InsertCursorTest::SetUp();
    open({{0, 400, "name"}});
    ASSERT_EQ(c->rows_in_buffer, 10);
    ASSERT_EQ(sql_put_overlap(c, 1), 0);
  }
  // Puts rows "rN" for N in [from, to): 0, or the first failure.
  int put_rows(int from, int to) {
    for (int i = from; i < to; i++) {
      int rc = put_text(("r" + std::to_string(i)).c_str());
      if (rc != 0) return rc;
    }
    return 0;
  }
  std::string buffer_of(int from, int to) {
    std::vector<std::string> rows;
    for (int i = from; i < to; i++) rows.push_back(char_row("r" + std::to_string(i), 400));
    return rows_message(400, rows) + code(SQ_EOT);
  }
  // The server's refusal of a row after it inserted rows rows.
  static std::string refused_after(long rows, int sqlcode = -239) {
    return be16(SR_ERROR_ROWS) + be32(rows) + error_reply(sqlcode, -100).substr(2) + eot();
  }
};

}  // namespace

TEST_F(OverlapTest, AFullBufferGoesOutAndItsReplyIsReadAtTheNextSend) {
  // No reply is queued: the tenth PUT sends and does not wait.
  ASSERT_EQ(put_rows(0, 10), 0);
  EXPECT_EQ(taken(), buffer_of(0, 10));
  EXPECT_EQ(sqlca.sqlerrd[2], 0);
  ASSERT_EQ(put_rows(10, 19), 0);
  EXPECT_EQ(taken(), "");
  peer().reply(done_reply(0, 10) + eot());
  ASSERT_EQ(put_text("r19"), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 10);  // the first buffer's rows
  EXPECT_EQ(taken(), buffer_of(10, 20));
  // FLUSH reads the second reply, then sends the last row and waits.
  ASSERT_EQ(put_rows(20, 21), 0);
  peer().reply(done_reply(0, 10) + eot());
  peer().reply(done_reply(0, 1) + eot());
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 11);
  EXPECT_EQ(taken(), buffer_of(20, 21));
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(taken(), "");
}

// The earlier buffer refused at each of its rows: the PUT that fills the
// next buffer reports it with the rows taken, and the ten rows packed since
// are dropped unsent.
TEST_F(OverlapTest, ARefusalInTheEarlierBufferIsReportedByTheNextFullPut) {
  ASSERT_EQ(put_rows(0, 10), 0);
  taken();
  for (int k = 0; k < 10; k++) {
    ASSERT_EQ(put_rows(0, 9), 0) << k;
    peer().reply(refused_after(k));
    EXPECT_EQ(put_text("r9"), -239) << k;
    EXPECT_EQ(sqlca.sqlerrd[2], k);
    EXPECT_EQ(sqlca.sqlerrd[1], -100);
    EXPECT_EQ(sql_put_dropped(c), 10) << k;
    EXPECT_EQ(taken(), "") << k;
    EXPECT_EQ(c->current_row, c->fetch_buffer);
    // The next buffer starts empty and goes out whole.
    ASSERT_EQ(put_rows(0, 10), 0) << k;
    EXPECT_EQ(taken(), buffer_of(0, 10)) << k;
  }
  peer().reply(done_reply(0, 10) + eot());
  ASSERT_EQ(sql_flush(c), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 10);
}

TEST_F(OverlapTest, FlushReportsTheEarlierRefusalOrCountsBothBuffers) {
  ASSERT_EQ(put_rows(0, 13), 0);
  taken();
  peer().reply(refused_after(4));
  EXPECT_EQ(sql_flush(c), -239);
  EXPECT_EQ(sqlca.sqlerrd[2], 4);
  EXPECT_EQ(sql_put_dropped(c), 3);
  EXPECT_EQ(taken(), "");  // the three rows after it never left
  // A good earlier buffer and a refusal in the flushed one.
  ASSERT_EQ(put_rows(0, 13), 0);
  taken();
  peer().reply(done_reply(0, 10) + eot());
  peer().reply(refused_after(2));
  EXPECT_EQ(sql_flush(c), -239);
  EXPECT_EQ(sqlca.sqlerrd[2], 12);
  EXPECT_EQ(sql_put_dropped(c), 0);
  EXPECT_EQ(taken(), buffer_of(10, 13));
}

// Another request reads the reply first; its own outcome stays, and the
// cursor's next PUT reports the buffer's.
TEST_F(OverlapTest, AnotherRequestReadsTheReplyAndTheCursorReportsIt) {
  ASSERT_EQ(put_rows(0, 10), 0);
  taken();
  peer().reply(refused_after(6));
  peer().reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(sqlca.sqlcode, 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 0);
  EXPECT_EQ(taken(), s16(SQ_BEGIN) + code(SQ_EOT));
  EXPECT_EQ(put_text("r10"), -239);
  EXPECT_EQ(sqlca.sqlerrd[2], 6);
  EXPECT_EQ(sqlca.sqlerrd[1], -100);
  EXPECT_EQ(sql_put_dropped(c), 1);  // the row of that PUT
  EXPECT_EQ(taken(), "");
  // A good reply read aside: the next PUT gives its count.
  ASSERT_EQ(put_rows(0, 10), 0);
  taken();
  peer().reply(done_reply(0, 10) + eot());
  peer().reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  taken();
  ASSERT_EQ(put_text("r10"), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 10);
  EXPECT_EQ(taken(), "");
}

TEST_F(OverlapTest, SettleReadsTheReplyAndSendsNothing) {
  EXPECT_EQ(sql_put_settle(c), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 0);
  ASSERT_EQ(put_rows(0, 12), 0);
  taken();
  peer().reply(done_reply(0, 10) + eot());
  EXPECT_EQ(sql_put_settle(c), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 10);
  EXPECT_EQ(taken(), "");
  ASSERT_EQ(put_rows(12, 20), 0);
  taken();
  peer().reply(refused_after(0, -391));
  EXPECT_EQ(sql_put_settle(c), -391);
  EXPECT_EQ(sqlca.sqlerrd[2], 0);
  EXPECT_EQ(sql_put_dropped(c), 0);
  EXPECT_EQ(sql_put_settle(nullptr), SQL_E_NO_RECORD);
}

TEST_F(OverlapTest, CloseCommitAndRollbackReadTheReplyFirst) {
  // CLOSE: the refusal is its error and no CLOSE goes out.
  ASSERT_EQ(put_rows(0, 10), 0);
  taken();
  peer().reply(refused_after(5));
  EXPECT_EQ(sql_close(c), -239);
  EXPECT_EQ(sqlca.sqlerrd[2], 5);
  EXPECT_EQ(taken(), "");
  peer().reply(eot());
  ASSERT_EQ(sql_close(c), 0);
  EXPECT_EQ(taken(), id(7) + code(SQ_CLOSE) + code(SQ_EOT));
  // COMMIT: the rows of both buffers, then the close and the commit.
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  ASSERT_EQ(put_rows(0, 12), 0);
  EXPECT_EQ(taken(), buffer_of(0, 10));
  peer().reply(done_reply(0, 10) + eot());
  peer().reply(done_reply(0, 2) + eot());
  peer().reply(eot());  // close
  peer().reply(eot());  // commit
  ASSERT_EQ(sql_commit_work(), 0);
  EXPECT_EQ(taken(), buffer_of(10, 12) + id(7) + code(SQ_CLOSE) + code(SQ_EOT) + s16(SQ_COMMIT) +
                         code(SQ_EOT));
  // ROLLBACK: the reply is read and dropped with the buffered rows, even
  // a refusal.
  peer().reply(eot());
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0);
  taken();
  ASSERT_EQ(put_rows(0, 12), 0);
  EXPECT_EQ(taken(), buffer_of(0, 10));
  peer().reply(refused_after(3));
  peer().reply(eot());  // close
  peer().reply(eot());  // rollback
  ASSERT_EQ(sql_rollback_work(), 0);
  EXPECT_EQ(taken(),
            id(7) + code(SQ_CLOSE) + code(SQ_EOT) + s16(SQ_ROLLBACK) + s16(0) + code(SQ_EOT));
}

TEST_F(OverlapTest, ALostConnectionWhileAReplyIsOutstandingFailsTheNextSend) {
  ASSERT_EQ(put_rows(0, 19), 0);
  taken();
  // No reply comes: the receive fails.
  EXPECT_LT(put_text("r19"), 0);
  EXPECT_EQ(taken(), "");
  EXPECT_LT(put_text("r20"), 0);
}

TEST_F(OverlapTest, OffEverySendWaits) {
  ASSERT_EQ(sql_put_overlap(c, 0), 0);
  peer().reply(done_reply(0, 10) + eot());
  ASSERT_EQ(put_rows(0, 10), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], 10);
  EXPECT_EQ(sql_put_overlap(nullptr, 1), -1);
}

// A row with a TEXT value goes out at once and waits: the reply to the
// buffer before it is read first.
TEST_F(InsertCursorTest, ATextRowReadsTheEarlierReplyBeforeItIsSent) {
  open({{0, 400, "name"}, {12, 56, "body"}});
  ASSERT_EQ(sql_put_overlap(c, 1), 0);
  int slots = c->rows_in_buffer;
  ASSERT_GT(slots, 1);
  std::string value = "hello";
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = static_cast<int>(value.size());
  loc.buffer = value.data();
  loc.value_size = static_cast<int>(value.size());
  loc.sql_type = SQL_TEXT;
  short null_ind = -1, ind = 0;
  sqlvar vars[2] = {};
  char text[8] = "n";
  vars[0].type = SQL_HOST_CHAR;
  vars[0].length = sizeof text;
  vars[0].data = text;
  vars[1].type = SQL_HOST_LOCATOR;
  vars[1].length = sizeof loc;
  vars[1].data = reinterpret_cast<char*>(&loc);
  sqlda row{2, vars, "", 0, 0};
  vars[1].indicator = &null_ind;  // NULL TEXT values pack like any other
  for (int i = 0; i < slots; i++) ASSERT_EQ(sql_put(c, &row, nullptr), 0) << i;
  EXPECT_NE(taken(), "");  // the full buffer went out, its reply unread
  vars[1].indicator = &ind;
  peer().reply(done_reply(0, slots) + eot());
  peer().reply(done_reply(0, 1) + eot());
  ASSERT_EQ(sql_put(c, &row, nullptr), 0);
  EXPECT_EQ(sqlca.sqlerrd[2], slots + 1);
  std::string sent = taken();
  EXPECT_NE(sent.find(counted("hello")), std::string::npos);
  // A refusal of the earlier buffer: the TEXT row is not sent.
  vars[1].indicator = &null_ind;
  for (int i = 0; i < slots; i++) ASSERT_EQ(sql_put(c, &row, nullptr), 0) << i;
  taken();
  vars[1].indicator = &ind;
  peer().reply(be16(SR_ERROR_ROWS) + be32(2) + error_reply(-239).substr(2) + eot());
  EXPECT_EQ(sql_put(c, &row, nullptr), -239);
  EXPECT_EQ(sqlca.sqlerrd[2], 2);
  EXPECT_EQ(sql_put_dropped(c), 1);
  EXPECT_EQ(taken(), "");
}
