// The '@' of a database text under a locale whose two-byte characters may
// end in the byte of '@': only a whole character counts.
#include <gtest/gtest.h>

#include <string>

#include "net/srv_lookup.h"
#include "tests/locale/locale_env.h"
#include "tests/locale/map_text.h"

namespace {

// ASCII and two-byte characters 0x81 followed by 0x40-0x7e, so 0x81 0x40 is
// one character whose second byte is '@'.
class MultibyteAt : public cxtest::LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    cxtest::LcoText l = cxtest::latin1_locale();
    cxtest::MapText cls(2, 1, "0000");
    for (unsigned c = 0; c < 0x80; c++)
      cls.add({static_cast<unsigned char>(c)}, cxtest::hex(4 | 128 | 256, 4));
    for (unsigned c = 0x40; c <= 0x7e; c++)
      cls.add({0x81, static_cast<unsigned char>(c)}, cxtest::hex(4 | 128 | 256, 4));
    l.ctype = cls.text() + "0\n" + cxtest::MapText(2, 1, "0000").text() + "0\n";
    l.collate = "thai_smo\n";
    loc = load_ok(l.text());
  }
  cx_locale* loc = nullptr;
};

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
