// The installed locales with the formatters and parsers: each locale's own
// date, time and date-and-time formats, grouped numbers and money amounts
// format and read back to the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "locale/cx_money.h"
#include "locale/cx_number.h"
#include "locale/cx_time.h"
#include "tests/locale/fmt_locales.h"
#include "tests/locale/locale_env.h"

namespace {

using cxtest::W;

class ShippedFormats : public cxtest::LocaleTest {
 protected:
  void TearDown() override {
    cx_reset_time();
    LocaleTest::TearDown();
  }
};

TEST_F(ShippedFormats, DatesNumbersAndMoneyRoundTrip) {
  std::filesystem::path root = std::filesystem::path(TQ_DIST_DIR) / "csx" / "lc11";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no locales installed";
  cx_set_current_time(1, 6, 2024);
  int count = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".lco") continue;
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rc = -1;
    cx_locale* loc = load(text, &rc);
    ASSERT_EQ(rc, 0) << loc->error;
    // The fixture registry does not know every installed code set, so the
    // loader's code-set comparison may leave error 12; it does not matter here.
    loc->error = 0;
    count++;
    cx_tm t = {0, 5, 4, 13, 5, 2, 124, 2, 64, 0, 0, 0};  // Tue 2024-03-05 13:04:05
    for (const cx_wchar* fmt :
         {loc->time.w_d_fmt, loc->time.w_t_fmt, loc->time.w_d_t_fmt, loc->time.w_t_fmt_ampm}) {
      if (!fmt || !fmt[0]) continue;
      cx_wchar out[256];
      ASSERT_GT(cx_wcsftime(loc, out, 256, fmt, &t), 0) << loc->error;
      int need = cx_wcsfmtexpand(loc, 1, fmt);
      EXPECT_LE(cx_wlen(out), need);
      cx_tm back = t;
      back.mday = 1;
      back.hour = 0;
      cx_wchar* end = cx_wcsptime(loc, out, fmt, &back, 'C');
      ASSERT_NE(end, nullptr) << loc->error;
      EXPECT_EQ(back.year, t.year);
      EXPECT_EQ(back.mon, t.mon);
      EXPECT_EQ(back.mday, fmt == loc->time.w_t_fmt || fmt == loc->time.w_t_fmt_ampm ? 1 : 5);
      if (fmt != loc->time.w_d_fmt) {
        EXPECT_EQ(back.hour, 13);
        EXPECT_EQ(back.min, 4);
      }
    }
    cx_wchar num[128];
    ASSERT_GT(cx_wcsfnum(loc, num, 128, W("%'d").data(), -1234567), 0) << loc->error;
    EXPECT_EQ(cx_wcstol(loc, num, nullptr, 10, 1), -1234567);
    ASSERT_GT(cx_wcsfnum(loc, num, 128, W("%'.2f").data(), 98765.43), 0) << loc->error;
    EXPECT_DOUBLE_EQ(cx_wcstod(loc, num, nullptr, 1), 98765.43);
    for (double a : {1234.5, -1234.5}) {
      if (cx_wcsfmon(loc, num, 128, W("%n").data(), a) < 0) {
        ADD_FAILURE() << "money " << loc->error;
        continue;
      }
      double v = 0;
      ASSERT_NE(cx_wcspmon(loc, num, W("%n").data(), &v), nullptr) << loc->error;
      int rp = loc->monetary.numbers[1];
      if (rp < 0 || rp > 10) rp = 2;
      double scale = std::pow(10.0, rp);
      EXPECT_DOUBLE_EQ(v, (a < 0 ? -1 : 1) * std::floor(std::fabs(a) * scale + 0.5) / scale);
    }
  }
  EXPECT_GT(count, 0);
}

// Every installed locale: the float conversions write numbers that the
// parser and the string-to-number conversion read back as the value the
// text shows (the digits of the C formatting of the same directive), and
// no blank ever stands inside an exponent.
TEST_F(ShippedFormats, FloatTextsReadBackUnderEveryLocale) {
  std::filesystem::path root = std::filesystem::path(TQ_DIST_DIR) / "csx" / "lc11";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no locales installed";
  int count = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".lco") continue;
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rc = -1;
    cx_locale* loc = load(text, &rc);
    ASSERT_EQ(rc, 0) << loc->error;
    loc->error = 0;
    count++;
    for (const char* fmt :
         {"%e", "%E", "%g", "%G", "%+e", "% e", "%.3e", "%14.2e", "%-14g", "%.10g", "%+G"}) {
      for (double v :
           {1500.0, -1500.0, 1.5e-7, -2.5e-300, 1e100, 0.0, 123456.789, 1.0 / 3, 9.9999999e99}) {
        SCOPED_TRACE(std::string(fmt) + " " + std::to_string(v));
        cx_wchar out[128];
        ASSERT_GT(cx_wcsfnum(loc, out, 128, W(fmt).data(), v), 0) << loc->error;
        std::string shown = cxtest::narrow(out);
        size_t ex = shown.find_first_of("eE");
        if (ex != std::string::npos) {
          ASSERT_LT(ex + 2, shown.size()) << shown;
          EXPECT_NE(shown[ex + 1], ' ') << shown;  // the exponent's sign
        }
        char c_text[128];
        snprintf(c_text, sizeof c_text, fmt, v);
        double want = strtod(c_text, nullptr);
        double got = -7;
        const cx_wchar* start = out;
        while (*start == ' ') start++;
        ASSERT_EQ(cx_wcspnum(loc, start, W("%e").data(), &got), 1)
            << shown << " error " << loc->error;
        EXPECT_EQ(got, want) << shown;
        cx_wchar* end = nullptr;
        EXPECT_EQ(cx_wcstod(loc, start, &end, 0), want) << shown;
        while (end && *end == ' ') end++;
        EXPECT_EQ(end ? *end : 1, 0) << shown;
      }
    }
  }
  EXPECT_GT(count, 0);
}

}  // namespace
