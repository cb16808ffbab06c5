// Time parsing: the documented cases, longest-name matching, incomplete
// dates, twelve-hour clock, centuries, eras, alternative digits, other
// calendars, and format/parse round trips of the date forms and of the
// locale's %x and %c in both fixture locales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_time.h"
#include "tests/locale/fmt_locales.h"
#include "tests/locale/time_fixture.h"

namespace {

using cxtest::date;
using cxtest::narrow;
using cxtest::TimeText;
using cxtest::W;

// Parses text into a cx_tm under fixture locales and checks the fields, the number of characters
// consumed or the error. parse() folds success and failure into one integer, so a test can state
// either in one line. The round-trip tests start from the formatter instead: they write a date,
// read the text back and compare the records or the text written again. Two-digit years depend on
// the current date, so tests that read them fix it with cx_set_current_time, and TearDown undoes
// that before the locale fixture is taken down.
class TimeParseTest : public cxtest::TimeLocaleTest {
 protected:
  void TearDown() override {
    cx_reset_time();
    TimeLocaleTest::TearDown();
  }
  // Parses; returns the characters consumed, or -(error) on failure.
  int parse(cx_locale* loc, const char* text, const char* fmt, cx_tm* tm, int rule = 'C') {
    // The input needs a name because end points into it and is used after the call; the format can
    // be a temporary, which lives until the call's statement ends.
    auto in = W(text);
    cx_wchar* end = cx_wcsptime(loc, in.data(), W(fmt).data(), tm, rule);
    if (!end) return -loc->error;
    return static_cast<int>(end - in.data());
  }
};

TEST_F(TimeParseTest, DocumentedCases) {
  cx_locale* loc = latin();
  cx_tm tm = {};
  // The record starts zeroed, so the weekday and day of the year below were worked out from the
  // date: 181 days come before July 2023, and the 5th gives a zero-based yday of 185.
  ASSERT_EQ(parse(loc, "05/07/2023", "%d/%m/%Y", &tm), 10);
  EXPECT_EQ(tm.mday, 5);
  EXPECT_EQ(tm.mon, 6);
  EXPECT_EQ(tm.year, 123);
  EXPECT_EQ(tm.wday, 3);  // a Wednesday
  EXPECT_EQ(tm.yday, 185);
  ASSERT_GT(parse(loc, "jUNe", "%B", &tm), 0);
  EXPECT_EQ(tm.mon, 5);
  tm = {};
  ASSERT_GT(parse(loc, "12 PM", "%I %p", &tm), 0);
  // Twelve is the special hour: 12 PM stays 12 and 12 am becomes 0, while other pm hours gain 12.
  EXPECT_EQ(tm.hour, 12);
  ASSERT_GT(parse(loc, "12 am", "%I %p", &tm), 0);
  EXPECT_EQ(tm.hour, 0);
  ASSERT_GT(parse(loc, "7 pm", "%I %p", &tm), 0);
  EXPECT_EQ(tm.hour, 19);
  tm = date(2024, 1, 1);
  // Day 366 exists because 2024 is a leap year; it is stored counting from 0.
  ASSERT_GT(parse(loc, "366 2024", "%j %Y", &tm), 0);
  EXPECT_EQ(tm.yday, 365);
  EXPECT_EQ(parse(loc, "31/02/2023", "%d/%m/%Y", &tm), -37);
  // 5 July 2023 was a Wednesday, so a weekday that contradicts the date is an error and does not
  // override it.
  EXPECT_EQ(parse(loc, "Monday 05/07/2023", "%A %d/%m/%Y", &tm), -38);
  ASSERT_GT(parse(loc, "Wed 05/07/2023", "%a %d/%m/%Y", &tm), 0);
  // A format blank matches no blanks as well as several.
  ASSERT_GT(parse(loc, "12:30", "%H :%M", &tm), 0);
  ASSERT_GT(parse(loc, "12   :30", "%H :%M", &tm), 0);
  EXPECT_EQ(tm.min, 30);
  EXPECT_EQ(parse(loc, "12-30", "%H:%M", &tm), -46);
  EXPECT_EQ(parse(loc, "Smarch", "%B", &tm), -48);
  // A number that was read but is out of range gives the formatter's error for that field; a text
  // with no digits at all gives a different one, as the next case shows.
  EXPECT_EQ(parse(loc, "24", "%H", &tm), -26);
  EXPECT_EQ(parse(loc, "x", "%H", &tm), -36);
  EXPECT_EQ(parse(loc, "1", "%Q", &tm), -22);
  EXPECT_EQ(cx_wcsptime(loc, W("1").data(), nullptr, &tm, 'C'), nullptr);
  EXPECT_EQ(loc->error, CX_E_NOTFOUND);
}

TEST_F(TimeParseTest, FailureLeavesTheRecordUnchanged) {
  cx_locale* loc = latin();
  cx_tm tm = date(1999, 12, 31, 23, 59, 58);
  cx_tm before = tm;
  // The day reads well before month 13 fails, so a parser that stored fields as it went would
  // already have changed mday.
  EXPECT_LT(parse(loc, "05/13/2023", "%d/%m/%Y", &tm), 0);
  EXPECT_EQ(0, memcmp(&tm, &before, sizeof tm));
  // Fields the text does not give keep their values.
  ASSERT_GT(parse(loc, "10:11", "%H:%M", &tm), 0);
  EXPECT_EQ(tm.hour, 10);
  EXPECT_EQ(tm.min, 11);
  EXPECT_EQ(tm.sec, 58);
  EXPECT_EQ(tm.year, 99);
}

TEST_F(TimeParseTest, IncompleteDateIsCheckedAgainstTheMonth) {
  cx_locale* loc = latin();
  cx_tm tm = date(2023, 1, 1);
  // The text names no year, so the day is checked against the longest form of the month. That is
  // why 29 February passes although the record's year, 2023, is not a leap year.
  EXPECT_EQ(parse(loc, "31 February", "%d %B", &tm), -37);
  EXPECT_EQ(parse(loc, "31 April", "%d %B", &tm), -37);
  ASSERT_GT(parse(loc, "29 February", "%d %B", &tm), 0);
  EXPECT_EQ(tm.mon, 1);
  EXPECT_EQ(tm.mday, 29);
}

TEST_F(TimeParseTest, LongestKeyWins) {
  cx_locale* loc = latin();
  cx_trie_node* root = nullptr;
  // Inserting through &root lets the first key create the tree from a null root.
  ASSERT_EQ(cx_trie_insert(loc, &root, "ab", 1), 0);
  ASSERT_EQ(cx_trie_insert(loc, &root, "abc", 2), 0);
  int len = 0, value = 0;
  ASSERT_EQ(cx_trie_match_longest(loc, root, W("abcd").data(), &len, &value), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(value, 2);
  // The walk leaves the tree at "x", after "ab" was already complete, so the match falls back to
  // that key's length of 2.
  ASSERT_EQ(cx_trie_match_longest(loc, root, W("abx").data(), &len, &value), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(cx_trie_match_longest(loc, root, W("x").data(), &len, &value), -1);
  cx_trie_free(loc, root);

  // "Adar" is the start of "Adar I", which is the start of "Adar II". A match that stopped at the
  // first complete name would leave " II" to clash with the rest of the format.
  TimeText heb;
  heb.calendar = "hebrew";
  heb.mon = {"Tishri", "Heshvan", "Kislev", "Tevet", "Shevat", "Adar",   "Nisan",
             "Iyar",   "Sivan",   "Tammuz", "Av",    "Elul",   "Adar I", "Adar II"};
  heb.abmon = heb.mon;
  cx_locale* h = latin(heb);
  cx_tm tm = date(2000, 1, 1);
  ASSERT_GT(parse(h, "1 Adar II 5784", "%d %B %Y", &tm), 0) << h->error;
  EXPECT_EQ(tm.year + 1900, 2024);
  EXPECT_EQ(tm.mon, 2);
  EXPECT_EQ(tm.mday, 11);
  ASSERT_GT(parse(h, "1 Adar I 5784", "%d %B %Y", &tm), 0);
  EXPECT_EQ(tm.mon, 1);
  EXPECT_EQ(tm.mday, 10);
}

TEST_F(TimeParseTest, CenturyRulesForTwoDigitYears) {
  cx_locale* loc = latin();
  cx_set_current_time(1, 6, 2024);
  cx_tm tm = {};
  // Rule 'F' wants a date after today, 1 June 2024. Today itself does not count and moves to 2124,
  // while 1 July is still ahead and stays in 2024.
  ASSERT_GT(parse(loc, "06/01/24", "%m/%d/%y", &tm, 'F'), 0);
  EXPECT_EQ(tm.year + 1900, 2124);
  ASSERT_GT(parse(loc, "07/01/24", "%m/%d/%y", &tm, 'F'), 0);
  EXPECT_EQ(tm.year + 1900, 2024);
  // Rule 'P' looks back: 2030 has not come yet, so 30 means 1930.
  ASSERT_GT(parse(loc, "01/01/30", "%m/%d/%y", &tm, 'P'), 0);
  EXPECT_EQ(tm.year + 1900, 1930);
  // 1974 and 2074 are both exactly fifty years away; under rule 'C' the tie goes to the later one.
  ASSERT_GT(parse(loc, "06/01/74", "%m/%d/%y", &tm, 'C'), 0);
  EXPECT_EQ(tm.year + 1900, 2074);
  ASSERT_GT(parse(loc, "19 99", "%C %y", &tm), 0);
  EXPECT_EQ(tm.year + 1900, 1999);
  // A century alone means its year 0. The record still holds 1999 from the step before, and its 99
  // is not carried over.
  ASSERT_GT(parse(loc, "21", "%C", &tm), 0);
  EXPECT_EQ(tm.year + 1900, 2100);
  // Fraction digits count from the left, so ".5" is 500000 microseconds and "123" under %F is
  // 123000. %iF also insists on its point, and %F3 on three digits.
  ASSERT_GT(parse(loc, "2024.5", "%iY%iF", &tm), 0);
  EXPECT_EQ(tm.year + 1900, 2024);
  EXPECT_EQ(tm.fraction, 500000);
  EXPECT_EQ(parse(loc, "2024", "%iY%iF", &tm), -47);
  ASSERT_GT(parse(loc, "123", "%F", &tm), 0);
  EXPECT_EQ(tm.fraction, 123000);
  EXPECT_EQ(parse(loc, "12", "%F3", &tm), -33);
  EXPECT_EQ(parse(loc, "12", "%F7", &tm), -22);
}

TEST_F(TimeParseTest, ErasAndAlternativeDigits) {
  TimeText tt;
  tt.eras = {"+:1:1989/01/08:+*:Heisei:H:%EC%Ey", "+:1:1926/12/25:1989/01/07:Showa:S:%Eg%Ey"};
  tt.alt = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  cx_locale* loc = latin(tt);
  cx_tm tm = {};
  // The era year alone spans two calendar years, so it can be resolved only once the month and day
  // are known, here after it in the text.
  ASSERT_GT(parse(loc, "Heisei36 06/01", "%EC%Ey %m/%d", &tm), 0) << loc->error;
  EXPECT_EQ(tm.year + 1900, 2024);
  // Era years turn on the era's anniversary, as the formatter counts them.
  ASSERT_GT(parse(loc, "S63 01/07", "%EY %m/%d", &tm), 0) << loc->error;
  EXPECT_EQ(tm.year + 1900, 1989);
  ASSERT_GT(parse(loc, "Showa62 03/01", "%EC%Ey %m/%d", &tm), 0) << loc->error;
  EXPECT_EQ(tm.year + 1900, 1988);
  // Showa 64 would begin on 25 December 1989, after the era had ended.
  EXPECT_EQ(parse(loc, "Showa64 01/07", "%EC%Ey %m/%d", &tm), -42);
  // One digit name is enough here, although the formatter would write "zeroone".
  ASSERT_GT(parse(loc, "one", "%Om", &tm), 0);
  EXPECT_EQ(tm.mon, 0);
  ASSERT_GT(parse(loc, "onetwo:zerofive", "%OH:%OM", &tm), 0);
  EXPECT_EQ(tm.hour, 12);
  EXPECT_EQ(tm.min, 5);
}

// Each date form written by the formatter reads back to the same date and
// time, in both fixture locales.
TEST_F(TimeParseTest, FormatParseRoundTrips) {
  const char* forms[] = {"%m/%d/%Y",  "%d/%m/%Y",       "%Y-%m-%d", "%d.%m.%y",
                         "%2m%2d%4Y", "%2y%2m%2d",      "%x",       "%c",
                         "%x %X",     "%A %e %B %Y %T", "%D %r",    "%iY-%m-%d %H:%M:%S%iF"};
  for (int which = 0; which < 2; which++) {
    cx_locale* loc = which ? wide() : latin();
    // Seen from June 2024, the two-digit forms of 1975 to 2049 all lie within fifty years, so rule
    // 'C' picks the century that was written.
    cx_set_current_time(1, 6, 2024);
    for (const char* fmt : forms) {
      for (int y : {1975, 2000, 2024, 2049}) {
        for (int m : {1, 2, 7, 12}) {
          // Taking the last day of each month catches a day and month read in the wrong order or
          // checked against the wrong length.
          cx_tm t = date(y, m, m == 2 ? (y % 4 ? 28 : 29) : 31, 13, 4, 5);
          t.fraction = 120000;
          cx_wchar text[200];
          ASSERT_GT(cx_wcsftime(loc, text, 200, W(fmt).data(), &t), 0) << fmt << " " << loc->error;
          cx_tm back = {};
          cx_wchar* end = cx_wcsptime(loc, text, W(fmt).data(), &back, 'C');
          ASSERT_NE(end, nullptr) << fmt << ": " << narrow(text) << " error " << loc->error;
          EXPECT_EQ(*end, 0u) << fmt;
          EXPECT_EQ(back.year, t.year) << fmt << ": " << narrow(text);
          EXPECT_EQ(back.mon, t.mon) << fmt;
          EXPECT_EQ(back.mday, t.mday) << fmt;
          EXPECT_EQ(back.wday, t.wday) << fmt;
          EXPECT_EQ(back.yday, t.yday) << fmt;
        }
      }
    }
  }
}

// Formats with no separators read their own output: a numeric field
// followed directly by another numeric directive (also one that a
// composite or an era's format ends or begins with) reads at most the
// digits the formatter writes for it.
TEST_F(TimeParseTest, FormatsWithoutSeparatorsReadTheirOwnOutput) {
  TimeText tt;
  tt.eras = {"+:1:2019/05/01:+*:Reiwa:R:%EC%Ey", "+:1:1989/01/08:2019/04/30:Heisei:H:%Eg%Ey"};
  // With these composites %x%X is an unbroken run of fourteen digits, so the limit on each field
  // has to carry across the border between two composites.
  tt.d_fmt = "%Y%m%d";
  tt.t_fmt = "%H%M%S";
  const char* forms[] = {"%Y%m%d", "%m%d%iY",      "%iY%m%d",    "%iy%m%d",      "%d%m%y",
                         "%y%j",   "%Y%m%d%H%M%S", "%H%M%S%F3",  "%C%y%m%d",     "%x%X",
                         "%x%H%M", "%EY%m%d",      "%EC%Ey%m%d", "%Eg%02Ey%m%d", "%m%d%EY",
                         "%D%H",   "%e%m%Y",       "%u%w%d%m%Y"};
  for (int which = 0; which < 2; which++) {
    cx_locale* loc = which ? wide(tt) : latin(tt);
    cx_set_current_time(1, 6, 2024);
    for (const char* fmt : forms) {
      for (int y : {1990, 2000, 2019, 2024}) {
        for (int m : {1, 5, 12}) {
          for (int d : {1, 9, 10, 31}) {
            // The dates include 1 May 2019, the first day of Reiwa, and days of that January,
            // which still belong to Heisei.
            cx_tm t = date(y, m, d, 7, 8, 9);
            t.fraction = 123000;
            cx_wchar text[200];
            ASSERT_GT(cx_wcsftime(loc, text, 200, W(fmt).data(), &t), 0)
                << fmt << " " << loc->error;
            // Starting from another date shows up fields that were not read. Some forms give no
            // full date, so the texts are compared below and not the records.
            cx_tm back = date(1971, 3, 3);
            cx_wchar* end = cx_wcsptime(loc, text, W(fmt).data(), &back, 'C');
            ASSERT_NE(end, nullptr) << fmt << ": " << narrow(text) << " error " << loc->error;
            EXPECT_EQ(*end, 0u) << fmt << ": " << narrow(text);
            // What was read writes the same text again.
            cx_wchar again[200];
            ASSERT_GT(cx_wcsftime(loc, again, 200, W(fmt).data(), &back), 0) << fmt;
            EXPECT_EQ(narrow(again), narrow(text)) << fmt;
          }
        }
      }
    }
  }
  // An explicit width is kept, and a field with a separator after it reads
  // every digit there.
  cx_locale* loc = latin(tt);
  cx_tm tm = {};
  ASSERT_EQ(parse(loc, "02024-5-6", "%5Y-%m-%d", &tm), 9);
  EXPECT_EQ(tm.year + 1900, 2024);
  // The hyphen after %Y lifts the digit limit, so the year takes the whole run.
  EXPECT_EQ(parse(loc, "20240506", "%Y-%m-%d", &tm),
            -CX_E_INVAL);  // all eight digits, out of range
}

// A Gregorian locale that names thirteen months: what the formatter writes
// for the thirteenth month reads back.
TEST_F(TimeParseTest, ThirteenthMonthReadsBack) {
  TimeText tt;
  tt.abmon.push_back("M13");
  tt.mon.push_back("Month13");
  cx_locale* loc = latin(tt);
  // date() computes weekday and day of the year from a Gregorian date, so it is given December and
  // the month index is moved on afterwards.
  cx_tm t = date(2024, 12, 15);
  t.mon = 12;
  cx_wchar text[64];
  ASSERT_GT(cx_wcsftime(loc, text, 64, W("%d %B %Y").data(), &t), 0) << loc->error;
  EXPECT_EQ(narrow(text), "15 Month13 2024");
  cx_tm tm = {};
  ASSERT_EQ(parse(loc, "15 Month13 2024", "%d %B %Y", &tm), 15) << loc->error;
  EXPECT_EQ(tm.mon, 12);
  EXPECT_EQ(tm.mday, 15);
  EXPECT_EQ(tm.year, 124);
  // The thirteenth month takes days up to 31, and the month limit follows the number of names: 13
  // passes here and 14 fails.
  ASSERT_EQ(parse(loc, "31/13/2024", "%d/%m/%Y", &tm), 10);
  EXPECT_EQ(tm.mon, 12);
  EXPECT_EQ(parse(loc, "32/13/2024", "%d/%m/%Y", &tm), -27);
  EXPECT_EQ(parse(loc, "1/14/2024", "%d/%m/%Y", &tm), -30);
}

TEST_F(TimeParseTest, MultibyteFormMovesTheInputByCharacters) {
  cx_locale* loc = wide();
  const char in[] = {0, '0', 0, '5', 0, '/', 0, '0', 0, '7', 0, ' ', 0, 'x', 0, 0};
  const char fmt[] = {0, '%', 0, 'd', 0, '/', 0, '%', 0, 'm', 0, 0};
  cx_tm tm = date(2023, 1, 1);
  char* end = cx_mbsptime(loc, in, fmt, &tm, 'C');
  ASSERT_NE(end, nullptr) << loc->error;
  // The result is a byte pointer: five characters of two bytes each were matched, and " x" is left
  // unread.
  EXPECT_EQ(end - in, 10);
  EXPECT_EQ(tm.mday, 5);
  EXPECT_EQ(tm.mon, 6);
}

}  // namespace
