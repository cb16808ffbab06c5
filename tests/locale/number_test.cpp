// Number formatting and parsing: grouping rules, signs, widths, floats,
// errors, string-to-number with grouping, and format/parse round trips in
// a single-byte locale and in a two-byte locale with multi-character signs
// and a two-column decimal point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_number.h"
#include "tests/locale/fmt_locales.h"
#include "tests/locale/locale_env.h"

namespace {

using cxtest::narrow;
using cxtest::W;

// Numbers go through the library in both directions, and text, values, return codes and locale
// errors are compared with fixed expectations. latin builds a single-byte locale with a chosen
// grouping and minus sign, wide a two-byte one. FMT formats into the shared buffer out, which
// narrow turns into comparable text, so out has to be read or parsed before the next FMT call.
// Several tests clear loc->error before a call, because a code from an earlier step could
// otherwise pass for a new one.
class NumberTest : public cxtest::LocaleTest {
 protected:
  cx_locale* latin(const std::vector<int>& grouping = {3}, const std::string& neg = "-") {
    return load_ok(
        cxtest::latin1_fmt(cxtest::latin1_numeric(grouping, "+", neg), cxtest::latin1_monetary())
            .text());
  }
  cx_locale* wide() { return load_ok(cxtest::twobyte_fmt().text()); }
  cx_wchar out[512];
};

// The temporary made by W lives until the full expression ends, so the format pointer is valid
// during the call but not after it. The variable arguments must already have the type the
// conversion reads: a long for %ld, a double for %f.
#define FMT(loc, max, fmt, ...) cx_wcsfnum(loc, out, max, W(fmt).data(), __VA_ARGS__)

TEST_F(NumberTest, GroupingRules) {
  // Group sizes count from the right, and the last one repeats. In {3, 2, 0} the 0 repeats the 2,
  // so 12345678 splits into 678, 45, 23 and 1. The -1 in {3, -1} stops grouping, so 1234 stays
  // whole.
  struct Case {
    std::vector<int> grouping;
    int value;
    const char* want;
  } cases[] = {
      {{3}, 1234567, "1,234,567"},
      {{3, 2, 0}, 12345678, "1,23,45,678"},
      {{3, -1}, 1234567, "1234,567"},
      {{}, 1234567, "1234567"},
      {{3}, 123, "123"},
      {{3}, -1234, "-1,234"},
  };
  for (const Case& c : cases) {
    cx_locale* loc = latin(c.grouping);
    ASSERT_GE(FMT(loc, 100, "%'d", c.value), 0);
    EXPECT_EQ(narrow(out), c.want);
  }
}

TEST_F(NumberTest, FieldsSignsAndWidths) {
  cx_locale* loc = latin();
  // Each row passes both a and b; a format with one field ignores the second, and %*d takes a as
  // the width. %q writes base 4 (7 = 1 * 4 + 3), and %hd keeps 16 bits: 70000 - 65536 = 4464. The
  // sign counts towards the width of %05d and goes before the zeros.
  struct Case {
    const char* fmt;
    int a, b;
    const char* want;
  } ints[] = {
      {"%+d", 5, 0, "+5"},           {"% d", 5, 0, " 5"},       {"%d %d", -1, 2, "-1 2"},
      {"%-3d|%3d", 1, 2, "1  |  2"}, {"%05d", -42, 0, "-0042"}, {"%.3d", 7, 0, "007"},
      {"%#x", 255, 0, "0xff"},       {"%X", 255, 0, "FF"},      {"%#o", 8, 0, "010"},
      {"%b", 5, 0, "101"},           {"%q", 7, 0, "13"},        {"%hd", 70000, 0, "4464"},
      {"%*d", 4, 7, "   7"},         {"%1$d", 9, 0, "9"},       {"100%%", 0, 0, "100%"},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.fmt);
    ASSERT_GE(FMT(loc, 100, c.fmt, c.a, c.b), 0);
    EXPECT_EQ(narrow(out), c.want);
  }
  // For %s the width is an upper limit too, unlike in printf: seven letters are cut to five.
  ASSERT_GE(FMT(loc, 100, "%5s", "abcdefg"), 0);
  EXPECT_EQ(narrow(out), "abcde");
  // %c is given a string here, not a character code.
  ASSERT_GE(FMT(loc, 100, "%-4c|", "x"), 0);
  EXPECT_EQ(narrow(out), "x   |");
  ASSERT_GE(FMT(loc, 100, "%.2s|%6s", "abc", "ab"), 0);
  EXPECT_EQ(narrow(out), "ab|    ab");
  ASSERT_GE(FMT(loc, 100, "%ld", 2147483647L), 0);
  EXPECT_EQ(narrow(out), "2147483647");
}

TEST_F(NumberTest, NegativeSignStringOfTheLocale) {
  cx_locale* loc = latin({3}, "(");
  ASSERT_GE(FMT(loc, 100, "%d", -5), 0);
  EXPECT_EQ(narrow(out), "(5");
}

TEST_F(NumberTest, Floats) {
  cx_locale* loc = latin();
  // Separators count towards the width: 1,234.5 takes seven columns, so width 10 adds three
  // blanks. The exponent has at least two digits and grows to three for 1e100.
  struct Case {
    const char* fmt;
    double v;
    const char* want;
  } cases[] = {
      {"%e", 1500.0, "1.500000e+03"},    {"%.1e", 1e100, "1.0e+100"},
      {"%.2f", -3.14159, "-3.14"},       {"%'.2f", 1234567.891, "1,234,567.89"},
      {"%'10.1f", 1234.5, "   1,234.5"}, {"%+.1f", 2.0, "+2.0"},
      {"%g", 0.0001, "0.0001"},          {"%E", -2e-5, "-2.000000E-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    ASSERT_GE(FMT(loc, 100, c.fmt, c.v), 0) << loc->error;
    EXPECT_EQ(narrow(out), c.want);
  }
}

TEST_F(NumberTest, FailuresNeverWritePastTheOutput) {
  cx_locale* loc = latin();
  EXPECT_EQ(FMT(loc, 3, "%d", 12345), -1);
  EXPECT_EQ(loc->error, CX_E2BIG);
  EXPECT_EQ(FMT(loc, 100, "abc%", 0), -1);
  EXPECT_EQ(loc->error, CX_E_NOTFOUND);
  EXPECT_EQ(FMT(loc, 100, "%y", 0), -1);
  EXPECT_EQ(loc->error, CX_E_CONV);
  EXPECT_EQ(FMT(loc, 100, "%.!d", 0), -1);
  EXPECT_EQ(loc->error, 45);
  EXPECT_EQ(FMT(loc, 100, "%f", NAN), -1);
  EXPECT_EQ(loc->error, CX_E_INVAL);
  EXPECT_EQ(FMT(loc, 100, "%e", INFINITY), -1);
  // The field alone fills all 100 places and leaves none for the terminator, so a width equal to
  // max already fails.
  EXPECT_EQ(FMT(loc, 100, "%100f", 1.0), -1);
  EXPECT_EQ(loc->error, CX_E2BIG);
  // A large precision is sized, not truncated: too long for 100, fine in 500.
  EXPECT_EQ(FMT(loc, 100, "%.300f", 1.0), -1);
  EXPECT_EQ(loc->error, CX_E2BIG);
  // 302 is the digit 1, the point and 300 decimals. 316 is the 309 integer digits of 1e308, the
  // point and six default decimals.
  EXPECT_EQ(FMT(loc, 500, "%.300f", 1.0), 302);
  EXPECT_EQ(FMT(loc, 500, "%f", 1e308), 316);
}

TEST_F(NumberTest, StringToNumber) {
  cx_locale* loc = latin();
  cx_wchar* end = nullptr;
  auto w = W("  1,234xyz");
  // The last argument turns grouping on. The end pointer also counts skipped blanks: two of them
  // and the five characters of 1,234 make 7.
  EXPECT_EQ(cx_wcstol(loc, w.data(), &end, 10, 1), 1234);
  EXPECT_EQ(end - w.data(), 7);
  auto bad = W("12,34");
  // Two digits after the separator break the grouping {3}. The call returns 2147483647 and sets an
  // error; it does not settle for 12 or 1234.
  EXPECT_EQ(cx_wcstol(loc, bad.data(), &end, 10, 1), 2147483647);
  EXPECT_EQ(loc->error, CX_E_INCOMPLETE);
  auto neg = W("-42");
  EXPECT_EQ(cx_wcstol(loc, neg.data(), &end, 10, 0), -42);
  auto big = W("99999999999");
  EXPECT_EQ(cx_wcstol(loc, big.data(), &end, 10, 0), 2147483647);
  EXPECT_EQ(cx_wcstoul(loc, W("ff").data(), nullptr, 16, 0), 255u);
  char* mend = nullptr;
  loc->error = 0;
  EXPECT_EQ(cx_mbstod(loc, "", &mend, 0), 2147483647.0);
  EXPECT_EQ(loc->error, CX_E_EMPTY);
  const char* txt = "12.5e2 rest";
  EXPECT_DOUBLE_EQ(cx_mbstod(loc, txt, &mend, 0), 1250.0);
  EXPECT_EQ(mend - txt, 6);
  EXPECT_DOUBLE_EQ(cx_wcstod(loc, W("1,234,567.5").data(), &end, 1), 1234567.5);
  // An e with no digits after it is not an exponent, so the value is that of the 1 alone.
  EXPECT_DOUBLE_EQ(cx_wcstod(loc, W("1e").data(), &end, 0), 1.0);
  EXPECT_EQ(cx_mbstol(loc, "  -77x", &mend, 10, 0), -77);
}

TEST_F(NumberTest, NumberToText) {
  cx_locale* loc = latin();
  cx_wchar buf[64];
  cx_ltowcs(loc, buf, 64, -1234567, 10, 1);
  EXPECT_EQ(narrow(buf), "-1,234,567");
  cx_ultowcs(loc, buf, 64, 255, 16, 0);
  EXPECT_EQ(narrow(buf), "FF");
  // 1,234,567 needs nine characters and a terminator. With room for 5 the buffer is left empty,
  // not holding part of a number. Base 37, one more than the digits and letters can express, ends
  // the same way.
  cx_ltowcs(loc, buf, 5, 1234567, 10, 1);
  EXPECT_EQ(narrow(buf), "");
  cx_ltowcs(loc, buf, 64, 5, 37, 0);
  EXPECT_EQ(narrow(buf), "");
  char mb[300];
  EXPECT_GT(cx_ltombs(loc, mb, 42, 10, 0), 0);
  EXPECT_STREQ(mb, "42");
}

// A long is 32 bits at this interface: values beyond give error 10 in both
// directions, never other digits; the limits themselves pass.
TEST_F(NumberTest, LongValuesBeyond32BitsAreRefused) {
  cx_locale* loc = latin();
  // A null want marks a value that must be refused. Cut to 32 bits, 5000000000 would print as
  // 705032704, a plausible but wrong number. %lx accepts -1, which fits in 32 bits, and writes its
  // bit pattern.
  struct Out {
    const char* fmt;
    long v;
    const char* want;
  } outs[] = {
      {"%ld", 2147483647L, "2147483647"}, {"%ld", -2147483647L - 1, "-2147483648"},
      {"%ld", 5000000000L, nullptr},      {"%ld", -2147483649L, nullptr},
      {"%lu", 4294967295L, "4294967295"}, {"%lu", 4294967296L, nullptr},
      {"%lx", -1L, "ffffffff"},           {"%lx", 0x100000000L, nullptr},
  };
  for (const Out& o : outs) {
    SCOPED_TRACE(std::string(o.fmt) + " " + std::to_string(o.v));
    loc->error = 0;
    int n = FMT(loc, 100, o.fmt, o.v);
    if (o.want) {
      ASSERT_GE(n, 0);
      EXPECT_EQ(narrow(out), o.want);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(loc->error, CX_E_RANGE);
    }
  }
  cx_wchar buf[64];
  for (long v : {5000000000L, -5000000000L, 2147483648L}) {
    loc->error = 0;
    EXPECT_EQ(cx_ltowcs(loc, buf, 64, v, 10, 0), -1) << v;
    EXPECT_EQ(narrow(buf), "");
    EXPECT_EQ(loc->error, CX_E_RANGE);
  }
  loc->error = 0;
  EXPECT_EQ(cx_ultowcs(loc, buf, 64, 4294967296ul, 10, 0), -1);
  EXPECT_EQ(loc->error, CX_E_RANGE);
  char mb[300];
  EXPECT_EQ(cx_ltombs(loc, mb, 5000000000L, 10, 0), -1);
  EXPECT_STREQ(mb, "");
  // The smallest value has no positive counterpart in 32 bits, so negating it there would
  // overflow. Its ten digits and the sign make 11 characters.
  EXPECT_EQ(cx_ltowcs(loc, buf, 64, -2147483647L - 1, 10, 0), 11);

  // Text out of range gives the nearest limit and CX_E_RANGE. Both 2147483647 and 2147483648
  // return 2147483647, so the error is what tells them apart.
  struct In {
    const char* text;
    long want;
    int err;
  } ins[] = {
      {"2147483647", 2147483647L, 0},          {"-2147483648", -2147483647L - 1, 0},
      {"5000000000", 2147483647L, CX_E_RANGE}, {"-5000000000", -2147483647L - 1, CX_E_RANGE},
      {"2147483648", 2147483647L, CX_E_RANGE},
  };
  for (const In& c : ins) {
    loc->error = 0;
    EXPECT_EQ(cx_wcstol(loc, W(c.text).data(), nullptr, 10, 0), c.want) << c.text;
    EXPECT_EQ(loc->error, c.err) << c.text;
  }
  loc->error = 0;
  EXPECT_EQ(cx_wcstoul(loc, W("4294967296").data(), nullptr, 10, 0), 0xFFFFFFFFul);
  EXPECT_EQ(loc->error, CX_E_RANGE);
  loc->error = 0;
  EXPECT_EQ(cx_wcstoul(loc, W("4294967295").data(), nullptr, 10, 0), 0xFFFFFFFFul);
  EXPECT_EQ(loc->error, 0);

  struct Scan {
    const char* text;
    const char* fmt;
    int items;
    int value;
  } scans[] = {
      {"5000000000", "%ld", 0, 0}, {"5000000000", "%d", 0, 0},
      {"2147483648", "%d", 0, 0},  {"-2147483648", "%ld", 1, -2147483647 - 1},
      {"4294967295", "%u", 1, -1}, {"4294967296", "%lu", 0, 0},
      {"100000000", "%lx", 0, 0},  {"ffffffff", "%lx", 1, -1},
  };
  for (const Scan& c : scans) {
    SCOPED_TRACE(std::string(c.fmt) + " " + c.text);
    // The target is an int even for %ld and %lu, so the parser must store no more than 32 bits.
    // 4294967295 and ffffffff therefore read back as -1.
    int v = 0;
    EXPECT_EQ(cx_wcspnum(loc, W(c.text).data(), W(c.fmt).data(), &v), c.items);
    if (c.items) EXPECT_EQ(v, c.value);
    else EXPECT_EQ(loc->error, CX_E_RANGE);
  }
}

TEST_F(NumberTest, ParserReadsEachKind) {
  cx_locale* loc = latin();
  int i = 0, j = 0;
  short h = 0;
  double d = 0;
  char s[16];
  cx_wchar ws[16];
  // %f stores a double here, not a float as in scanf, and %ls needs a cx_wchar buffer while %s
  // fills a char one.
  int n =
      cx_wcspnum(loc, W("  -12 hello 3.25 wide").data(), W("%d %5s %f %ls").data(), &i, s, &d, ws);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(i, -12);
  EXPECT_STREQ(s, "hello");
  EXPECT_DOUBLE_EQ(d, 3.25);
  EXPECT_EQ(narrow(ws), "wide");
  n = cx_wcspnum(loc, W("1F 77 hello 3.25").data(), W("%x %hd %3s").data(), &j, &h, s);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(j, 31);
  EXPECT_EQ(h, 77);
  EXPECT_STREQ(s, "hel");  // the width bounds the target
  n = cx_wcspnum(loc, W("0x1F|0XfF").data(), W("%x|%X").data(), &i, &j);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(i, 31);
  EXPECT_EQ(j, 255);
  // The results -1 and 0 differ: a literal that does not match, or a minus sign for %u, gives -1,
  // while text without a number for the first field gives 0 items.
  n = cx_wcspnum(loc, W("a=5").data(), W("b=%d").data(), &i);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(loc->error, CX_E_CONV);
  n = cx_wcspnum(loc, W("-3").data(), W("%u").data(), &i);
  EXPECT_EQ(n, -1);
  n = cx_wcspnum(loc, W("x").data(), W("%d").data(), &i);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(loc->error, CX_E_INVAL);
  // %*d reads 12 but takes no pointer and is not counted, so 34 is the single item and goes to i.
  n = cx_wcspnum(loc, W("12 34").data(), W("%*d %d").data(), &i);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(i, 34);
  n = cx_mbspnum(loc, "7 8.5", "%d %f", &i, &d);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(d, 8.5);
}

TEST_F(NumberTest, WideLocaleSignsAndTwoColumnPoint) {
  cx_locale* loc = wide();
  ASSERT_GE(FMT(loc, 100, "%+d|%d", 5, -5), 0);
  EXPECT_EQ(narrow(out), "<+>5|<->5");
  ASSERT_GE(FMT(loc, 100, "%'.2f", 1234.5), 0);
  EXPECT_EQ(narrow(out), "1,234<P>50");
  // The width is in display columns: the point takes two.
  ASSERT_GE(FMT(loc, 100, "%8.2f", 1.5), 0);
  // Three blanks, 1, the point and 50 are seven characters but eight columns, so a character count
  // would not confirm the width.
  EXPECT_EQ(cx_wwidth(loc, out, 100), 8);
  EXPECT_EQ(narrow(out), "   1<P>50");
  ASSERT_GE(FMT(loc, 100, "%e", -1500.0), 0);
  EXPECT_EQ(narrow(out), "<->1<P>500000e<+>03");
  char mb[64];
  const char fmt2[] = {0, '%', 0, 'd', 0, 0};
  int n = cx_mbsfnum(loc, mb, 64, fmt2, 42);
  EXPECT_EQ(n, 4);
  // The literal is split because a zero escape followed directly by 4 would be read as one octal
  // escape. The length is given since the text starts with a zero byte.
  EXPECT_EQ(std::string(mb, 4), std::string("\0"
                                            "4\0"
                                            "2",
                                            4));
}

TEST_F(NumberTest, FormatParseRoundTrips) {
  for (int which = 0; which < 2; which++) {
    cx_locale* loc = which ? wide() : latin();
    const double values[] = {0.0, 1.5, -1234567.25, 999.999, 42.0, -0.5, 1e9};
    for (double v : values) {
      SCOPED_TRACE(v);
      ASSERT_GE(FMT(loc, 200, "%'.3f", v), 0);
      cx_wchar* end = nullptr;
      double back = cx_wcstod(loc, out, &end, 1);
      // Three decimals were written, so back is compared with v rounded to three. The tolerance
      // takes up small differences of binary arithmetic.
      EXPECT_NEAR(back, std::round(v * 1000) / 1000, 1e-9) << narrow(out);
      EXPECT_EQ(*end, 0u);
      // The cast drops the fraction, so -0.5 becomes 0, and 1e9 still fits in an int.
      ASSERT_GE(FMT(loc, 200, "%'d", static_cast<int>(v)), 0);
      EXPECT_EQ(cx_wcstol(loc, out, &end, 10, 1), static_cast<int>(v)) << narrow(out);
      int i = 0;
      // Formatted again without the grouping flag, because the %d that reads it back has none
      // either.
      ASSERT_GE(FMT(loc, 200, "%d", static_cast<int>(v)), 0);
      EXPECT_EQ(cx_wcspnum(loc, out, W("%d").data(), &i), 1);
      EXPECT_EQ(i, static_cast<int>(v));
    }
  }
}

}  // namespace
