// Message lookup over the catalogs of the installation tree.
#include <gtest/gtest.h>

#include <string>

#include "base/msg.h"

namespace {
std::string get(int n, int* status) {
  char buf[512];
  *status = msg_get(n, buf, sizeof buf);
  return buf;
}
}  // namespace

TEST(MsgInstalled, ToolTextsAndTheBuiltinTable) {
  int status = 0;
  std::string t = get(19001, &status);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '\n');
  // msg_text is expected to hold at most 159 characters, so only that much of the full text is
  // compared.
  EXPECT_EQ(std::string(msg_text(19001)), t.substr(0, 159));
  // msg_alloc drops the final newline; it is added back for the comparison.
  EXPECT_EQ(std::string(msg_alloc(19001, nullptr)) + "\n", t);
  EXPECT_EQ(msg_table_load_builtin(), 0);
  EXPECT_STREQ(msg_builtin_texts[0], "Message number %d is not in the message files.");
}

TEST(MsgInstalled, FallbackTextsComeFromTheOsCatalog) {
  int status = 0;
  // A number of the locale library's range, whose catalog is not installed.
  EXPECT_EQ(get(-21001, &status), "Cannot open the message file dozovi.iem.\n");
  EXPECT_EQ(status, MSG_CANNOT_OPEN);
  // The sign of the number asked for is kept in the fallback text.
  EXPECT_EQ(get(-9998, &status), "Message number -9998 is not in the message files.\n");
  EXPECT_EQ(status, MSG_NOT_FOUND);
}

// Both numbers exceed 32767, the largest signed 16-bit value, so an index or a lookup limited to
// that range would miss them.
TEST(MsgInstalled, NumbersAboveSixteenBitsAreFound) {
  int status = 0;
  std::string t = get(42300, &status);
  EXPECT_EQ(status, 0) << t;
  EXPECT_FALSE(t.empty());
  get(42306, &status);
  EXPECT_EQ(status, 0);
}
