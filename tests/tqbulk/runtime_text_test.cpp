// int4_from_text, the DECIMAL text seam and text_to_upper.
#include <gtest/gtest.h>

#include <string.h>

#include "base/types/types_locale.h"
#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_decimal.h"
#include "tools/tqbulk/ld_runtime_text.h"

namespace {

// Feeds literal texts to the load's number and case conversions and checks status and result
// against fixed expectations. Decimal results are first rendered as one string, so sign, exponent
// and digit pairs are compared together. Two tests install process-wide state, a locale table and
// a client code set, and each passes null at its end so that later tests start from the default.
struct IntCase {
  const char* text;
  int status;
  int32_t value;
};

TEST(Int4FromText, Cases) {
  const IntCase cases[] = {
      {"  -42", 0, -42},
      {"+7", 0, 7},
      {"", 0, LD_INT4_NULL},
      {"   ", 0, LD_INT4_NULL},
      {"12x", -1213, 0},
      {"12 x", 0, 12},
      {"12\n", 0, 12},
      {"2147483647", 0, 2147483647},
      {"-2147483647", 0, -2147483647},
      {"2147483648", -1215, 0},
      {"-2147483648", -1215, 0},
      {"99999999999999999999", -1215, 0},
      {"0000000000002", 0, 2},
      {"-", -1213, 0},
      {"+ 1", -1213, 0},
      {"x", -1213, 0},
  };
  for (const IntCase& c : cases) {
    // The seed 12345 matches no expected value, so a success that leaves v unwritten is caught.
    // Rows with an error status compare only the status.
    int32_t v = 12345;
    EXPECT_EQ(int4_from_text(c.text, &v), c.status) << "'" << c.text << "'";
    if (c.status == 0) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
  }
}

// Renders sign, exponent and base-100 digits: 123.456 gives "1 e2 [1,23,45,60]", with two pairs
// before the point and the last 6 filled out to 60.
std::string pairs(const ld_decimal& d) {
  std::string s = std::to_string(d.sign) + " e" + std::to_string(d.exponent) + " [";
  for (int i = 0; i < d.count; i++) s += (i ? "," : "") + std::to_string(d.pairs[i]);
  return s + "]";
}

TEST(DecimalFromText, Cases) {
  struct Case {
    const char* text;
    int status;
    const char* value;
  };
  const Case cases[] = {
      {"3000000000", 0, "1 e5 [30]"},
      {"1.5e3", 0, "1 e2 [15]"},
      {"0.05", 0, "1 e0 [5]"},
      {".5", 0, "1 e0 [50]"},
      {"123.456", 0, "1 e2 [1,23,45,60]"},
      {"-12", 0, "0 e1 [12]"},
      {"0", 0, "1 e-64 []"},
      {"12345678901234567890123456789012345", 0,
       "1 e18 [1,23,45,67,89,1,23,45,67,89,1,23,45,67,89,1]"},
      {"99999999999999999999999999999999999", 0, "1 e18 [10]"},
      {"1e200", -1213, "1 e-64 []"},
      {"1x", -1213, "1 e-64 []"},
      {"", 0, "-1 e0 []"},
  };
  for (const Case& c : cases) {
    ld_decimal d;
    EXPECT_EQ(ld_decimal_from_text(c.text, -1, &d), c.status) << c.text;
    EXPECT_EQ(pairs(d), c.value) << c.text;
  }
}

// Starts from the C locale's own table rather than the installed one, so it cannot call itself,
// and then replaces two fields.
int comma_localeconv(types_lconv* out) {
  int rc = types_locale_c()->localeconv(out);
  out->decimal_point = ",";
  out->thousands_sep = ".";
  return rc;
}

TEST(DecimalFromText, CommandFileNumbersKeepTheirPointInAnyLocale) {
  // A locale whose point is ',' and whose thousands separator is '.': the
  // command file's 1.5 is still one and a half, not 15.
  types_locale_ops ops = *types_locale_c();
  ops.localeconv = comma_localeconv;
  types_locale_set(&ops);
  ld_decimal d;
  // Here '.' separates thousands and is skipped, which leaves the single pair 15.
  ASSERT_EQ(decimal_from_text("1.5", -1, &d), 0);  // the locale's own reading
  EXPECT_EQ(pairs(d), "1 e1 [15]");
  EXPECT_EQ(ld_decimal_from_text("1.5", -1, &d), 0);
  EXPECT_EQ(pairs(d), "1 e1 [1,50]");
  EXPECT_EQ(ld_decimal_from_text("2.5e2", -1, &d), 0);
  EXPECT_EQ(pairs(d), "1 e2 [2,50]");
  types_locale_set(nullptr);
}

TEST(TextToUpper, SingleAndTwoByte) {
  char s[] = "owner_\xe9x";
  text_to_upper(s);
  EXPECT_STREQ(s, "OWNER_\xc9X");
  text_to_upper(nullptr);

  ld_set_client_charset(tq_test_twobyte_charset());
  // The literal is split because "\x61b" would be read as one hex escape.
  char t[] =
      "a\x81\x61"
      "b";  // the trail byte 'a' of a two-byte letter stays
  text_to_upper(t);
  EXPECT_STREQ(t,
               "A\x81\x61"
               "B");
  ld_set_client_charset(nullptr);
}

}  // namespace
