// Money formatting and parsing: the documented layouts and flags, rounding,
// bounded output, and a format/parse round trip through all 30 layouts in
// the single-byte locale and the two-byte locale with multi-character signs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "locale/cx_errors.h"
#include "locale/cx_money.h"
#include "locale/cx_number.h"
#include "tests/locale/fmt_locales.h"
#include "tests/locale/locale_env.h"

namespace {

using cxtest::MoneyRules;
using cxtest::narrow;
using cxtest::W;

// Amounts are formatted with cx_wcsfmon or cx_mbsfmon and compared with fixed text, or parsed back
// with cx_wcspmon or cx_mbspmon, in locales built from a MoneyRules record. latin loads a
// single-byte locale from such rules, and fmt formats into the shared buffer out and returns
// narrow text, or ERR with the locale's error number. Each formatting call into out overwrites it,
// so the round-trip test parses the text before it formats again. Loaded locales belong to the
// fixture, which destroys them after the test.
class MoneyTest : public cxtest::LocaleTest {
 protected:
  cx_locale* latin(const MoneyRules& r = {}) {
    return load_ok(cxtest::latin1_fmt(cxtest::latin1_numeric(), cxtest::latin1_monetary(r)).text());
  }
  std::string fmt(cx_locale* loc, const char* f, double v, int max = 200) {
    int n = cx_wcsfmon(loc, out, max, W(f).data(), v);
    return n < 0 ? "ERR" + std::to_string(loc->error) : narrow(out);
  }
  cx_wchar out[512];
};

TEST_F(MoneyTest, DocumentedLayoutsAndFlags) {
  cx_locale* loc = latin();
  EXPECT_EQ(fmt(loc, "%n", -1234.567), "-$1,234.57");
  EXPECT_EQ(fmt(loc, "%(n", -1234.567), "($1,234.57)");
  EXPECT_EQ(fmt(loc, "%!n", 1234.567), "1,234.57");
  EXPECT_EQ(fmt(loc, "%^n", 1234.567), "$1234.57");
  // Rounding goes by the decimal digits, half up: the double nearest 0.995 lies just below it, yet
  // $1.00 is expected, and 12.5 gives 13 where half-to-even would give 12.
  EXPECT_EQ(fmt(loc, "%.2n", 0.995), "$1.00");
  EXPECT_EQ(fmt(loc, "%.0n", 12.5), "$13");
  EXPECT_EQ(fmt(loc, "%i", 3.0), "USD 3.00");
  EXPECT_EQ(fmt(loc, "%12n|", 5.0), "       $5.00|");
  EXPECT_EQ(fmt(loc, "%-8n|", 5.0), "$5.00   |");
  // Six digits and one separator make seven places; 12 takes two of them, so five fill characters
  // go before it.
  EXPECT_EQ(fmt(loc, "%=*#6n", 12.5), "$ *****12.50");
  EXPECT_EQ(fmt(loc, "100%%", 0.0), "100%");
  // %#6n: the integer part is filled to six digits plus room for their
  // separator, and positive and negative amounts line up.
  std::string p = fmt(loc, "%#6n", 12.5);
  // Both texts are 12 characters long: the minus stands before the symbol, and the positive amount
  // makes up for it with one more blank after the symbol.
  std::string m = fmt(loc, "%#6n", -12.5);
  EXPECT_EQ(p, "$      12.50");
  EXPECT_EQ(m, "-$     12.50");
  EXPECT_EQ(p.size(), m.size());
}

TEST_F(MoneyTest, ErrorsAndBounds) {
  cx_locale* loc = latin();
  EXPECT_EQ(fmt(loc, "%d", 1.0), "ERR20");
  EXPECT_EQ(fmt(loc, "%n", 1234.5, 5), "ERR14");
  EXPECT_EQ(fmt(loc, "%n", NAN), "ERR9");
  // 1e300 has 301 integer digits, more than the default max of 200 can hold.
  EXPECT_EQ(fmt(loc, "%n", 1e300), "ERR14");
  EXPECT_EQ(fmt(loc, "%", 1.0), "ERR15");
  char mb[8];
  EXPECT_EQ(cx_mbsfmon(loc, mb, 8, "%n", 1234.5), -1);
  EXPECT_EQ(loc->error, CX_E2BIG);
  char big[64];
  // The result counts the nine characters without the terminator, which is why the 8-byte buffer
  // above was too small.
  EXPECT_EQ(cx_mbsfmon(loc, big, 64, "%n", 1234.5), 9);
  EXPECT_STREQ(big, "$1,234.50");
}

TEST_F(MoneyTest, ParsingDocumentedCases) {
  MoneyRules r;
  r.n_pos = 0;
  cx_locale* loc = latin(r);
  double v = 0;
  // With n_pos 0, parentheses mean a negative amount. The end pointer passes the closing one, so
  // ($1.50) counts seven characters. The text is kept in a variable because end points into it.
  auto in = W("($1.50) rest");
  cx_wchar* end = cx_wcspmon(loc, in.data(), W("%n").data(), &v);
  ASSERT_NE(end, nullptr);
  EXPECT_DOUBLE_EQ(v, -1.5);
  EXPECT_EQ(end - in.data(), 7);
  in = W("1.50");
  ASSERT_NE(cx_wcspmon(loc, in.data(), W("%n").data(), &v), nullptr);
  EXPECT_DOUBLE_EQ(v, 1.5);
  // An amount equal to the old sentinel value still parses.
  in = W("$2147483647.00");
  ASSERT_NE(cx_wcspmon(loc, in.data(), W("%n").data(), &v), nullptr);
  EXPECT_DOUBLE_EQ(v, 2147483647.0);
  // What %n writes, %n reads: grouped or not.
  in = W("$1,234.57");
  ASSERT_NE(cx_wcspmon(loc, in.data(), W("%n").data(), &v), nullptr);
  EXPECT_DOUBLE_EQ(v, 1234.57);
  in = W("($1234.5)");
  ASSERT_NE(cx_wcspmon(loc, in.data(), W("%n").data(), &v), nullptr);
  EXPECT_DOUBLE_EQ(v, -1234.5);
  in = W("abc");
  EXPECT_EQ(cx_wcspmon(loc, in.data(), W("%n").data(), &v), nullptr);
  EXPECT_EQ(loc->error, CX_E_INVAL);
  in = W("x1");
  // Literal text in the format must match the input. Here x against y fails, with a different
  // error from input that holds no amount.
  EXPECT_EQ(cx_wcspmon(loc, in.data(), W("y%n").data(), &v), nullptr);
  EXPECT_EQ(loc->error, CX_E_CONV);
  const char* mb = "$3.25;";
  char* mend = cx_mbspmon(loc, mb, "%n", &v);
  ASSERT_NE(mend, nullptr);
  EXPECT_EQ(mend - mb, 5);
  EXPECT_DOUBLE_EQ(v, 3.25);
}

TEST_F(MoneyTest, AllThirtyLayoutsRoundTrip) {
  const double amounts[] = {1234.5, -1234.5, 0.25, -7.0};
  // Two values of cs, five of pos and three of sep make 30 layouts for each locale, 60 in all. The
  // final count catches a loop that was cut short.
  int layouts = 0;
  for (int locale = 0; locale < 2; locale++) {
    for (int cs = 0; cs <= 1; cs++) {
      for (int pos = 0; pos <= 4; pos++) {
        for (int sep = 0; sep <= 2; sep++) {
          MoneyRules r;
          r.p_cs = r.n_cs = cs;
          r.p_sep = r.n_sep = sep;
          // Parentheses for both signs could not tell them apart: positive
          // amounts keep the sign before them when negatives use them.
          r.n_pos = pos;
          r.p_pos = pos == 0 ? 1 : pos;
          cx_locale* loc = locale ? load_ok(cxtest::twobyte_fmt(r).text()) : latin(r);
          layouts++;
          for (double a : amounts) {
            SCOPED_TRACE(testing::Message() << "locale " << locale << " cs " << cs << " pos " << pos
                                            << " sep " << sep << " amount " << a);
            ASSERT_GE(cx_wcsfmon(loc, out, 200, W("%'n").data(), a), 0) << loc->error;
            // 12345 is none of the amounts, so a parser that reports success without storing a
            // value is caught.
            double back = 12345;
            cx_wchar* end = cx_wcspmon(loc, out, W("%'n").data(), &back);
            ASSERT_NE(end, nullptr) << narrow(out) << " error " << loc->error;
            EXPECT_DOUBLE_EQ(back, a) << narrow(out);
            EXPECT_EQ(*end, 0u) << narrow(out);
          }
        }
      }
    }
  }
  EXPECT_EQ(layouts, 60);
}

TEST_F(MoneyTest, MultibyteFormsInTheTwoByteLocale) {
  cx_locale* loc = load_ok(cxtest::twobyte_fmt().text());
  // Characters take two bytes in this locale, so the format is a byte array that ends in two zero
  // bytes.
  const char fmt[] = {0, '%', 0, 'n', 0, 0};
  char out2[64];
  int n = cx_mbsfmon(loc, out2, 64, fmt, -1234.5);
  // <->EU1,234<point>50: 13 characters of two bytes each.
  ASSERT_EQ(n, 26) << loc->error;
  EXPECT_EQ(std::string(out2, 8), std::string("\0<\0-\0>\0E", 8));
  // The point follows <-> (3), EU (2) and 1,234 (5), which is ten characters, so its bytes start
  // at offset 20.
  EXPECT_EQ(std::string(out2 + 20, 2), std::string("\xA1\xA5", 2));
  double v = 0;
  char* end = cx_mbspmon(loc, out2, fmt, &v);
  ASSERT_NE(end, nullptr) << loc->error;
  EXPECT_EQ(end - out2, 26);
  EXPECT_DOUBLE_EQ(v, -1234.5);
  // Too small for the bytes and the two-byte terminator.
  EXPECT_EQ(cx_mbsfmon(loc, out2, 27, fmt, -1234.5), -1);
  EXPECT_EQ(loc->error, CX_E2BIG);
}

TEST_F(MoneyTest, EmptyMonetaryCategoryWritesAPlainAmount) {
  // 2147483647 marks a rule as not set. The amount then still gets a sign, grouping and two
  // decimals, and the parser accepts that text.
  MoneyRules none;
  none.int_frac = none.frac = none.p_cs = none.p_sep = none.n_cs = none.n_sep = none.p_pos =
      none.n_pos = 2147483647;
  cx_locale* loc = load_ok(
      cxtest::latin1_fmt(cxtest::latin1_numeric(), cxtest::latin1_monetary(none, "", "", ""))
          .text());
  EXPECT_EQ(fmt(loc, "%n", -1234.5), "-1,234.50");
  EXPECT_EQ(fmt(loc, "%n", 7.0), "7.00");
  double v = 0;
  auto in = W("-1,234.50");
  ASSERT_NE(cx_wcspmon(loc, in.data(), W("%n").data(), &v), nullptr);
  EXPECT_DOUBLE_EQ(v, -1234.5);
}

TEST_F(MoneyTest, UndescribedLayoutIsEmpty) {
  MoneyRules r;
  // Position 7 is outside the 0 to 4 of the round trip. The field keeps its width of five blanks
  // but holds no amount.
  r.p_pos = 7;
  r.n_pos = 7;
  cx_locale* loc = latin(r);
  EXPECT_EQ(fmt(loc, "%5n|", 1.0), "     |");
  double v = 0;
  // Cleared first because the parser must return null here without setting an error, and a
  // leftover code would spoil that check.
  loc->error = 0;
  EXPECT_EQ(cx_wcspmon(loc, W("$1.00").data(), W("%n").data(), &v), nullptr);
  EXPECT_EQ(loc->error, 0);
}

}  // namespace
