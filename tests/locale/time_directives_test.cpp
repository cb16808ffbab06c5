// Every directive of the time language, under the built-in C time locale
// and every installed locale: a date formatted under the directive parses
// back into a record that formats to the same text, for dates at the edges
// of their fields (one-digit days and hours, the turn of a century, noon
// and midnight, the last day of a leap year).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_time.h"
#include "tests/locale/locale_env.h"
#include "tests/locale/time_fixture.h"

namespace {

using cxtest::W;

// Directives that stand for themselves alone; %p goes with the hour it
// qualifies and %n/%t with what they separate.
const char* const kDirectives[] = {
    "%a",       "%A",     "%b",           "%B",           "%h",      "%C%y",  "%d",  "%e",
    "%D",       "%F",     "%F3",          "%iF",          "%iF5",    "%iY",   "%iy", "%H",
    "%I %p",    "%j",     "%m",           "%M",           "%S",      "%R",    "%T",  "%u",
    "%w",       "%y",     "%Y",           "%c",           "%x",      "%X",    "%r",  "x%ny",
    "x%ty",     "%%",     "%04Y%02m%02d", "%Y%m%d%H%M%S", "%iy%m%d", "%-4d|", "%3e", "%F3%H",
    "%S%iF2%M", "%iF5%d", "%.3j",         "%02.2H"};

std::vector<cx_tm> edge_dates() {
  return {cxtest::date(2024, 3, 5, 13, 4, 5, 123456),
          cxtest::date(1999, 12, 31, 23, 59, 59, 999999), cxtest::date(2000, 1, 1, 0, 0, 0, 0),
          cxtest::date(2024, 12, 31, 12, 30, 7, 1), cxtest::date(1971, 9, 9, 9, 9, 9, 90)};
}

std::vector<cx_wchar> wide_text(const cx_wchar* w) {
  std::vector<cx_wchar> v;
  for (; *w; w++) v.push_back(*w);
  return v;
}

std::string narrow(const cx_wchar* w) {
  std::string s;
  for (; *w; w++) s += *w < 128 ? static_cast<char>(*w) : '?';
  return s;
}

// Formats, parses back into a record of another date, formats again.
void round_trip(cx_locale* loc, const std::string& where) {
  for (const char* d : kDirectives) {
    std::vector<cx_wchar> fmt = W(d);
    for (const cx_tm& t : edge_dates()) {
      SCOPED_TRACE(where + " " + d + " year " + std::to_string(t.year + 1900) + " day " +
                   std::to_string(t.mday));
      cx_wchar out[256];
      loc->error = 0;
      int n = cx_wcsftime(loc, out, 256, fmt.data(), &t);
      ASSERT_EQ(loc->error, 0);
      if (n == 0) continue;  // a composite the locale leaves empty
      cx_tm back = cxtest::date(1988, 6, 15, 17, 45, 30, 500000);
      cx_wchar* end = cx_wcsptime(loc, out, fmt.data(), &back, 'C');
      ASSERT_NE(end, nullptr) << narrow(out) << " error " << loc->error;
      EXPECT_EQ(*end, 0) << narrow(out);
      cx_wchar again[256];
      ASSERT_GT(cx_wcsftime(loc, again, 256, fmt.data(), &back), 0) << loc->error;
      EXPECT_EQ(narrow(again), narrow(out));
      EXPECT_EQ(wide_text(again), wide_text(out));
    }
  }
}

class TimeDirectives : public cxtest::LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    cx_set_current_time(1, 6, 2024);
  }
  void TearDown() override {
    cx_reset_time();
    LocaleTest::TearDown();
  }
};

TEST_F(TimeDirectives, EveryDirectiveReadsBackUnderTheCTimeLocale) {
  cx_locale* loc = cx_time_c_locale();
  ASSERT_NE(loc, nullptr);
  round_trip(loc, "C");
}

TEST_F(TimeDirectives, EveryDirectiveReadsBackUnderEveryInstalledLocale) {
  std::filesystem::path root = std::filesystem::path(TQ_DIST_DIR) / "csx" / "lc11";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no locales installed";
  int count = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".lco") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rc = -1;
    cx_locale* loc = load(text, &rc);
    ASSERT_EQ(rc, 0) << e.path() << " " << loc->error;
    count++;
    round_trip(loc, e.path().filename().string());
  }
  EXPECT_GT(count, 0);
}

// The C time locale is the C locale's: English names in any case, the
// POSIX composites, and the errors of the engine.
TEST_F(TimeDirectives, TheCTimeLocaleHoldsTheCLocalesData) {
  cx_locale* loc = cx_time_c_locale();
  ASSERT_NE(loc, nullptr);
  cx_tm t = cxtest::date(2024, 1, 5, 15, 7, 9);
  cx_wchar out[64];
  ASSERT_GT(cx_wcsftime(loc, out, 64, W("%c|%x|%X|%r").data(), &t), 0);
  EXPECT_EQ(narrow(out), "Fri Jan  5 15:07:09 2024|01/05/24|15:07:09|03:07:09 PM");
  cx_tm back = cxtest::date(1988, 6, 15);
  ASSERT_NE(cx_wcsptime(loc, W("saturday DECEMBER 25 1999 pm").data(), W("%A %B %d %Y %p").data(),
                        &back, 'C'),
            nullptr);
  EXPECT_EQ(back.mon, 11);
  EXPECT_EQ(back.year, 99);
  EXPECT_EQ(back.wday, 6);
  EXPECT_EQ(
      cx_wcsptime(loc, W("Thursday 24 December 1999").data(), W("%A %d %B %Y").data(), &back, 'C'),
      nullptr);
  EXPECT_EQ(loc->error, CX_E_NO_WDAY);
  loc->error = 0;
  // Bytes past ASCII are characters of no class: they mismatch, nothing more.
  EXPECT_EQ(cx_mbsptime(loc, "\xE9t\xE9", "%d", &back, 'C'), nullptr);
  EXPECT_EQ(loc->error, CX_E_NO_MDAY);
  loc->error = 0;
}

}  // namespace
