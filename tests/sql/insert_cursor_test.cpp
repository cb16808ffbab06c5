// The insert cursor against the scripted peer: ten slots send one message
// of ten rows, a row with a TEXT value goes at once with its data, a row
// that fails while it is packed sends the rows before it and only those,
// FLUSH, CLOSE and ROLLBACK, and the packing of character columns.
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
