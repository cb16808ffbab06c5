// Time formatting: the conversions and their defaults, range errors,
// bounded output, composites and their nesting limit, eras, alternative
// digits, other calendars, and the measure as a true upper bound of the
// formatter's output in both fixture locales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_number.h"
#include "locale/cx_time.h"
#include "tests/locale/fmt_locales.h"
#include "tests/locale/time_fixture.h"

namespace {

using cxtest::date;
using cxtest::narrow;
using cxtest::TimeText;
using cxtest::W;

// Formats dates built by date() under locales whose TIME section the test chooses, then compares
// the text, the error number or the measured length with a fixed answer. f() is the usual path: it
// widens the format, writes into the shared buffer out and returns either the narrowed text or
// "ERR" with the locale's error number. Because out outlives the call, a test can still look at
// what a failed call left there. The last test runs the formatter and the measure over the same
// formats and holds one against the other, in characters and in bytes.
class TimeFormatTest : public cxtest::TimeLocaleTest {
 protected:
  // A count of 0 alone is no failure, since an empty composite also writes nothing; the result
  // becomes "ERR" only when loc->error is set too. max includes the place of the terminator.
  std::string f(cx_locale* loc, const char* fmt, const cx_tm& tm, int max = 200) {
    int n = cx_wcsftime(loc, out, max, W(fmt).data(), &tm);
    if (n == 0 && loc->error) return "ERR" + std::to_string(loc->error);
    return narrow(out);
  }
  cx_wchar out[1024];
};

// The sample has one-digit fields, so padding shows. A width pads with blanks around the default
// two digits (%3d gives " 05"), while a precision replaces that default (%.1d gives "5") and cuts
// names ("March" to "Ma"). %j counts from 1: 31 + 29 + 5 is 65, from a yday of 64.
TEST_F(TimeFormatTest, ConversionsAndDefaults) {
  cx_locale* loc = latin();
  cx_tm t = date(2024, 3, 5, 9, 5, 3, 123456);
  struct Case {
    const char* fmt;
    const char* want;
  } cases[] = {
      {"%d", "05"},
      {"%3d", " 05"},
      {"%-3d|", "05 |"},
      {"%.1d", "5"},
      {"%e", " 5"},
      {"%H:%M:%S", "09:05:03"},
      {"%R", "9:5"},
      {"%.2T", "09:05:03"},
      {"%T", "9:5:3"},
      {"%F3", "123"},
      {"%iF", ".12"},
      {"%F", "123456"},
      {"%Y", "2024"},
      {"%y", "24"},
      {"%C", "20"},
      {"%j", "065"},
      {"%m", "03"},
      {"%a %A", "Tue Tuesday"},
      {"%b %B %h", "Mar March Mar"},
      {"%.2B", "Ma"},
      {"%8b|", "     Mar|"},
      {"%-6a|", "Tue   |"},
      {"%D", "03/05/24"},
      {"%u %w", "02 02"},
      {"%p", "AM"},
      {"%%%n%t", "%\n\t"},
      {"%x", "03/05/2024"},
      {"%X", "09:05:03"},
      {"%c", "Tue Mar  5 09:05:03 2024"},
      {"%r", "09:05:03 AM"},
      {"%iY %iy", "2024 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(f(loc, c.fmt, t), c.want);
  }
  // Hour 0 is written as 12 on the twelve-hour clock, and a yday of 0 as day 001.
  cx_tm mid = date(2024, 1, 1, 0);
  EXPECT_EQ(f(loc, "%I %j", mid), "12 001");
  mid.hour = 13;
  EXPECT_EQ(f(loc, "%I %p", mid), "01 PM");
  cx_tm d15 = date(2024, 3, 15);
  EXPECT_EQ(f(loc, "%e", d15), "15");
}

TEST_F(TimeFormatTest, RangeErrorsAndBounds) {
  cx_locale* loc = latin();
  cx_tm t = date(2024, 3, 5, 9, 5, 3);
  // A fraction has six digits, so a request for seven is a bad directive, not a number to pad.
  EXPECT_EQ(f(loc, "%F7", t), "ERR22");
  cx_tm y = t;
  // -1901 + 1900 is year -1, just below what %Y accepts.
  y.year = -1901;
  EXPECT_EQ(f(loc, "%Y", y), "ERR31");
  y.year = 124;
  EXPECT_EQ(f(loc, "%Y", y), "2024");
  EXPECT_EQ(f(loc, "abc%", t), "ERR15");
  // Five places hold "2024" and its terminator exactly, so %m is the conversion that finds no
  // room.
  EXPECT_EQ(f(loc, "%Y%m%d", t, 5), "ERR14");
  // A failure leaves what was written terminated.
  EXPECT_EQ(narrow(out), "2024");
  EXPECT_EQ(f(loc, "%Q", t), "ERR22");
  // Each row puts one field just outside its range and expects that field's own error number.
  // Second 61 is still valid, hence 62 here, and %T reports the same error as a plain %S.
  struct Bad {
    int cx_tm::*field;
    int value;
    const char* fmt;
    int error;
  } bad[] = {{&cx_tm::min, 60, "%M", 25},   {&cx_tm::hour, 24, "%H", 26},
             {&cx_tm::sec, 62, "%S", 24},   {&cx_tm::mday, 0, "%d", 27},
             {&cx_tm::mon, 12, "%m", 30},   {&cx_tm::wday, 7, "%a", 28},
             {&cx_tm::yday, 366, "%j", 29}, {&cx_tm::fraction, 1000000, "%F", 23},
             {&cx_tm::sec, 62, "%T", 24},   {&cx_tm::mon, -1, "%B", 30}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.fmt);
    // A fresh copy for each row keeps one bad value from hiding the next.
    cx_tm x = t;
    x.*b.field = b.value;
    EXPECT_EQ(f(loc, b.fmt, x), "ERR" + std::to_string(b.error));
  }
  EXPECT_EQ(cx_wcsftime(loc, out, 100, nullptr, &t), 0);
  EXPECT_EQ(loc->error, CX_E_NOTFOUND);
}

TEST_F(TimeFormatTest, CompositesThatReferToEachOtherStop) {
  TimeText tt;
  // %c expands to %x, which expands to "[%c]" and so on without end; both the formatter and the
  // measure have to give up instead of recursing.
  tt.d_t_fmt = "%x";
  tt.d_fmt = "[%c]";
  cx_locale* loc = latin(tt);
  EXPECT_EQ(f(loc, "%c", date(2024, 1, 1)), "ERR22");
  EXPECT_EQ(cx_wcsfmtexpand(loc, 1, W("%c").data()), -1);
  TimeText empty;
  empty.t_fmt = "";
  cx_locale* e = latin(empty);
  EXPECT_EQ(f(e, "<%X>", date(2024, 1, 1)), "<>");
}

TEST_F(TimeFormatTest, ErasAndAlternativeDigits) {
  TimeText tt;
  tt.eras = {"+:1:1989/01/08:+*:Heisei:H:%EC%Ey", "+:1:1926/12/25:1989/01/07:Showa:S:%Eg%Ey"};
  tt.alt = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  cx_locale* loc = latin(tt);
  // Era years turn on the era's start day: by June 2024, 35 anniversaries of 8 January 1989 have
  // passed, which makes year 36. On 5 January 1990 none has, so that date is still year 1.
  EXPECT_EQ(f(loc, "%EC %Ey %Eg", date(2024, 6, 1)), "Heisei 36 H");
  EXPECT_EQ(f(loc, "%EC %Ey", date(1989, 1, 7)), "Showa 63");
  EXPECT_EQ(f(loc, "%EY", date(1988, 3, 1)), "S62");
  EXPECT_EQ(f(loc, "%Ey", date(1990, 1, 5)), "01");
  // This date lies before both eras, which is an error and not a fall back to the plain century.
  EXPECT_EQ(f(loc, "%EC", date(1900, 1, 1)), "ERR9");
  EXPECT_EQ(f(loc, "%Ex", date(2024, 6, 1)), "Heisei36");
  // Alternative digits replace the padded number digit by digit: month 1 is "01", hence "zeroone".
  EXPECT_EQ(f(loc, "%Om", date(2024, 1, 1)), "zeroone");
  EXPECT_EQ(f(loc, "%OH:%OM", date(2024, 1, 1, 13, 5)), "onethree:zerofive");
  cx_locale* plain = latin();
  // Without eras or digits the E and O are passed over.
  EXPECT_EQ(f(plain, "%EY %Om", date(2024, 1, 1)), "2024 01");
}

TEST_F(TimeFormatTest, OtherCalendars) {
  TimeText heb;
  heb.calendar = "hebrew";
  heb.mon = {"Tishri", "Heshvan", "Kislev", "Tevet", "Shevat", "Adar",   "Nisan",
             "Iyar",   "Sivan",   "Tammuz", "Av",    "Elul",   "Adar I", "Adar II"};
  heb.abmon = heb.mon;
  cx_locale* loc = latin(heb);
  EXPECT_EQ(f(loc, "%d %B %Y %m", date(2024, 3, 11)), "01 Adar II 5784 07");
  EXPECT_EQ(f(loc, "%d %B %Y", date(2000, 1, 1)), "23 Tevet 5760");
  TimeText ar;
  ar.calendar = "arabic";
  cx_locale* a = latin(ar);
  EXPECT_EQ(cx_wcsftime(a, out, 100, W("%Y").data(), nullptr), 0);
  cx_tm t = date(2024, 1, 1);
  // The record is valid this time, so the refusal comes from the calendar.
  EXPECT_EQ(cx_wcsftime(a, out, 100, W("%Y").data(), &t), 0);
  EXPECT_NE(a->error, 0);
  EXPECT_EQ(cx_wcsfmtexpand(a, 1, W("%Y").data()), -1);
}

TEST_F(TimeFormatTest, MeasureValues) {
  cx_locale* loc = latin();
  // 2 + 1 + 2 + 1 + 4 characters; the terminator is not counted.
  EXPECT_EQ(cx_wcsfmtexpand(loc, 1, W("%m/%d/%iY").data()), 10);
  EXPECT_EQ(cx_wcsfmtexpand(loc, 1, W("%d %B").data()), 3 + 9);  // September
  EXPECT_EQ(cx_wcsfmtexpand(loc, 1, W("%D").data()), 8);
  EXPECT_EQ(cx_wcsfmtexpand(loc, 2, W("%D").data()), -1);
  EXPECT_EQ(cx_wcsfmtexpand(loc, 1, W("%Q").data()), -1);
  EXPECT_EQ(cx_wcsfmtexpand(loc, 1, W("%F9").data()), -1);
}

TEST_F(TimeFormatTest, MeasureIsAnUpperBound) {
  TimeText tt;
  tt.eras = {"+:1:1989/01/08:+*:Heisei:H:%EC%Ey", "+:1:1926/12/25:1989/01/07:Showa:S:%Eg%Ey"};
  tt.alt = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  const char* formats[] = {"%c",
                           "%x",
                           "%X",
                           "%r",
                           "%D %T %R",
                           "%a %A %b %B %p",
                           "%e|%3d|%-5m",
                           "%j %y %Y %C %u %w",
                           "%F %iF %F3 %iY",
                           "%Ec|%Ex|%EX|%EC|%Eg|%Ey|%EY",
                           "%Od %Oe %OH %OI %Oj %Om %OM %OS %Ou %Ow %Oy",
                           "%OD %OT %OR",
                           "%10B|%12a|%.3A",
                           "%% %n literal"};
  for (int which = 0; which < 2; which++) {
    cx_locale* loc = which ? wide(tt) : latin(tt);
    for (const char* fmt : formats) {
      int wm = cx_wcsfmtexpand(loc, 1, W(fmt).data());
      ASSERT_GT(wm, 0) << fmt;
      // The two-byte locale wants a zero byte before each ASCII character. The extra zeros at the
      // end supply a terminator of either width.
      std::string mbfmt;
      for (const char* p = fmt; *p; p++) {
        if (which) mbfmt.push_back('\0');
        mbfmt.push_back(*p);
      }
      mbfmt.append(4, '\0');
      int bm = cx_mbsfmtexpand(loc, 1, mbfmt.c_str());
      ASSERT_GT(bm, 0) << fmt;
      for (int y : {1927, 1989, 1999, 2024, 2099}) {
        for (int m : {1, 2, 9, 12}) {
          for (int h : {0, 11, 12, 23}) {
            // Every date falls inside one of the two eras, since the era conversions would
            // otherwise fail. Second 61 and fraction 999999 are the largest values accepted, and
            // day 28 exists in February of any year.
            cx_tm t = date(y, m, m == 2 ? 28 : 30, h, 59, 61, 999999);
            int n = cx_wcsftime(loc, out, 1000, W(fmt).data(), &t);
            ASSERT_GT(n, 0) << fmt << " " << loc->error;
            EXPECT_LE(n, wm) << fmt << " gave " << narrow(out);
            char mb[4096];
            int b = cx_mbsftime(loc, mb, sizeof mb, mbfmt.c_str(), &t);
            ASSERT_GT(b, 0) << fmt << " " << loc->error;
            EXPECT_LE(b, bm) << fmt;
          }
        }
      }
    }
  }
}

}  // namespace
