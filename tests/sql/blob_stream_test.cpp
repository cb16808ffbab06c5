// BYTE and TEXT values over the real message stream and reply loop, with
// an in-memory server: replies cut into small receive buffers, values that
// span several send buffers, and an error reply in place of the chunks.
#include <gtest/gtest.h>

#include <string>

#include "base/types/typed_value.h"
#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/stmt.h"
#include "tests/sql/memory_peer.h"

namespace {

using sqltest::be16;

// Fetches and sends BYTE values through the real stream, with MemoryPeer in the server's place.
// chunks and value build the expected bytes, and SetUp makes a statement whose one column is a
// blob descriptor. A fetch sends that descriptor back to the server, then stores the chunks of the
// reply in a buffer the runtime allocates and the test frees. A send splits memory into the same
// chunks, which are compared with all the peer received.
std::string chunks(const std::string& v, size_t piece) {
  std::string out;
  for (size_t at = 0; at < v.size(); at += piece) {
    std::string c = v.substr(at, piece);
    out += be16(39) + be16(static_cast<int>(c.size())) + c;
    if (c.size() & 1) out.push_back('\0');
  }
  return out + be16(39) + be16(0);
}

// (i * 13 + 5) & 0xFF runs through all 256 byte values, zero included, before it repeats, so a
// value cut short at a zero byte would be noticed.
std::string value(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  return s;
}

class BlobStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null wire selects the real stream, whatever a test before this one installed.
    blob_wire_set(nullptr);
    rt = sqltest::runtime_over(peer);
    ASSERT_NE(rt, nullptr);
    blob_desc d{};
    d.body[2] = 3000;
    blob_desc_to_wire(&d, column);
    col.type = SQL_BYTE;
    col.length = BLOB_DESC_WIRE_SIZE;
    record.server_id = 3;
    record.columns = &col;
    record.column_count = 1;
    record.tuple_size = BLOB_DESC_WIRE_SIZE;
    record.current_row = reinterpret_cast<char*>(column);
  }
  sqltest::MemoryPeer peer;
  sql_runtime* rt = nullptr;
  unsigned char column[BLOB_DESC_WIRE_SIZE];
  sql_column_desc col{};
  sql_stmt record{};
};

TEST_F(BlobStream, FetchAValueFromSmallReceiveBuffers) {
  std::string v = value(3000);
  // An odd receive size of 7 splits 16-bit codes and chunk headers between buffers. The 10 after
  // the chunks is what leaves STMT_OPEN_SERVER_CLOSED set.
  peer.reply(chunks(v, 1024) + be16(10) + be16(12), 7);
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = -1;
  loc.sql_type = SQL_BYTE;
  short ind = 5;
  ASSERT_EQ(blob_fetch_into_locator(column, BLOB_DESC_WIRE_SIZE, &loc, &ind, rt, &record), 0);
  EXPECT_EQ(ind, 0);
  ASSERT_EQ(loc.value_size, 3000);
  EXPECT_EQ(std::string(loc.buffer, 3000), v);
  EXPECT_TRUE(record.open_options & STMT_OPEN_SERVER_CLOSED);
  EXPECT_EQ(rt->reply_pending, 0);
  std::string desc(reinterpret_cast<char*>(column), BLOB_DESC_WIRE_SIZE);
  EXPECT_EQ(peer.all_sent(), be16(4) + be16(3) + be16(38) + desc + be16(12));
  sql_mem_free(loc.buffer);
}

TEST_F(BlobStream, AnErrorReplyInPlaceOfTheChunks) {
  peer.reply(be16(13) + be16(-243) + be16(-111) + be16(0) + be16(4) + "gone" + be16(12));
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = -1;
  loc.sql_type = SQL_BYTE;
  short ind = 0;
  EXPECT_EQ(blob_fetch_into_locator(column, BLOB_DESC_WIRE_SIZE, &loc, &ind, rt, &record), -243);
  EXPECT_EQ(sqlca.sqlerrd[1], -111);
  EXPECT_EQ(rt->reply_pending, 0);
  sql_mem_free(loc.buffer);
}

TEST_F(BlobStream, SendAValueThroughSmallSendBuffers) {
  // A full chunk is 1028 bytes with its header, so it needs four buffers of 300.
  peer.capacity = 300;
  std::string v = value(2500);
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = 2500;
  loc.buffer = v.data();
  loc.value_size = 2500;
  loc.sql_type = SQL_BYTE;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  // The send leaves its tail in the buffer; without this flush the peer would miss the last bytes.
  ASSERT_EQ(blob_wire_get()->flush(rt), 0);
  EXPECT_EQ(peer.all_sent(), chunks(v, 1024));
}

}  // namespace
