// Golden byte vectors of the client messages, written by hand from their
// layouts, the marker count of statement text and the text-length limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/asf_service.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"
#include "tests/sql/memory_peer.h"

using sqltest::be16;
using sqltest::be32;
using sqltest::MemoryPeer;

namespace {

// A string of one zero byte. It is built with a count because a "\0" literal read as a C string is
// empty and would add nothing to an expected vector.
const std::string kNul(1, '\0');

struct RequestTest : ::testing::Test {
  MemoryPeer peer;
  sql_runtime* rt = nullptr;
  void SetUp() override {
    rt = sqltest::runtime_over(peer);
    ASSERT_NE(rt, nullptr);
  }
  // The writers leave their bytes in the send buffer, so the flush has to come before the peer is
  // asked. EXPECT is used because ASSERT cannot return from a function with a result.
  std::string sent() {
    EXPECT_EQ(sqli_flush(rt->current->stream), 0);
    return peer.all_sent();
  }
};

struct MarkerCase {
  std::vector<const char*> pieces;
  int markers;
};

}  // namespace

TEST(MarkerCount, QuotesAndCommentsHideMarkers) {
  // In the row with '{' inside a string, the comment swallows the quote and the first marker.
  // After '}' the scan is back inside the string, the next quote closes it, and the last marker
  // counts, which gives 1. The row split around a lone "?" gives 0 because the open quote carries
  // over from one piece to the next.
  const MarkerCase cases[] = {
      {{"select * from t where a = ? and b = ?"}, 2},
      {{"select '?' from t where a = ?"}, 1},
      {{"select \"?\" from t where a = ?"}, 1},
      {{"select '\"?' from t where a = ?"}, 1},  // the other quote stays text
      {{"select '{', ? } ', ?"}, 1},             // '{' opens a comment even in a string
      {{"select a -- ?\n from t where b = ?"}, 1},
      {{"select a { ? } from t where b = ?"}, 1},
      {{"select a - ? from t"}, 1},             // one hyphen is no comment
      {{"select a = ", "? and b = ", "?"}, 2},  // pieces are one text
      {{"select 'a", "?", "' from t"}, 0},
      {{""}, 0},
  };
  for (const MarkerCase& c : cases) {
    std::vector<char*> pieces;
    for (const char* p : c.pieces) pieces.push_back(const_cast<char*>(p));
    // The null pointer ends the piece list; there is no count argument, so without it the scan
    // would run past the vector.
    pieces.push_back(nullptr);
    EXPECT_EQ(sql_count_markers(pieces.data()), c.markers) << c.pieces[0];
  }
  EXPECT_EQ(sql_count_markers(nullptr), 0);
}

// The second argument goes out as passed: 3 is sent for "ab", which has no marker. The length is
// that of the joined text without the pad, so 15 is followed by 15 characters and one NUL, and 2
// by no pad.
TEST_F(RequestTest, StatementTextIsOneRunOfBytesPaddedToEven) {
  char* pieces[] = {const_cast<char*>("select a "), const_cast<char*>("from t"), nullptr};
  ASSERT_EQ(sqli_send_text(pieces, 0, rt), 0);
  char* even[] = {const_cast<char*>("ab"), nullptr};
  ASSERT_EQ(sqli_send_text(even, 3, rt), 0);
  EXPECT_EQ(sent(), be16(1) + be16(0) + be16(15) + "select a from t" + kNul +  //
                        be16(1) + be16(3) + be16(2) + "ab");
}

// 65535 is the largest value the unsigned 16-bit length can hold. It is odd, so the message is 6 +
// 65535 + 1 bytes.
TEST_F(RequestTest, StatementTextOfExactlyTheLimitIsSent) {
  std::string text(65535, 'x');
  char* pieces[] = {text.data(), nullptr};
  ASSERT_EQ(sqli_send_text(pieces, 0, rt), 0);
  std::string out = sent();
  ASSERT_EQ(out.size(), 6u + 65535u + 1u);
  EXPECT_EQ(out.substr(0, 6), be16(1) + be16(0) + be16(65535));
}

// A length of 65536 would wrap to 0 in the 16-bit field. The limit applies to the sum of the
// pieces: 40000 passes alone, but two of them make 80000. The empty result at the end shows that
// not even the message code was written before the check.
TEST_F(RequestTest, TextOverTheLimitFailsBeforeAnythingIsWritten) {
  std::string text(65536, 'x');
  char* one[] = {text.data(), nullptr};
  EXPECT_EQ(sqli_send_text(one, 0, rt), -1);
  EXPECT_EQ(sqlca.sqlcode, -460);
  std::string half(40000, 'y');
  char* two[] = {half.data(), half.data(), nullptr};
  // Cleared between the calls so that the next -460 must come from the next call and is not left
  // over.
  sql_clear_sqlca(rt);
  EXPECT_EQ(sqli_send_text(two, 0, rt), -1);
  EXPECT_EQ(sqlca.sqlcode, -460);
  sql_clear_sqlca(rt);
  EXPECT_EQ(sqli_send_prepare(text.c_str(), rt), -1);
  EXPECT_EQ(sqlca.sqlcode, -460);
  EXPECT_EQ(sent(), "");
}

// PREPARE sends 2 here although sql_count_markers gives 1 for the same text, because its count
// includes the quoted question mark. The length 29 is taken after the three trailing blanks are
// dropped, and being odd it brings a pad byte.
TEST_F(RequestTest, PrepareCountsEveryMarkerAndDropsTrailingBlanks) {
  ASSERT_EQ(sqli_send_prepare("select '?' from t where a = ?   ", rt), 0);
  EXPECT_EQ(sent(), be16(2) + be16(2) + be16(29) + "select '?' from t where a = ?" + kNul);
}

// The text is 65538 bytes long as given, so a limit check made before trimming would refuse it.
// After trimming it is exactly at the limit.
TEST_F(RequestTest, PrepareOfATrailingBlankTextOnlyAroundIt) {
  std::string text = std::string(65535, 'x') + "   ";  // the blanks do not count
  ASSERT_EQ(sqli_send_prepare(text.c_str(), rt), 0);
  EXPECT_EQ(sent().size(), 4u + 2u + 65535u + 1u);
}

TEST_F(RequestTest, SmallMessagesHaveTheirFixedLayouts) {
  sql_stmt record{};
  char name[] = "tabcur";
  record.name = name;
  ASSERT_EQ(sqli_send_id(7, rt), 0);
  ASSERT_EQ(sqli_send_cursor_name(&record, rt), 0);
  ASSERT_EQ(sqli_send_fetch(4096, rt), 0);
  // The second argument is sent as a signed 32-bit value, between two shorts, so -3 keeps its
  // sign.
  ASSERT_EQ(sqli_send_scroll_fetch(6, -3, 2048, rt), 0);
  ASSERT_EQ(sqli_send_open_database("stores", 1, rt), 0);
  ASSERT_EQ(sqli_send_rollback(rt), 0);
  for (int code : {6, 7, 10, 11, 16, 19, 22, 24, 35, 37, 43, 49, 59, 87, 108, 111}) {
    ASSERT_EQ(sqli_send_code(code, rt), 0);
  }
  std::string expect = be16(4) + be16(7) +                           //
                       be16(3) + be16(6) + "tabcur" +                //
                       be16(9) + be16(4096) +                        //
                       be16(23) + be16(6) + be32(-3) + be16(2048) +  //
                       be16(36) + be16(6) + "stores" + be16(1) +     //
                       be16(20) + be16(0);
  for (int code : {6, 7, 10, 11, 16, 19, 22, 24, 35, 37, 43, 49, 59, 87, 108, 111})
    expect += be16(code);
  EXPECT_EQ(sent(), expect);
}

// Writing a code leaves the peer untouched. Ending the request appends 12, sends both codes in one
// buffer and sets reply_pending.
TEST_F(RequestTest, EndOfRequestFlushesAndMarksTheReplyPending) {
  ASSERT_EQ(sqli_send_code(SQ_COMMIT, rt), 0);
  EXPECT_TRUE(peer.sends.empty());
  ASSERT_EQ(sqli_end_request(rt), 0);
  EXPECT_EQ(rt->reply_pending, 1);
  ASSERT_EQ(peer.sends.size(), 1u);
  EXPECT_EQ(peer.sends[0], be16(19) + be16(12));
}

TEST_F(RequestTest, InsertRowsPadEachOddRow) {
  char buffer[16] = "abcdefghi";
  sql_stmt record{};
  record.tuple_size = 3;
  record.fetch_buffer = buffer;
  record.fetch_buffer_size = 16;
  // The row count comes from the distance to the buffer start: 9 bytes / 3 per row = 3 rows. The
  // second record has no row size, so its count is taken from rows_in_buffer and no data follows.
  record.current_row = buffer + 9;
  ASSERT_EQ(sqli_send_insert_rows(&record, rt), 0);
  sql_stmt counted{};
  counted.rows_in_buffer = 42;
  ASSERT_EQ(sqli_send_insert_rows(&counted, rt), 0);
  EXPECT_EQ(sent(), be16(17) + be16(3) + be16(3) + "abc" + kNul + "def" + kNul + "ghi" + kNul +  //
                        be16(17) + be16(0) + be16(42));
}

TEST_F(RequestTest, BindValuesFromTypedValuesAndHostVariables) {
  typed_value values[2];
  value_init(&values[0], SQL_INTEGER);
  values[0].indicator = 0;
  values[0].v.integer = 7;
  value_init(&values[1], SQL_CHAR);
  values[1].indicator = 0;
  values[1].v.text.ptr = "abc";
  values[1].v.text.len = 3;
  // Values come from the typed array or from the host list, and the source not used is null. A
  // bind is one part of a request, so reply_pending stays 0 after it.
  ASSERT_EQ(sqli_send_bind(SQ_BIND, nullptr, values, 2, rt), 0);
  EXPECT_EQ(rt->reply_pending, 0);
  short number = 5;
  short null_indicator = -1;
  sqlvar hosts[1] = {};
  hosts[0].type = SQL_HOST_SHORT;
  hosts[0].data = reinterpret_cast<char*>(&number);
  // The negative indicator wins over the data: the item goes out as NULL with no value bytes, and
  // the 5 in number does not appear.
  hosts[0].indicator = &null_indicator;
  sql_host_list list = {1, hosts};
  ASSERT_EQ(sqli_send_bind(SQ_BIND, &list, nullptr, 0, rt), 0);
  EXPECT_EQ(sent(), be16(5) + be16(2) +                                         //
                        be16(2) + be16(0) + be16(0) + be32(7) +                 // INTEGER 7
                        be16(0) + be16(0) + be16(0) + be16(3) + "abc" + kNul +  // CHAR "abc"
                        be16(5) + be16(1) + be16(1) + be16(-1) + be16(0));      // NULL SMALLINT
}

// The message needs 2 + 2 + 4 + 2 = 10 bytes and the buffer holds 4, so the writer itself has to
// send part-way through. Its caller must see that failure even though it has not asked for a
// flush.
TEST_F(RequestTest, FailedFlushInTheMiddleOfAMessageIsReported) {
  peer.capacity = 4;
  ASSERT_EQ(sqli_flush(rt->current->stream), 0);  // the next buffers hold 4 bytes
  peer.send_fail_status = ASF_E_TRANSFER;
  EXPECT_EQ(sqli_send_scroll_fetch(1, 1, 1, rt), -1);
  EXPECT_EQ(sqlca.sqlcode, -25580);
}

TEST(RequestNoConnection, WritersFailWithoutAConnection) {
  sql_runtime* rt = sql_runtime_state();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(sqli_send_id(1, rt), -1);
  EXPECT_EQ(sqlca.sqlcode, -1803);
  EXPECT_EQ(sqli_end_request(rt), -1);
}
