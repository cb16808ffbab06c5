// The "C" locale services the data types use until the client locale
// replaces them: the time formatter, its measure, the parser, money and the
// century rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/types/types_locale.h"
#include "locale/cx_errors.h"
#include "tests/types/fixed_clock.h"

namespace {

// Checks the function table from types_locale_c() by calling its entries directly, with tm_of
// building the records and fmt turning a formatter failure into the text "error". Failures are
// told by the return value, and the reason is left in an int that the caller supplies. Tests whose
// two-digit years depend on today hold a FixedClock for their whole run. The round trips format a
// record, parse the text into a record of another date and format that again, comparing texts
// because a format may carry only some of the fields. The last test replaces the global table and
// has to put it back.
types_tm tm_of(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int frac = 0) {
  types_tm tm;
  // Weekday and day of the year stay 0 and are not worked out from the date, so a test that prints
  // them must set them itself.
  std::memset(&tm, 0, sizeof tm);
  // Years count from 1900 and months from 0: January 2024 is stored as year 124, month 0.
  tm.year = y - 1900;
  tm.month = mo - 1;
  tm.mday = d;
  tm.hour = h;
  tm.minute = mi;
  tm.second = s;
  tm.fraction = frac;
  return tm;
}

// Passing a smaller max makes the formatter run out of room; it must not exceed the 64 bytes of
// out.
std::string fmt(const char* f, const types_tm& tm, int* err_out = nullptr, size_t max = 64) {
  char out[64];
  int err = 0;
  int n = types_locale_c()->time_format(out, max, f, &tm, &err);
  if (err_out) *err_out = err;
  // A count of 0 is an error only if err was set as well; otherwise the buffer is returned as it
  // is.
  return n == 0 && err ? "error" : std::string(out);
}

TEST(CLocaleFormat, Directives) {
  types_tm t = tm_of(2024, 1, 5, 0, 7, 9, 123456);
  t.wday = 5;
  // The fraction is in millionths and is cut, not rounded: 123456 gives 123 for %F3 and .12 for
  // %iF. In the combined era case, %EC gives 20 and %04.4Ey gives 0024, hence 200024.
  struct Case {
    const char* format;
    const char* out;
  } cases[] = {
      {"%d", "05"},
      {"%3d", " 05"},
      {"%-3d|", "05 |"},
      {"%.1d", "5"},
      {"%e", " 5"},
      {"%I", "12"},
      {"%j", "001"},
      {"%F3", "123"},
      {"%iF", ".12"},
      {"%Y", "2024"},
      {"%04Y-%02m-%02d", "2024-01-05"},
      {"%iy", "24"},
      {"%a %A %b %B", "Fri Friday Jan January"},
      {"%R", "0:7"},
      {"%.2T", "00:07:09"},
      {"%%", "%"},
      {"%EC%04.4Ey", "200024"},
      {"%D", "01/05/24"},
      {"%p", "AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.format, t), c.out) << c.format;
  types_tm pm = tm_of(2024, 1, 15, 13);
  EXPECT_EQ(fmt("%I %e", pm), "01 15");
  int err = 0;
  EXPECT_EQ(fmt("%F7", t, &err), "error");
  EXPECT_EQ(err, 22);
  EXPECT_EQ(fmt("%", t, &err), "error");
  EXPECT_EQ(err, 15);
  types_tm bad = tm_of(1, 1, 1);
  // Stored years are relative to 1900, so this is year -1, which the formatter refuses.
  bad.year = -1901;
  EXPECT_EQ(fmt("%Y", bad, &err), "error");
  EXPECT_EQ(err, 31);
  // The text 20240105 needs eight characters and a terminator, but only five bytes are offered.
  EXPECT_EQ(fmt("%Y%m%d", t, &err, 5), "error");
  EXPECT_EQ(err, 14);
}

TEST(CLocaleFormat, Measure) {
  const types_locale_ops* c = types_locale_c();
  // The measure is the longest text a format can give, without the terminator: 2 + 1 + 2 + 1 + 4 =
  // 10 here. For "%d %B" it is 2 + 1 + 9 = 12, as September is the longest month name. An unknown
  // directive gives -1.
  EXPECT_EQ(c->time_format_measure("%m/%d/%iY"), 10);
  EXPECT_EQ(c->time_format_measure("%D"), 8);
  EXPECT_EQ(c->time_format_measure("%d %B"), 12);
  EXPECT_EQ(c->time_format_measure("%q"), -1);
}

TEST(CLocaleParse, DatesAndTimes) {
  tqtest::FixedClock clock(2024, 6, 1);
  const types_locale_ops* c = types_locale_c();
  types_tm tm;
  std::memset(&tm, 0, sizeof tm);
  int err = 0;
  // The result points at the first character the format did not use, so trailing text is left to
  // the caller and is no error.
  const char* end = c->time_parse("25 Dec 1999 rest", "%d %b %iY", &tm, 'R', &err);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, " rest");
  EXPECT_EQ(tm.year, 99);
  EXPECT_EQ(tm.month, 11);
  // The input names no weekday; the parser works it out from the complete date, and 25 December
  // 1999 was a Saturday.
  EXPECT_EQ(tm.wday, 6);
  std::memset(&tm, 0, sizeof tm);
  ASSERT_NE(c->time_parse("03:04:05 PM", "%I:%M:%S %p", &tm, 'R', &err), nullptr);
  EXPECT_EQ(tm.hour, 15);
  std::memset(&tm, 0, sizeof tm);
  // Under rule 'P' the year must lie in the past: with today in 2024, 30 cannot be 2030 and
  // becomes 1930.
  ASSERT_NE(c->time_parse("1/2/30", "%m/%d/%y", &tm, 'P', &err), nullptr);
  EXPECT_EQ(tm.year + 1900, 1930);
  // Each part is valid alone, but February has no day 31, so the date as a whole is refused.
  EXPECT_EQ(c->time_parse("31 Feb 1999", "%d %b %iY", &tm, 'R', &err), nullptr);
  EXPECT_EQ(err, 37);
  EXPECT_EQ(c->time_parse("x", "%d", &tm, 'R', &err), nullptr);
  EXPECT_EQ(err, 37);
}

TEST(CLocaleCentury, RulesWithTodayFixed) {
  tqtest::FixedClock clock(2024, 6, 1);
  const types_locale_ops* c = types_locale_c();
  // The result is the leading two digits of the year, not the ordinal century. 'F' wants a date
  // after today: June 1 is today itself, so 24 becomes 2124, while July 1 is still ahead and stays
  // in 2024.
  EXPECT_EQ(c->century(6, 1, 24, 'F'), 21);
  EXPECT_EQ(c->century(7, 1, 24, 'F'), 20);
  EXPECT_EQ(c->century(6, 1, 30, 'P'), 19);
  EXPECT_EQ(c->century(6, 1, 10, 'P'), 20);
  // 'C' takes the nearest year. 2074 and 1974 are both 50 years away and the tie goes to 20; for
  // 75, 1975 is 49 years away and 2075 is 51, so it gives 19.
  EXPECT_EQ(c->century(6, 1, 74, 'C'), 20);
  EXPECT_EQ(c->century(6, 1, 75, 'C'), 19);
  EXPECT_EQ(c->century(6, 1, 75, 'R'), 20);
  EXPECT_EQ(c->century(2, 29, 23, 'F'), 21);  // February 29 becomes March 1 in 2023
}

TEST(CLocaleMoney, PlacesAndRefusals) {
  const types_locale_ops* c = types_locale_c();
  char out[32];
  int err = 0;
  ASSERT_GE(c->money_format(out, sizeof out, "%^!.2n", -3.5, &err), 0);
  EXPECT_STREQ(out, "-3.50");
  ASSERT_GE(c->money_format(out, sizeof out, "%^!.0n", 2.5, &err), 0);
  // A half is not rounded up here: 2.5 without decimals gives 2, not 3.
  EXPECT_STREQ(out, "2");
  // "1234.50" does not fit in four bytes, and the call fails instead of returning a cut amount.
  EXPECT_LT(c->money_format(out, 4, "%^!.2n", 1234.5, &err), 0);
  EXPECT_EQ(err, 14);
  EXPECT_LT(c->money_format(out, sizeof out, "%^!n", 1.0 / 0.0, &err), 0);
}

// Formats without separators read what the C formatter writes.
TEST(CLocaleParse, FormatsWithoutSeparatorsReadTheirOwnOutput) {
  tqtest::FixedClock clock(2024, 6, 1);
  const types_locale_ops* c = types_locale_c();
  for (const char* f :
       {"%Y%m%d", "%m%d%iY", "%iy%m%d", "%iY%m%d", "%d%m%y", "%C%y%m%d", "%H%M%S"}) {
    for (int y : {1999, 2024}) {
      for (int d : {1, 9, 10, 31}) {
        SCOPED_TRACE(std::string(f) + " " + std::to_string(y) + " " + std::to_string(d));
        types_tm tm = tm_of(y, 12, d, 7, 8, 9);
        std::string text = fmt(f, tm);
        // Starts from another date so that a date field the parser failed to set would change the
        // second text.
        types_tm back = tm_of(1971, 3, 3);
        int err = 0;
        const char* end = c->time_parse(text.c_str(), f, &back, 'C', &err);
        ASSERT_NE(end, nullptr) << text << " error " << err;
        EXPECT_EQ(*end, 0) << text;
        EXPECT_EQ(fmt(f, back), text);
      }
    }
  }
}

// Every directive through the C table: formatted, parsed back with the
// data types' century rule into a record of another date, formatted again.
TEST(CLocaleParse, EveryDirectiveReadsBack) {
  tqtest::FixedClock clock(2024, 6, 1);
  const types_locale_ops* c = types_locale_c();
  const char* const directives[] = {
      "%a",    "%A",  "%b",    "%B",       "%h",    "%C%y", "%d", "%e",           "%D",
      "%F",    "%F3", "%iF",   "%iF5",     "%iY",   "%iy",  "%H", "%I %p",        "%j",
      "%m",    "%M",  "%S",    "%R",       "%T",    "%u",   "%w", "%y",           "%Y",
      "%c",    "%x",  "%X",    "%r",       "x%ny",  "x%ty", "%%", "%04Y%02m%02d", "%Y%m%d%H%M%S",
      "%-4d|", "%3e", "%F3%H", "%S%iF2%M", "%iF5%d"};
  types_tm dates[] = {tm_of(2024, 3, 5, 13, 4, 5, 123456), tm_of(1999, 12, 31, 23, 59, 59, 999999),
                      tm_of(2000, 1, 1), tm_of(1975, 9, 9, 9, 9, 9, 90)};
  // These must agree with the dates above, because %a, %u and %j print them as stored. For March
  // 5, 2024 the day of the year is 31 + 29 + 4 = 64; January 1, 2000 keeps its 0.
  dates[0].wday = 2;
  dates[1].wday = 5;
  dates[2].wday = 6;
  dates[3].wday = 2;
  dates[0].yday = 64;
  dates[1].yday = 364;
  dates[3].yday = 251;
  for (const char* d : directives) {
    for (const types_tm& t : dates) {
      SCOPED_TRACE(std::string(d) + " " + std::to_string(t.year + 1900));
      std::string text = fmt(d, t);
      ASSERT_NE(text, "error");
      // Every date field differs from the four dates, so leftovers of this record cannot pass for
      // parsed values. Fields a directive does not carry keep these values, which is why texts are
      // compared and not records.
      types_tm back = tm_of(1988, 6, 15, 17, 45, 30, 500000);
      back.wday = 3;
      back.yday = 166;
      int err = 0;
      const char* end = c->time_parse(text.c_str(), d, &back, 'C', &err);
      ASSERT_NE(end, nullptr) << text << " error " << err;
      EXPECT_EQ(*end, 0) << text;
      EXPECT_EQ(fmt(d, back), text);
    }
  }
}

// Where the C parser now reads as the locale library's parser does: a
// field without a width takes all its digits unless another number
// follows, a complete date gets its weekday and day of the year, a month
// name may follow blanks, names are read in any case.
TEST(CLocaleParse, ReadsAsTheLocaleEngine) {
  tqtest::FixedClock clock(2024, 6, 1);
  const types_locale_ops* c = types_locale_c();
  types_tm tm = tm_of(1971, 3, 3);
  int err = 0;
  // All three digits are taken as one day, 123, which is out of range; the parser does not stop at
  // 12 and leave the 3.
  EXPECT_EQ(c->time_parse("123", "%d", &tm, 'C', &err), nullptr);
  EXPECT_EQ(err, CX_E_MDAY);
  EXPECT_EQ(c->time_parse("20245", "%Y", &tm, 'C', &err), nullptr);
  EXPECT_EQ(err, CX_E_INVAL);
  const char* end = c->time_parse("31.  dec 2024", "%d.%b %Y", &tm, 'C', &err);
  ASSERT_NE(end, nullptr) << err;
  EXPECT_EQ(*end, 0);
  // Counted from 0, so December 31 of a leap year is 365.
  EXPECT_EQ(tm.yday, 365);
  EXPECT_EQ(tm.wday, 2);
  EXPECT_EQ(tm.month, 11);
  tm = tm_of(1971, 3, 3);
  ASSERT_NE(c->time_parse("SATURDAY 1 january 0000", "%A %d %B %Y", &tm, 'C', &err), nullptr)
      << err;
  // Year 0 is accepted and stored as -1900, and its weekday is still worked out.
  EXPECT_EQ(tm.year, -1900);
  EXPECT_EQ(tm.wday, 6);
  EXPECT_EQ(c->time_parse("24", "%", &tm, 'C', &err), nullptr);
  EXPECT_EQ(err, CX_E_NOTFOUND);
  EXPECT_EQ(c->time_parse("24", nullptr, &tm, 'C', &err), nullptr);
  EXPECT_EQ(err, CX_E_NOTFOUND);
}

// A table whose conventions fail (after writing into the record): the
// money text keeps the C locale's point, never what the failed call left.
int failing_localeconv(types_lconv* out) {
  out->decimal_point = "X";
  out->mon_decimal_point = "Y";
  return -1;
}

TEST(CLocaleMoney, FailedConventionsGiveTheCPoint) {
  // Works on a copy so that only localeconv changes and the C table itself stays intact.
  types_locale_ops ops = *types_locale_c();
  ops.localeconv = failing_localeconv;
  types_locale_set(&ops);
  char out[32];
  int err = 0;
  int n = types_locale_c()->money_format(out, sizeof out, "%^!.2n", 12.25, &err);
  // Put back before the assertion, since ASSERT_GE leaves the test at once on failure and later
  // tests would then run with the failing conventions.
  types_locale_set(nullptr);
  ASSERT_GE(n, 0);
  EXPECT_STREQ(out, "12.25");
}

}  // namespace
