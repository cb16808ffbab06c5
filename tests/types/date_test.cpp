// DATE: day numbers against the C++ calendar for every valid day, the
// DBDATE grammar, text in both directions, the century rules of DBCENTURY
// and today under DBTODAY, with a fixed clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/locale_setup.h"
#include "base/types/date.h"
#include "base/types/types_seam.h"
#include "tests/support/scoped_env.h"
#include "tests/types/fixed_clock.h"

namespace {

using namespace std::chrono;

// Day number for a date that must be valid. An error is reported with the date and the test goes
// on.
date_value day_of(int y, int m, int d) {
  date_mdy mdy{static_cast<int16_t>(m), static_cast<int16_t>(d), static_cast<int16_t>(y)};
  date_value n = DATE_NULL;
  EXPECT_EQ(date_from_mdy(&mdy, &n), 0) << y << "-" << m << "-" << d;
  return n;
}

// Fixed year-month-day text built from date_to_mdy, so expected values do not depend on DBDATE or
// on the formatting code under test.
std::string iso(date_value n) {
  date_mdy mdy;
  if (date_to_mdy(n, &mdy) != 0) return "bad";
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d", mdy.year, mdy.month, mdy.day);
  return buf;
}

// Text in the format now in force, so a test that changes DBDATE or CX_DATE calls
// date_settings_init before using this.
std::string text(date_value n) {
  char buf[64];
  EXPECT_EQ(date_to_text(n, buf, sizeof buf), 0);
  return buf;
}

TEST(DateArithmetic, EveryDayAgainstTheCalendar) {
  // Day 0 of the numbering is 1899-12-31, which makes 1900-01-01 day 1 and gives earlier dates
  // negative numbers.
  const sys_days zero = sys_days{1899y / December / 31};
  // Runs through both limits. DATE_NULL must lie outside this range, because it converts to an
  // all-zero date and would fail the comparison.
  for (date_value n = DATE_MIN; n <= DATE_MAX; n++) {
    sys_days sd = zero + days{n};
    year_month_day ymd{sd};
    date_mdy mdy;
    ASSERT_EQ(date_to_mdy(n, &mdy), 0) << n;
    ASSERT_EQ(mdy.year, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(mdy.month, static_cast<int>(static_cast<unsigned>(ymd.month()))) << n;
    ASSERT_EQ(mdy.day, static_cast<int>(static_cast<unsigned>(ymd.day()))) << n;
    date_value back;
    ASSERT_EQ(date_from_mdy(&mdy, &back), 0);
    ASSERT_EQ(back, n);
    // Weekdays count from Sunday as 0, the same as c_encoding.
    ASSERT_EQ(date_weekday(n), static_cast<int>(weekday{sd}.c_encoding())) << n;
  }
}

// The conversion as it was first written: the year from the 400-year and
// 4-year cycles, then the months walked one at a time.
date_mdy walked_mdy(date_value n) {
  // 400 years have 146097 days, and 2774379 is 4 * 693594 + 3, which moves 0001-01-01 to the start
  // of the cycle. For n = 36518 this gives 2920451 / 146097 = 19 full centuries.
  int32_t c = (4 * n + 2774379) / 146097;
  // Zero-based day within the century: 36518 - 693960 + 693594 = 36152. The multiplication comes
  // before the division by 4 so that the quarter days are cut off once, at the end.
  int32_t n1 = n - c * 146097 / 4 + 693594;
  // Four years have 1461 days: (4 * 36152 + 3) / 1461 = 98, so the year is 1900 + 98 + 1 = 1999,
  // and the day of the year is 36152 - 35794 + 1 = 359.
  int32_t q = (4 * n1 + 3) / 1461;
  int year = 100 * c + q + 1;
  int yday = n1 - q * 1461 / 4 + 1;
  int month = 1;
  // The strict comparison keeps the last day of a month in that month. Day 359 of 1999 loses the
  // 334 days up to November and ends as December 25.
  while (month < 12 && yday > date_month_length(month, year)) {
    yday -= date_month_length(month, year);
    month++;
  }
  return date_mdy{static_cast<int16_t>(month), static_cast<int16_t>(yday),
                  static_cast<int16_t>(year)};
}

// A second check that needs no calendar library: the reference above uses integer arithmetic and
// takes just the month lengths from the code under test.
TEST(DateArithmetic, EveryDayAgainstTheMonthWalk) {
  for (date_value n = DATE_MIN; n <= DATE_MAX; n++) {
    date_mdy want = walked_mdy(n);
    date_mdy got;
    ASSERT_EQ(date_to_mdy(n, &got), 0) << n;
    ASSERT_EQ(got.year, want.year) << n;
    ASSERT_EQ(got.month, want.month) << n;
    ASSERT_EQ(got.day, want.day) << n;
  }
}

TEST(DateArithmetic, EdgesAndErrors) {
  EXPECT_EQ(day_of(1900, 1, 1), 1);
  EXPECT_EQ(date_weekday(1), 1);  // Monday
  EXPECT_EQ(day_of(1899, 12, 31), 0);
  EXPECT_EQ(day_of(1, 1, 1), DATE_MIN);
  EXPECT_EQ(day_of(9999, 12, 31), DATE_MAX);
  // Called for the check inside day_of: 2000 divides by 400 and so keeps its February 29, while
  // 1900 below does not.
  day_of(2000, 2, 29);
  struct Bad {
    int y, m, d, rc;
  } bad[] = {
      {1900, 2, 29, DATE_E_DAY},   {0, 1, 1, DATE_E_YEAR},    {10000, 1, 1, DATE_E_YEAR},
      {1999, 13, 1, DATE_E_MONTH}, {1999, 4, 31, DATE_E_DAY}, {1999, 1, 0, DATE_E_DAY},
  };
  // Each part has its own error code, so a caller can tell a bad year from a bad month or day. The
  // year 10000 still fits in int16_t and reaches the range check unchanged.
  for (const auto& b : bad) {
    date_mdy mdy{static_cast<int16_t>(b.m), static_cast<int16_t>(b.d), static_cast<int16_t>(b.y)};
    date_value n;
    EXPECT_EQ(date_from_mdy(&mdy, &n), b.rc) << b.y << "-" << b.m << "-" << b.d;
  }
  // An all-zero date is the null date and is accepted, although a zero year with a real month and
  // day is DATE_E_YEAR above.
  date_mdy mdy{0, 0, 0};
  date_value n = 5;
  EXPECT_EQ(date_from_mdy(&mdy, &n), 0);
  EXPECT_EQ(n, DATE_NULL);
  EXPECT_EQ(date_to_mdy(DATE_NULL, &mdy), 0);
  EXPECT_EQ(mdy.year, 0);
  EXPECT_EQ(date_to_mdy(DATE_MAX + 1, &mdy), DATE_E_RANGE);
  EXPECT_EQ(date_to_mdy(DATE_MIN - 1, &mdy), DATE_E_RANGE);
  // The null date gives 0, which is also Sunday, so a caller has to test for null before using the
  // weekday.
  EXPECT_EQ(date_weekday(DATE_NULL), 0);
  EXPECT_EQ(date_is_leap(2000), 1);
  EXPECT_EQ(date_is_leap(1900), 0);
  EXPECT_EQ(date_is_leap(2024), 1);
}

// The order array lists the fields as they stand in the text, with 1 for day, 2 for month and 3
// for year. Without a separator character a slash is used, and 0 means none at all. Letters may be
// in lower case, and YY asks for two year digits just as Y2 does.
TEST(DateSettings, DbdateGrammar) {
  struct Case {
    const char* dbdate;
    int rc;
    const char* format;
    int o0, o1, o2, era;
  } cases[] = {
      {"MDY4/", 0, "%m/%d/%iY", 2, 1, 3, 0},
      {"DMY4.", 0, "%d.%m.%iY", 1, 2, 3, 0},
      {"Y2MD-", 0, "%iy-%m-%d", 3, 2, 1, 0},
      {"y4md0", 0, "%iY%m%d", 3, 2, 1, 0},
      {"DMY2", 0, "%d/%m/%iy", 1, 2, 3, 0},
      {"MDYY,", 0, "%m,%d,%iy", 2, 1, 3, 0},
      {"MDY4/C1", 0, "%m/%d/%Eg%04.4Ey", 2, 1, 3, 2},
      {"DMY2-J2", 0, "%d-%m-%EC%02.2Ey", 1, 2, 3, 1},
      {"EY4MD", 0, "%EC%04.4Ey/%m/%d", 3, 2, 1, 3},
      {"NYMD", 0, "%Eg%04.4Ey/%m/%d", 3, 2, 1, 1},
      {"", DATE_E_FORMAT, "", 0, 0, 0, 0},
      {"MDX", DATE_E_FORMAT, "", 0, 0, 0, 0},
      {"MMY4", DATE_E_FORMAT, "", 0, 0, 0, 0},
      {"MD", DATE_E_FORMAT, "", 0, 0, 0, 0},
      {"MDY4/X", DATE_E_FORMAT, "", 0, 0, 0, 0},
      {"MDY3", DATE_E_FORMAT, "", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    char format[64] = "";
    int order[3] = {0, 0, 0};
    int era = -1;
    ASSERT_EQ(date_parse_dbdate(c.dbdate, format, sizeof format, order, &era), c.rc) << c.dbdate;
    // After a refusal the output arguments are not looked at, so the table leaves them blank.
    if (c.rc != 0) continue;
    EXPECT_STREQ(format, c.format) << c.dbdate;
    EXPECT_EQ(order[0], c.o0) << c.dbdate;
    EXPECT_EQ(order[1], c.o1) << c.dbdate;
    EXPECT_EQ(order[2], c.o2) << c.dbdate;
    EXPECT_EQ(era, c.era) << c.dbdate;
  }
}

TEST(DateSettings, DefaultFormatIsMonthDayYear) {
  tqtest::ScopedEnv env;
  env.unset("DBDATE").unset("CX_DATE");
  date_settings_init();
  const char* format = nullptr;
  int order[3];
  int era;
  ASSERT_EQ(date_settings_get(&format, order, &era), 0);
  EXPECT_STREQ(format, "%m/%d/%iY");
  EXPECT_EQ(order[0], DATE_ORDER_MONTH);
  EXPECT_EQ(text(day_of(1999, 12, 25)), "12/25/1999");
  // The null date is written as empty text and still counts as success.
  EXPECT_EQ(text(DATE_NULL), "");
}

TEST(DateSettings, BadDbdateLeavesNoFormat) {
  tqtest::ScopedEnv env;
  env.unset("DBDATE");
  // The locale is loaded while DBDATE is unset, so the error below belongs to the
  // date_settings_init call and not to an earlier step.
  ASSERT_EQ(loc_ensure(), 0);
  env.set("DBDATE", "QQQ");
  EXPECT_EQ(date_settings_init(), DATE_E_FORMAT);
  // The failure is kept: later calls return the same code, and even a well-formed date is refused
  // until the settings are read again with a valid value. All three outputs may be null when just
  // the status is wanted.
  EXPECT_EQ(date_settings_get(nullptr, nullptr, nullptr), DATE_E_FORMAT);
  date_value d;
  EXPECT_EQ(date_from_text("12/25/1999", &d), DATE_E_FORMAT);
}

TEST(DateText, DbdateDayMonthYearWithPoint) {
  tqtest::ScopedEnv env("DBDATE", "DMY4.");
  date_settings_init();
  EXPECT_EQ(text(DATE_MAX), "31.12.9999");
  EXPECT_EQ(text(DATE_MIN), "01.01.0001");
  date_value d;
  ASSERT_EQ(date_from_text("31.12.9999", &d), 0);
  EXPECT_EQ(d, DATE_MAX);
  char small[5];
  // The text needs ten characters and a terminator, so five bytes must give an error instead of an
  // overrun or a shortened date.
  EXPECT_NE(date_to_text(DATE_MAX, small, sizeof small), 0);  // the caller's size is kept
}

TEST(DateText, MonthDayYearInputForms) {
  tqtest::FixedClock clock(2024, 6, 1);
  tqtest::ScopedEnv env("DBDATE", "MDY4/");
  env.unset("DBCENTURY");
  date_settings_init();
  // The separator in the input need not match DBDATE and may be missing, as in 12251999. With
  // DBCENTURY unset, 99 falls in the clock's century as 2099. Field order is not guessed:
  // 13/01/1999 is a bad month and is not read as the 13th of January. Anything but blanks after
  // the year is an error.
  struct Case {
    const char* in;
    int rc;
    const char* out;
  } cases[] = {
      {"12/25/1999", 0, "1999-12-25"},   {"12-25-1999", 0, "1999-12-25"},
      {"12251999", 0, "1999-12-25"},     {" 12.25.1999 ", 0, "1999-12-25"},
      {"122599", 0, "2099-12-25"},       {"12/251999", 0, "1999-12-25"},
      {"Dec 25 1999", 0, "1999-12-25"},  {"december 25, 1999", 0, "1999-12-25"},
      {"1/2/3", 0, "2003-01-02"},        {"13/01/1999", DATE_E_MONTH, ""},
      {"02/30/1999", DATE_E_DAY, ""},    {"02/29/2000", 0, "2000-02-29"},
      {"12/25/1999 7", DATE_E_TEXT, ""}, {"12/25", DATE_E_TEXT, ""},
      {"xyz", DATE_E_TEXT, ""},          {"12/25/10000", DATE_E_TEXT, ""},
      {"12/25/1999x", DATE_E_TEXT, ""},  {"Dec 25 1999 AD", DATE_E_TEXT, ""},
      {"12/25/1999.", DATE_E_TEXT, ""},  {"12/25/1999 \t", 0, "1999-12-25"},
  };
  for (const auto& c : cases) {
    // Day 0 is a real date, 1899-12-31, so a refused text has to overwrite it with DATE_NULL.
    date_value d = 0;
    ASSERT_EQ(date_from_text(c.in, &d), c.rc) << c.in;
    if (c.rc == 0) {
      EXPECT_EQ(iso(d), c.out) << c.in;
    } else {
      EXPECT_EQ(d, DATE_NULL) << c.in;
    }
  }
  date_value d = 0;
  // Blank input is a null date, not an error.
  ASSERT_EQ(date_from_text("   ", &d), 0);
  EXPECT_EQ(d, DATE_NULL);
}

TEST(DateText, LocaleFormatFromCxDate) {
  tqtest::ScopedEnv env("CX_DATE", "%d %b %iY");
  env.unset("DBDATE");
  date_settings_init();
  EXPECT_EQ(text(day_of(1999, 12, 25)), "25 Dec 1999");
  date_value d;
  ASSERT_EQ(date_from_text("25 Dec 1999", &d), 0);
  EXPECT_EQ(iso(d), "1999-12-25");
  // A day that the month does not have is refused and does not run over into March.
  EXPECT_NE(date_from_text("31 Feb 1999", &d), 0);
}

TEST(DateText, PictureOfDbtoday) {
  date_value d;
  // The picture alone gives the field order, so no date_settings_init is needed here.
  ASSERT_EQ(date_from_text_picture(&d, "yyyy/mm/dd", "1999/12/31"), 0);
  EXPECT_EQ(iso(d), "1999-12-31");
  ASSERT_EQ(date_from_text_picture(&d, "dd.mmm.yyyy", "05.Mar.2001"), 0);
  EXPECT_EQ(iso(d), "2001-03-05");
  // A picture without a year cannot name a day, and the fault is reported as one of the format,
  // not of the text.
  EXPECT_EQ(date_from_text_picture(&d, "mm/dd", "12/31"), DATE_E_FORMAT);
}

// Century of a two-digit year for each rule, today being 2024-06-01.
TEST(DateCentury, RulesOfDbcentury) {
  // F needs a date after today, so 06/01/24, today itself, moves on to 2124. P turns 30 into 1930.
  // C takes the nearest year: 75 is 49 years back but 51 ahead and becomes 1975, while 74, fifty
  // years off either way, becomes 2074. R stays in the current century, and an unknown letter or
  // no rule does the same.
  struct Case {
    const char* rule;
    const char* in;
    const char* out;
  } cases[] = {
      {"F", "06/01/24", "2124-06-01"},     {"F", "07/01/24", "2024-07-01"},
      {"P", "06/01/30", "1930-06-01"},     {"P", "06/01/10", "2010-06-01"},
      {"C", "06/01/74", "2074-06-01"},     {"C", "06/01/75", "1975-06-01"},
      {"R", "06/01/99", "2099-06-01"},     {"X", "06/01/99", "2099-06-01"},
      {nullptr, "06/01/99", "2099-06-01"},
  };
  for (const auto& c : cases) {
    ::testing::ScopedTrace trace(__FILE__, __LINE__,
                                 std::string(c.rule ? c.rule : "unset") + " " + c.in);
    tqtest::FixedClock clock(2024, 6, 1, 12);
    tqtest::ScopedEnv env("DBDATE", "MDY2/");
    if (c.rule) env.set("DBCENTURY", c.rule);
    else env.unset("DBCENTURY");
    // The rule is held in the thread state; without this reset the letter of the previous case
    // could stay in force.
    tqtypes::thread_state().century_rule = 0;
    date_settings_init();
    date_value d;
    ASSERT_EQ(date_from_text(c.in, &d), 0);
    EXPECT_EQ(iso(d), c.out);
  }
}

// DBTODAY is "today" for the century rules as well as for date_today.
TEST(DateCentury, RulesTakeTodayFromDbtoday) {
  // With today at 1950-06-01, the last two cases lie one day on either side: May 31 is already
  // past and June 2 still ahead, so both stay in 1950. The first four show 60 as ten years ahead,
  // which P alone moves back a century.
  struct Case {
    const char* rule;
    const char* in;
    const char* out;
  } cases[] = {
      {"R", "01/01/60", "1960-01-01"}, {"P", "01/01/60", "1860-01-01"},
      {"F", "01/01/60", "1960-01-01"}, {"C", "01/01/60", "1960-01-01"},
      {"P", "05/31/50", "1950-05-31"}, {"F", "06/02/50", "1950-06-02"},
  };
  for (const auto& c : cases) {
    ::testing::ScopedTrace trace(__FILE__, __LINE__, std::string(c.rule) + " " + c.in);
    // The clock stays in 2024, so a rule that read it directly would give other centuries, for
    // example 2060 under R.
    tqtest::FixedClock clock(2024, 6, 1, 12);
    tqtest::ScopedEnv env("DBDATE", "MDY2/");
    env.set("DBCENTURY", c.rule).set("DBTODAY", "1950-06-01 00:00:00");
    tqtypes::thread_state().century_rule = 0;
    // Drops what was remembered about today, so that DBTODAY is read again for this case.
    tqtypes::today_flags() = 0;
    date_settings_init();
    date_value today;
    // Checked before the rule, so a DBTODAY that did not take effect fails here and not as a
    // puzzling century.
    ASSERT_EQ(date_today(&today), 0);
    EXPECT_EQ(iso(today), "1950-06-01");
    date_value d;
    ASSERT_EQ(date_from_text(c.in, &d), 0);
    EXPECT_EQ(iso(d), c.out);
    tqtypes::today_flags() = 0;
  }
}

TEST(DateToday, ClockWithoutDbtoday) {
  // One second before midnight, so the smallest step of the clock must change the date.
  tqtest::FixedClock clock(2024, 6, 1, 23, 59, 59);
  tqtest::ScopedEnv env;
  env.unset("DBTODAY");
  date_value d;
  ASSERT_EQ(date_today(&d), 0);
  EXPECT_EQ(iso(d), "2024-06-01");
  tqtest::FixedClock::advance(std::chrono::seconds(1));
  ASSERT_EQ(date_today(&d), 0);
  EXPECT_EQ(iso(d), "2024-06-02");
}

TEST(DateToday, DbtodayFixesTheDayAndThenAdvances) {
  tqtest::FixedClock clock(2024, 6, 1, 10, 0, 0);
  tqtest::ScopedEnv env("DBTODAY", "1999-12-31 00:00:00");
  date_value d;
  ASSERT_EQ(date_today(&d), 0);
  EXPECT_EQ(iso(d), "1999-12-31");
  // DBTODAY sets a starting point and does not freeze the day: a full day on the clock moves
  // 1999-12-31 to 2000-01-01.
  tqtest::FixedClock::advance(std::chrono::hours(24));
  ASSERT_EQ(date_today(&d), 0);
  EXPECT_EQ(iso(d), "2000-01-01");
}

TEST(DateToday, UnreadableDbtodayFallsBackToTheClock) {
  tqtest::FixedClock clock(2024, 6, 1, 10, 0, 0);
  tqtest::ScopedEnv env("DBTODAY", "not a date");
  date_value d;
  // Bad text in DBTODAY is not reported to the caller; the call succeeds with the clock's date.
  ASSERT_EQ(date_today(&d), 0);
  EXPECT_EQ(iso(d), "2024-06-01");
}

}  // namespace
