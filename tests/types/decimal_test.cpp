// DECIMAL: byte vectors of the packed form, normalisation and rounding,
// conversions, text in and out, and a property test against exact
// arithmetic on digit strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "base/types/decimal.h"
#include "base/types/types_seam.h"
#include "tests/support/scoped_env.h"
#include "tests/types/exact_decimal.h"
#include "tests/types/value_helpers.h"

namespace {

using tqtest::Exact;
using tqtest::hex;

// Reads the whole string by its explicit length and returns the value by value, so a test can use
// it inline. A refusal is recorded with the offending text but does not stop the test. Blank text
// is accepted and gives NULL, so this check does not catch it.
decimal_value parse(const std::string& s) {
  decimal_value v;
  EXPECT_EQ(decimal_from_text(s.c_str(), static_cast<int>(s.size()), &v), 0) << s;
  return v;
}

// The buffer starts full of '?', so a byte that decimal_to_fixed leaves unwritten shows up in the
// comparison. The field is exactly width bytes with blanks as padding. The return code is dropped
// here; tests that care about it call decimal_to_fixed themselves.
std::string fixed(const decimal_value& v, int width, int places) {
  std::string buf(static_cast<size_t>(width), '?');
  decimal_to_fixed(&v, buf.data(), width, places);
  return buf;
}

// Pins the layout byte by byte. A value is a base-100 exponent plus pairs of digits aligned on the
// decimal point: 123.456 splits as 1 23 . 45 60, so two pairs stand before the point (exponent 2)
// and the odd last digit is filled out to 60.
TEST(DecimalPacked, ByteVectorsOfTheFormat) {
  decimal_value v = parse("123.456");
  EXPECT_EQ(v.exponent, 2);
  ASSERT_EQ(v.count, 4);
  EXPECT_EQ(v.pairs[0], 1);
  EXPECT_EQ(v.pairs[1], 23);
  EXPECT_EQ(v.pairs[2], 45);
  EXPECT_EQ(v.pairs[3], 60);
  // One exponent byte and four pairs. The first byte is 0xC0 plus the exponent, here 0xC2, and
  // each pair is stored in binary: 23 is 0x17, 45 is 0x2D and 60 is 0x3C.
  uint8_t b[5];
  ASSERT_EQ(decimal_store_packed(&v, b, 5), 0);
  EXPECT_EQ(hex(b, 5), "C2 01 17 2D 3C");

  // A negative value is stored complemented: 0xC2 becomes 0x3D, the pairs before the last are
  // taken from 99 (1 gives 98 = 0x62, 23 gives 76 = 0x4C, 45 gives 54 = 0x36) and the last from
  // 100 (60 gives 40 = 0x28). This is what lets plain byte comparison order negative values.
  decimal_value n = parse("-123.456");
  ASSERT_EQ(decimal_store_packed(&n, b, 5), 0);
  EXPECT_EQ(hex(b, 5), "3D 62 4C 36 28");

  decimal_value back;
  ASSERT_EQ(decimal_load_packed(b, 5, &back), 0);
  EXPECT_EQ(decimal_compare(&back, &n), 0);
}

TEST(DecimalPacked, NullZeroAndDamagedBytes) {
  decimal_value null;
  decimal_set_null(&null);
  // Filled with non-zero bytes first, so the test proves that the store clears the full length and
  // not just the leading bytes.
  uint8_t b[4] = {1, 2, 3, 4};
  ASSERT_EQ(decimal_store_packed(&null, b, 4), 0);
  EXPECT_EQ(hex(b, 4), "00 00 00 00");
  decimal_value v;
  // Two leading zero bytes are enough for NULL; the 7 after them is ignored.
  const uint8_t two_zero[3] = {0, 0, 7};
  ASSERT_EQ(decimal_load_packed(two_zero, 3, &v), 0);
  EXPECT_EQ(v.sign, DECIMAL_SIGN_NULL);

  // Zero has its own first byte, 0x80, which lies between the negative values (below it) and the
  // positive ones (above it) and keeps it apart from NULL.
  decimal_value zero;
  decimal_set_zero(&zero);
  ASSERT_EQ(decimal_store_packed(&zero, b, 4), 0);
  EXPECT_EQ(hex(b, 4), "80 00 00 00");
  ASSERT_EQ(decimal_load_packed(b, 4, &v), 0);
  EXPECT_EQ(decimal_is_zero(&v), 1);

  // A byte that is not a digit pair is refused, not read as a value.
  const uint8_t bad[3] = {0xC1, 0x64, 0x00};
  // 0xC1 is a good exponent byte, but 0x64 is 100, one more than the largest pair.
  EXPECT_EQ(decimal_load_packed(bad, 3, &v), DEC_E_NOTNUM);
}

// Two leading zero bytes mean NULL: a negative value of exponent 63 whose
// first pair is 99 with more digits after it would pack so.  It is refused
// (overflow), and every value near it that is kept loads back as itself.
TEST(DecimalPacked, NoValuePacksAsTheNullBytes) {
  decimal_value v;
  // 32 digits and 94 zeros make 126 digits, which is 63 pairs. The exponent byte 0xFF complements
  // to 00, and the first pair 99 gives 99 - 99 = 00 because more pairs follow it.
  EXPECT_EQ(decimal_from_text("-99999999999999999999999999999999e94", -1, &v), DEC_E_NOTNUM);
  // The shortest such value: pairs 99 50 at exponent 63. By contrast -99e124 below has 99 as its
  // last pair, so it is taken from 100 and the value starts 00 01, which is kept.
  EXPECT_EQ(decimal_from_text("-995e123", -1, &v), DEC_E_NOTNUM);
  for (const char* ok :
       {"99999999999999999999999999999999e94", "-99e124", "-98999999999999999999999999999999e94",
        "-99999999999999999999999999999999e92", "-9900e122", "-1e125"}) {
    SCOPED_TRACE(ok);
    ASSERT_EQ(decimal_from_text(ok, -1, &v), 0);
    // The lengths hold 1, 2, 8 and 16 pairs, so the same value is stored both rounded and whole.
    // Rounding can change the exponent or the last pair, and either could produce the reserved
    // bytes.
    for (int len : {2, 3, 9, 17}) {
      uint8_t b[17];
      int rc = decimal_store_packed(&v, b, len);
      if (rc != 0) {
        EXPECT_EQ(rc, DEC_E_OVERFLOW) << len;  // rounding to fewer pairs carried past exponent 63
        continue;
      }
      EXPECT_FALSE(b[0] == 0 && b[1] == 0) << len;
      decimal_value back;
      ASSERT_EQ(decimal_load_packed(b, len, &back), 0);
      EXPECT_NE(back.sign, DECIMAL_SIGN_NULL) << len;
    }
  }
  // Arithmetic that would reach it overflows.
  decimal_value a, b, r;
  // In units of 1e123 this is -500 + -495 = -995, the value refused by the parser above, so the
  // sum has to be refused as well although both operands are valid.
  ASSERT_EQ(decimal_from_text("-5e125", -1, &a), 0);
  ASSERT_EQ(decimal_from_text("-495e123", -1, &b), 0);
  EXPECT_NE(decimal_add(&a, &b, &r), 0);
  // A value in memory that rounds to the pattern when cut is not stored.
  decimal_value m;
  // The struct is filled by hand because the parser would not produce it. Two pairs fit in three
  // bytes; the third, 40, is below 50 and is dropped, leaving 99 99 at exponent 63, which would
  // pack as 00 00 01. The check therefore has to look at the pairs after rounding.
  memset(&m, 0, sizeof m);
  m.sign = DECIMAL_SIGN_NEGATIVE;
  m.exponent = 63;
  m.count = 3;
  m.pairs[0] = 99;
  m.pairs[1] = 99;
  m.pairs[2] = 40;
  uint8_t out[3] = {7, 7, 7};
  EXPECT_EQ(decimal_store_packed(&m, out, 3), DEC_E_OVERFLOW);
}

// A store into fewer bytes than the value needs rounds on the first pair that is cut: 50 or more
// adds one to the last pair kept. The carry can run through a 99 into the pair before it, and out
// of the first pair it raises the exponent, so 99.995 becomes 1 at exponent 2, that is 100.
TEST(DecimalPacked, CutPairsRoundTheLastStoredPair) {
  decimal_value v = parse("1.23456");  // pairs 01 23 45 60
  uint8_t b[3];
  ASSERT_EQ(decimal_store_packed(&v, b, 3), 0);  // keeps 01 23, next 45 < 50
  EXPECT_EQ(hex(b, 3), "C1 01 17");
  v = parse("1.995");  // 01 99 50
  ASSERT_EQ(decimal_store_packed(&v, b, 3), 0);
  EXPECT_EQ(hex(b, 3), "C1 02 00");
  v = parse("99.995");  // 99 99 50: carries out of the first pair
  ASSERT_EQ(decimal_store_packed(&v, b, 3), 0);
  EXPECT_EQ(hex(b, 3), "C2 01 00");
}

// decimal_normalise takes a sign (1 positive, 0 negative, -1 NULL), an exponent and raw pairs. It
// strips zero pairs at both ends, rounds to the sixteen pairs a value holds and checks the
// exponent range.
TEST(DecimalNormalise, SeventeenPairsRoundTheSixteenth) {
  uint8_t p[17];
  // Seventeen pairs of 99 round up, and the carry runs through the sixteen kept pairs. What
  // remains is a single pair 1 with the exponent raised from 3 to 4.
  for (int i = 0; i < 17; i++) p[i] = 99;
  decimal_value v;
  ASSERT_EQ(decimal_normalise(&v, 1, 3, p, 17), 0);
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.pairs[0], 1);
  EXPECT_EQ(v.exponent, 4);

  // Pairs 1 to 16 followed by the deciding one: 49 leaves the sixteenth pair at 16, 50 raises it
  // to 17.
  for (int i = 0; i < 17; i++) p[i] = static_cast<uint8_t>(i + 1);
  p[16] = 49;
  ASSERT_EQ(decimal_normalise(&v, 1, 0, p, 17), 0);
  EXPECT_EQ(v.count, 16);
  EXPECT_EQ(v.pairs[15], 16);
  p[16] = 50;
  ASSERT_EQ(decimal_normalise(&v, 1, 0, p, 17), 0);
  EXPECT_EQ(v.pairs[15], 17);

  // Two leading zero pairs are removed and the exponent drops by one for each, 2 to 0; the
  // trailing zero pair goes without touching it. Without this, equal values could have different
  // forms.
  const uint8_t lead[4] = {0, 0, 5, 0};
  ASSERT_EQ(decimal_normalise(&v, 0, 2, lead, 4), 0);
  EXPECT_EQ(v.exponent, 0);
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.sign, 0);

  const uint8_t one[1] = {1};
  // The exponent range is -64 to 63, so 64 and -65 are the first values outside it at either end,
  // and each end has its own error code.
  EXPECT_EQ(decimal_normalise(&v, 1, 64, one, 1), DEC_E_OVERFLOW);
  EXPECT_EQ(decimal_normalise(&v, 1, -65, one, 1), DEC_E_UNDERFLOW);
  // With sign -1 the result is NULL and the call succeeds, although an exponent and a pair were
  // passed.
  EXPECT_EQ(decimal_normalise(&v, -1, 3, one, 1), 0);
  EXPECT_EQ(v.sign, DECIMAL_SIGN_NULL);
}

// The result is -1, 0 or 1 for two real values. For negative values a larger magnitude is smaller,
// so -2 sorts before -1, and trailing zeros do not count: 1.5 equals 1.50.
TEST(DecimalCompare, OrderAndNull) {
  struct Case {
    const char* a;
    const char* b;
    int r;
  } cases[] = {
      {"1", "2", -1},       {"-1", "1", -1},    {"0", "-0.0001", 1}, {"-2", "-1", -1},
      {"100", "99.999", 1}, {"1.5", "1.50", 0}, {"0", "0", 0},       {"0.01", "0", 1},
  };
  for (const auto& c : cases) {
    decimal_value a = parse(c.a), b = parse(c.b);
    EXPECT_EQ(decimal_compare(&a, &b), c.r) << c.a << " vs " << c.b;
  }
  decimal_value n, one = parse("1");
  decimal_set_null(&n);
  // NULL has no order, so it gives -2. A caller that tests for a result below zero would take NULL
  // for "less" and has to check for -2 first.
  EXPECT_EQ(decimal_compare(&n, &one), -2);
}

// Halves go away from zero for both signs (-12.345 gives -12.35), and truncation goes towards it.
// Places may cut inside a pair, as in 12.345, and a negative count works left of the point: 1250
// at -2 gives 1300 or 1200.
TEST(DecimalRound, RoundHalfAwayAndTruncate) {
  struct Case {
    const char* in;
    int places;
    const char* round;
    const char* trunc;
  } cases[] = {
      {"12.345", 2, "12.35", "12.34"}, {"-12.345", 2, "-12.35", "-12.34"},
      {"0.005", 2, "0.01", "0"},       {"9.999", 2, "10", "9.99"},
      {"123.4", 0, "123", "123"},      {"1250", -2, "1300", "1200"},
      {"0.0159", 2, "0.02", "0.01"},   {"5", 3, "5", "5"},
  };
  for (const auto& c : cases) {
    // Both calls change their operand in place, so the input is parsed twice, once for each.
    decimal_value r = parse(c.in), t = parse(c.in), er = parse(c.round), et = parse(c.trunc);
    ASSERT_EQ(decimal_round(&r, c.places), 0);
    ASSERT_EQ(decimal_truncate(&t, c.places), 0);
    EXPECT_EQ(decimal_compare(&r, &er), 0) << c.in << " round " << c.places;
    EXPECT_EQ(decimal_compare(&t, &et), 0) << c.in << " trunc " << c.places;
  }
}

// The counts come back in one word, significant digits in the high byte and fraction digits in the
// low byte. Zeros before the first digit are not significant (0.05 gives 1 and 2), but integer
// zeros at the end are (100 gives 3 and 0).
TEST(DecimalDigitCounts, SignificantAndFractionDigits) {
  struct Case {
    const char* in;
    int sig;
    int frac;
  } cases[] = {
      {"123.456", 6, 3}, {"0.05", 1, 2},   {"10", 2, 0},     {"100", 3, 0},
      {"0.5", 1, 1},     {"1200.5", 5, 1}, {"0.0001", 1, 4}, {"7", 1, 0},
  };
  for (const auto& c : cases) {
    decimal_value v = parse(c.in);
    int w = decimal_digit_counts(&v);
    EXPECT_EQ(w >> 8, c.sig) << c.in;
    EXPECT_EQ(w & 0xFF, c.frac) << c.in;
  }
  decimal_value v = parse("0.05");
  // The minimum form gives 2 significant digits for 0.05 where the plain count gives 1, so that
  // the precision is not smaller than the two fraction digits.
  EXPECT_EQ(decimal_digit_counts_min(&v) >> 8, 2);
  decimal_set_zero(&v);
  EXPECT_EQ(decimal_digit_counts(&v), 0);
}

// The qualifier is precision * 256 + scale. DECIMAL(5,2) leaves 5 - 2 = 3 integer digits, so
// 123.456 is rounded in place to 123.46 while 1234.5 is refused with -1.
TEST(DecimalFit, ColumnPrecisionAndScale) {
  decimal_value v = parse("123.456");
  ASSERT_EQ(decimal_fit_qualifier(&v, (5 << 8) | 2), 0);
  // The cast gives the temporary from parse an address for this call. It lives until the end of
  // the full expression, so the pointer must not be kept; the same form is used further down.
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("123.46")), 0);
  v = parse("1234.5");
  EXPECT_EQ(decimal_fit_qualifier(&v, (5 << 8) | 2), -1);
  v = parse("10");  // two integer digits do not fit DECIMAL(1,0)
  EXPECT_EQ(decimal_fit_qualifier(&v, (1 << 8) | 0), -1);
  // The digit check has to follow the rounding: 999.995 has three integer digits before it and
  // becomes 1000.00 after it.
  v = parse("999.995");  // rounding carries into a fourth integer digit
  EXPECT_EQ(decimal_fit_qualifier(&v, (5 << 8) | 2), -1);
  // Scale 0xFF means no fixed scale, so just the precision limits the value: 123456.789 keeps four
  // significant digits and becomes 123500, rounded left of the point.
  v = parse("123456.789");
  ASSERT_EQ(decimal_fit_qualifier(&v, (4 << 8) | 0xFF), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("123500")), 0);
}

// The fraction is cut, not rounded: 2147483647.9 still fits, and 0.75 gives 0. Otherwise the first
// case would overflow.
TEST(DecimalLong, ConversionsAndLimits) {
  decimal_value v;
  int32_t n = 0;
  v = parse("2147483647.9");
  EXPECT_EQ(decimal_to_long(&v, &n), 0);
  EXPECT_EQ(n, 2147483647);
  v = parse("-2147483647.9");
  EXPECT_EQ(decimal_to_long(&v, &n), 0);
  EXPECT_EQ(n, -2147483647);
  v = parse("2147483648");
  EXPECT_EQ(decimal_to_long(&v, &n), DEC_E_OVERFLOW);
  // INT32_MIN is the NULL of a long, so a real -2147483648 is an overflow. Storing it would turn a
  // number into NULL.
  v = parse("-2147483648");
  EXPECT_EQ(decimal_to_long(&v, &n), DEC_E_OVERFLOW);
  v = parse("1e12");
  EXPECT_EQ(decimal_to_long(&v, &n), DEC_E_OVERFLOW);
  v = parse("0.75");
  EXPECT_EQ(decimal_to_long(&v, &n), 0);
  EXPECT_EQ(n, 0);

  ASSERT_EQ(decimal_from_long(-123456789, &v), 0);
  EXPECT_EQ(decimal_to_long(&v, &n), 0);
  EXPECT_EQ(n, -123456789);
  // The same reserved value travels both ways as NULL. A short has its own, -32768, and -32767 is
  // the lowest ordinary number.
  ASSERT_EQ(decimal_from_long(INT32_MIN, &v), 0);
  EXPECT_EQ(v.sign, DECIMAL_SIGN_NULL);
  EXPECT_EQ(decimal_to_long(&v, &n), 0);
  EXPECT_EQ(n, INT32_MIN);
  ASSERT_EQ(decimal_from_short(-32768, &v), 0);
  EXPECT_EQ(v.sign, DECIMAL_SIGN_NULL);
  ASSERT_EQ(decimal_from_short(-32767, &v), 0);
  EXPECT_EQ(decimal_to_long(&v, &n), 0);
  EXPECT_EQ(n, -32767);
}

TEST(DecimalDouble, ConversionsBothWays) {
  decimal_value v;
  double d;
  // 0.1 has no exact binary form, so equality with the decimal 0.1 shows that the conversion
  // rounds to the digits a double really carries instead of copying its full binary expansion.
  ASSERT_EQ(decimal_from_double(0.1, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("0.1")), 0);
  ASSERT_EQ(decimal_to_double(&v, &d), 0);
  EXPECT_EQ(d, 0.1);
  ASSERT_EQ(decimal_from_double(-1234.5, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("-1234.5")), 0);
  // Widened to double, 0.1f is about 0.10000000149, so a float has to be converted at its own,
  // smaller precision to give 0.1.
  ASSERT_EQ(decimal_from_float(0.1f, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("0.1")), 0);
  ASSERT_EQ(decimal_from_double(1e300, &v), DEC_E_OVERFLOW);
  ASSERT_EQ(decimal_from_double(INFINITY, &v), DEC_E_OVERFLOW);
  ASSERT_EQ(decimal_from_double(NAN, &v), DEC_E_OVERFLOW);

  // The NULL double has all bits set, which is itself a NaN. It must be recognised by its bits
  // before the NaN check that refuses the ordinary NAN above, and it is compared with memcmp
  // because a NaN is not equal to itself.
  double null_d;
  std::memset(&null_d, 0xFF, sizeof null_d);
  ASSERT_EQ(decimal_from_double(null_d, &v), 0);
  EXPECT_EQ(v.sign, DECIMAL_SIGN_NULL);
  ASSERT_EQ(decimal_to_double(&v, &d), 0);
  EXPECT_EQ(std::memcmp(&d, &null_d, sizeof d), 0);

  // Thirty digits are more than a double holds, so the result must be the same nearest double the
  // compiler picks for the literal.
  v = parse("123456789012345678901234567890");
  ASSERT_EQ(decimal_to_double(&v, &d), 0);
  EXPECT_EQ(d, 123456789012345678901234567890.0);
}

// Length -1 means text ending in NUL. Hex is limited to the range of a positive long, with or
// without a sign, so 0x7fffffff is the largest accepted. A line break ends the text, which is why
// "12\nrest" gives 12. 1e126 has 127 digits, needs 64 pairs and is out of range.
TEST(DecimalText, ParseCases) {
  struct Case {
    const char* text;
    int rc;
    const char* value;
  } cases[] = {
      {"  42  ", 0, "42"},
      {"+.5", 0, "0.5"},
      {"-0", 0, "0"},
      {"1e3", 0, "1000"},
      {"1.5E-3", 0, "0.0015"},
      {"0x1F", 0, "31"},
      {"-0x10", 0, "-16"},
      {"0X7fffffff", 0, "2147483647"},
      {"1e126", DEC_E_NOTNUM, "0"},
      {"1e125", 0, "1e125"},
      {"abc", DEC_E_NOTNUM, "0"},
      {"1.2.3", DEC_E_NOTNUM, "0"},
      {"12x", DEC_E_NOTNUM, "0"},
      {"1e", DEC_E_NOTNUM, "0"},
      {".", DEC_E_NOTNUM, "0"},
      {"0x", DEC_E_NOTNUM, "0"},
      {"0x80000000", DEC_E_NOTNUM, "0"},
      {"-0x80000000", DEC_E_NOTNUM, "0"},
      {"0xFFFFFFFFF", DEC_E_NOTNUM, "0"},
      {"12\nrest", 0, "12"},
      {"12 \r\n", 0, "12"},
  };
  for (const auto& c : cases) {
    decimal_value v;
    EXPECT_EQ(decimal_from_text(c.text, -1, &v), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse(c.value)), 0) << c.text;
    } else {
      EXPECT_EQ(decimal_is_zero(&v), 1) << c.text;  // a failed parse leaves 0, not NULL
    }
  }
  decimal_value v;
  // Blank text is NULL and not an error, unlike a failed parse, which gives 0 and an error code.
  EXPECT_EQ(decimal_from_text("   ", -1, &v), 0);
  EXPECT_EQ(v.sign, DECIMAL_SIGN_NULL);
  EXPECT_EQ(decimal_from_text("12345", 3, &v), 0);  // only the given length
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("123")), 0);
  // A hundred digits are more than the sixteen pairs can hold, yet the text is accepted: the extra
  // digits are rounded off and the exponent, 100 / 2 = 50, keeps the magnitude. Three hundred
  // digits would need exponent 150.
  std::string long_text(100, '1');
  EXPECT_EQ(decimal_from_text(long_text.c_str(), -1, &v), 0);
  EXPECT_EQ(v.exponent, 50);
  long_text.assign(300, '1');  // beyond the exponent range
  EXPECT_EQ(decimal_from_text(long_text.c_str(), -1, &v), DEC_E_NOTNUM);
}

// In "$." the character after the front symbol is the decimal point, and the comma is then the
// thousands separator. With the two swapped, a comma after the point is refused and not guessed
// at.
TEST(DecimalText, ThousandsSeparatorAndPointFromDbmoney) {
  tqtest::ScopedEnv env("DBMONEY", "$.");
  decimal_value v;
  ASSERT_EQ(decimal_from_text("1,234.5", -1, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)parse("1234.5")), 0);
  EXPECT_EQ(decimal_from_text("1.234,5", -1, &v), DEC_E_NOTNUM);
}

// The point comes first here, so ',' is the point, "DM" the back symbol and '.' the separator.
// Writing follows the same setting but adds neither separator nor symbol.
TEST(DecimalText, CommaPointAndDotSeparator) {
  tqtest::ScopedEnv env("DBMONEY", ",DM");
  decimal_value v;
  ASSERT_EQ(decimal_from_text("1.234,5", -1, &v), 0);
  std::string buf(8, ' ');
  decimal_to_fixed(&v, buf.data(), 8, 1);
  EXPECT_EQ(buf, "1234,5  ");
}

// Whole places are given up before the value is: 1234.5678 needs 9 characters, so width 6 leaves
// room for one place and width 5 for none. If the integer digits do not fit, the exponent form is
// tried, then '*' with -1. 0.000012345 in six characters also takes the exponent form, as the
// places that fit would show just zeros.
TEST(DecimalFixed, FieldsRoundingAndOverflow) {
  struct Case {
    const char* value;
    int width;
    int places;
    const char* text;
    int rc;
  } cases[] = {
      {"12.345", 10, 2, "12.35     ", 0},
      {"123456", 4, 0, "****", -1},
      {"0.0159", 10, 2, "0.02      ", 0},  // rounded at the second place
      {"0.006", 6, 2, "0.01  ", 0},
      {"0.004", 6, 2, "0.00  ", 0},
      {"-0.004", 6, 2, "0.00  ", 0},  // no '-' for a value that shows as zero
      {"-12.5", 6, 1, "-12.5 ", 0},
      {"1234.5678", 6, 4, "1234.6", 0},   // places cut to fit
      {"1234.5678", 5, 4, "1235 ", 0},    // the point dropped as well
      {"123456789", 7, 2, "1.23e08", 0},  // exponent form
      {"0.000012345", 8, 2, "0.00    ", 0},
      {"0.000012345", 6, 6, "1e-05 ", 0},
      {"-0.000012345", 9, 9, "-1.23e-05", 0},
      {"0", 4, 2, "0.00", 0},
      {"7", 3, -1, "7.0", 0},  // the value's own places, at least 1
      {"1.25", 8, -1, "1.25    ", 0},
      {"9.996", 4, 2, "10.0", 0},  // rounding adds an integer digit
  };
  for (const auto& c : cases) {
    decimal_value v = parse(c.value);
    std::string buf(static_cast<size_t>(c.width), '?');
    EXPECT_EQ(decimal_to_fixed(&v, buf.data(), c.width, c.places), c.rc) << c.value;
    EXPECT_EQ(buf, c.text) << c.value << " in " << c.width;
  }
  decimal_value n;
  decimal_set_null(&n);
  // NULL fills the field with blanks, not with zeros or stars.
  EXPECT_EQ(fixed(n, 5, 2), "     ");
}

// Sixteen places are asked for and cut to the width: 1.5 keeps 12 of them, which with "1." fills
// all 14 characters. The values below 1 in magnitude lose their trailing zeros, and zero itself
// stays "0.00".
TEST(DecimalFixed, FloatStyleDropsTrailingFractionZeros) {
  struct Case {
    const char* value;
    int width;
    const char* text;
  } cases[] = {
      {"0.5", 14, "0.5           "},
      {"0", 14, "0.00          "},
      {"1.5", 14, "1.500000000000"},
      {"-0.25", 14, "-0.25         "},
  };
  for (const auto& c : cases) {
    decimal_value v = parse(c.value);
    std::string buf(static_cast<size_t>(c.width), '?');
    decimal_to_fixed_float(&v, buf.data(), c.width, 16);
    EXPECT_EQ(buf, c.text) << c.value;
  }
}

// Mode 2 counts places after the point and mode 0 counts significant digits, so the same count of
// 2 gives "2" (0.02) and "16" (0.016). The point is where it stands relative to the first digit:
// -1 means 0.0 followed by the 2.
TEST(DecimalDigits, ModesAndNull) {
  decimal_value v = parse("0.0159");
  int point = 0, neg = 0;
  EXPECT_STREQ(decimal_digits(&v, 2, &point, &neg, 2), "2");
  EXPECT_EQ(point, -1);
  EXPECT_STREQ(decimal_digits(&v, 2, &point, &neg, 0), "16");
  v = parse("-99.96");
  // -99.96 at three digits rounds up to 100, so the point moves from 2 to 3. The sign is returned
  // apart from the digits.
  EXPECT_STREQ(decimal_digits(&v, 3, &point, &neg, 0), "100");
  EXPECT_EQ(point, 3);
  EXPECT_EQ(neg, 1);
  decimal_set_null(&v);
  EXPECT_STREQ(decimal_digits(&v, 3, &point, &neg, 0), "   ");
  uint8_t pairs[17];
  // The 1 puts a zero before the first digit, so 12345 pairs up as 01 23 45. An odd number of
  // digits before the point needs this to keep the pairs aligned on it. Unpacking keeps that zero.
  EXPECT_EQ(digits_pack("12345", pairs, 1), 3);
  EXPECT_EQ(pairs[0], 1);
  EXPECT_EQ(pairs[1], 23);
  EXPECT_EQ(pairs[2], 45);
  char text[8];
  digits_unpack(pairs, 3, text);
  EXPECT_STREQ(text, "012345");
}

// Rules differ from the decimal parser: a bare "3e" is read as 3, where the decimal parser refuses
// "1e". A value too large for a double and an exponent too large to read have separate codes.
TEST(DoubleFromText, Cases) {
  struct Case {
    const char* text;
    int rc;
    double value;
  } cases[] = {
      {" 2.5e3 ", 0, 2500},
      {"2.5x", DEC_E_NOTNUM, 0},
      {"1e400", DEC_E_DBLRANGE, 0},
      {"-0.125", 0, -0.125},
      {"1e99999", DEC_E_BADEXP, 0},
      {"3e", 0, 3},
      {"0x10", 0, 16},
      {"-0x10", 0, -16},
      {"x", DEC_E_NOTNUM, 0},
      {"1.7976931348623157e308", 0, 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    // Starts at -1, so a result left unwritten is not mistaken for an expected value.
    double d = -1;
    EXPECT_EQ(double_from_text(c.text, &d), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(d, c.value) << c.text;
    }
  }
  double d;
  ASSERT_EQ(double_from_text("", &d), 0);
  // Empty text gives the NULL double. Its bits are copied out because the value is a NaN and would
  // fail a comparison with ==.
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  EXPECT_EQ(bits, ~0ull);
}

// Random values of up to 32 digits against exact digit-string arithmetic.
TEST(DecimalProperty, RoundTripOrderAddAndMultiply) {
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20261221);
  for (int iter = 0; iter < 4000; iter++) {
    Exact a = tqtest::random_exact(rng), b = tqtest::random_exact(rng);
    decimal_value da = parse(a.text()), db = parse(b.text());
    // Parsing already rounds to sixteen pairs, so the exact operands are rounded the same way
    // first. Otherwise the sums and products below would be compared with those of different
    // inputs.
    Exact ra = tqtest::round_to_decimal(a), rb = tqtest::round_to_decimal(b);
    ASSERT_EQ(tqtest::from_decimal(da), ra) << a.text();

    // Packed form round trip, and byte order equals value order.
    uint8_t pa[17], pb[17];
    ASSERT_EQ(decimal_store_packed(&da, pa, 17), 0);
    ASSERT_EQ(decimal_store_packed(&db, pb, 17), 0);
    decimal_value back;
    ASSERT_EQ(decimal_load_packed(pa, 17, &back), 0);
    ASSERT_EQ(decimal_compare(&back, &da), 0) << a.text();
    // Example: -1 packs as 3E 63 and 1 as C1 01, so memcmp puts -1 first. The result is reduced to
    // -1, 0 or 1 because memcmp promises just its sign.
    int bytes = std::memcmp(pa, pb, 17);
    bytes = bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
    ASSERT_EQ(bytes, decimal_compare(&da, &db)) << a.text() << " vs " << b.text();

    decimal_value sum, prod, diff;
    ASSERT_EQ(decimal_add(&da, &db, &sum), 0);
    ASSERT_EQ(tqtest::from_decimal(sum), tqtest::round_to_decimal(tqtest::add(ra, rb)))
        << ra.text() << " + " << rb.text();
    ASSERT_EQ(decimal_sub(&da, &db, &diff), 0);
    // Subtraction is checked as addition of the negated operand. Zero keeps a plain sign, so that
    // no negative zero enters the exact arithmetic.
    Exact nb = rb;
    nb.negative = !nb.negative && !nb.zero();
    ASSERT_EQ(tqtest::from_decimal(diff), tqtest::round_to_decimal(tqtest::add(ra, nb)));
    int rc = decimal_mul(&da, &db, &prod);
    Exact p = tqtest::round_to_decimal(tqtest::mul(ra, rb));
    if (rc == 0) {
      ASSERT_EQ(tqtest::from_decimal(prod), p) << ra.text() << " * " << rb.text();
    } else {
      // A product may leave the range, but a refusal is accepted only when the exact result lies
      // outside it: exponents -64 to 63 count pairs, which is -128 to 126 in single digits.
      ASSERT_TRUE(p.point > 126 || p.point < -128) << ra.text() << " * " << rb.text();
    }
  }
}

TEST(DecimalProperty, FixedTextReadsBack) {
  std::mt19937_64 rng(7);
  for (int iter = 0; iter < 2000; iter++) {
    Exact a = tqtest::random_exact(rng, 12);
    // The remainder keeps its sign, so the point lies between -9 and 9. A value of 12 digits then
    // needs at most 9 + 12 = 21 places, which fit in the 30 asked for, and nothing is rounded
    // away.
    a.point = a.point % 10;
    decimal_value v = parse(a.text());
    char buf[64];
    ASSERT_EQ(decimal_to_fixed(&v, buf, 63, 30), 0);
    // The field is 63 characters padded with blanks and has no terminator, so one is added before
    // the text is read as a C string.
    buf[63] = 0;
    decimal_value back = parse(buf);
    ASSERT_EQ(decimal_compare(&back, &v), 0) << a.text() << " -> " << buf;
  }
}

}  // namespace
