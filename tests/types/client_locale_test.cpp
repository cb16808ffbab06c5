// The data types under a client locale loaded from the installed locale
// files: conventions, date format and month names come from the locale.
#include <gtest/gtest.h>

#include <string>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/display.h"
#include "base/types/dt_format.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_categories.h"
#include "locale/cx_setlocale.h"
#include "tests/support/scoped_env.h"
#include "tests/types/fixed_clock.h"
#include "tests/types/installed_locales.h"
#include "tests/types/value_helpers.h"

namespace {

// SetUp clears the variables that could supply formats in place of the locale, names the client
// locale, installs the loader and resets the locale state. It does not load anything itself: each
// test sets any further variables first and then calls loc_ensure, so the load happens under that
// test's complete environment.
struct ClientLocale : ::testing::Test {
  tqtest::ScopedEnv env;
  loc_backend backend{};
  void SetUp() override {
    env.unset("DBDATE").unset("CX_DATE").unset("DBMONEY").unset("DB_LOCALE");
    env.set("CLIENT_LOCALE", "en_US.819");
    backend.load = tqtest::load_installed_locale;
    loc_set_backend(&backend);
    loc_reset_for_test();
    types_locale_set(types_locale_client());
  }
  void TearDown() override {
    types_locale_set(nullptr);
    // The backend is a member of the fixture, so its registration is dropped here, before the
    // object that holds it is destroyed.
    loc_set_backend(nullptr);
  }
};

TEST_F(ClientLocale, DatesAndNumbersFollowTheLocale) {
  ASSERT_EQ(loc_ensure(), 0);
  cx_locale* loc = loc_client_locale();
  ASSERT_NE(loc, nullptr);
  const char* format = nullptr;
  int order[3];
  ASSERT_EQ(date_settings_get(&format, order, nullptr), 0);
  EXPECT_STREQ(format, "%m/%d/%iY");  // an en_us time category
  date_value d;
  ASSERT_EQ(date_from_text("Dec 25 1999", &d), 0);
  // Day 1 is 1900-01-01. The hundred years 1900 to 1999 hold 36500 days and 24 leap days, so
  // 1999-12-31 is 36524 and the 25th is 36518.
  EXPECT_EQ(d, 36518);

  cx_lconv* lc = cx_localeconv(loc);
  ASSERT_NE(lc, nullptr);
  // Comes after loc_ensure because the number settings compared below are expected to match the
  // loaded locale's conventions.
  dbmoney_setup();
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  EXPECT_EQ(ns.num_point, std::string(lc->decimal_point).substr(0, 1));
  std::string curr = lc->currency_symbol ? lc->currency_symbol : "";
  // The symbol's side is read from the locale instead of being fixed here, so the test holds
  // whether the currency sign stands before or after the amount.
  if (lc->p_cs_precedes != 0) {
    EXPECT_EQ(ns.front, curr);
  } else {
    EXPECT_EQ(ns.back, curr);
  }
  typed_value m = tqtest::decimal_text_value("1234.5", SQL_MONEY, 0x0802);
  char buf[64];
  ASSERT_EQ(value_to_text(&m, buf, sizeof buf, 0, 0), 0);
  // Searched for and not compared whole, since the currency symbol may surround the amount.
  // Finding 1234 unbroken also shows that no thousands separator is written.
  EXPECT_NE(std::string(buf).find("1234"), std::string::npos) << buf;
  // Every digit of a large amount (a double would round it).
  typed_value big = tqtest::decimal_text_value("999999999999999.99", SQL_MONEY, 0x1102);
  // Doubles of this size lie 0.125 apart, so a detour through one would turn .99 into the next
  // whole number.
  ASSERT_EQ(value_to_text(&big, buf, sizeof buf, 0, 0), 0);
  EXPECT_NE(std::string(buf).find("999999999999999.99"), std::string::npos) << buf;
  big = tqtest::decimal_text_value("-1234567890123456.78", SQL_MONEY, 0x1202);
  ASSERT_EQ(value_to_text(&big, buf, sizeof buf, 0, 0), 0);
  EXPECT_NE(std::string(buf).find("1234567890123456.78"), std::string::npos) << buf;
  // The minus is looked for separately because the currency symbol may stand between it and the
  // digits.
  EXPECT_NE(std::string(buf).find('-'), std::string::npos) << buf;
}

TEST_F(ClientLocale, TimeAndMoneyTextThroughTheLocale) {
  tqtest::FixedClock clock(2024, 6, 1, 12);
  env.set("CX_DATE", "%d %B %iY");
  ASSERT_EQ(loc_ensure(), 0);
  ASSERT_NE(loc_client_locale(), nullptr);
  // Reads CX_DATE again; the date text below depends on this call coming after the variable is
  // set.
  date_settings_init();
  char buf[64];
  ASSERT_EQ(date_to_text(36518, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "25 December 1999");
  date_value d;
  ASSERT_EQ(date_from_text("25 December 1999", &d), 0);
  EXPECT_EQ(d, 36518);
  // The width allows for the longest text and not for this date: a two-digit day, a blank,
  // September with nine letters, a blank and a four-digit year, 17 in all.
  EXPECT_EQ(type_display_width(SQL_DATE, 0), 2 + 1 + 9 + 1 + 4);

  typed_value m = tqtest::decimal_text_value("-1234.5", SQL_MONEY, 0x0802);
  ASSERT_EQ(value_to_text(&m, buf, sizeof buf, 0, 0), 0);
  EXPECT_NE(std::string(buf).find("1234.50"), std::string::npos) << buf;

  datetime_value v;
  ASSERT_EQ(datetime_from_text("2024-06-01 10:00:00", &v, dt_qualifier_make(DT_YEAR, DT_SECOND, 0)),
            0);
  datetime_format_request req{"%A %d", nullptr};
  ASSERT_EQ(datetime_format(&v, buf, sizeof buf - 1, &req), 0);
  EXPECT_STREQ(buf, "Saturday 01");
}

TEST_F(ClientLocale, CenturyRuleWithTheFixedClock) {
  tqtest::FixedClock clock(2024, 6, 1, 12);
  // Rule P places a two-digit year in the past. Seen from 2024-06-01, the year 30 would be 2030,
  // so it goes back to 1930.
  env.set("DBDATE", "MDY2/").set("DBCENTURY", "P");
  ASSERT_EQ(loc_ensure(), 0);
  ASSERT_NE(loc_client_locale(), nullptr);
  date_settings_init();
  date_value d;
  ASSERT_EQ(date_from_text("06/01/30", &d), 0);
  char buf[32];
  // The output format is switched to a four-digit year, as the input format would print 30 and
  // hide the century that was chosen.
  env.set("DBDATE", "Y4MD-");
  date_settings_init();
  ASSERT_EQ(date_to_text(d, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1930-06-01");
}

// The locale library's century rules take today from DBTODAY too.
TEST_F(ClientLocale, CenturyRuleTakesTodayFromDbtoday) {
  tqtest::FixedClock clock(2024, 6, 1, 12);
  env.set("DBDATE", "MDY2/").set("DBCENTURY", "P").set("DBTODAY", "1950-06-01 00:00:00");
  // Both values outlive a test, so they are zeroed to keep an earlier test's rule or today from
  // standing in for this environment.
  tqtypes::thread_state().century_rule = 0;
  tqtypes::today_flags() = 0;
  ASSERT_EQ(loc_ensure(), 0);
  ASSERT_NE(loc_client_locale(), nullptr);
  date_settings_init();
  date_value d;
  ASSERT_EQ(date_from_text("01/01/60", &d), 0);
  char buf[32];
  env.set("DBDATE", "Y4MD-");
  date_settings_init();
  ASSERT_EQ(date_to_text(d, buf, sizeof buf), 0);
  // Today counts as 1950-06-01, so 1960 is still ahead and rule P steps back to 1860. Taking today
  // from the 2024 clock would have given 1960.
  EXPECT_STREQ(buf, "1860-01-01");
  // Through the locale's own parser (CX_DATE) as well.
  env.unset("DBDATE").set("CX_DATE", "%m/%d/%y");
  date_settings_init();
  ASSERT_EQ(date_from_text("01/01/60", &d), 0);
  env.unset("CX_DATE").set("DBDATE", "Y4MD-");
  date_settings_init();
  ASSERT_EQ(date_to_text(d, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1860-01-01");
  // Cleared again so that a later test does not inherit the today of this one.
  tqtypes::today_flags() = 0;
}

}  // namespace
