// Base names of paths, byte by byte and under a locale whose two-byte
// characters may end in the byte of '\'.
#include <gtest/gtest.h>

#include <string>

#include "net/path_basename.h"
#include "tests/net/two_byte_locale.h"

namespace {

TEST(Basename, SingleByteCases) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"c:\\tmp\\stores.exp\\file.exp", "file.exp"},
      {"c:file", "file"},
      {"dir/", ""},
      {"plain", "plain"},
      {"", ""},
      {"/usr/lib/x", "x"},
      {"a\\b/c", "c"},
      {":x", ":x"},  // a colon first is no drive prefix
      {"c:", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(path_basename_in(nullptr, c.path), c.base) << c.path;
    EXPECT_STREQ(path_basename(c.path), c.base) << c.path;
  }
}

TEST(Basename, ResultPointsIntoTheGivenText) {
  const char* p = "d:\\x\\y";
  EXPECT_EQ(path_basename(p), p + 5);
}

// 0x81 0x5c is one character whose second byte is '\'.
class MultibyteBasename : public TwoByteLocaleTest {};

TEST_F(MultibyteBasename, TrailingBackslashByteOfACharacterIsNoSeparator) {
  ASSERT_EQ(loc->single_byte, 0);
  const std::string p =
      "c:\\dir\\ab\x81\x5c"
      "cd";
  EXPECT_STREQ(path_basename_in(loc, p.c_str()),
               "ab\x81\x5c"
               "cd");
  // Byte by byte the same text splits inside the character.
  EXPECT_STREQ(path_basename_in(nullptr, p.c_str()), "cd");
  // A drive letter followed by ':' is still skipped; a real '\' still counts.
  EXPECT_STREQ(path_basename_in(loc, "\x81\x41:x\\y"), "y");
  EXPECT_STREQ(path_basename_in(loc, "x\x81\x5c\\"), "");
}

}  // namespace
