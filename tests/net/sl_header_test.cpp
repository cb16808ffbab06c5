// The session header byte by byte against vectors written by hand: length
// of the whole message, type, flags, extra, all big-endian.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "net/sl_session.h"

TEST(SessionHeader, GoldenVectors) {
  struct Case {
    sl_header h;
    unsigned char bytes[6];
  } cases[] = {
      // 100 bytes of data in slot 0: 106 in all.
      {{106, SL_T_DATA, 0, 0}, {0x00, 0x6A, 0x06, 0x00, 0x00, 0x00}},
      // Connect request, headers and version 61.
      {{0x01bc, SL_T_CONNECT, 0x80 | 61, 0}, {0x01, 0xBC, 0x01, 0xBD, 0x00, 0x00}},
      // Connect accepted with a buffer capacity of 4096.
      {{22, SL_T_ACCEPTED, 61, 4096}, {0x00, 0x16, 0x02, 0x3D, 0x10, 0x00}},
      // Multiplexed join refused: 22 bytes, flags 0x80.
      {{22, SL_T_JOIN_REFUSED, 0x80, 0}, {0x00, 0x16, 0x0C, 0x80, 0x00, 0x00}},
      // The largest connect message, slot 63 data.
      {{2056, SL_T_DATA, 63, 0xffff}, {0x08, 0x08, 0x06, 0x3F, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    unsigned char out[6];
    sl_header_encode(&c.h, out);
    EXPECT_EQ(memcmp(out, c.bytes, 6), 0) << c.h.length;
    sl_header back;
    sl_header_decode(c.bytes, &back);
    EXPECT_EQ(back.length, c.h.length);
    EXPECT_EQ(back.type, c.h.type);
    EXPECT_EQ(back.flags, c.h.flags);
    EXPECT_EQ(back.extra, c.h.extra);
  }
}

TEST(SessionHeader, PutNeedsRoomInFront) {
  std::vector<unsigned char> area(112, 0xEE);
  asf_buffer b{};
  b.base = area.data();
  b.capacity = 112;
  b.room = 6;
  asf_buffer_reset(&b);
  memset(b.data, 'x', 100);
  b.length = 100;
  sl_header h{106, SL_T_DATA, 0, 0};
  ASSERT_EQ(sl_header_put(&b, &h), 0);
  EXPECT_EQ(b.data, area.data());
  EXPECT_EQ(b.length, 106u);
  const unsigned char expect[] = {0x00, 0x6A, 0x06, 0x00, 0x00, 0x00, 'x'};
  EXPECT_EQ(memcmp(area.data(), expect, sizeof expect), 0);
  // No room left in front now.
  EXPECT_EQ(sl_header_put(&b, &h), -1);
  EXPECT_EQ(b.length, 106u);
  // Fields wider than the wire: refused.
  asf_buffer c{};
  c.base = area.data();
  c.capacity = 112;
  c.room = 6;
  asf_buffer_reset(&c);
  sl_header wide{70000, SL_T_DATA, 0, 0};
  EXPECT_EQ(sl_header_put(&c, &wide), -1);
}

TEST(SessionHeader, ReadAcrossBuffersOfAnySize) {
  const unsigned char wire[] = {0x00, 0x16, 0x02, 0x3D, 0x10, 0x00, 'd', 'a', 't', 'a'};
  for (unsigned piece = 1; piece <= 7; ++piece) {
    sl_header_progress p{};
    unsigned at = 0;
    int rc = -1;
    while (rc != 0 && at < sizeof wire) {
      unsigned char chunk[8];
      unsigned n = sizeof wire - at < piece ? sizeof wire - at : piece;
      memcpy(chunk, wire + at, n);
      asf_buffer b{};
      b.base = b.data = chunk;
      b.length = b.capacity = n;
      rc = sl_header_get(&b, &p);
      at += n - b.length;
    }
    ASSERT_EQ(rc, 0) << piece;
    EXPECT_EQ(at, 6u) << piece;  // the data after the header stays unread
    EXPECT_EQ(p.header.length, 22u);
    EXPECT_EQ(p.header.type, SL_T_ACCEPTED);
    EXPECT_EQ(p.header.flags, 61);
    EXPECT_EQ(p.header.extra, 4096u);
  }
  // An empty buffer makes no progress.
  sl_header_progress p{};
  asf_buffer empty{};
  EXPECT_EQ(sl_header_get(&empty, &p), -1);
  EXPECT_EQ(p.count, 0);
}
