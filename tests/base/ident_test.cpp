// Identifier checks and quoting, reserved words, name comparison, comment
// skipping and the 6-bit codec.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/ident.h"
#include "base/text6.h"
#include "tests/support/scoped_env.h"

using tqtest::ScopedEnv;

// Strict ascending strcmp order also rules out duplicates. After that, each word must map back to
// its own index, both as stored and in upper case.
TEST(ReservedWords, TableIsSortedAndEveryWordIsFound) {
  for (int i = 1; i < IDENT_RESERVED_COUNT; i++) {
    EXPECT_LT(strcmp(ident_reserved_words[i - 1], ident_reserved_words[i]), 0) << i;
  }
  EXPECT_STREQ(ident_reserved_words[0], "add");
  EXPECT_STREQ(ident_reserved_words[IDENT_RESERVED_COUNT - 1], "year");
  for (int i = 0; i < IDENT_RESERVED_COUNT; i++) {
    int flag = -1;
    EXPECT_EQ(ident_is_reserved(ident_reserved_words[i], &flag), i) << ident_reserved_words[i];
    std::string upper = ident_reserved_words[i];
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ident_is_reserved(upper.c_str(), &flag), i) << upper;
  }
}

TEST(ReservedWords, NonWordsAndLongNames) {
  int flag = 0;
  // Near misses around real words: "ad" is a prefix of "add", "adds" goes past it, and "zzz" sorts
  // after the last word "year". A miss is -1 and not 0, since 0 is the index of "add".
  for (const char* s : {"customer", "ad", "adds", "", "zzz", "a", "selectx", "order_"}) {
    EXPECT_EQ(ident_is_reserved(s, &flag), -1) << s;
  }
  EXPECT_STREQ(ident_reserved_words[ident_is_reserved("memory_resident", &flag)],
               "memory_resident");
  EXPECT_EQ(ident_is_reserved("memory_residentxxxx", &flag), -1);  // 19 bytes
  EXPECT_EQ(ident_is_reserved(nullptr, &flag), -1);
}

TEST(IdentQuote, TableWithDelimidentOnAndOff) {
  // One table serves both passes. With DELIMIDENT off, any kind other than IDENT_PLAIN becomes
  // IDENT_NEEDS_DELIMIDENT and the output is the name as given. Trailing blanks are dropped only
  // when quotes are added: "select  " becomes "select" in quotes, while "tab  " keeps its blanks.
  struct Case {
    const char* name;
    const char* quoted;  // with DELIMIDENT
    int kind;            // with DELIMIDENT set
  } cases[] = {
      {"customer", "customer", IDENT_PLAIN},
      {"cust_2", "cust_2", IDENT_PLAIN},
      {"_x", "_x", IDENT_PLAIN},
      {"Customer", "\"Customer\"", IDENT_QUOTED},
      {"order", "\"order\"", IDENT_QUOTED},
      {"1abc", "\"1abc\"", IDENT_QUOTED},
      {"a-b", "\"a-b\"", IDENT_QUOTED},
      {"a b", "\"a b\"", IDENT_QUOTED},
      {"say\"hi\"", "\"say\"\"hi\"\"\"", IDENT_QUOTED},
      {"\"", "\"\"\"\"", IDENT_QUOTED},
      {"select  ", "\"select\"", IDENT_QUOTED},
      {"tab  ", "tab  ", IDENT_PLAIN},
  };
  for (bool delimident : {true, false}) {
    ScopedEnv env;
    if (delimident) env.set("DELIMIDENT", "y");
    else env.unset("DELIMIDENT");
    for (const auto& c : cases) {
      std::vector<char> out(IDENT_QUOTE_SIZE(strlen(c.name)));
      int rc = ident_quote(c.name, out.data(), out.size());
      if (delimident) {
        EXPECT_EQ(rc, c.kind) << c.name;
        EXPECT_STREQ(out.data(), c.quoted) << c.name;
      } else {
        // Never unquoted and unmarked: the caller learns DELIMIDENT is needed.
        EXPECT_EQ(rc, c.kind == IDENT_PLAIN ? IDENT_PLAIN : IDENT_NEEDS_DELIMIDENT) << c.name;
        EXPECT_STREQ(out.data(), c.name) << c.name;
      }
      // This answer depends on the name alone, so it is the same in both passes.
      EXPECT_EQ(ident_needs_quoting(c.name), c.kind != IDENT_PLAIN) << c.name;
    }
  }
}

TEST(IdentQuote, AllQuotesNameFitsTheDocumentedSize) {
  ScopedEnv env("DELIMIDENT", "1");
  // The longest possible result for this length: each of the 128 quotes is doubled and two enclose
  // the name, 258 characters plus the terminator.
  std::string name(128, '"');
  std::vector<char> out(IDENT_QUOTE_SIZE(name.size()));
  ASSERT_EQ(ident_quote(name.c_str(), out.data(), out.size()), IDENT_QUOTED);
  EXPECT_EQ(strlen(out.data()), 2 * name.size() + 2);
  // One byte less does not fit: an error and an empty result, never a cut name.
  EXPECT_EQ(ident_quote(name.c_str(), out.data(), out.size() - 1), -1);
  // The buffer still held the 258 characters of the first call, so an empty string here shows that
  // the failing call cleared it.
  EXPECT_STREQ(out.data(), "");
  EXPECT_EQ(ident_quote(nullptr, out.data(), out.size()), -1);
}

TEST(IdentCheck, StrictAndRelaxedNames) {
  // Mode 0 gives the strict result and mode 1 the relaxed one. Relaxed mode accepts a leading
  // digit, a hyphen or an inner blank, but still refuses an empty name, a control character and
  // more than 18 bytes: the name ending in r has 18, the one ending in s has 19.
  struct Case {
    const char* name;
    int strict;
    int relaxed;
  } cases[] = {
      {"_x", 0, 0},
      {"x1", 0, 0},
      {"1x", -1, 0},
      {"a-b", -1, 0},
      {"", -1, -1},
      {"a\x01", -1, -1},
      {"abcdefghijklmnopqr", 0, 0},
      {"abcdefghijklmnopqrs", -1, -1},
      {"cur  ", 0, 0},
      {"a b", -1, 0},
  };
  for (const auto& c : cases) {
    char out[IDENT_CHECK_MAX + 1] = "?";
    EXPECT_EQ(ident_check(c.name, 0, out), c.strict) << c.name;
    EXPECT_EQ(ident_check(c.name, 1, out), c.relaxed) << c.name;
  }
  char out[IDENT_CHECK_MAX + 1];
  ASSERT_EQ(ident_check("cur  ", 0, out), 0);
  EXPECT_STREQ(out, "cur");
}

TEST(IdentCompare, CaseInsensitiveOrder) {
  // Results are compared for equality, so they must be exactly -1, 0 or 1. At most n characters
  // count: "abc" and "abd" are equal for n = 2. The pair "a_" and "aB" fixes the folding
  // direction: '_' (0x5F) lies above 'B' (0x42) but below 'b' (0x62), so the result 1 requires
  // folding to upper case.
  struct Case {
    const char* a;
    const char* b;
    int n;
    int result;
  } cases[] = {
      {"abc", "ABC", 10, 0}, {"abc", "abd", 10, -1}, {"abd", "ABC", 10, 1},
      {"ab", "abc", 10, -1}, {"abc", "ab", 10, 1},   {"abc", "abd", 2, 0},
      {"a_", "aB", 10, 1},   {"", "", 5, 0},         {"x", "y", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ident_compare_nocase(c.a, c.b, c.n), c.result) << c.a << " " << c.b;
}

TEST(SkipComments, LeadingCommentsAndWhiteSpace) {
  const char* text = "  {a comment}\n -- line comment\n\tselect * from t";
  ASSERT_EQ(sql_skip_comments(&text), 0);
  EXPECT_STREQ(text, "select * from t");
  const char* none = "select 1";
  ASSERT_EQ(sql_skip_comments(&none), 0);
  EXPECT_STREQ(none, "select 1");
  for (const char* bad : {"  {never closed", "-- no newline", "{a} -- x"}) {
    const char* p = bad;
    EXPECT_EQ(sql_skip_comments(&p), 1) << bad;
    // This compares addresses, not text: on failure the caller's pointer must not move, even when
    // a complete comment such as {a} came before the unfinished one.
    EXPECT_EQ(p, bad);
  }
}

TEST(Text6, EncodesTheSpecifiedVectors) {
  char out[8] = {};
  // The 24 bits split into 000000 000001 000010 000011, the indexes 0 to 3, hence "ABCD".
  const unsigned char v1[] = {0x00, 0x10, 0x83};
  text6_encode(v1, out, 3);
  EXPECT_EQ(std::string(out, 4), "ABCD");
  // Eight bits need two characters: 111111 is index 63, '_', and the remaining 11 is padded with
  // zeros to 110000, index 48, 'w'.
  const unsigned char v2[] = {0xFF};
  text6_encode(v2, out, 1);
  EXPECT_EQ(std::string(out, 2), "_w");
  EXPECT_EQ(text6_encoded_length(0), 0);
  EXPECT_EQ(text6_encoded_length(1), 2);
  EXPECT_EQ(text6_encoded_length(2), 3);
  EXPECT_EQ(text6_encoded_length(3), 4);
  EXPECT_EQ(text6_encoded_length(4), 6);
}

TEST(Text6, RoundTripsEveryLength) {
  std::vector<unsigned char> bytes;
  for (int n = 0; n < 70; n++) {
    // The byte is added before encoding, so the loop covers lengths 1 to 70.
    bytes.push_back(static_cast<unsigned char>(n * 97 + 13));
    std::vector<char> chars(
        static_cast<size_t>(text6_encoded_length(static_cast<int>(bytes.size()))) + 1);
    text6_encode(bytes.data(), chars.data(), static_cast<int>(bytes.size()));
    int nc = text6_encoded_length(static_cast<int>(bytes.size()));
    for (int i = 0; i < nc; i++) ASSERT_NE(strchr(text6_alphabet, chars[i]), nullptr);
    std::vector<unsigned char> back(bytes.size() + 3);
    ASSERT_EQ(text6_decoded_length(nc), static_cast<int>(bytes.size()));
    EXPECT_EQ(text6_decode(chars.data(), back.data(), nc), 0);
    // The decode buffer has three spare bytes; it is cut to the true length because vector
    // equality also compares sizes.
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes) << n;
  }
}

TEST(Text6, CharactersOutsideTheAlphabetAreReported) {
  unsigned char out[6] = {};
  EXPECT_EQ(text6_decode("AB+D", out, 4), -1);
  EXPECT_EQ(out[0], 0x00);  // decoded with index 0 for the bad character
  EXPECT_EQ(text6_decode("ABCD", out, 4), 0);
  EXPECT_EQ(text6_decode("ABCDE", out, 5), 0);   // a lone last character: no byte
  EXPECT_EQ(text6_decode("ABCD=", out, 5), -1);  // but it is still checked
}
