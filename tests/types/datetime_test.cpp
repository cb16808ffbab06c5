// DATETIME and INTERVAL: qualifiers, text in and out, checks, extension,
// conversion, and the arithmetic against the C++ calendar and clock types.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "base/types/datetime.h"
#include "base/types/display.h"
#include "base/types/typed_value.h"
#include "base/types/dt_format.h"
#include "base/types/types_locale.h"
#include "tests/support/scoped_env.h"
#include "tests/types/fixed_clock.h"

namespace {

using namespace std::chrono;

// A qualifier packs the total number of digits in the high byte, then four bits each for the first
// and last unit. Year to second has 4 + 10 = 14 digits, first unit 0 and last unit 10, hence
// 0x0E0A. The third argument is the width of the leading field, with 0 for the default.
const dt_qualifier kYearToSecond = dt_qualifier_make(DT_YEAR, DT_SECOND, 0);
const dt_qualifier kYearToFrac5 = dt_qualifier_make(DT_YEAR, DT_FRACTION5, 0);
const dt_qualifier kYearToDay = dt_qualifier_make(DT_YEAR, DT_DAY, 0);
const dt_qualifier kDay9ToFrac5 = dt_qualifier_make(DT_DAY, DT_FRACTION5, 9);
// Five year digits, one more than the default, with the months as the second field.
const dt_qualifier kYear5ToMonth = dt_qualifier_make(DT_YEAR, DT_MONTH, 5);

// Parses a literal that must be valid. A failure is recorded with its text and the test continues
// with whatever value the parser left.
datetime_value dt(const char* text, dt_qualifier q) {
  datetime_value v;
  EXPECT_EQ(datetime_from_text(text, &v, q), 0) << text;
  return v;
}

// The leading field has to fit the qualifier's precision: a longer one is refused, and the test
// fails at this point.
interval_value iv(const char* text, dt_qualifier q) {
  interval_value v;
  EXPECT_EQ(interval_from_text(text, &v, q), 0) << text;
  return v;
}

// datetime_to_text follows DBTIME and CX_DATETIME, so expected texts in the standard form rely on
// both being unset.
std::string str(const datetime_value& v) {
  char buf[80];
  EXPECT_EQ(datetime_to_text(&v, buf, sizeof buf), 0);
  return buf;
}

// Interval text opens with a sign column and pads the leading field to its full precision, which
// is where the blanks in the expected strings come from.
std::string str(const interval_value& v) {
  char buf[80];
  EXPECT_EQ(interval_to_text(&v, buf, sizeof buf), 0);
  return buf;
}

TEST(DtQualifier, EncodingValidityAndNames) {
  EXPECT_EQ(kYearToSecond, 0x0E0A);
  // Three day digits and two hour digits make 5, from unit 4 to unit 6: 0x0546.
  EXPECT_EQ(dt_qualifier_make(DT_DAY, DT_HOUR, 3), 0x0546);
  // An interval may not run from years into days, because a month has no fixed number of days. The
  // same qualifier is fine for a DATETIME, as the next line shows.
  EXPECT_EQ(qualifier_valid(1, kYearToDay), DT_E_QUALIFIER);
  EXPECT_EQ(qualifier_valid(0, kYearToDay), 0);
  EXPECT_EQ(qualifier_valid(0, kYearToFrac5), 0);
  EXPECT_EQ(qualifier_valid(0, dt_qualifier_make(DT_FRACTION, DT_FRACTION1, 0)), 0);
  EXPECT_EQ(qualifier_valid(0, 0), DT_E_QUALIFIER);
  // The units run backwards here, from second to year.
  EXPECT_EQ(qualifier_valid(0, (14 << 8) | (DT_SECOND << 4) | DT_YEAR), DT_E_QUALIFIER);
  EXPECT_EQ(qualifier_valid(0, (5 << 8) | (DT_YEAR << 4) | 5), DT_E_QUALIFIER);  // odd unit
  char buf[40];
  // The leading precision is printed when it differs from the default, so day(5) shows it and a
  // precision of 0 does not. A fraction always carries its number of digits.
  struct Case {
    int kind;
    dt_qualifier q;
    const char* text;
  } cases[] = {
      {14, dt_qualifier_make(DT_DAY, DT_SECOND, 5), "day(5) to second"},
      {14, dt_qualifier_make(DT_DAY, DT_SECOND, 0), "day to second"},
      {10, dt_qualifier_make(DT_YEAR, DT_SECOND + 3, 0), "year to fraction(3)"},
      {14, kYear5ToMonth, "year(5) to month"},
      {10, dt_qualifier_make(DT_HOUR, DT_HOUR, 0), "hour to hour"},
  };
  for (const auto& c : cases) {
    int n = qualifier_to_text(c.kind, c.q, buf, sizeof buf);
    // The return value is the length of the text without its terminator.
    EXPECT_EQ(n, static_cast<int>(strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  // The interval kind refuses year to day here too, so the writer checks validity for itself.
  EXPECT_EQ(qualifier_to_text(14, kYearToDay, buf, sizeof buf), DT_E_QUALIFIER);
}

// A qualifier as a server's reply may claim it: a leading field wider than
// 64 bits is refused by every reader and writer, never multiplied out.
TEST(DtQualifier, LeadingFieldWiderThan64BitsIsRefused) {
  uint8_t stored[140];
  memset(stored, 0x3B, sizeof stored);
  stored[0] = 0xCC;
  // 19 is the first width over the limit of eighteen digits; the other two go far beyond it.
  for (int lead : {19, 25, 60}) {
    for (int start : {DT_YEAR, DT_DAY, DT_SECOND}) {
      SCOPED_TRACE(std::to_string(lead) + " " + std::to_string(start));
      // Packed by hand so that the oversized width reaches the functions exactly as given. For a
      // width of 19 starting at the year the high byte is 19 + 10 - 0 = 29.
      dt_qualifier q =
          static_cast<dt_qualifier>(((lead + DT_SECOND - start) << 8) | (start << 4) | DT_SECOND);
      for (int type : {SQL_DATETIME, SQL_INTERVAL}) {
        typed_value v;
        // The reader may refuse the value at once. If it lets it through, the writer has to refuse
        // it.
        if (value_from_stored(stored, sizeof stored, type, q, &v) == 0) {
          char text[300];
          EXPECT_NE(value_to_text(&v, text, sizeof text, 0, 0), 0);
        }
        decimal_value d;
        // A valid number with 27 digits, more than an int64_t can hold, so the refusals below must
        // come from the qualifier and not from a null or malformed decimal.
        ASSERT_EQ(decimal_from_text("123456789012345678901234567", -1, &d), 0);
        int64_t f[13];
        EXPECT_EQ(dt_fields_get(&d, q, f), DT_E_QUALIFIER);
        EXPECT_EQ(dt_fields_set(&d, q, f, 0), DT_E_QUALIFIER);
        interval_value iv{q, d};
        char text[300];
        EXPECT_NE(interval_to_text(&iv, text, sizeof text), 0);
      }
    }
  }
  // Eighteen digits are the most a leading field holds.
  dt_qualifier q18 = dt_qualifier_make(DT_DAY, DT_DAY, 18);
  interval_value iv;
  ASSERT_EQ(interval_from_text("999999999999999999", &iv, q18), 0);
  char text[64];
  ASSERT_EQ(interval_to_text(&iv, text, sizeof text), 0);
  // The blank in front is the sign column, which is kept even when the digits fill the whole
  // precision.
  EXPECT_STREQ(text, " 999999999999999999");
}

TEST(DatetimeText, PairsOfYearToSecond) {
  datetime_value v = dt("1999-12-31 23:59:59", kYearToSecond);
  EXPECT_EQ(v.dec.exponent, 7);
  // Digits are stored two to a pair, so the year takes two pairs and every later field one. The
  // exponent of 7 equals the count because all the pairs stand before the decimal point.
  ASSERT_EQ(v.dec.count, 7);
  const int pairs[7] = {19, 99, 12, 31, 23, 59, 59};
  for (int i = 0; i < 7; i++) EXPECT_EQ(v.dec.pairs[i], pairs[i]);
  EXPECT_EQ(str(v), "1999-12-31 23:59:59");
}

TEST(DatetimeText, InputCases) {
  tqtest::FixedClock clock(2024, 6, 1);
  tqtest::ScopedEnv env;
  env.unset("DBCENTURY").unset("CX_DATETIME");
  // Separators are fixed, unlike in DATE text, but leading zeros may be missing. Without a year
  // 02-29 is accepted, since some years have it, and 02-30 is not. A short fraction is filled with
  // zeros on the right, so .1 becomes .10000, while a sixth digit is left over and refused. Empty
  // text gives a null value.
  struct Case {
    const char* text;
    dt_qualifier q;
    int rc;
    const char* out;
  } cases[] = {
      {"99-12-31", kYearToDay, 0, "2099-12-31"},
      {"  2000-02-29  ", kYearToDay, 0, "2000-02-29"},
      {"1999-02-29", kYearToDay, DT_E_FIELD, ""},
      {"02-30", dt_qualifier_make(DT_MONTH, DT_DAY, 0), DT_E_FIELD, ""},
      {"02-29", dt_qualifier_make(DT_MONTH, DT_DAY, 0), 0, "02-29"},
      {"25:00", dt_qualifier_make(DT_HOUR, DT_MINUTE, 0), DT_E_FIELD, ""},
      {"12345-01-01", kYearToDay, DT_E_LEADING, ""},
      {"1999/12/31", kYearToDay, DT_E_SEPARATOR, ""},
      {"1999-12-31 x", kYearToDay, DT_E_TRAILING, ""},
      {"1999-12-31 10:11:12.12345", kYearToFrac5, 0, "1999-12-31 10:11:12.12345"},
      {"1999-12-31 10:11:12.1", kYearToFrac5, 0, "1999-12-31 10:11:12.10000"},
      {"1999-12-31 10:11:12", kYearToFrac5, 0, "1999-12-31 10:11:12.00000"},
      {"1999-12-31 10:11:12.123456", kYearToFrac5, DT_E_TRAILING, ""},
      {"0.123", dt_qualifier_make(DT_FRACTION, DT_SECOND + 3, 0), 0, ".123"},
      {"1.5", dt_qualifier_make(DT_FRACTION, DT_SECOND + 3, 0), DT_E_FIELD, ""},
      {"000", dt_qualifier_make(DT_FRACTION, DT_SECOND + 3, 0), DT_E_NOPOINT, ""},
      {"1999-1-2 3:4:5", kYearToSecond, 0, "1999-01-02 03:04:05"},
      {"", kYearToSecond, 0, ""},
  };
  for (const auto& c : cases) {
    datetime_value v;
    ASSERT_EQ(datetime_from_text(c.text, &v, c.q), c.rc) << c.text;
    // Refused texts are checked as well: the value must then print as empty, so a failed parse
    // leaves a null and not half-filled fields.
    EXPECT_EQ(str(v), c.out) << c.text;
  }
  datetime_value v;
  EXPECT_EQ(datetime_from_text("1999", &v, 0x7FFF), DT_E_QUALIFIER);
}

TEST(IntervalText, SignBlanksAndLeadingPrecision) {
  dt_qualifier d3h = dt_qualifier_make(DT_DAY, DT_HOUR, 3);
  interval_value v = iv("-5 03", d3h);
  EXPECT_EQ(v.dec.sign, DECIMAL_SIGN_NEGATIVE);
  // One sign column and three digits make four places. The minus moves right to stand next to the
  // first digit instead of staying in the first column.
  EXPECT_EQ(str(v), "  -5 03");
  EXPECT_EQ(str(iv("123 04", d3h)), " 123 04");
  EXPECT_EQ(str(iv("-123 04", d3h)), "-123 04");
  EXPECT_EQ(str(iv("0 00", d3h)), "   0 00");
  EXPECT_EQ(str(iv("12345-11", kYear5ToMonth)), " 12345-11");
  interval_value bad;
  EXPECT_EQ(interval_from_text("1234 00", &bad, d3h), DT_E_LEADING);
  // Fields after the first are bounded by their unit: months stop at 11 and hours at 23, as a full
  // unit belongs in the field before.
  EXPECT_EQ(interval_from_text("1-12", &bad, kYear5ToMonth), DT_E_FIELD);
  EXPECT_EQ(interval_from_text("5 24", &bad, d3h), DT_E_FIELD);
  // The leading field is not bounded by its unit.
  EXPECT_EQ(str(iv("99:30", dt_qualifier_make(DT_HOUR, DT_MINUTE, 0))), " 99:30");
  char small[4];
  // Seven characters do not fit in four bytes, so an error is required and not a shortened
  // interval.
  EXPECT_NE(interval_to_text(&v, small, sizeof small), 0);
}

TEST(DatetimeExtend, MissingFieldsFromTodayOrDefaults) {
  tqtest::FixedClock clock(2024, 6, 1, 13, 14, 15);
  datetime_value hm = dt("10:30", dt_qualifier_make(DT_HOUR, DT_MINUTE, 0)), r;
  // Fields before the value's first one come from today, here 2024-06-01. Fields after its last
  // one get their lowest value, which is why 1999 becomes January 1 below.
  ASSERT_EQ(datetime_extend(&hm, &r, dt_qualifier_make(DT_YEAR, DT_MINUTE, 0)), 0);
  EXPECT_EQ(str(r), "2024-06-01 10:30");
  datetime_value y = dt("1999", dt_qualifier_make(DT_YEAR, DT_YEAR, 0));
  ASSERT_EQ(datetime_extend(&y, &r, kYearToDay), 0);
  EXPECT_EQ(str(r), "1999-01-01");
  datetime_value full = dt("1999-12-31 23:59:59", kYearToSecond);
  // Narrowing drops fields at both ends and does not round: 23:59:59 becomes hour 23.
  ASSERT_EQ(datetime_extend(&full, &r, dt_qualifier_make(DT_MONTH, DT_HOUR, 0)), 0);
  EXPECT_EQ(str(r), "12-31 23");
  ASSERT_EQ(datetime_extend(&full, &r, kYearToFrac5), 0);
  EXPECT_EQ(str(r), "1999-12-31 23:59:59.00000");
  // February 29 without a year, placed in a year that has none: refused.
  datetime_value feb = dt("02-29", dt_qualifier_make(DT_MONTH, DT_DAY, 0));
  // The clock moves to 2023 because in 2024, a leap year, the same value would be accepted.
  tqtest::FixedClock::set(2023, 6, 1);
  EXPECT_EQ(datetime_extend(&feb, &r, kYearToDay), DT_E_FIELD);
  // The result is set to null on failure, so the earlier successful value in r cannot be mistaken
  // for this one.
  EXPECT_EQ(r.dec.sign, DECIMAL_SIGN_NULL);
}

TEST(DatetimeDate, BothWays) {
  date_value d;
  // The cast binds the returned temporary to a const reference so that its address can be taken.
  // It lives until the end of the full expression, which covers the call.
  ASSERT_EQ(datetime_to_date(&(const datetime_value&)dt("1900-01-01 10:00:00", kYearToSecond), &d),
            0);
  // The time of day is dropped without rounding.
  EXPECT_EQ(d, 1);
  datetime_value v;
  ASSERT_EQ(datetime_from_date(DATE_MAX, &v, kYearToSecond), 0);
  // A date has no time, so the hour, minute and second are filled with zeros.
  EXPECT_EQ(str(v), "9999-12-31 00:00:00");
  ASSERT_EQ(datetime_from_date(DATE_NULL, &v, kYearToSecond), 0);
  EXPECT_EQ(v.dec.sign, DECIMAL_SIGN_NULL);
}

TEST(IntervalConvert, BetweenQualifiers) {
  interval_value hm = iv("25:30", dt_qualifier_make(DT_HOUR, DT_MINUTE, 0)), r;
  // The total is spread over the new units: 25 hours become one day and one hour.
  ASSERT_EQ(interval_convert(&hm, &r, dt_qualifier_make(DT_DAY, DT_MINUTE, 0)), 0);
  EXPECT_EQ(str(r), "  1 01:30");
  // Year-month and day-time intervals are separate families, and no conversion exists between
  // them.
  EXPECT_EQ(interval_convert(&hm, &r, kYear5ToMonth), DT_E_QUALIFIERS);
  EXPECT_EQ(r.dec.sign, DECIMAL_SIGN_NULL);
  // 25 * 60 + 30 = 1530 needs four digits. With three, as tried next, the result is an overflow
  // and not a cut-off number.
  ASSERT_EQ(interval_convert(&hm, &r, dt_qualifier_make(DT_MINUTE, DT_MINUTE, 4)), 0);
  EXPECT_EQ(str(r), " 1530");
  EXPECT_EQ(interval_convert(&hm, &r, dt_qualifier_make(DT_MINUTE, DT_MINUTE, 3)), DT_E_OVERFLOW);
  interval_value ym = iv("-3-07", dt_qualifier_make(DT_YEAR, DT_MONTH, 0));
  ASSERT_EQ(interval_convert(&ym, &r, dt_qualifier_make(DT_MONTH, DT_MONTH, 3)), 0);
  // The sign covers the whole interval, not just the years: -(3 * 12 + 7) = -43.
  EXPECT_EQ(str(r), " -43");
  interval_value s = iv("90061.5", dt_qualifier_make(DT_SECOND, DT_SECOND + 1, 6));
  ASSERT_EQ(interval_convert(&s, &r, dt_qualifier_make(DT_DAY, DT_SECOND + 2, 0)), 0);
  // 90061.5 seconds are 86400 + 3600 + 60 + 1.5, one of each larger unit.
  EXPECT_EQ(str(r), "  1 01:01:01.50");
}

TEST(DatetimeArith, MonthAndDayEdges) {
  datetime_value d = dt("2000-01-31", kYearToDay), r;
  interval_value month = iv("1", dt_qualifier_make(DT_MONTH, DT_MONTH, 0));
  // January 31 plus a month would be February 31. The sum is refused and not moved to the last day
  // of February.
  EXPECT_EQ(datetime_add_interval(&d, &month, &r), DT_E_BADDATE);
  EXPECT_EQ(r.dec.sign, DECIMAL_SIGN_NULL);
  interval_value day = iv("1", dt_qualifier_make(DT_DAY, DT_DAY, 0));
  ASSERT_EQ(datetime_add_interval(&d, &day, &r), 0);
  EXPECT_EQ(str(r), "2000-02-01");
  interval_value hour = iv("1", dt_qualifier_make(DT_HOUR, DT_HOUR, 0));
  EXPECT_EQ(datetime_add_interval(&d, &hour, &r), DT_E_QUALIFIERS);  // finer than the value
  datetime_value hm = dt("23:30", dt_qualifier_make(DT_HOUR, DT_MINUTE, 0));
  EXPECT_EQ(datetime_add_interval(&hm, &day, &r), DT_E_QUALIFIERS);  // coarser than the value
  interval_value min90 = iv("90", dt_qualifier_make(DT_MINUTE, DT_MINUTE, 0));
  ASSERT_EQ(datetime_add_interval(&hm, &min90, &r), 0);
  // A time without a date wraps past midnight, since there is no day field for the carry to go
  // into.
  EXPECT_EQ(str(r), "01:00");
  datetime_value md = dt("12-31", dt_qualifier_make(DT_MONTH, DT_DAY, 0));
  EXPECT_EQ(datetime_add_interval(&md, &day, &r), DT_E_BADDATE);  // would change its year
  datetime_value top = dt("9999-12-31", kYearToDay);
  // Leaving the year range by days gives the DATE error, while the year-month sum below reports
  // DT_E_BADDATE; callers meet both codes.
  EXPECT_EQ(datetime_add_interval(&top, &day, &r), DATE_E_YEAR);
  datetime_value ymv = dt("9999-12", dt_qualifier_make(DT_YEAR, DT_MONTH, 0));
  EXPECT_EQ(datetime_add_interval(&ymv, &month, &r), DT_E_BADDATE);
}

TEST(DatetimeArith, SubtractionToInterval) {
  datetime_value a = dt("2000-03-01 00:00:00", kYearToSecond);
  datetime_value b = dt("2000-02-28 12:00:00", kYearToSecond);
  interval_value r;
  ASSERT_EQ(datetime_diff(&a, &b, &r, dt_qualifier_make(DT_DAY, DT_SECOND, 3)), 0);
  // 2000 has a February 29, so from noon on the 28th to midnight on March 1 is 12 + 24 = 36 hours.
  EXPECT_EQ(str(r), "   1 12:00:00");
  ASSERT_EQ(datetime_diff(&b, &a, &r, dt_qualifier_make(DT_DAY, DT_SECOND, 3)), 0);
  EXPECT_EQ(str(r), "  -1 12:00:00");
  // datetime_sub_to_interval takes the wanted qualifier from the result itself, so it must be set
  // before the call; datetime_diff gets it as an argument.
  r.qualifier = dt_qualifier_make(DT_HOUR, DT_HOUR, 4);
  ASSERT_EQ(datetime_sub_to_interval(&a, &b, &r), 0);
  EXPECT_EQ(str(r), "   36");
  datetime_value ym1 = dt("2001-03", dt_qualifier_make(DT_YEAR, DT_MONTH, 0));
  datetime_value ym2 = dt("1999-11", dt_qualifier_make(DT_YEAR, DT_MONTH, 0));
  ASSERT_EQ(datetime_diff(&ym1, &ym2, &r, dt_qualifier_make(DT_YEAR, DT_MONTH, 0)), 0);
  // 15 months from November 1999 end in February 2001, and one more reaches March: 16 months, or
  // 1-04.
  EXPECT_EQ(str(r), "    1-04");
  EXPECT_EQ(datetime_diff(&a, &b, &r, dt_qualifier_make(DT_YEAR, DT_MONTH, 0)), DT_E_QUALIFIERS);
}

// Random DATETIME plus INTERVAL and DATETIME minus DATETIME against the
// C++ calendar and clock types.
TEST(DatetimeArith, PropertyAgainstChrono) {
  // A fixed seed makes the generator produce the same sequence in each run, so a failure can be
  // repeated.
  std::mt19937_64 rng(99);
  // Sums move at most 400 days or 3000 months, which is 250 years. From 1600 to 2400 they stay
  // well inside years 1 to 9999, so no range error mixes with the calendar errors being tested.
  const sys_days lo = sys_days{1600y / 1 / 1}, hi = sys_days{2400y / 12 / 31};
  std::uniform_int_distribution<int64_t> day_d(0, (hi - lo).count());
  std::uniform_int_distribution<int64_t> us_d(0, 86400LL * 1000000 - 1);
  std::uniform_int_distribution<int64_t> span_d(-400LL * 86400 * 1000000, 400LL * 86400 * 1000000);
  std::uniform_int_distribution<int> months_d(-3000, 3000);
  for (int iter = 0; iter < 3000; iter++) {
    // The last digit of the microseconds is cleared because the qualifier keeps five fraction
    // digits. Otherwise the text could not hold the full value and the sums would differ.
    auto t = lo + days{day_d(rng)} + microseconds{us_d(rng) / 10 * 10};
    // floor goes to the earlier day for times before 1970 too, where plain truncation would leave
    // a negative time of day.
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<microseconds> hms{t - day};
    char text[64];
    snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%05d", static_cast<int>(ymd.year()),
             static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
             static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
             static_cast<int>(hms.seconds().count()),
             static_cast<int>(hms.subseconds().count() / 10));
    datetime_value a = dt(text, kYearToFrac5);
    ASSERT_EQ(str(a), text);

    // Plus a day-time interval.
    int64_t span = span_d(rng) / 10 * 10;
    // The fields are taken from the absolute value and the sign is written once in front, as
    // division and remainder of a negative number would put a minus on several fields. A span of
    // -90061.5 seconds becomes -1 01:01:01.50000.
    int64_t abs_span = span < 0 ? -span : span;
    char itext[64];
    int64_t secs = abs_span / 1000000;
    snprintf(itext, sizeof itext, "%s%lld %02lld:%02lld:%02lld.%05lld", span < 0 ? "-" : "",
             static_cast<long long>(secs / 86400), static_cast<long long>(secs / 3600 % 24),
             static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
             static_cast<long long>(abs_span % 1000000 / 10));
    interval_value i = iv(itext, kDay9ToFrac5);
    datetime_value r;
    ASSERT_EQ(datetime_add_interval(&a, &i, &r), 0) << text << " + " << itext;
    auto expect = t + microseconds{span};
    auto eday = floor<days>(expect);
    year_month_day eymd{eday};
    hh_mm_ss<microseconds> ehms{expect - eday};
    char etext[64];
    snprintf(etext, sizeof etext, "%04d-%02u-%02u %02d:%02d:%02d.%05d",
             static_cast<int>(eymd.year()), static_cast<unsigned>(eymd.month()),
             static_cast<unsigned>(eymd.day()), static_cast<int>(ehms.hours().count()),
             static_cast<int>(ehms.minutes().count()), static_cast<int>(ehms.seconds().count()),
             static_cast<int>(ehms.subseconds().count() / 10));
    ASSERT_EQ(str(r), etext) << text << " + " << itext;

    // And the difference back.
    interval_value back;
    ASSERT_EQ(datetime_diff(&r, &a, &back, kDay9ToFrac5), 0);
    // The numbers are compared, not the texts, so r - a must give back exactly the interval that
    // was added.
    ASSERT_EQ(decimal_compare(&back.dec, &i.dec), 0) << etext << " - " << text;

    // Plus a year-month interval: valid exactly when the calendar says so.
    int months = months_d(rng);
    char mtext[32];
    // The sign is written separately, because with less than a year it would be lost: -7 months is
    // -0-07, and -7 / 12 is plain 0.
    snprintf(mtext, sizeof mtext, "%s%d-%02d", months < 0 ? "-" : "", std::abs(months) / 12,
             std::abs(months) % 12);
    interval_value m = iv(mtext, kYear5ToMonth);
    // chrono leaves the day number alone when it adds months, so January 31 plus one month becomes
    // a date for which ok() is false. That is the case the library must refuse.
    year_month_day target = ymd + std::chrono::months{months};
    int rc = datetime_add_interval(&a, &m, &r);
    if (target.ok()) {
      ASSERT_EQ(rc, 0) << text << " + " << mtext;
      char ttext[16];
      snprintf(ttext, sizeof ttext, "%04d-%02u-%02u", static_cast<int>(target.year()),
               static_cast<unsigned>(target.month()), static_cast<unsigned>(target.day()));
      ASSERT_EQ(str(r).substr(0, 10), ttext);
      // A year-month interval must leave the time and fraction as they were.
      ASSERT_EQ(str(r).substr(10), std::string(text).substr(10));
    } else {
      ASSERT_EQ(rc, DT_E_BADDATE) << text << " + " << mtext;
    }
  }
}

TEST(DatetimeNow, ClockAndQualifier) {
  tqtest::FixedClock clock(2024, 6, 1, 13, 14, 15, 123456);
  tqtest::ScopedEnv env;
  env.unset("DBTODAY");
  datetime_value v;
  ASSERT_EQ(datetime_now(&v), 0);
  // The sixth digit is cut off; rounding .123456 would give .12346.
  EXPECT_EQ(str(v), "2024-06-01 13:14:15.12345");
  // The qualifier already in the value tells datetime_current which fields to fill.
  v.qualifier = dt_qualifier_make(DT_HOUR, DT_SECOND, 0);
  ASSERT_EQ(datetime_current(&v), 0);
  EXPECT_EQ(str(v), "13:14:15");
  // An invalid qualifier is not an error here: the value falls back to year to fraction(3), as the
  // three digits below show.
  v.qualifier = 0x7FFF;
  ASSERT_EQ(datetime_current(&v), 0);
  EXPECT_EQ(str(v), "2024-06-01 13:14:15.123");
}

TEST(DatetimeNow, DbtodayShiftsNow) {
  tqtest::FixedClock clock(2024, 6, 1, 13, 0, 0);
  tqtest::ScopedEnv env("DBTODAY", "1999-12-31 00:00:00");
  datetime_value v;
  ASSERT_EQ(datetime_now(&v), 0);
  // The first reading gives DBTODAY's own time although the clock stands at 13:00. From then on
  // the time passed on the clock is added, so 25 hours lead to 01:00 two dates later.
  EXPECT_EQ(str(v), "1999-12-31 00:00:00.00000");
  tqtest::FixedClock::advance(hours(25));
  ASSERT_EQ(datetime_now(&v), 0);
  EXPECT_EQ(str(v), "2000-01-01 01:00:00.00000");
}

TEST(DatetimeFormat, PictureConversion) {
  // Numeric fields get their zero-filled width, and a plain %F gets two fraction digits. A
  // trailing J2 or C1 turns the year into an era year with the full or short era name. A percent
  // sign at the end, or a width with no field letter, is an error.
  struct Case {
    const char* picture;
    int rc;
    const char* format;
  } cases[] = {
      {"%Y-%m-%d %H:%M:%S", 0, "%04Y-%02m-%02d %02H:%02M:%02S"},
      {"%3d/%-m", 0, "%3d/%-02m"},
      {"%H:%M:%S.%F", 0, "%02H:%02M:%02S.%iF2"},
      {"%F3", 0, "%iF3"},
      {"%Y-%mJ2", 0, "%EC%04.4Ey-%m"},
      {"%y/%dC1", 0, "%Eg%02.2Ey/%d"},
      {"100%", -1276, ""},
      {"%3", -1275, ""},
      {"%3/", -1275, ""},
  };
  for (const auto& c : cases) {
    // Starts as null so that free is harmless when the conversion fails and sets nothing. After
    // success the caller owns the text and releases it with free.
    char* format = nullptr;
    ASSERT_EQ(datetime_picture_convert(c.picture, &format), c.rc) << c.picture;
    if (c.rc == 0) {
      EXPECT_STREQ(format, c.format) << c.picture;
    }
    free(format);
  }
  char* format = nullptr;
  EXPECT_EQ(datetime_picture_convert(nullptr, &format), -1272);
}

TEST(DatetimeFormat, QualifierOfAFormat) {
  // The qualifier runs from the largest to the smallest unit the format mentions. A weekday name
  // needs the complete date, so %a %H starts at the year. Text without fields gives 0, and a
  // negative code comes back through the same result, which is why q is an int.
  struct Case {
    const char* format;
    int q;
  } cases[] = {
      {"%iY-%m-%d %H:%M:%S", kYearToSecond},
      {"%H:%M", dt_qualifier_make(DT_HOUR, DT_MINUTE, 0)},
      {"%a %H", dt_qualifier_make(DT_YEAR, DT_HOUR, 0)},
      {"%T", dt_qualifier_make(DT_HOUR, DT_SECOND, 0)},
      {"%S%iF3", dt_qualifier_make(DT_SECOND, DT_SECOND + 3, 0)},
      {"%c", dt_qualifier_make(DT_YEAR, DT_SECOND + 2, 0)},
      {"%F", dt_qualifier_make(DT_FRACTION, DT_SECOND + 2, 0)},
      {"literal", 0},
      {"%F7", -1275},
      {"%.6F", -1275},
  };
  for (const auto& c : cases) EXPECT_EQ(datetime_format_qualifier(c.format), c.q) << c.format;
}

TEST(DatetimeFormat, ResolvedFormats) {
  types_locale_set(types_locale_c());  // a locale without a date-and-time format
  tqtest::FixedClock clock(2024, 6, 1, 9, 5, 3);
  tqtest::ScopedEnv env;
  env.unset("DBTIME").unset("CX_DATETIME");
  datetime_value v = dt("1999-12-31 23:59:59", kYearToSecond);
  char buf[80];
  // With neither a format nor a variable set, the standard text is written and resolved stays
  // null.
  datetime_format_request req{nullptr, nullptr};
  ASSERT_EQ(datetime_format(&v, buf, sizeof buf - 1, &req), 0);
  EXPECT_STREQ(buf, "1999-12-31 23:59:59");
  EXPECT_EQ(req.resolved, nullptr);

  req.format = "%H:%M";
  ASSERT_EQ(datetime_format(&v, buf, sizeof buf - 1, &req), 0);
  EXPECT_STREQ(buf, "23:59");

  datetime_value hour = dt("13", dt_qualifier_make(DT_HOUR, DT_HOUR, 0));
  // The value has just an hour, so the weekday has to come from a date it does not contain.
  req.format = "%a %H";
  ASSERT_EQ(datetime_format(&hour, buf, sizeof buf - 1, &req), 0);
  EXPECT_STREQ(buf, "Sat 13");  // the date of today, 2024-06-01

  req.format = "%F7";
  EXPECT_EQ(datetime_format(&v, buf, sizeof buf - 1, &req), -1275);

  req.format = "%Y-%m-%d";
  // The text needs ten characters. The limit of five must hold even though the buffer behind it is
  // larger.
  EXPECT_EQ(datetime_format(&v, buf, 5, &req), -1273);  // the caller's length is kept

  datetime_value null;
  // The qualifier is set even for a null, as the value consists of both parts; a null is then
  // written as empty text with success.
  null.qualifier = kYearToSecond;
  decimal_set_null(&null.dec);
  req.format = nullptr;
  ASSERT_EQ(datetime_format(&null, buf, sizeof buf - 1, &req), 0);
  EXPECT_STREQ(buf, "");
}

TEST(DatetimeFormat, DbtimeAndCxDatetimeDriveTheText) {
  tqtest::ScopedEnv env("CX_DATETIME", "%d.%m.%iY %H.%M");
  env.unset("DBTIME");
  datetime_value v = dt("1999-12-31 23:59:59", kYearToSecond);
  EXPECT_EQ(str(v), "31.12.1999 23.59");
  // DBTIME wins while CX_DATETIME is still set. No settings call stands between the two
  // conversions, so a change to these variables takes effect at the next one, unlike DBDATE, after
  // which the DATE tests call date_settings_init.
  env.set("DBTIME", "%m/%d/%Y");
  EXPECT_EQ(str(v), "12/31/1999");
}

}  // namespace
