// Calendars: the documented conversion vectors, sweeps over every day of
// each calendar's range (Gregorian to local and back), range edges, the
// century rules with a fixed today, Gregorian day numbers, and the copies
// of a locale's time names.
#include <gtest/gtest.h>

#include <cstring>

#include "locale/cx_calendar.h"
#include "locale/cx_calendars.h"
#include "locale/cx_errors.h"
#include "tests/locale/locale_env.h"

namespace {

// Owns an otherwise empty locale with the chosen calendar and destroys it at the end of the scope,
// so that the conversions can be tested without loading a locale file.
struct NullLocale {
  explicit NullLocale(int calendar) {
    cx_create_null_locale_4(&loc);
    loc->time.calendar = calendar;
  }
  ~NullLocale() { cx_destroy_locale(loc); }
  cx_locale* loc = nullptr;
};

// Fills a record from an ordinary date. Years count from 1900 and months from 0, so 622-07-18 is
// stored as year -1278, month 6, day 18. The month goes in twice, as position and as index of its
// name, and the remaining fields are zero.
void greg(int* rec, int y, int m, int d) {
  std::memset(rec, 0, sizeof(int) * CX_TM13_SIZE);
  rec[CX_TM_YEAR] = y - 1900;
  rec[CX_TM_MON] = m - 1;
  rec[CX_TM_MON_NAME] = m - 1;
  rec[CX_TM_MDAY] = d;
}

TEST(Calendar, DocumentedVectors) {
  NullLocale isl(CX_CAL_ISLAMIC), heb(CX_CAL_HEBREW);
  int in[CX_TM13_SIZE], out[CX_TM13_SIZE];
  // The first day of the Islamic calendar: year 1, month 0, day 1.
  greg(in, 622, 7, 18);
  ASSERT_EQ(cx_cal_gregorian_to_local(isl.loc, in, out), 0);
  EXPECT_EQ(out[CX_TM_YEAR] + 1900, 1);
  EXPECT_EQ(out[CX_TM_MON], 0);
  EXPECT_EQ(out[CX_TM_MDAY], 1);
  greg(in, 622, 7, 17);
  // One day too early. The hour is set so that the check for an all-zero result also proves that
  // nothing is copied through on failure.
  in[CX_TM_HOUR] = 5;
  EXPECT_EQ(cx_cal_gregorian_to_local(isl.loc, in, out), -1);
  for (int v : out) EXPECT_EQ(v, 0);
  EXPECT_EQ(isl.loc->error, 31);

  greg(in, 2000, 1, 1);
  // Time fields are not part of the conversion and must arrive unchanged beside the new date.
  in[CX_TM_HOUR] = 13;
  in[CX_TM_FRACTION] = 77;
  ASSERT_EQ(cx_cal_gregorian_to_local(isl.loc, in, out), 0);
  EXPECT_EQ(out[CX_TM_YEAR] + 1900, 1420);
  // Months count from 0 in the local calendar too, so 8 is the ninth month.
  EXPECT_EQ(out[CX_TM_MON], 8);
  EXPECT_EQ(out[CX_TM_MDAY], 25);
  EXPECT_EQ(out[CX_TM_WDAY], 6);  // a Saturday
  EXPECT_EQ(out[CX_TM_HOUR], 13);
  EXPECT_EQ(out[CX_TM_FRACTION], 77);
  ASSERT_EQ(cx_cal_gregorian_to_local(heb.loc, in, out), 0);
  EXPECT_EQ(out[CX_TM_YEAR] + 1900, 5760);
  EXPECT_EQ(out[CX_TM_MON], 3);
  EXPECT_EQ(out[CX_TM_MDAY], 23);

  greg(in, 2024, 3, 11);
  ASSERT_EQ(cx_cal_gregorian_to_local(heb.loc, in, out), 0);
  EXPECT_EQ(out[CX_TM_YEAR] + 1900, 5784);
  EXPECT_EQ(out[CX_TM_MON], 6);
  // Position and name part ways in a Hebrew leap year. Adar II is the seventh month, position 6,
  // but its name has index 13, since the two Adars of a leap year have their own names behind the
  // twelve ordinary ones.
  EXPECT_EQ(out[CX_TM_MON_NAME], 13);
  EXPECT_EQ(out[CX_TM_MDAY], 1);
  // Adar I of the same leap year: month number 5, name index 12.
  greg(in, 2024, 2, 20);
  ASSERT_EQ(cx_cal_gregorian_to_local(heb.loc, in, out), 0);
  EXPECT_EQ(out[CX_TM_MON], 5);
  EXPECT_EQ(out[CX_TM_MON_NAME], 12);
  // And back by the name index alone.
  out[CX_TM_MON] = -1;
  int back[CX_TM13_SIZE];
  ASSERT_EQ(cx_cal_local_to_gregorian(heb.loc, out, back), 0);
  EXPECT_EQ(back[CX_TM_YEAR] + 1900, 2024);
  EXPECT_EQ(back[CX_TM_MON], 1);
  EXPECT_EQ(back[CX_TM_MDAY], 20);
}

TEST(Calendar, ArabicAndUnknownCalendarsFailWithAnErrorNumber) {
  // This calendar can be set on a locale, but neither direction of the conversion works for it.
  NullLocale ar(CX_CAL_ARABIC);
  int in[CX_TM13_SIZE], out[CX_TM13_SIZE];
  greg(in, 2000, 1, 1);
  EXPECT_EQ(cx_cal_gregorian_to_local(ar.loc, in, out), -1);
  EXPECT_NE(ar.loc->error, 0);
  EXPECT_EQ(cx_cal_local_to_gregorian(ar.loc, in, out), -1);
}

TEST(Calendar, LocalDatesThatDoNotExistAreRefused) {
  NullLocale heb(CX_CAL_HEBREW), isl(CX_CAL_ISLAMIC);
  int rec[CX_TM13_SIZE] = {0}, out[CX_TM13_SIZE];
  rec[CX_TM_YEAR] = 5783 - 1900;  // a common year: 12 months
  rec[CX_TM_MON] = 12;
  rec[CX_TM_MDAY] = 1;
  EXPECT_EQ(cx_cal_local_to_gregorian(heb.loc, rec, out), -1);
  rec[CX_TM_MON] = -1;
  // The same missing month, now by name: index 12 is Adar I, which a common year does not have.
  rec[CX_TM_MON_NAME] = 12;
  EXPECT_EQ(cx_cal_local_to_gregorian(heb.loc, rec, out), -1);
  rec[CX_TM_MON] = 1;
  // Hebrew months have 29 or 30 days, so day 31 cannot exist.
  rec[CX_TM_MDAY] = 31;
  EXPECT_EQ(cx_cal_local_to_gregorian(heb.loc, rec, out), -1);
  rec[CX_TM_YEAR] = 1420 - 1900;
  // With neither position nor name there is no month to convert.
  rec[CX_TM_MON] = -1;
  rec[CX_TM_MON_NAME] = -1;
  rec[CX_TM_MDAY] = 1;
  EXPECT_EQ(cx_cal_local_to_gregorian(isl.loc, rec, out), -1);
  rec[CX_TM_MON] = 1;
  rec[CX_TM_MDAY] = 30;  // the second month has 29 days
  EXPECT_EQ(cx_cal_local_to_gregorian(isl.loc, rec, out), -1);
  // The day is valid again, so the year alone is the reason for the refusal.
  rec[CX_TM_YEAR] = 10000 - 1900;
  rec[CX_TM_MDAY] = 1;
  EXPECT_EQ(cx_cal_local_to_gregorian(isl.loc, rec, out), -1);
}

// Gregorian to local and back for every day of the calendar's range; the
// local dates must advance by exactly one day each time.
void sweep(int calendar, int y0, int m0, int d0, int y1, int m1, int d1) {
  NullLocale l(calendar);
  int64_t first = cx_greg_days(y0, m0, d0), last = cx_greg_days(y1, m1, d1);
  int prev[CX_TM13_SIZE] = {0};
  // Runs one day past each end of the range, so that the refusal just outside is tested along with
  // the dates inside.
  for (int64_t g = first - 1; g <= last + 1; g++) {
    int64_t y;
    int m, d;
    cx_greg_from_days(g, &y, &m, &d);
    int in[CX_TM13_SIZE], out[CX_TM13_SIZE], back[CX_TM13_SIZE];
    greg(in, static_cast<int>(y), m, d);
    int rc = cx_cal_gregorian_to_local(l.loc, in, out);
    if (g < first || g > last) {
      // Assertions rather than expectations: the first bad day ends the sweep, instead of
      // reporting up to millions of failures.
      ASSERT_EQ(rc, -1) << y << "-" << m << "-" << d;
      continue;
    }
    ASSERT_EQ(rc, 0) << y << "-" << m << "-" << d;
    // Weekdays count from Sunday as 0. A day number divisible by 7 is a Monday, so it gives 1.
    ASSERT_EQ(out[CX_TM_WDAY], static_cast<int>((g + 1) % 7));
    ASSERT_EQ(cx_cal_local_to_gregorian(l.loc, out, back), 0) << y << "-" << m << "-" << d;
    ASSERT_EQ(back[CX_TM_YEAR], in[CX_TM_YEAR]);
    ASSERT_EQ(back[CX_TM_MON], in[CX_TM_MON]);
    ASSERT_EQ(back[CX_TM_MDAY], in[CX_TM_MDAY]);
    ASSERT_EQ(back[CX_TM_WDAY], out[CX_TM_WDAY]);
    // The first day has no predecessor; prev still holds zeros there.
    if (g > first) {
      // The successor of a date is either the next day of the month, the first of the next month,
      // or the first day of the next year. Anything else means a gap or a date that occurs twice.
      bool next_day = out[CX_TM_YEAR] == prev[CX_TM_YEAR] && out[CX_TM_MON] == prev[CX_TM_MON] &&
                      out[CX_TM_MDAY] == prev[CX_TM_MDAY] + 1;
      bool next_month = out[CX_TM_YEAR] == prev[CX_TM_YEAR] &&
                        out[CX_TM_MON] == prev[CX_TM_MON] + 1 && out[CX_TM_MDAY] == 1;
      bool next_year = out[CX_TM_YEAR] == prev[CX_TM_YEAR] + 1 && out[CX_TM_MON] == 0 &&
                       out[CX_TM_MDAY] == 1 && out[CX_TM_YDAY] == 0;
      ASSERT_TRUE(next_day || next_month || next_year) << y << "-" << m << "-" << d;
      // Within a year the day of the year rises by one. The change of year is covered above, where
      // it must restart at 0.
      if (next_day || next_month) {
        ASSERT_EQ(out[CX_TM_YDAY], prev[CX_TM_YDAY] + 1);
      }
    }
    std::memcpy(prev, out, sizeof prev);
  }
}

// Each of the two sweeps makes about 3.5 million round trips.
TEST(CalendarSweep, IslamicEveryDay) { sweep(CX_CAL_ISLAMIC, 622, 7, 18, 10323, 10, 20); }
TEST(CalendarSweep, HebrewEveryDay) { sweep(CX_CAL_HEBREW, 1, 1, 1, 10000, 2, 23); }
TEST(CalendarSweep, GregorianIsTheIdentity) {
  NullLocale l(CX_CAL_GREGORIAN);
  // The values form no real date. The Gregorian case must hand them back unchanged, without
  // checking or normalizing them.
  int in[CX_TM13_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, out[CX_TM13_SIZE];
  ASSERT_EQ(cx_cal_gregorian_to_local(l.loc, in, out), 0);
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
}

TEST(Calendar, DayNumbersAndLeapYears) {
  EXPECT_TRUE(cx_is_leap_year(2000));
  // Divisible by 100 but not by 400, unlike 2000.
  EXPECT_FALSE(cx_is_leap_year(1900));
  EXPECT_TRUE(cx_is_leap_year(2024));
  int cell = 0;
  // A bare int stands in for the locale. This works only as long as the error number is the first
  // member and the function touches nothing else of the locale.
  cx_locale* loc = reinterpret_cast<cx_locale*>(&cell);
  int32_t days = 5;
  // The order is month, day, year. Day 1 is 1900-01-01, which makes the last day of 1899 day 0.
  int16_t d1[3] = {1, 1, 1900}, d0[3] = {12, 31, 1899}, z[3] = {0, 0, 0};
  ASSERT_EQ(cx_date_to_days(loc, d1, &days), 0);
  EXPECT_EQ(days, 1);
  ASSERT_EQ(cx_date_to_days(loc, d0, &days), 0);
  EXPECT_EQ(days, 0);
  ASSERT_EQ(cx_date_to_days(loc, z, &days), 0);
  // An all-zero date is no error; it becomes the smallest 32-bit number.
  EXPECT_EQ(static_cast<uint32_t>(days), 0x80000000u);
  // One wrong part each, because each has its own error number: 31 for the year, 30 for the month,
  // 27 for the day. February 2000 has 29 days, so the 30th fails even in a leap year.
  int16_t bad_y[3] = {1, 1, 10000}, bad_m[3] = {13, 1, 2000}, bad_d[3] = {2, 30, 2000};
  EXPECT_EQ(cx_date_to_days(loc, bad_y, &days), -1);
  EXPECT_EQ(cell, 31);
  EXPECT_EQ(cx_date_to_days(loc, bad_m, &days), -1);
  EXPECT_EQ(cell, 30);
  EXPECT_EQ(cx_date_to_days(loc, bad_d, &days), -1);
  EXPECT_EQ(cell, 27);
  // The day numbers agree with the Gregorian day count.
  int16_t d2[3] = {3, 11, 2024};
  ASSERT_EQ(cx_date_to_days(loc, d2, &days), 0);
  EXPECT_EQ(days, cx_greg_days(2024, 3, 11) - cx_greg_days(1899, 12, 31));
}

class CenturyTest : public ::testing::Test {
 protected:
  // Today becomes 1 June 2024: the day comes first here, while the calls under test take the month
  // first.
  void SetUp() override { cx_set_current_time(1, 6, 2024); }
  void TearDown() override { cx_reset_time(); }
  NullLocale greg{CX_CAL_GREGORIAN};
};

TEST_F(CenturyTest, Rules) {
  cx_locale* loc = greg.loc;
  // F takes the next such date after today, so 6/1/24, which is today, goes to 2124 while 7/1/24
  // stays in 2024. P looks back: 30 gives 1930. C takes the nearest: 2074-06-01 is 18262 days away
  // and 1974-06-01 is 18263, so 74 gives 20, but 75 gives 19. R keeps the current century, and so
  // does the unknown X. A full year such as 1999 returns its own century.
  struct Case {
    int month, day, yy;
    char rule;
    int want;
  } cases[] = {
      {6, 1, 24, 'F', 21},  {7, 1, 24, 'F', 20},   {0, 0, 30, 'P', 19}, {0, 0, 10, 'P', 20},
      {6, 1, 74, 'C', 20},  {6, 1, 75, 'C', 19},   {6, 1, 99, 'R', 20}, {6, 1, 5, 'X', 20},
      {2, 29, 23, 'F', 21}, {1, 1, 1999, 'C', 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yy << " " << c.rule);
    EXPECT_EQ(cx_getcentury(loc, c.month, c.day, c.yy, c.rule), c.want);
  }
  NullLocale heb(CX_CAL_HEBREW), isl(CX_CAL_ISLAMIC);
  // The nearest year is sought in the locale's own calendar. Today lies in 5784, so 60 means 5760
  // and not 5860; in the Islamic calendar it lies in 1445, so 20 means 1420.
  EXPECT_EQ(cx_getcentury(heb.loc, 1, 1, 60, 'C'), 57);
  EXPECT_EQ(cx_getcentury(isl.loc, 1, 1, 20, 'C'), 14);
}

TEST_F(CenturyTest, TiesGoTheDocumentedWay) {
  // Today 2050-01-01: 2000-01-01 is 18263 days away, 2100-01-01 18262.
  cx_set_current_time(1, 1, 2050);
  EXPECT_EQ(cx_getcentury(greg.loc, 1, 1, 0, 'C'), 21);
  cx_reset_time();
  // After the reset the fixed date no longer applies, so the result depends on the day of the run
  // and only a lower bound can be checked.
  EXPECT_GE(cx_getcentury(greg.loc, 1, 1, 50, 'R'), 19);
}

class TimeInfoTest : public cxtest::LocaleTest {};

TEST_F(TimeInfoTest, CopiesOfTheNameLists) {
  cxtest::LcoText t = cxtest::latin1_locale();
  t.time =
      cxtest::time_section("gregorian", {"+:0:1989/01/08:+*:Heisei:%EC%Ey:%Y"}, {"o", "i"}, 13);
  cx_locale* loc = load_ok(t.text());
  char** list = nullptr;
  int count = 0;
  ASSERT_EQ(cx_mbstimeinfo(loc, 1, &list, &count), 0);
  ASSERT_EQ(count, 7);
  EXPECT_STREQ(list[3], "Wednesday");
  // The caller owns the copies. Each string is released before the list, because the list holds
  // the only pointers to them.
  for (int i = 0; i < count; i++) cx_destroystring(list[i]);
  cx_destroystring(list);
  ASSERT_EQ(cx_mbstimeinfo(loc, 3, &list, &count), 0);
  EXPECT_EQ(count, 13);
  EXPECT_STREQ(list[12], "Extra");
  for (int i = 0; i < count; i++) cx_destroystring(list[i]);
  cx_destroystring(list);
  ASSERT_EQ(cx_mbstimeinfo(loc, 5, &list, &count), 0);
  EXPECT_EQ(count, 1);
  // Only the name field of the era text is handed out, not the whole entry.
  EXPECT_STREQ(list[0], "Heisei");
  cx_destroystring(list[0]);
  cx_destroystring(list);
  ASSERT_EQ(cx_mbstimeinfo(loc, 8, &list, &count), 0);
  EXPECT_STREQ(list[1], "PM");
  cx_destroystring(list[0]);
  cx_destroystring(list[1]);
  cx_destroystring(list);
  // A recognizable value that is not null: an unknown item number must leave the caller's pointer
  // alone. A known item without data, as with the missing eras below, sets the list to null and
  // the count to 0.
  list = reinterpret_cast<char**>(&count);
  EXPECT_EQ(cx_mbstimeinfo(loc, 9, &list, &count), -1);
  EXPECT_EQ(list, reinterpret_cast<char**>(&count));

  cxtest::LcoText plain = cxtest::latin1_locale();
  cx_locale* noera = load_ok(plain.text());
  EXPECT_EQ(cx_mbstimeinfo(noera, 5, &list, &count), -1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
