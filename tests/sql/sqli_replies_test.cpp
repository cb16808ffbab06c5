// The reply loop over scripted server replies: describe, tuples and done
// into the record and the sqlca; error replies; the other replies; and
// short, garbled and unknown replies, which end the connection without a
// read past what the server sent.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/client_state.h"
#include "net/asf_service.h"
#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"
#include "tests/sql/memory_peer.h"
#include "tests/support/scoped_env.h"

using sqltest::be16;
using sqltest::be32;
using sqltest::MemoryPeer;

namespace {

// Built by count, because appending the literal "\0" to a string adds nothing.
const std::string kNul(1, '\0');

// A describe reply of a SELECT (type 2) with two columns: an INTEGER NOT
// NULL at 0 named "id" and a CHAR(3) at 4 named "nam"; tuple size 7.
std::string select_describe(int id = 5) {
  // Each column is four shorts: name offset, start in the row, type, length. In 0x102 the low byte
  // is the INTEGER type and 0x100 marks NOT NULL; the CHAR column lacks that bit and is nullable.
  // Names lie at offsets 0 and 3 of the 7 name bytes.
  return be16(8) + be16(2) + be16(id) + be32(17) +    //
         be16(7) + be16(2) + be16(7) +                // tuple, columns, names length
         be16(0) + be16(0) + be16(0x102) + be16(4) +  // id
         be16(3) + be16(4) + be16(0) + be16(3) +      // nam
         "id" + kNul + "nam" + kNul + kNul;           // 7 bytes and the pad
}

// The length counts only the row. An odd row is followed by one pad byte that is not counted: 7
// bytes are announced and 8 are sent.
std::string tuple(const std::string& row, int warning = 0) {
  std::string out = be16(14) + be16(warning) + be16(static_cast<int>(row.size())) + row;
  if (row.size() & 1) out += kNul;
  return out;
}

// The row count comes out in sqlerrd[2] and d5 in sqlerrd[5].
std::string done(int warning, long rows, long d5, long d1) {
  return be16(15) + be16(warning) + be32(rows) + be32(d5) + be32(d1);
}

// The isam code goes to sqlerrd[1], the offset to sqlerrd[4] and the text to sqlerrm. Text of odd
// length is padded like a row.
std::string error(int code, int isam, int offset, const std::string& text) {
  std::string out = be16(13) + be16(code) + be16(isam) + be16(offset) +
                    be16(static_cast<int>(text.size())) + text;
  if (text.size() & 1) out += kNul;
  return out;
}

// The same code closes a message in both directions: the client sends it after its request and the
// server after its replies.
const std::string kEnd = be16(12);

struct ReplyTest : ::testing::Test {
  MemoryPeer peer;
  sql_runtime* rt = nullptr;
  sql_stmt record{};
  void SetUp() override {
    rt = sqltest::runtime_over(peer);
    ASSERT_NE(rt, nullptr);
    sql_stmt_init(&record);
  }
  // Releases what the replies allocated into the record. A test that lets the record share another
  // statement's memory must null these pointers first.
  void TearDown() override {
    sql_mem_free(record.columns);
    sql_mem_free(record.names);
    sql_mem_free(record.translated_names);
    sql_mem_free(record.fetch_buffer);
  }
  // The script is queued before the call, because sqli_read_reply both sends off the pending
  // request and reads the answer.
  void read(const std::string& reply, size_t chunk = 0) {
    peer.reply(reply, chunk);
    sqli_read_reply(&record, 0, rt);
  }
  // A dropped connection is gone in two places, the runtime's current connection and the client
  // side, and both are checked.
  bool dropped() const { return rt->current == nullptr && client_side_get() == 0; }
};

}  // namespace

TEST_F(ReplyTest, DescribeThenTuplesThenDone) {
  read(select_describe() + tuple(std::string("\0\0\0\x2a", 4) + "abc") +
           tuple(std::string("\0\0\0\x2b", 4) + "xyz") + done(0, 2, 9, 0) + kEnd,
       5);
  EXPECT_EQ(sqlca.sqlcode, 0);
  EXPECT_EQ(rt->reply_pending, 0);
  EXPECT_EQ(peer.all_sent(), be16(12));
  EXPECT_EQ(record.type, 2);
  EXPECT_EQ(record.server_id, 5);
  EXPECT_EQ(sqlca.sqlerrd[3], 17);
  EXPECT_EQ(record.tuple_size, 7);
  ASSERT_EQ(record.column_count, 2);
  EXPECT_EQ(record.columns[0].type, SQL_INTEGER);
  EXPECT_EQ(record.columns[0].nullable, 0);
  EXPECT_EQ(record.columns[0].length, 4);
  EXPECT_EQ(record.columns[1].type, SQL_CHAR);
  EXPECT_EQ(record.columns[1].nullable, 1);
  EXPECT_EQ(record.columns[1].start, 4);
  EXPECT_STREQ(record.names + record.columns[0].name_offset, "id");
  EXPECT_STREQ(record.names + record.columns[1].name_offset, "nam");
  EXPECT_EQ(record.fetch_buffer_size, 4096);
  EXPECT_EQ(record.rows_in_buffer, 2);
  // After the tuples current_row stands just past the last row: 2 rows of 7 bytes give 14.
  EXPECT_EQ(record.current_row, record.fetch_buffer + 14);
  EXPECT_EQ(std::string(record.fetch_buffer, 14), std::string("\0\0\0\x2a"
                                                              "abc"
                                                              "\0\0\0\x2b"
                                                              "xyz",
                                                              14));
  EXPECT_EQ(sqlca.sqlerrd[2], 2);
  EXPECT_EQ(sqlca.sqlerrd[5], 9);
  EXPECT_TRUE(record.flags & STMT_END_OF_DATA);
  EXPECT_FALSE(dropped());
}

TEST_F(ReplyTest, FetchBufferSizeFollowsTheTupleSizeAndFetBufSize) {
  // The size is the largest of 4096, the tuple size and FET_BUF_SIZE, so a setting of 100 cannot
  // shrink the buffer. It is limited to what a short can hold: 70000 gives 32767, where a plain
  // cut would give 4464.
  struct Case {
    int tuple;
    const char* env;
    int size;
  } cases[] = {{100, nullptr, 4096},  {100, "10000", 10000},
               {100, "100", 4096},    {3000, nullptr, 4096},
               {5000, nullptr, 5000}, {5000, "70000", 32767}};  // clamped, never cut to 16 bits
  for (const Case& c : cases) {
    tqtest::ScopedEnv env;
    if (c.env) env.set("FET_BUF_SIZE", c.env);
    sql_stmt r{};
    r.tuple_size = static_cast<short>(c.tuple);
    EXPECT_EQ(sql_fetch_buffer_size(&r, 0), c.size) << c.tuple << " " << (c.env ? c.env : "");
  }
  sql_stmt blob{};
  blob.tuple_size = 6000;
  tqtest::ScopedEnv env;
  env.set("FET_BUF_SIZE", "10000");
  // With the second argument set, the buffer holds a single tuple and FET_BUF_SIZE is ignored.
  // STMT_DEFERRED brings the setting back, as the next case shows.
  EXPECT_EQ(sql_fetch_buffer_size(&blob, 1), 6000);
  blob.flags = STMT_DEFERRED;
  EXPECT_EQ(sql_fetch_buffer_size(&blob, 1), 10000);
}

TEST_F(ReplyTest, ErrorReplyFillsTheSqlca) {
  read(error(-206, -111, 14, "systabls") + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -206);
  EXPECT_EQ(sqlca.sqlerrd[1], -111);
  EXPECT_EQ(sqlca.sqlerrd[4], 14);
  EXPECT_STREQ(sqlca.sqlerrm, "systabls");
  EXPECT_FALSE(dropped());
}

TEST_F(ReplyTest, LongErrorMessageKeepsSeventyOneCharactersAndTheStreamInStep) {
  std::string text;
  for (int i = 0; i < 100; i++) text.push_back(static_cast<char>('a' + i % 26));
  // The 29 characters that do not fit in sqlerrm must still be read off the stream. Otherwise they
  // would be taken for reply codes and the values 3 and 4 would never arrive.
  read(error(-310, 0, 0, text) + be16(55) + be32(3) + be32(4) + kEnd, 9);
  EXPECT_EQ(sqlca.sqlcode, -310);
  EXPECT_EQ(strlen(sqlca.sqlerrm), 71u);
  EXPECT_EQ(std::string(sqlca.sqlerrm), text.substr(0, 71));
  EXPECT_EQ(sqlca.sqlerrd[0], 3);  // the reply after it was read in step
  EXPECT_EQ(sqlca.sqlerrd[3], 4);
  EXPECT_FALSE(dropped());
}

TEST_F(ReplyTest, ErrorReplyVariants) {
  // -368 carries no message part.
  read(be16(13) + be16(-368) + be16(-1) + be16(0) + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -368);
  EXPECT_EQ(sqlca.sqlerrd[1], -1);
  // Each variant starts from a clean sqlca, so no code from the one before can pass for its
  // result.
  sql_clear_sqlca(rt);
  // -619 is dropped whole.
  read(be16(13) + be16(-619) + be16(1) + be16(2) + be16(3) + "abc" + kNul + kEnd);
  // Nothing of the reply reaches the sqlca, but its text and pad are consumed, since the end code
  // after them is still found.
  EXPECT_EQ(sqlca.sqlcode, 0);
  EXPECT_EQ(sqlca.sqlerrd[1], 0);
  // An error without a number.
  read(error(0, 0, 0, "") + kEnd);
  // A code of 0 would look like success, so it is replaced by -407.
  EXPECT_EQ(sqlca.sqlcode, -407);
  sql_clear_sqlca(rt);
  // Error with a row count.
  read(be16(18) + be32(12) + be16(-239) + be16(-100) + be16(0) + be16(1) + "x" + kNul + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -239);
  // Here the row count comes ahead of the error code, and it is kept although the statement
  // failed.
  EXPECT_EQ(sqlca.sqlerrd[2], 12);
  EXPECT_EQ(sqlca.sqlerrd[1], -100);
  EXPECT_STREQ(sqlca.sqlerrm, "x");
  EXPECT_FALSE(dropped());
}

// Bit 0 sets flags 0 and 1. A warning on a row is no error, so sqlcode stays 0.
TEST_F(ReplyTest, TupleWarningWordSetsOnlyItsFlags) {
  read(select_describe() + tuple(std::string(7, 'r'), 0x01) + kEnd);
  EXPECT_EQ(std::string(sqlca.sqlwarn, 8), "WW      ");
  EXPECT_EQ(sqlca.sqlcode, 0);
}

TEST_F(ReplyTest, TupleOfTheWrongSizeIsSkippedWithMinus403) {
  // The 5-byte row is skipped by its own announced length and pad, not by the 7 bytes of the
  // description, so the next tuple starts at the right place.
  read(select_describe() + tuple("abcde") + tuple(std::string(7, 'r')) + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -403);
  EXPECT_EQ(record.rows_in_buffer, 1);  // the good row after it still came in
  EXPECT_FALSE(dropped());
}

TEST_F(ReplyTest, MoreRowsThanTheBufferHoldsAreRefused) {
  std::string reply = select_describe();
  for (int i = 0; i < 600; i++) reply += tuple(std::string(7, 'r'));  // 4096 / 7 = 585
  read(reply + kEnd);
  // 585 rows take 4095 bytes and the one byte left cannot hold another. The other 15 rows are read
  // but not stored.
  EXPECT_EQ(record.rows_in_buffer, 585);
  EXPECT_EQ(sqlca.sqlcode, -408);
}

// Without a describe there is no row size to match and no buffer to fill, so the row is refused
// but the reply is read on.
TEST_F(ReplyTest, TupleWithoutADescriptionIsRefused) {
  read(tuple("abc") + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -403);
  EXPECT_EQ(record.rows_in_buffer, 0);
}

TEST_F(ReplyTest, UnknownReplyCodeDropsTheConnection) {
  // The length of an unknown reply cannot be told, so the start of the next one cannot be found
  // and the connection has to end.
  read(be16(57) + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -408);
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, ShortReplyEndsWithTheReceiveErrorAndNoOverread) {
  // The reply stops inside the second tuple.
  std::string full = select_describe() + tuple(std::string(7, 'a')) + tuple(std::string(7, 'b'));
  // The last tuple loses its pad and 3 of its 7 row bytes, and no end code follows. The read must
  // stop with the receive error instead of completing the row from old buffer contents.
  read(full.substr(0, full.size() - 4), 3);
  EXPECT_EQ(sqlca.sqlcode, -25580);
  EXPECT_EQ(client_state_peek()->recv_failed, 1);
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, ErrorFromAnOkCodeKeepsTheFirstError) {
  // The unknown code 99 would give -408 by itself. The -206 already stored is the more useful one
  // and stays, while the connection is still dropped.
  read(error(-206, 0, 0, "t") + be16(99));
  EXPECT_EQ(sqlca.sqlcode, -206);
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, GarbledDescribeCountsEndTheConnection) {
  // The column count is -3. It is refused before it can size an allocation or a skip.
  read(be16(8) + be16(2) + be16(1) + be32(0) + be16(7) + be16(-3) + be16(0) + kEnd);
  EXPECT_EQ(sqlca.sqlcode, -408);
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, ServerExitIsAcknowledged) {
  read(be16(56));
  // The client answers with the same code 56 before it drops the connection; the 12 in front
  // closed its own request.
  EXPECT_EQ(peer.all_sent(), be16(12) + be16(56));
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, DescribeOfOtherTypesIsSkippedAndMarksDatabaseStatements) {
  // The describe announces 2 columns, so 2 * 8 = 16 bytes, then 3 name bytes and a pad. All are
  // skipped by these counts, and the 55 reply after them is read correctly.
  read(be16(8) + be16(1) + be16(0) + be32(0) + be16(9) + be16(2) + be16(3) + std::string(16, 'z') +
       "abc" + kNul + be16(55) + be32(1) + be32(2) + kEnd);
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.column_count, 0);
  EXPECT_TRUE(rt->options & RT_OPT_DB_STATEMENT);
  EXPECT_EQ(sqlca.sqlerrd[0], 1);
  EXPECT_EQ(sqlca.sqlcode, 0);
}

TEST_F(ReplyTest, StaticWorkRecordSkipsTheColumnsOfAnInsert) {
  // This flag makes an INSERT's describe be skipped like that of other types: no columns are kept
  // and no buffer is allocated.
  record.flags = STMT_SKIP_COLUMNS;
  read(be16(8) + be16(6) + be16(3) + be32(0) + be16(0) + be16(1) + be16(2) + std::string(8, 'c') +
       "ab" + kEnd);
  EXPECT_EQ(record.type, 6);
  EXPECT_EQ(record.column_count, 0);
  EXPECT_EQ(record.fetch_buffer, nullptr);
  EXPECT_EQ(sqlca.sqlcode, 0);
}

TEST_F(ReplyTest, InsertDescribeGivesTheFreeRowSlots) {
  read(be16(8) + be16(6) + be16(3) + be32(0) + be16(100) + be16(1) + be16(2) + be16(0) + be16(0) +
       be16(2) + be16(100) + "a" + kNul + kEnd);
  EXPECT_EQ(record.type, 6);
  EXPECT_EQ(record.fetch_buffer_size, 4096);
  // For an INSERT rows_in_buffer counts free slots, not rows received: 4096 / 100 = 40, and the
  // last 96 bytes go unused.
  EXPECT_EQ(record.rows_in_buffer, 40);
}

TEST_F(ReplyTest, CursorOfADeferredStatementTakesTheStatementsDescription) {
  sql_stmt statement{};
  sql_stmt_init(&statement);
  statement.flags = STMT_HAS_CURSOR | STMT_DEFERRED;
  record.flags = STMT_DECLARED | STMT_PREPARED;
  record.link = &statement;
  statement.link = &record;
  // The describe is read into the cursor's record but is stored in the linked statement, and the
  // cursor takes over the same pointers. There is one set of memory with two users.
  read(select_describe(9) + kEnd);
  EXPECT_EQ(statement.server_id, 9);
  EXPECT_EQ(record.server_id, 9);
  EXPECT_EQ(record.columns, statement.columns);
  EXPECT_EQ(record.fetch_buffer, statement.fetch_buffer);
  EXPECT_EQ(record.column_count, 2);
  sql_mem_free(statement.columns);
  sql_mem_free(statement.names);
  sql_mem_free(statement.fetch_buffer);
  // The memory was just released through the statement, so these are cleared to keep TearDown from
  // freeing it a second time.
  record.columns = nullptr;
  record.names = nullptr;
  record.fetch_buffer = nullptr;
}

TEST_F(ReplyTest, SecondDescribeReplacesTheFirst) {
  read(select_describe(1) + kEnd);
  read(select_describe(2) + kEnd);
  EXPECT_EQ(record.server_id, 2);
  EXPECT_EQ(record.column_count, 2);
}

TEST_F(ReplyTest, ClosedPositionAndValues) {
  record.flags = STMT_SCROLL_FAILED;
  read(select_describe() + tuple(std::string(7, 'a')) + tuple(std::string(7, 'b')) + be16(25) +
       be32(11) + be16(10) + kEnd);
  EXPECT_FALSE(record.flags & STMT_SCROLL_FAILED);
  // The position reply names the first buffered row. The last follows from the two rows received:
  // 11 + 2 - 1 = 12.
  EXPECT_EQ(record.first_row, 11);
  EXPECT_EQ(record.last_row, 12);
  EXPECT_TRUE(record.open_options & STMT_OPEN_SERVER_CLOSED);
}

TEST_F(ReplyTest, RedirectionIsKeptForTheConnectionManager) {
  read(be16(86) + be16(4) + "srv2" + be16(5) + "store" + kNul + be16(2) + be32(0x10) + be16(0) +
       be16(1) + "q" + kNul + kEnd);
  EXPECT_EQ(sqlca.sqlcode, 0);
  ASSERT_EQ(rt->redirect_pending, 1);
  EXPECT_STREQ(rt->redirect.server, "srv2");
  EXPECT_STREQ(rt->redirect.database, "store");
  EXPECT_EQ(rt->redirect.kind, 2);
  EXPECT_EQ(rt->redirect.flags, 0x10);
  // A text of length 0 becomes a null pointer, not an empty string, so users of text3 have to test
  // for null.
  EXPECT_EQ(rt->redirect.text3, nullptr);
  EXPECT_STREQ(rt->redirect.text4, "q");
}

TEST_F(ReplyTest, SimpleReplyAndTail) {
  peer.reply(error(-255, 0, 0, "") + kEnd);
  sqli_read_simple_reply(rt);
  EXPECT_EQ(sqlca.sqlcode, -255);
  EXPECT_FALSE(dropped());
  sqli_reply_tail(57, rt);
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, FailedSendOfTheRequestEndsTheConnection) {
  // The request fails before any reply is read, so the good reply waiting in the peer does not
  // count. The code is the same -25580 as for a failed receive.
  peer.send_fail_status = ASF_E_TRANSFER;
  read(kEnd);
  EXPECT_EQ(sqlca.sqlcode, -25580);
  EXPECT_TRUE(dropped());
}

TEST_F(ReplyTest, ConnectionHooksReplaceTheLocalEnd) {
  // The counters are static because the hooks are plain function pointers and their lambdas cannot
  // capture anything.
  static int exits = 0, errors = 0;
  static const sqli_conn_hooks hooks = {[](sql_runtime*) { exits++; },
                                        [](sql_runtime*) { errors++; }};
  sqli_set_conn_hooks(&hooks);
  read(be16(57));
  read(be16(56));
  // The hooks are global to the process and have to be taken out again, or later tests would never
  // see a connection dropped.
  sqli_set_conn_hooks(nullptr);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(dropped());
}

TEST_F(ReplyTest, OutOfMemoryInADescribeKeepsTheStreamInStep) {
  // Allocations of a describe: descriptors, fetch buffer, names.
  for (int n = 1; n <= 3; n++) {
    sql_clear_sqlca(rt);
    // Fails the nth allocation from here on. The same n travels in the 55 reply, so sqlerrd[0]
    // shows that the rest of the describe was consumed in each case.
    sql_alloc_fail_at(n);
    read(select_describe() + be16(55) + be32(n) + be32(0) + kEnd);
    sql_alloc_fail_at(0);
    EXPECT_EQ(sqlca.sqlcode, -406) << n;
    EXPECT_EQ(sqlca.sqlerrd[0], n) << n;  // the reply after it was still read
    // Whatever was allocated before the failure is undone, so the record never holds half a
    // description and can be used again in the next round.
    EXPECT_EQ(record.column_count, 0) << n;
    EXPECT_EQ(record.columns, nullptr) << n;
    EXPECT_EQ(record.fetch_buffer, nullptr) << n;
    EXPECT_FALSE(dropped()) << n;
  }
}
