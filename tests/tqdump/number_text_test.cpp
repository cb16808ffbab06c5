// DECIMAL digit texts, the plain form of locale number texts, and the
// unload texts of FLOAT and SMALLFLOAT values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/types/decimal.h"
#include "tests/support/scoped_env.h"
#include "tests/tqdump/number_env.h"
#include "tools/tqdump/number_text.h"

namespace {

// Checks the number texts of the unloader in two ways. Tables of literal cases and small tests fix
// the results of dec_text, number_text_normalize and double_to_text, including buffers one
// character too small. Sweeps over random and extreme values then hold decimal_unload_text against
// decimal_to_fixed, and double_to_text against a search with printf and strtod or strtof. Number
// settings belong to the thread, so a test that needs a certain locale keeps a NumberEnv alive
// while it converts. The generators have fixed seeds, so a failure can be repeated.
struct digits_case {
  const char* value;  // null: NULL
  int places;
  const char* digits;
  // How many of the digits stand before the point: "10000" with 2 places and 3 here is 100.00.
  int int_digits;
  int negative;
};

// Rounding can add a digit: 99.995 at 2 places becomes 100.00. A value below 1 has no integer
// digits, so 0.05 at 5 places is "05000", its first zero being a decimal place. NULL gives one
// blank per place.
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
  // No case expects -7, so an output that dec_text leaves unset is noticed.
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
  // The four digits need a fifth byte for the terminator.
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
    // Two blanks and seven characters fill nine bytes, which with the terminator is exactly the
    // size of 10. Leading blanks are kept.
    ASSERT_EQ(number_text_normalize("  0.50000", out, 10), 0);
    EXPECT_STREQ(out, "  0.50000");
  }
}

TEST(NumberNormalize, CommaPointLocale) {
  // The comma is now the point and the dot the separator, so 1.234,5 means 1234.5.
  export_test::NumberEnv env(",DM");
  char out[16];
  ASSERT_EQ(number_text_normalize("1.234,5", out, sizeof out), 0);
  EXPECT_STREQ(out, "1234.5");
}

TEST(NumberNormalize, TextLeftOverIsAnError) {
  char out[16];
  // Ten digits need eleven bytes, nine just fit. Neither text has a point or separator, so no
  // NumberEnv is needed.
  EXPECT_EQ(number_text_normalize("1234567890", out, 10), NUMBER_E_FIT);
  EXPECT_EQ(number_text_normalize("123456789", out, 10), 0);
  EXPECT_STREQ(out, "123456789");
}

struct float_case {
  double value;
  // 1 asks for a text that reads back as a double, 0 for one that reads back as a float.
  int double_flag;
  const char* text;
};

// The flag decides how many digits are needed: a third takes 16 as a double and 8 as a float.
// Whole numbers in fixed form end in ".0". 9007199254740993 lies between two doubles, so the
// literal is already ...992 when the function gets it.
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
  // "0.000000e+00" has 12 characters and cannot fit into 6.
  EXPECT_EQ(double_to_text(0.0, buf, 6, 1), nullptr);
  EXPECT_EQ(double_to_text(__builtin_nan(""), buf, sizeof buf, 1), nullptr);
}

// ---- the quick forms against the general ones ----------------------------------

// The text decimal_to_fixed gives with every place of the value, blanks cut.
std::string general_text(const decimal_value& v, int width) {
  char buf[256];
  // No number's text equals "(fails)", so a quick form that succeeds where the general one fails
  // is reported as a difference.
  if (decimal_to_fixed(&v, buf, width, -1) != 0) return "(fails)";
  int n = width;
  while (n > 0 && buf[n - 1] == ' ') n--;
  return std::string(buf, static_cast<size_t>(n));
}

void expect_decimal_texts_agree(const decimal_value& v) {
  for (int width : {3, 6, 12, 48, 200}) {
    char out[256];
    int n = decimal_unload_text(&v, out, width);
    // A negative result means that the quick form declines, so there is no text to compare for
    // this width.
    if (n < 0) continue;  // the general form is taken
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), general_text(v, width))
        << "exponent " << v.exponent << " count " << v.count << " width " << width;
  }
}

TEST(DecimalUnloadText, AgreesWithTheGeneralFormForEveryShape) {
  // Texts of every kind: zeros, leading and trailing zero digits, values
  // below 0.1, large exponents, negative values.
  const char* texts[] = {"0",
                         "0.00",
                         "-0.0",
                         "1",
                         "-1",
                         "10",
                         "100.5",
                         "0.5",
                         "0.05",
                         "0.0005",
                         "12.50",
                         "99.99",
                         "-12345.678",
                         "1e30",
                         "1.5e-40",
                         "123456789012345678901234567890.12",
                         "0.000000000000000001",
                         "-9.99e-100",
                         "5e120"};
  for (const char* t : texts) {
    decimal_value v;
    ASSERT_EQ(decimal_from_text(t, -1, &v), 0) << t;
    expect_decimal_texts_agree(v);
  }
  // Raw digit pairs of random shapes, normalised or not.
  std::mt19937 gen(23);
  for (int i = 0; i < 20000; ++i) {
    decimal_value v{};
    v.sign = gen() % 2 ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE;
    // Counts run from 0, a value without digit pairs, up to and including the maximum; exponents
    // from -20 to 19.
    v.count = static_cast<int16_t>(gen() % (DECIMAL_MAX_PAIRS + 1));
    v.exponent = static_cast<int16_t>(static_cast<int>(gen() % 40) - 20);
    for (int k = 0; k < v.count; ++k) {
      int r = static_cast<int>(gen() % 4);
      // About a quarter of the pairs are forced to zero and another quarter to multiples of ten,
      // so zero digits at the start, middle and end are frequent.
      v.pairs[k] = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? gen() % 10 * 10 : gen() % 100);
    }
    expect_decimal_texts_agree(v);
  }
}

TEST(DecimalUnloadText, TakesTheLocalePoint) {
  export_test::NumberEnv env(",DM");
  decimal_value v;
  // Reading the text follows the locale as well, so it is written with a comma and the NumberEnv
  // has to be in place first.
  ASSERT_EQ(decimal_from_text("-12,5", -1, &v), 0);
  expect_decimal_texts_agree(v);
  char out[64];
  int n = decimal_unload_text(&v, out, 48);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "-12,5");
}

// The FLOAT text reads back to the value; in fixed form it holds the fewest
// significant digits whose "%e" text reads back, as "%e" writes them.
void expect_shortest_text(double value, int double_flag) {
  char buf[40];
  ASSERT_NE(double_to_text(value, buf, sizeof buf, double_flag), nullptr) << value;
  // 17 significant digits identify any double and 9 any float, so the search below ends within
  // this bound.
  int most = double_flag ? 17 : 9;
  int p = 1;
  char e[64];
  for (; p <= most; ++p) {
    // One digit stands before the point, so a precision of p - 1 gives p significant digits.
    snprintf(e, sizeof e, "%.*e", p - 1, value);
    // strtof rounds the text to float in one step; going through strtod would round twice and
    // could give a neighbouring value.
    bool back =
        double_flag ? strtod(e, nullptr) == value : strtof(e, nullptr) == static_cast<float>(value);
    if (back) break;
  }
  if (p > most) snprintf(e, sizeof e, "%.*e", most - 1, value);
  // The significant digits of both texts, without the zeros around them.
  auto digits = [](const char* t, bool stop_at_e) {
    std::string d;
    for (const char* c = t; *c && !(stop_at_e && *c == 'e'); ++c)
      if (*c >= '0' && *c <= '9') d += *c;
    size_t a = d.find_first_not_of('0');
    if (a == std::string::npos) return std::string("0");
    d = d.substr(a);
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    return d;
  };
  // The exponent form (tiny and huge magnitudes) keeps at least 7 digits.
  if (std::strchr(buf, 'e') == nullptr) {
    EXPECT_EQ(digits(buf, true), digits(e, true)) << value << " " << buf << " " << e;
  }
  if (double_flag) {
    EXPECT_EQ(strtod(buf, nullptr), value) << buf;
  } else {
    EXPECT_EQ(strtof(buf, nullptr), static_cast<float>(value)) << buf;
  }
}

TEST(DoubleTextShortest, RandomValuesAndPowersOfTwo) {
  std::mt19937_64 gen(23);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns spread over the whole exponent range, which random numbers from an
    // interval would not. Patterns that are infinite or no number are skipped.
    uint64_t bits = gen();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    expect_shortest_text(d, 1);
    float f = static_cast<float>(d);
    // Many doubles lie beyond the range of float and turn infinite in the conversion.
    if (std::isfinite(f)) expect_shortest_text(f, 0);
    // Values of the generated data's kind: a few decimals.
    double small = static_cast<double>(gen() % 2000000) / 1000.0 - 1000.0;
    // The values lie between -1000 and 999.999 in steps of 0.001. The subtraction can leave a
    // rounding error, so some need far more than three decimals.
    expect_shortest_text(small, 1);
  }
  // Significands that are powers of two, where the values reading back lie
  // further on one side: every exponent of both types.
  for (int e = -1074; e <= 1023; ++e) expect_shortest_text(std::ldexp(1.0, e), 1);
  // From the smallest subnormal float, 2 to the power -149, to the largest power of two a float
  // holds.
  for (int e = -149; e <= 127; ++e) expect_shortest_text(std::ldexp(1.0, e), 0);
}

}  // namespace
