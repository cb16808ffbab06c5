// The message stream over an in-memory peer: byte layouts of the writers,
// messages split across send buffers and values split across receive
// buffers, partial and failed sends, failed receives and skipping.
#include <gtest/gtest.h>

#include <string>

#include "base/client_state.h"
#include "base/types/decimal.h"
#include "net/asf_service.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqli_stream.h"
#include "tests/sql/memory_peer.h"

using sqltest::be16;
using sqltest::be32;
using sqltest::MemoryPeer;

namespace {

// Runs the stream over a memory peer. s is a shortcut to the current connection's stream, so tests
// can also look at its buffer fields directly.
struct StreamTest : ::testing::Test {
  MemoryPeer peer;
  sql_runtime* rt = nullptr;
  sqli_stream* s = nullptr;
  void SetUp() override { start(); }
  void start() {
    rt = sqltest::runtime_over(peer);
    ASSERT_NE(rt, nullptr);
    s = rt->current->stream;
  }
  std::string flushed() {
    EXPECT_EQ(sqli_flush(s), 0);
    return peer.all_sent();
  }
};

// Takes ints because values such as 0xFF in a list of signed chars would be a narrowing error. The
// result may contain zero bytes.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

}  // namespace

// Up to the single byte 0xAB there are 13 bytes, and the pad makes 14. An empty counted value is
// just its zero length. The padded writer sends no length, so its reader must know the size
// already.
TEST_F(StreamTest, WritersLayOutBigEndianValuesAndPadding) {
  ASSERT_EQ(sqli_put_short(s, 0x1234), 0);
  ASSERT_EQ(sqli_put_short(s, -2), 0);
  ASSERT_EQ(sqli_put_long(s, 0x01020304), 0);
  ASSERT_EQ(sqli_put_long(s, -1), 0);
  ASSERT_EQ(sqli_put_byte(s, 0xAB), 0);
  ASSERT_EQ(sqli_put_pad(s), 0);
  ASSERT_EQ(sqli_put_counted(s, "abcde", 5), 0);  // 2 + 5 + 1
  ASSERT_EQ(sqli_put_counted(s, "", 0), 0);       // 2
  ASSERT_EQ(sqli_put_padded(s, "xyz", 3), 0);
  ASSERT_EQ(sqli_put_bytes(s, "pq", 2), 0);
  std::string expect =
      bytes({0x12, 0x34, 0xFF, 0xFE, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0}) + be16(5) +
      "abcde" + std::string(1, '\0') + be16(0) + "xyz" + std::string(1, '\0') + "pq";
  EXPECT_EQ(flushed(), expect);
}

// Unlike the integers: 1.0 as a float is 3F800000 and goes out as 00 00 80 3F, and the C0 that
// starts -2.0 is sent last.
TEST_F(StreamTest, FloatsTravelLeastSignificantByteFirst) {
  ASSERT_EQ(sqli_put_float(s, 1.0), 0);
  ASSERT_EQ(sqli_put_double(s, -2.0), 0);
  EXPECT_EQ(flushed(), bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}));
}

TEST_F(StreamTest, DecimalIsCountedPackedForm) {
  decimal_value d;
  ASSERT_EQ(decimal_from_text("123.45", 6, &d), 0);  // 0.01 23 45 x 100^2
  ASSERT_EQ(d.count, 3);
  ASSERT_EQ(sqli_put_decimal(s, &d), 0);
  // A null decimal has the length 1 and one zero byte. The second zero in the expected bytes is
  // the pad for that odd length and is not counted.
  decimal_value null_value;
  decimal_set_null(&null_value);
  ASSERT_EQ(sqli_put_decimal(s, &null_value), 0);
  // Four bytes: the sign and exponent byte (0xC0 + 2) and three pairs.
  std::string expect = be16(4) + bytes({0xC2, 1, 23, 45}) + be16(1) + bytes({0, 0});
  EXPECT_EQ(flushed(), expect);
}

// One element per array is set, away from its start, so that a wrong offset shows. body starts at
// 4, which puts body[2] at 4 + 2 * 4 = 12; flags starts at 32, with flags[1] at 34; tail starts at
// 40, with tail[3] at 52.
TEST_F(StreamTest, BlobDescriptorIsFiftySixBigEndianBytes) {
  blob_desc d{};
  d.head[0] = 1;
  d.head[1] = -2;
  d.body[2] = 0x01020304;
  d.flags[1] = 1;
  d.tail[3] = 7;
  ASSERT_EQ(sqli_put_blob_desc(s, &d), 0);
  std::string out = flushed();
  ASSERT_EQ(out.size(), 56u);
  EXPECT_EQ(out.substr(0, 4), bytes({0, 1, 0xFF, 0xFE}));
  EXPECT_EQ(out.substr(12, 4), bytes({1, 2, 3, 4}));
  EXPECT_EQ(out.substr(34, 2), bytes({0, 1}));
  EXPECT_EQ(out.substr(52, 4), bytes({0, 0, 0, 7}));
}

TEST(StreamSplit, MessageLongerThanTheSendBufferGoesOutInOrder) {
  MemoryPeer peer;
  // Set before the runtime is built, because the stream's first send buffer is handed out then.
  peer.capacity = 8;
  sql_runtime* rt = sqltest::runtime_over(peer);
  ASSERT_NE(rt, nullptr);
  sqli_stream* s = rt->current->stream;
  std::string text;
  for (int i = 0; i < 37; i++) text.push_back(static_cast<char>('a' + i % 26));
  ASSERT_EQ(sqli_put_short(s, 1), 0);
  ASSERT_EQ(sqli_put_counted(s, text.data(), 37), 0);
  ASSERT_EQ(sqli_put_long(s, 0x0A0B0C0D), 0);  // straddles a buffer end
  ASSERT_EQ(sqli_flush(s), 0);
  std::string expect = be16(1) + be16(37) + text + std::string(1, '\0') + be32(0x0A0B0C0D);
  EXPECT_EQ(peer.all_sent(), expect);
  // The message is 2 + 2 + 37 + 1 + 4 = 46 bytes, and buffers of 8 need at least six sends.
  EXPECT_GT(peer.sends.size(), 5u);
  for (const std::string& one : peer.sends) EXPECT_LE(one.size(), 8u);
}

// Two sends take part of the data and the third takes the rest. A short send is no error, so
// sqlcode stays 0.
TEST_F(StreamTest, PartialSendIsRepeatedUntilAllIsOut) {
  peer.partial_sends = 2;
  ASSERT_EQ(sqli_put_bytes(s, "0123456789", 10), 0);
  ASSERT_EQ(sqli_flush(s), 0);
  EXPECT_EQ(peer.sends.size(), 3u);
  EXPECT_EQ(peer.all_sent(), "0123456789");
  EXPECT_EQ(sqlca.sqlcode, 0);
}

TEST_F(StreamTest, FailedSendKeepsTheBytesAndReportsTheLayersStatus) {
  peer.send_fail_status = ASF_E_TRANSFER;
  ASSERT_EQ(sqli_put_bytes(s, "abcd", 4), 0);
  EXPECT_EQ(sqli_flush(s), -1);
  EXPECT_EQ(sqlca.sqlcode, -25580);
  EXPECT_EQ(sqlca.sqlerrd[1], 104);
  EXPECT_STREQ(sqlca.sqlerrm, "peer");
  // Nothing was lost: a later send carries the same bytes.
  peer.send_fail_status = 0;
  ASSERT_EQ(sqli_flush(s), 0);
  EXPECT_EQ(peer.all_sent(), "abcd");
}

// A flush asks for a new buffer even when nothing was written, so it can fail on an empty stream.
// Space 0 and a null record make the next writer ask again. The refused 1 leaves no bytes behind:
// once the peer recovers, just the 7 is sent.
TEST_F(StreamTest, FailedBufferRequestLeavesNoSpace) {
  peer.buffer_fail_status = -25567;
  EXPECT_EQ(sqli_flush(s), -1);
  EXPECT_EQ(sqlca.sqlcode, -25567);
  EXPECT_EQ(s->send_space, 0);
  EXPECT_EQ(s->send_record, nullptr);
  EXPECT_EQ(sqli_put_short(s, 1), -1);
  peer.buffer_fail_status = 0;
  sql_clear_sqlca(rt);
  EXPECT_EQ(sqli_put_short(s, 7), 0);
  EXPECT_EQ(flushed(), be16(7));
}

TEST_F(StreamTest, ValuesSplitAcrossReceiveBuffersAreReadWhole) {
  peer.reply(
      be16(0x1234) + be32(-5) + be16(0xFFFF) + be16(0xFFFF) + "hello" + std::string(1, '\0') + "z",
      1);
  EXPECT_EQ(sqli_get_short(s), 0x1234);
  EXPECT_EQ(sqli_get_long(s), -5);
  // The same two bytes FF FF are -1 as a signed short and 65535 as an unsigned one. A -1 read here
  // is real data, since sqlcode is still 0 at the end.
  EXPECT_EQ(sqli_get_short(s), -1);
  EXPECT_EQ(sqli_get_ushort(s), 65535);
  char buf[6] = {};
  // Five bytes are stored and the pad is consumed, so the next read gives 'z'. The zero-filled
  // sixth byte of buf ends the string for the comparison.
  sqli_get_padded(s, buf, 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(sqli_get_byte(s), 'z');
  EXPECT_EQ(sqlca.sqlcode, 0);
}

// A missing byte reads as FF: the 01 that came and the one that did not make 0x01FF. As -1 can
// also be a real value, callers have to look at sqlcode or recv_failed to tell a failure from
// data.
TEST_F(StreamTest, FailedReceiveReadsAsAllOnesAndMarksTheClientState) {
  peer.reply(be16(14) + std::string(1, '\x01'));
  EXPECT_EQ(sqli_get_short(s), 14);
  EXPECT_EQ(sqli_get_short(s), 0x01FF);  // one byte came, one did not
  EXPECT_EQ(sqlca.sqlcode, -25580);
  EXPECT_EQ(sqli_get_short(s), -1);
  EXPECT_EQ(sqli_get_long(s), -1);
  client_state* cs = client_state_peek();
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->recv_failed, 1);
}

TEST_F(StreamTest, SkippingRoundsUpToEven) {
  std::string body(300, 'x');
  peer.reply(body.substr(0, 3) + std::string(1, '\0') + be16(9) + body + be16(0x55), 7);
  // Three bytes are skipped together with their pad, 300 without one. Receive buffers of 7 bytes
  // make the long skip cross many of them.
  sqli_skip(s, 3);
  EXPECT_EQ(sqli_get_short(s), 9);
  sqli_skip(s, 300);
  EXPECT_EQ(sqli_get_short(s), 0x55);
  peer.reply(be32(1) + be32(2) + be16(3));
  sqli_skip_shorts(s, 4);
  EXPECT_EQ(sqli_get_short(s), 3);
}

TEST_F(StreamTest, BlobChunksAreSkippedToTheirEnd) {
  peer.reply(be16(39) + be16(3) + "abc" + std::string(1, '\0') + be16(39) + be16(0) +  // one value
             be16(39) + be16(0) +  // an empty one
             be16(12));
  // The count is of values, not chunks. A value is a run of 39 messages that ends at a chunk of
  // length 0, so the first value takes two chunks and the empty one takes one. In the second reply
  // 13 comes where another 39 is due, which gives -1.
  EXPECT_EQ(sqli_skip_blob_chunks(s, 2), 0);
  EXPECT_EQ(sqli_get_short(s), 12);
  peer.reply(be16(39) + be16(2) + "ab" + be16(13));
  EXPECT_EQ(sqli_skip_blob_chunks(s, 1), -1);
}

// A reset drops what was queued in both directions. The unsent 5 is gone and the unread 2 is
// forgotten, yet no new send buffer is requested: the 6 is written into the one already held.
TEST_F(StreamTest, ResetKeepsTheSendBufferAndForgetsTheReceiveBuffer) {
  peer.reply(be16(1) + be16(2));
  EXPECT_EQ(sqli_get_short(s), 1);
  int handed = peer.buffers_handed;
  ASSERT_EQ(sqli_put_short(s, 5), 0);
  ASSERT_EQ(sqli_stream_reset(s), 0);
  EXPECT_EQ(s->recv_count, 0);
  EXPECT_EQ(s->recv_cursor, nullptr);
  EXPECT_EQ(peer.buffers_handed, handed);
  EXPECT_EQ(s->service.mode, 1);
  EXPECT_EQ(s->service.timeout, -1);
  ASSERT_EQ(sqli_put_short(s, 6), 0);
  EXPECT_EQ(flushed(), be16(6));
}

TEST(StreamCurrent, NoConnectionGivesNoStream) {
  sql_runtime* rt = sql_runtime_state();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(sqli_current_stream(rt), nullptr);
  EXPECT_EQ(sqlca.sqlcode, -1803);
  EXPECT_EQ(sqli_runtime_put_bytes(rt, "x", 1), -1);
}
