// Display widths, memory sizes, the display text of typed values, and
// MONEY under DBMONEY and under a locale that writes its currency after the
// amount.
#include <gtest/gtest.h>

#include <string>

#include "base/types/display.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "tests/support/scoped_env.h"
#include "tests/types/value_helpers.h"

namespace {

// With a positive width the field is taken as exactly that many bytes, padding included; with
// width 0 the text is as long as it needs to be and ends at its NUL. A caller that expects an
// error passes rc; without it any non-zero result fails the test.
std::string show(const typed_value& v, int width, int left = 0, int* rc = nullptr) {
  char buf[128];
  int r = value_to_text(&v, buf, sizeof buf, width, left);
  if (rc) *rc = r;
  else EXPECT_EQ(r, 0);
  return std::string(buf, width > 0 ? static_cast<size_t>(width) : strlen(buf));
}

// length_word is precision * 256 + scale, so 0x0802 is MONEY(8,2). The text uses '.' as its point
// whatever DBMONEY says: 3.5 is shown as "3,50DM" under ",DM".
typed_value money(const char* text, int length_word) {
  return tqtest::decimal_text_value(text, SQL_MONEY, length_word);
}

// The widths hold the longest text of a type. DECIMAL(5,2) is five digits, sign and point, 7;
// DECIMAL(2,2) also needs the zero before the point, as in "-0.12", 5. INTERVAL DAY(3) TO HOUR is
// sign, three digits, blank and two digits, 7. VARCHAR takes its maximum from the low byte, 0x14 =
// 20. Codes that are not handled give 0.
TEST(DisplayWidth, TableOfTypes) {
  types_locale_set(types_locale_c());  // no currency symbol
  tqtest::ScopedEnv env;
  env.unset("DBMONEY").unset("CX_DATETIME").unset("DBDATE").unset("CX_DATE");
  struct Case {
    int type;
    int n;
    int width;
  } cases[] = {
      {SQL_CHAR, 10, 10},
      {SQL_SMALLINT, 0, 6},
      {SQL_INTEGER, 0, 11},
      {SQL_SERIAL | SQL_NOTNULL, 0, 11},
      {SQL_FLOAT, 0, 14},
      {SQL_SMALLFLOAT, 0, 14},
      {SQL_DECIMAL, 0x0502, 7},
      {SQL_DECIMAL, 0x0202, 5},
      {SQL_DECIMAL, 0x05FF, 10},
      {SQL_MONEY, 0x0802, 10},
      {SQL_DATE, 0, 10},
      {SQL_DATETIME, dt_qualifier_make(DT_YEAR, DT_SECOND, 0), 19},
      {SQL_DATETIME, dt_qualifier_make(DT_YEAR, DT_SECOND + 3, 0), 23},
      {SQL_DATETIME, dt_qualifier_make(DT_HOUR, DT_MINUTE, 0), 5},
      {SQL_DATETIME, dt_qualifier_make(DT_FRACTION, DT_SECOND + 3, 0), 4},
      {SQL_INTERVAL, dt_qualifier_make(DT_DAY, DT_HOUR, 3), 7},
      {SQL_INTERVAL, dt_qualifier_make(DT_YEAR, DT_MONTH, 5), 9},
      {SQL_BYTE, 56, 56},
      {SQL_VARCHAR, 0x0A14, 20},
      {SQL_NCHAR, 3, 3},
      {SQL_NVARCHAR, 0x0005, 5},
      {9, 4, 0},
      {20, 4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(type_display_width(c.type, c.n), c.width) << "type " << c.type << " n " << c.n;
  }
  // With a format set in CX_DATETIME the width is a flat 80, no longer the 19 that follows from
  // the qualifier.
  env.set("CX_DATETIME", "%H");
  EXPECT_EQ(type_display_width(SQL_DATETIME, dt_qualifier_make(DT_YEAR, DT_SECOND, 0)), 80);
}

TEST(DisplayWidth, DateWidthFollowsTheFormat) {
  tqtest::ScopedEnv env("DBDATE", "DMY2-");
  // Called after DBDATE has been set and before the width is asked for, as the width comes from
  // the loaded settings: day, month and a two-digit year with separators make 8.
  date_settings_init();
  EXPECT_EQ(type_display_width(SQL_DATE, 0), 8);
}

TEST(DisplayWidth, MoneyWithDbmoneySymbols) {
  tqtest::ScopedEnv env("DBMONEY", "$.");
  // The ten characters of MONEY(8,2) plus one for the '$'.
  EXPECT_EQ(type_display_width(SQL_MONEY, 0x0802), 11);
}

// Sizes in memory, not on screen: character types add a byte for the terminator, while DECIMAL and
// MONEY take the same 22 bytes at any precision. The codes from 100 up are host types; 108 gets
// exactly its length, with no extra byte.
TEST(MemorySize, SqlAndHostTypes) {
  struct Case {
    int type;
    int n;
    int size;
  } cases[] = {
      {SQL_CHAR, 10, 11},
      {SQL_SMALLINT, 0, 2},
      {SQL_INTEGER, 0, 4},
      {SQL_FLOAT, 0, 8},
      {SQL_SMALLFLOAT, 0, 4},
      {SQL_DECIMAL, 0x0502, 22},
      {SQL_DATE, 0, 4},
      {SQL_MONEY, 0, 22},
      {SQL_DATETIME, 0, 24},
      {SQL_TEXT, 0, 64},
      {SQL_VARCHAR, 0x0A14, 21},
      {SQL_INTERVAL, 0, 24},
      {9, 0, 0},
      {100, 10, 11},
      {101, 0, 2},
      {105, 0, 8},
      {108, 10, 10},
      {113, 0, TYPE_LOCATOR_SIZE},
      {114, 0x0A14, 21},
      {116, 30, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(type_memory_size(c.type, c.n), c.size) << c.type;
  // Ties the fixed numbers in the table to the real structs, so a changed layout fails here as
  // well.
  EXPECT_EQ(sizeof(decimal_value), 22u);
  EXPECT_EQ(sizeof(datetime_value), 24u);
}

// Numbers are set to the right unless left is 1, and a number that does not fit is replaced by '*'
// with an error, since a cut number would read as a different one. NULL is blanks at a given width
// and empty text at width 0.
TEST(ValueText, NumbersNullsAndOverflow) {
  tqtest::ScopedEnv env;
  env.unset("DBMONEY");
  int rc = 0;
  EXPECT_EQ(show(tqtest::int_value(-32767, SQL_SMALLINT), 6), "-32767");
  EXPECT_EQ(show(tqtest::int_value(-2147483647), 11), "-2147483647");
  EXPECT_EQ(show(tqtest::int_value(123456), 4, 0, &rc), "****");
  EXPECT_EQ(rc, DISPLAY_E_OVERFLOW);
  EXPECT_EQ(show(tqtest::int_value(42), 5), "   42");
  EXPECT_EQ(show(tqtest::int_value(42), 5, 1), "42   ");
  EXPECT_EQ(show(tqtest::int_value(42), 0), "42");
  EXPECT_EQ(show(tqtest::null_value(SQL_INTEGER), 4), "    ");
  EXPECT_EQ(show(tqtest::null_value(SQL_INTEGER), 0), "");
  EXPECT_EQ(show(tqtest::decimal_text_value("12.345", SQL_DECIMAL, 0x0502), 7), "  12.35");
  EXPECT_EQ(show(tqtest::decimal_text_value("-0.5", SQL_DECIMAL, 0x0502), 7), "  -0.50");
  // Seven digits fill the field, so the two places of the type are given up and the value is not
  // starred.
  EXPECT_EQ(show(tqtest::decimal_text_value("1234567", SQL_DECIMAL, 0x0702), 7), "1234567");
  EXPECT_EQ(show(tqtest::decimal_text_value("0.0159", SQL_DECIMAL, 0x0502), 0), "0.02");
  EXPECT_EQ(show(tqtest::double_value(1234.5), 14), "1234.500000000");
  EXPECT_EQ(show(tqtest::double_value(0.5), 14), "           0.5");
  EXPECT_EQ(show(tqtest::double_value(0), 14), "          0.00");
  // 1e200 is beyond the range of a decimal, so it cannot take the path of the smaller doubles and
  // is written in exponent form with as many digits as fit.
  EXPECT_EQ(show(tqtest::double_value(1e200), 14), " 1.000000e+200");
  EXPECT_EQ(show(tqtest::double_value(-1e-200), 14), " -1.00000e-200");
  // An infinity has no digits to show: the field is starred and the code is -1223.
  EXPECT_EQ(show(tqtest::double_value(1.0 / 0.0), 14, 0, &rc), "**************");
  EXPECT_EQ(rc, -1223);
  EXPECT_EQ(show(tqtest::float_value(0.1f), 14), "           0.1");
  // Tiny floats at the display width: the exponent form, or stars when even
  // that does not fit, never a zero.
  struct Tiny {
    typed_value v;
    int width;
    const char* want;
    int rc;
  } tiny[] = {
      {tqtest::double_value(1.5e-15), 14, "       1.5e-15", 0},
      {tqtest::double_value(-1.5e-15), 14, "      -1.5e-15", 0},
      {tqtest::double_value(1.5e-14), 14, "       1.5e-14", 0},
      {tqtest::double_value(1e-120), 14, "        1e-120", 0},
      {tqtest::float_value(1.5e-20f), 14, "       1.5e-20", 0},
      {tqtest::float_value(-1.5e-20f), 14, "      -1.5e-20", 0},
      {tqtest::float_value(1e-30f), 14, "         1e-30", 0},
      {tqtest::double_value(1.5e-15), 4, "****", DISPLAY_E_OVERFLOW},
      {tqtest::float_value(1.5e-20f), 5, "*****", DISPLAY_E_OVERFLOW},
  };
  // At width 14 the fixed form has room for 12 places, so 1.5e-15 would show as zero; the exponent
  // form keeps the value visible.
  for (const Tiny& t : tiny) {
    int r = 0;
    EXPECT_EQ(show(t.v, t.width, 0, &r), t.want);
    EXPECT_EQ(r, t.rc) << t.want;
  }
  // The buffer is checked as well as the width: the text "42" would fit in three bytes, but the
  // padded field of five does not.
  char small[3];
  typed_value v = tqtest::int_value(42);
  EXPECT_EQ(value_to_text(&v, small, sizeof small, 5, 0), DISPLAY_E_OVERFLOW);
}

// Text is the opposite of numbers: set to the left, and cut to the width without an error, because
// a shortened text is still readable.
TEST(ValueText, CharacterValues) {
  typed_value v = tqtest::text_value("abcdefghij");
  int rc = 1;
  EXPECT_EQ(show(v, 4, 0, &rc), "abcd");  // cut, without '*'
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(show(tqtest::text_value("ab"), 4), "ab  ");
  EXPECT_EQ(show(v, 0), "abcdefghij");  // width 0: the whole value
  // Width 0 asks for the whole value, so cutting is not allowed. Ten characters do not fit in five
  // bytes, and the buffer gets four stars and a NUL.
  char buf[5];
  EXPECT_EQ(value_to_text(&v, buf, sizeof buf, 0, 0), DISPLAY_E_OVERFLOW);
  EXPECT_EQ(std::string(buf), "****");
}

TEST(ValueText, DatesAndTimes) {
  tqtest::ScopedEnv env;
  env.unset("DBDATE").unset("CX_DATE").unset("CX_DATETIME").unset("DBTIME");
  date_settings_init();
  // Dates are day numbers with 31 December 1899 as day 0. 31 December 1999 is 36524, and six days
  // earlier is 36518.
  EXPECT_EQ(show(tqtest::int_value(36518, SQL_DATE), 10), "12/25/1999");
  typed_value dt;
  value_init(&dt, SQL_DATETIME);
  dt.indicator = 0;
  // The qualifier goes into length first: it steers both the reading of the text and the later
  // display, while the value itself holds just the decimal.
  dt.length = dt_qualifier_make(DT_YEAR, DT_SECOND, 0);
  datetime_value x;
  datetime_from_text("1999-12-31 23:59:59", &x, dt.length);
  dt.v.dec = x.dec;
  EXPECT_EQ(show(dt, 19), "1999-12-31 23:59:59");
  typed_value iv;
  value_init(&iv, SQL_INTERVAL);
  iv.indicator = 0;
  iv.length = dt_qualifier_make(DT_DAY, DT_HOUR, 3);
  interval_value y;
  interval_from_text("-5 03", &y, iv.length);
  iv.v.dec = y.dec;
  // The field has room for a three-digit day count; the shorter value is padded on the left,
  // before its sign.
  EXPECT_EQ(show(iv, 7), "  -5 03");
}

TEST(Money, DbmoneyFrontSymbol) {
  tqtest::ScopedEnv env("DBMONEY", "$.");
  EXPECT_EQ(money_front_length(), 1);
  EXPECT_EQ(money_back_length(), 0);
  // The symbol stands directly before the amount, and the padding goes outside it.
  EXPECT_EQ(show(money("1234.5", 0x0802), 12), "    $1234.50");
  char plain[32];
  // Normalising drops blanks, symbol and thousands separators, so that the decimal parser can read
  // what is left.
  ASSERT_EQ(money_text_normalise("  $1,234.50", -1, plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "1234.50");
}

TEST(Money, DbmoneyCommaPointAndBackSymbol) {
  tqtest::ScopedEnv env("DBMONEY", ",DM");
  EXPECT_EQ(show(money("3.5", 0x0802), 0), "3,50DM");
  EXPECT_EQ(show(money("-1234.5", 0x0802), 12), "  -1234,50DM");
  char plain[32];
  // The decimal point stays a comma, so the plain text is still in DBMONEY's notation and has to
  // be read under the same setting.
  ASSERT_EQ(money_text_normalise("1.234,50DM", -1, plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "1234,50");
  typed_value v = tqtest::text_value("1.234,50DM");
  decimal_value d;
  ASSERT_EQ(value_to_decimal2(&v, &d), 0);
  EXPECT_EQ(decimal_compare(&d, &(const decimal_value&)money("1234.5", 0).v.dec), 0);
}

// A digit in the front symbol would run into the amount, "A1" and "1.00" giving "A11.00", so it is
// replaced by '*'. The back symbol "B2" comes out as "B".
TEST(Money, DbmoneyDigitsBecomeStars) {
  tqtest::ScopedEnv env("DBMONEY", "A1.B2");
  dbmoney_setup();
  EXPECT_EQ(show(money("1", 0x0302), 0), "A*1.00B");
}

// Under every DBMONEY, what the writer writes the reader reads back as the
// same amount: a back symbol beginning like a sign included.
TEST(Money, EveryDbmoneyReadsBackWhatItWrites) {
  // The settings include symbols that contain signs, points or digits, and symbols of 28 bytes,
  // the longest accepted, at either side.
  for (const char* dbmoney :
       {"$.", ",DM", "Fr,-", "-.", ".-", "A1.B2", "$.US.", "EUR,e", ",", "X.-Y",
        "1234567890123456789012345678.", ".1234567890123456789012345678"}) {
    tqtest::ScopedEnv env("DBMONEY", dbmoney);
    // The settings are cached for the thread once loaded. Clearing the flag after the environment
    // has changed makes the next call read DBMONEY again; without it each round would test the
    // first setting.
    tqtypes::thread_state().numbers.loaded = 0;
    for (const char* amount : {"0", "4.57", "-4.57", "1234567.89", "-0.01", "-99999999999999.99"}) {
      SCOPED_TRACE(std::string(dbmoney) + " " + amount);
      // 0x1002 is 16 digits with 2 places, which the longest amount, -99999999999999.99, fills
      // exactly.
      typed_value m = money(amount, 0x1002);
      char text[128];
      ASSERT_EQ(value_to_text(&m, text, sizeof text, 0, 0), 0);
      typed_value t = tqtest::text_value(text);
      decimal_value back;
      ASSERT_EQ(value_to_decimal2(&t, &back), 0) << text;
      EXPECT_EQ(decimal_compare(&back, &m.v.dec), 0) << text;
      // Blanks around the text must not hide the symbols from the reader.
      std::string padded = std::string("   ") + text + "  ";
      t = tqtest::text_value(padded.c_str());
      ASSERT_EQ(value_to_decimal2(&t, &back), 0) << padded;
      EXPECT_EQ(decimal_compare(&back, &m.v.dec), 0) << padded;
    }
  }
  // Leaves no setting from the loop cached for the tests that follow.
  tqtypes::thread_state().numbers.loaded = 0;
}

TEST(Money, BackSymbolBeginningWithMinus) {
  tqtest::ScopedEnv env("DBMONEY", "Fr,-");
  tqtypes::thread_state().numbers.loaded = 0;
  // The sign of the amount stands after the front symbol, and the last '-' is the back symbol. The
  // reader has to remove that symbol before it looks for a sign, or "Fr4,57-" could be read as a
  // negative amount.
  EXPECT_EQ(show(money("-4.57", 0x0802), 0), "Fr-4,57-");
  EXPECT_EQ(show(money("4.57", 0x0802), 0), "Fr4,57-");
  typed_value t = tqtest::text_value("Fr-4,57-");
  decimal_value d;
  ASSERT_EQ(value_to_decimal2(&t, &d), 0);
  EXPECT_EQ(decimal_compare(&d, &(const decimal_value&)money("-4.57", 0).v.dec), 0);
  tqtypes::thread_state().numbers.loaded = 0;
}

// A symbol longer than 28 bytes cannot work: refused, with a clear error
// for writing and reading MONEY text, never a cut symbol.
TEST(Money, DbmoneyWithAnOverlongSymbolIsRefused) {
  for (const char* dbmoney :
       {"12345678901234567890123456789.", "ABCDEFGHIJKLMNOPQRSTUVWXYZabc,",
        ".ABCDEFGHIJKLMNOPQRSTUVWXYZabc", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"}) {
    SCOPED_TRACE(dbmoney);
    tqtest::ScopedEnv env("DBMONEY", dbmoney);
    tqtypes::thread_state().numbers.loaded = 0;
    EXPECT_EQ(dbmoney_status(), DISPLAY_E_DBMONEY);
    int rc = 0;
    // Just the code matters here; the returned text is not used.
    show(money("4.57", 0x0802), 10, 0, &rc);
    EXPECT_EQ(rc, DISPLAY_E_DBMONEY);
    typed_value t = tqtest::text_value("4.57");
    decimal_value d;
    EXPECT_EQ(value_to_decimal2(&t, &d), DISPLAY_E_DBMONEY);
  }
  tqtypes::thread_state().numbers.loaded = 0;
}

// A locale that writes its currency after the amount, with ',' as the
// monetary point.
int after_localeconv(types_lconv* out) {
  types_locale_c()->localeconv(out);
  out->currency_symbol = " kr";
  out->mon_decimal_point = ",";
  out->mon_thousands_sep = ".";
  out->frac_digits = 2;
  out->p_cs_precedes = 0;
  out->n_cs_precedes = 0;
  return 0;
}

TEST(Money, LocaleWithCurrencyAfterTheAmount) {
  tqtest::ScopedEnv env;
  env.unset("DBMONEY");
  // A copy of the C table with one function replaced. It is a local, so the locale must be set
  // back before the test returns.
  types_locale_ops ops = *types_locale_c();
  ops.localeconv = after_localeconv;
  types_locale_set(&ops);
  EXPECT_EQ(money_front_length(), 0);
  EXPECT_EQ(money_back_length(), 3);
  EXPECT_EQ(show(money("3.5", 0x0802), 0), "3,50 kr");
  // Scale 0xFF gives no places of its own, so frac_digits of the locale decides and 1234.567 is
  // rounded to 1234,57.
  EXPECT_EQ(show(money("1234.567", 0x08FF), 12), "  1234,57 kr");  // the locale's two places
  EXPECT_EQ(show(money("12345.5", 0x0802), 10), "12345,5 kr");     // fewer places to fit
  // Ten for MONEY(8,2) and three for " kr", whose leading blank counts.
  EXPECT_EQ(type_display_width(SQL_MONEY, 0x0802), 13);
  typed_value v = tqtest::text_value("1.234,50 kr");
  decimal_value d;
  ASSERT_EQ(value_to_decimal2(&v, &d), 0);
  EXPECT_EQ(decimal_compare(&d, &(const decimal_value&)money("1234.5", 0).v.dec), 0);
  types_locale_set(nullptr);
}

// Without DBMONEY the amount is written from its decimal digits, whatever
// their number, in the locale's frame of signs.
TEST(Money, LocaleTextKeepsEveryDigit) {
  tqtest::ScopedEnv env;
  env.unset("DBMONEY");
  struct Case {
    const char* value;
    int length;
    const char* want;
  } cases[] = {
      {"999999999999999.99", 0x1102, "999999999999999.99"},
      {"1234567890123456.78", 0x1202, "1234567890123456.78"},
      {"-1234567890123456.78", 0x1202, "-1234567890123456.78"},
      {"12345678901234567890123456.5", 0x1C01, "12345678901234567890123456.5"},
      {"0.005", 0x0802, "0.01"},
      {"-0.001", 0x0802, "0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(money(c.value, c.length), 0), c.want) << c.value;
  types_locale_ops ops = *types_locale_c();
  ops.localeconv = after_localeconv;
  types_locale_set(&ops);
  // The locale has '.' as its thousands separator, but it is not written: grouping is accepted
  // when reading and left out when writing.
  EXPECT_EQ(show(money("1234567890123456.78", 0x1202), 0), "1234567890123456,78 kr");
  EXPECT_EQ(show(money("-999999999999999.99", 0x1102), 0), "-999999999999999,99 kr");
  types_locale_set(nullptr);
}

TEST(Money, DefaultPlacesAndDecoration) {
  tqtest::ScopedEnv env;
  env.unset("DBMONEY");
  EXPECT_EQ(money_default_places(), 2);
  char out[16];
  ASSERT_EQ(money_decorate("12.50", out, sizeof out), 0);
  EXPECT_STREQ(out, "12.50");
  // Three bytes cannot hold "12.50" and its NUL, so the call fails with -1.
  EXPECT_EQ(money_decorate("12.50", out, 3), -1);
  char num[16] = "1.5e+10";
  number_locale_point(num, sizeof num);
  EXPECT_STREQ(num, "1.5e+10");
}

// The NOT NULL flag is removed before the lookup. Unknown codes give an empty string and not a
// null pointer, so the result can be printed directly.
TEST(TypeNames, AllCodes) {
  EXPECT_STREQ(type_name(SQL_CHAR), "CHAR");
  EXPECT_STREQ(type_name(SQL_NVARCHAR), "NVARCHAR");
  EXPECT_STREQ(type_name(SQL_DATETIME | SQL_NOTNULL), "DATETIME");
  EXPECT_STREQ(type_name(9), "");
  EXPECT_STREQ(type_name(40), "");
}

}  // namespace
