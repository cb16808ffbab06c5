// The numeric picture engine: a table of pictures and values with the exact
// text each gives, under DBMONEY settings that fix the symbols.
#include <gtest/gtest.h>

#include <string>

#include "base/types/decimal.h"
#include "tests/support/scoped_env.h"
#include "tests/tqdump/number_env.h"
#include "tools/tqdump/number_text.h"

namespace {

// Formats DECIMAL, MONEY and double values through numeric pictures and compares the text byte for
// byte, blanks included. Each table row sets DBMONEY, parses its value under that setting and
// formats it; a null value stands for SQL NULL. The single tests cover the picture's length limit,
// the size of the output buffer, MONEY values and the entry point for doubles.
struct picture_case {
  const char* dbmoney;
  const char* value;  // DECIMAL text, or null for NULL
  const char* picture;
  const char* expected;
};

// A number that does not fit fills the picture's whole length with stars. Rounding comes first:
// 999.999995 at five decimals becomes 1000.00000, which needs four places where ##& has three. A
// sign or money symbol needs a place too, so 123 under $$& does not fit.
const picture_case kCases[] = {
    // The statistics picture.
    {"$.", "0.5", "##&.#####", "  0.50000"},
    {"$.", "2.5", "##&.#####", "  2.50000"},
    {"$.", "0.95", "##&.#####", "  0.95000"},
    {"$.", "1234.5", "##&.#####", "*********"},
    {"$.", "999.999995", "##&.#####", "*********"},  // the carry no longer fits
    {"$.", "12.345", "##&.##", " 12.35"},
    {"$.", "12.7", "###", " 13"},
    // Fill characters.
    {"$.", "42", "&&&&&", "00042"},
    {"$.", "5", "***&.&&", "***5.00"},
    {"$.", "42", "<<<<&", "42"},
    {"$.", "12345", "<<&", "***"},
    {"$.", "1234", "&&/&&", "12/34"},
    // Thousands separators.
    {"$.", "1234567", "#,###,##&", "1,234,567"},
    {"$.", "1234", "#,###,##&", "    1,234"},
    {"$.", "12", "&,&&&", "00012"},
    {",DM", "1234567,5", "#,###,##&.&", "1.234.567,5"},
    // Signs.
    {"$.", "-42", "---&", " -42"},
    {"$.", "42", "---&", "  42"},
    {"$.", "42", "+++&", " +42"},
    {"$.", "-42", "+++&", " -42"},
    {"$.", "-42", "-###&", "-  42"},
    {"$.", "-42", "(((&)", " (42)"},
    {"$.", "42", "(((&)", "  42 "},
    {"$.", "4242", "---&", "****"},  // no room left for the sign
    // Money symbols.
    {"$.", "1234.5", "$$$,$$&.&&", " $1,234.50"},
    {"$.", "123", "$$&", "***"},
    {"$.", "-12", "-$$$&", "- $12"},
    {",DM", "12,5", "###&.&&@", "  12,50DM"},
    // NULL: blanks as long as the picture.
    {"$.", nullptr, "##&.##", "      "},
};

class PictureTable : public ::testing::TestWithParam<picture_case> {};

TEST_P(PictureTable, GivesExactText) {
  const picture_case& c = GetParam();
  // Has to exist before the value is parsed, since under ",DM" the text itself has a decimal
  // comma, as in 1234567,5.
  export_test::NumberEnv env(c.dbmoney);
  typed_value v;
  value_init(&v, SQL_DECIMAL);
  // For a null row the value stays as value_init left it, which has to count as NULL.
  if (c.value != nullptr) {
    v.indicator = 0;
    ASSERT_EQ(decimal_from_text(c.value, -1, &v.v.dec), 0);
  }
  char out[128];
  ASSERT_EQ(picture_format(&v, c.picture, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), c.expected) << c.value << " under " << c.picture;
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureTable, ::testing::ValuesIn(kCases));

TEST(Picture, LongerThanEightyBytesIsRefused) {
  typed_value v;
  value_init(&v, SQL_DECIMAL);
  v.indicator = 0;
  ASSERT_EQ(decimal_from_text("1", -1, &v.v.dec), 0);
  char out[200];
  std::string picture(81, '#');
  EXPECT_EQ(picture_format(&v, picture.c_str(), out, sizeof out), PICTURE_E_LONG);
  // Same picture one byte shorter: 80 places give 79 blanks and the digit. The buffer holds 200
  // bytes, so only the picture's length decides.
  picture.resize(80);
  EXPECT_EQ(picture_format(&v, picture.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), std::string(79, ' ') + "1");
}

TEST(Picture, OutputBufferTooSmallIsAnErrorNotACut) {
  typed_value v;
  value_init(&v, SQL_DECIMAL);
  v.indicator = 0;
  ASSERT_EQ(decimal_from_text("0.5", -1, &v.v.dec), 0);
  // The picture is 9 bytes long and the text needs one more for its terminating NUL, so 9 fails
  // and 10 is just enough.
  char out[9];
  EXPECT_EQ(picture_format(&v, "##&.#####", out, sizeof out), NUMBER_E_FIT);
  char room[10];
  EXPECT_EQ(picture_format(&v, "##&.#####", room, sizeof room), 0);
}

TEST(Picture, MoneyValueUsesMonetarySeparators) {
  export_test::NumberEnv env(",DM");
  typed_value v;
  value_init(&v, SQL_MONEY);
  v.indicator = 0;
  ASSERT_EQ(decimal_from_text("3,25", -1, &v.v.dec), 0);
  char out[32];
  ASSERT_EQ(picture_format(&v, "#&.&&", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), " 3,25");
}

TEST(Picture, DoubleGoesThroughAFloatValue) {
  export_test::NumberEnv env("$.");
  char out[32];
  ASSERT_EQ(format_double_picture(0.5, "##&.#####", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "  0.50000");
  ASSERT_EQ(format_double_picture(1234.5, "##&.#####", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "*********");
  // The float nearest 0.95 is about 0.94999999 once widened to double; rounding to five decimals
  // has to bring back 0.95000.
  ASSERT_EQ(format_double_picture(static_cast<float>(0.95), "##&.#####", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "  0.95000");
}

}  // namespace
