// DECIMAL digit texts, the plain form of locale number texts, and the
// unload texts of FLOAT and SMALLFLOAT values.
#include <gtest/gtest.h>

#include <string>

#include "base/types/decimal.h"
#include "tests/support/scoped_env.h"
#include "tests/tqdump/number_env.h"
#include "tools/tqdump/number_text.h"

namespace {

struct digits_case {
  const char* value;  // null: NULL
  int places;
  const char* digits;
  int int_digits;
  int negative;
};

const digits_case kDigits[] = {
    {"0.5", 5, "50000", 0, 0}, {"0.05", 5, "05000", 0, 0},   {"0.0005", 2, "00", 0, 0},
    {"0.006", 2, "01", 0, 0},  {"99.995", 2, "10000", 3, 0}, {"12345", 0, "12345", 5, 0},
    {"-1.5", 0, "2", 1, 1},    {"0", 2, "00", 0, 0},         {"123.4", 0, "123", 3, 0},
    {nullptr, 3, "   ", 0, 0},
};

class DecText : public ::testing::TestWithParam<digits_case> {};

TEST_P(DecText, RoundsHalfUp) {
  const digits_case& c = GetParam();
  decimal_value v;
  if (c.value == nullptr) decimal_set_null(&v);
  else ASSERT_EQ(decimal_from_text(c.value, -1, &v), 0);
  char buf[64];
  int int_digits = -7, negative = -7;
  ASSERT_EQ(dec_text(&v, c.places, &int_digits, &negative, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), c.digits);
  EXPECT_EQ(int_digits, c.int_digits);
  EXPECT_EQ(negative, c.negative);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecText, ::testing::ValuesIn(kDigits));

TEST(DecTextSize, TextMustBeShorterThanTheBuffer) {
  decimal_value v;
  ASSERT_EQ(decimal_from_text("12.5", -1, &v), 0);
  int i, n;
  char buf[4];
  EXPECT_EQ(dec_text(&v, 2, &i, &n, buf, sizeof buf), NUMBER_E_FIT);  // "1250"
  char room[5];
  EXPECT_EQ(dec_text(&v, 2, &i, &n, room, sizeof room), 0);
  EXPECT_STREQ(room, "1250");
}

TEST(NumberNormalize, DropsSeparatorAndMakesThePointADot) {
  {
    export_test::NumberEnv env("$.");
    char out[16];
    ASSERT_EQ(number_text_normalize("1,234.5", out, sizeof out), 0);
    EXPECT_STREQ(out, "1234.5");
    ASSERT_EQ(number_text_normalize("  0.50000", out, 10), 0);
    EXPECT_STREQ(out, "  0.50000");
  }
}

TEST(NumberNormalize, CommaPointLocale) {
  export_test::NumberEnv env(",DM");
  char out[16];
  ASSERT_EQ(number_text_normalize("1.234,5", out, sizeof out), 0);
  EXPECT_STREQ(out, "1234.5");
}

TEST(NumberNormalize, TextLeftOverIsAnError) {
  char out[16];
  EXPECT_EQ(number_text_normalize("1234567890", out, 10), NUMBER_E_FIT);
  EXPECT_EQ(number_text_normalize("123456789", out, 10), 0);
  EXPECT_STREQ(out, "123456789");
}

struct float_case {
  double value;
  int double_flag;
  const char* text;
};

const float_case kFloats[] = {
    {0.0, 1, "0.000000e+00"},
    {1.5, 1, "1.5"},
    {-2.25, 0, "-2.25"},
    {1e130, 1, "1.000000e+130"},
    {-1e-130, 1, "-1.000000e-130"},
    {0.1, 0, "0.1"},
    {1234567.125, 1, "1234567.125"},
    // The fewest digits that read back, at the ends of both ranges.
    {4.9406564584124654e-324, 1, "4.940656e-324"},
    {1.4012984643248171e-45, 0, "1e-45"},
    {2.2250738585072014e-308, 1, "2.2250738585072014e-308"},
    {1e23, 1, "100000000000000000000000.0"},
    {123456.7890625, 0, "123456.79"},
    {1.0 / 3, 1, "0.3333333333333333"},
    {0.3333333432674408, 0, "0.33333334"},
    {9007199254740993.0, 1, "9007199254740992.0"},
    {-0.0, 1, "-0.000000e+00"},
    {16777216.0, 0, "16777216.0"},
};

class DoubleText : public ::testing::TestWithParam<float_case> {};

TEST_P(DoubleText, UnloadText) {
  const float_case& c = GetParam();
  char buf[40];
  ASSERT_NE(double_to_text(c.value, buf, sizeof buf, c.double_flag), nullptr);
  EXPECT_STREQ(buf, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoubleText, ::testing::ValuesIn(kFloats));

TEST(DoubleTextLocale, ExponentTextTakesTheLocalePoint) {
  export_test::NumberEnv env(",DM");
  char buf[40];
  ASSERT_NE(double_to_text(0.0, buf, sizeof buf, 1), nullptr);
  EXPECT_STREQ(buf, "0,000000e+00");
}

TEST(DoubleTextFailure, NarrowFieldOrNonNumberFails) {
  char buf[40];
  EXPECT_EQ(double_to_text(0.0, buf, 6, 1), nullptr);
  EXPECT_EQ(double_to_text(__builtin_nan(""), buf, sizeof buf, 1), nullptr);
}

}  // namespace
