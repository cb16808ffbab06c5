// The '@' of a database text under a locale whose two-byte characters may
// end in the byte of '@': only a whole character counts.
#include <gtest/gtest.h>

#include <string>

#include "net/srv_lookup.h"
#include "tests/net/two_byte_locale.h"

namespace {

// 0x81 0x40 is one character whose second byte is '@'.
class MultibyteAt : public TwoByteLocaleTest {};

TEST_F(MultibyteAt, TrailingAtByteOfACharacterIsNoSeparator) {
  ASSERT_EQ(loc->single_byte, 0);
  int err = 99;
  const std::string t = "db\x81\x40x@srv";
  EXPECT_EQ(mb_find_at_in(loc, t.c_str(), &err), 5);
  EXPECT_EQ(err, 0);
  // Byte by byte the character's second byte would be taken.
  EXPECT_EQ(mb_find_at_in(nullptr, t.c_str(), &err), 3);
  EXPECT_EQ(mb_find_at_in(loc, "db\x81\x40", &err), -1);
  EXPECT_EQ(err, -1);
}

TEST_F(MultibyteAt, ByteTheLocaleRejectsIsAnError) {
  int err = 0;
  EXPECT_EQ(mb_find_at_in(loc, "db\x81", &err), -1);
  EXPECT_NE(err, 0);
  EXPECT_NE(err, -1);
}

}  // namespace
