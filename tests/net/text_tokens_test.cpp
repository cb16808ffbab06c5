// The text connect request's tokenizer: runs of blanks and newlines are one
// separator, the line must end in a NUL, and nothing but a whole line is
// split.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/asf_text_tokens.h"

namespace {
struct Split {
  int count;
  std::vector<std::string> tokens;
};

Split split(std::string line, int max = 16, bool terminate = true) {
  std::vector<unsigned char> bytes(line.begin(), line.end());
  bytes.push_back(terminate ? 0 : 'x');
  asf_buffer b{};
  b.base = b.data = bytes.data();
  b.length = static_cast<unsigned>(line.size());
  b.capacity = b.length + 1;
  std::vector<char*> t(static_cast<size_t>(max) + 1);
  Split s{asf_text_tokens(&b, t.data(), max), {}};
  for (int i = 0; i < s.count; ++i) s.tokens.emplace_back(t[static_cast<size_t>(i)]);
  return s;
}
}  // namespace

TEST(TextTokens, Cases) {
  struct Case {
    std::string line;
    int count;
    std::vector<std::string> tokens;
  } cases[] = {
      {"dbhostd user -ppw 9.21 cl", 5, {"dbhostd", "user", "-ppw", "9.21", "cl"}},
      // No password: two blanks in a row are one separator.
      {"dbhostd user  9.21 cl", 4, {"dbhostd", "user", "9.21", "cl"}},
      {"  lead\n\ntrail  \n", 2, {"lead", "trail"}},
      {"", 0, {}},
      {"   \n ", 0, {}},
      {"a=b :XYZ", 2, {"a=b", ":XYZ"}},
      {std::string("in\0side", 7), -1, {}},  // a NUL inside the line
  };
  for (const auto& c : cases) {
    Split s = split(c.line);
    EXPECT_EQ(s.count, c.count) << c.line;
    if (c.count >= 0) {
      EXPECT_EQ(s.tokens, c.tokens) << c.line;
    }
  }
}

TEST(TextTokens, RefusesUnterminatedAndTooManyTokens) {
  EXPECT_EQ(split("dbhostd user", 16, false).count, -1);
  EXPECT_EQ(split("a b c", 3).count, 3);
  EXPECT_EQ(split("a b c d", 3).count, -1);
  asf_buffer b{};
  char* t[1];
  EXPECT_EQ(asf_text_tokens(&b, t, 1), -1);  // no data
  EXPECT_EQ(asf_text_tokens(nullptr, t, 1), -1);
}
