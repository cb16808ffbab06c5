// DATE text under era styles and calendars other than the Gregorian: the
// general form reads month names (leap months included), era names and
// numbers, and hands them to the locale's parser, which converts from the
// locale's calendar.  The client locale is one of the generated fixtures.
#include <gtest/gtest.h>

#include <string>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/date.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_setlocale.h"
#include "tests/support/scoped_env.h"
#include "tests/types/fixed_clock.h"

namespace {

std::string fixtures() { return std::string(TQ_BINARY_DIR) + "/fixtures/csx"; }

// Loader given to the locale backend: it opens the named locale from the generated registry. When
// that fails the code is passed on and from_file stays as the caller left it; the six flags are
// set after a successful load.
int load_fixture(const char* text, int, cx_locale** out, int from_file[6]) {
  std::string registry = fixtures() + "/csx/cm3/registry";
  int rc = cx_lc_load(out, text, registry.c_str(), nullptr);
  if (rc != 0) return rc;
  for (int i = 0; i < 6; i++) from_file[i] = 1;
  return 0;
}

// Expected day number for a Gregorian date. It uses EXPECT because a fatal gtest assertion cannot
// be used in a function that returns a value; n starts as DATE_NULL so a failed conversion does
// not return an indeterminate number.
date_value day_of(int y, int m, int d) {
  date_mdy mdy{static_cast<int16_t>(m), static_cast<int16_t>(d), static_cast<int16_t>(y)};
  date_value n = DATE_NULL;
  EXPECT_EQ(date_from_mdy(&mdy, &n), 0);
  return n;
}

// One input text and its outcome. The date is Gregorian whatever calendar the text is in, and it
// is ignored when rc is not 0.
struct Case {
  const char* text;
  int rc;
  int y, m, d;
};

// A test calls use() first to choose the locale and DBDATE, then check() for fixed texts and
// round_trip() for a span of days. The clock is a member, so today is 2024-06-01 for the whole
// test, which matters wherever a short year is completed.
class DateCalendar : public ::testing::Test {
 protected:
  tqtest::ScopedEnv env;
  loc_backend backend{};
  tqtest::FixedClock clock{2024, 6, 1, 12};

  // The order counts: the environment is complete before the locale state is reset and loaded, and
  // date_settings_init comes last because it combines DBDATE with the loaded locale.
  void use(const char* client_locale, const char* dbdate) {
    env.unset("CX_DATE").unset("DBMONEY").unset("DB_LOCALE").unset("DBCENTURY");
    env.set("QUELMARADIR", fixtures().c_str());
    env.set("CLIENT_LOCALE", client_locale).set("DBDATE", dbdate);
    backend.load = load_fixture;
    loc_set_backend(&backend);
    loc_reset_for_test();
    types_locale_set(types_locale_client());
    // A century rule kept from an earlier test would outlast the unset DBCENTURY, so it is
    // dropped.
    tqtypes::thread_state().century_rule = 0;
    ASSERT_EQ(loc_ensure(), 0);
    ASSERT_NE(loc_client_locale(), nullptr);
    date_settings_init();
  }
  void TearDown() override {
    types_locale_set(nullptr);
    loc_set_backend(nullptr);
  }
  void check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
      const Case& c = cases[i];
      // Starts as an ordinary day number, so the DATE_NULL expected after a refused text must have
      // been written by the parser.
      date_value d = 7;
      EXPECT_EQ(date_from_text(c.text, &d), c.rc) << c.text;
      if (c.rc == 0) EXPECT_EQ(d, day_of(c.y, c.m, c.d)) << c.text;
      else EXPECT_EQ(d, DATE_NULL) << c.text;
    }
  }
  // Every day of a span written and read back.
  void round_trip(date_value from, date_value to, date_value step) {
    // Takes one day in every step. From 1989-01-08 to 2030-12-31 with a step of 97 that is about
    // 158 dates, spread over different months and days of the month.
    for (date_value n = from; n <= to; n += step) {
      char buf[128];
      ASSERT_EQ(date_to_text(n, buf, sizeof buf), 0) << n;
      date_value back = DATE_NULL;
      ASSERT_EQ(date_from_text(buf, &back), 0) << buf;
      ASSERT_EQ(back, n) << buf;
    }
  }
};

TEST_F(DateCalendar, EraNamesWithTheirYears) {
  use("en_US.8859-1@era", "EY4MD/");
  char buf[64];
  ASSERT_EQ(date_to_text(day_of(2024, 1, 15), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Reiwa0005/01/15");  // era years turn on the era's own day
  // Input is looser than output: the era name may be in lower case, the separator may be a slash,
  // hyphen or point, and leading zeros may be missing. Reiwa began on 2019-05-01, so its year 6
  // runs from 2024-05-01 and covers January 2025.
  const Case cases[] = {
      {"Reiwa0005/01/15", 0, 2024, 1, 15},     {"Reiwa 6/1/15", 0, 2025, 1, 15},
      {"heisei 31-04-30", 0, 2019, 4, 30},     {"Heisei 1.01.08", 0, 1989, 1, 8},
      {"Heisei 31/05/01", -1236, 0, 0, 0},  // the era had ended
      {"Reiwa 6/1/15x", DATE_E_TEXT, 0, 0, 0}, {"Reiwa 6/1/15 7", DATE_E_TEXT, 0, 0, 0},
      {"2024/01/15", 0, 2024, 1, 15},  // no era name: a Gregorian year
  };
  check(cases, std::size(cases));
  // The span opens on the first day of Heisei and runs through the change to Reiwa in 2019, so
  // both eras are written and read.
  round_trip(day_of(1989, 1, 8), day_of(2030, 12, 31), 97);
}

TEST_F(DateCalendar, EraSecondTextsOfTheC1Style) {
  use("en_US.8859-1@era", "MDY4/C1");
  char buf[64];
  ASSERT_EQ(date_to_text(day_of(2024, 1, 15), buf, sizeof buf), 0);
  // C1 puts the short era name directly before the year, where the EY4 form writes the full name.
  EXPECT_STREQ(buf, "01/15/R0005");
  const Case cases[] = {
      {"01/15/R0005", 0, 2024, 1, 15},
      {"4/30/H31", 0, 2019, 4, 30},
      {"1/15 R6", 0, 2025, 1, 15},
  };
  check(cases, std::size(cases));
  round_trip(day_of(1989, 1, 8), day_of(2030, 12, 31), 89);
}

// Date pictures with era years read through the same general form.
TEST_F(DateCalendar, PicturesWithEraYears) {
  use("en_US.8859-1@era", "MDY4/");
  date_value d = DATE_NULL;
  // The picture decides the layout here, not DBDATE: g takes the short era name, while e and nnnn
  // take the full one.
  ASSERT_EQ(date_from_text_picture(&d, "gyy/mm/dd", "H31/04/30"), 0);
  EXPECT_EQ(d, day_of(2019, 4, 30));
  ASSERT_EQ(date_from_text_picture(&d, "eyy/mm/dd", "Heisei31/04/30"), 0);
  EXPECT_EQ(d, day_of(2019, 4, 30));
  ASSERT_EQ(date_from_text_picture(&d, "dd.mm.nnnnyy", "15.01.Reiwa5"), 0);
  EXPECT_EQ(d, day_of(2024, 1, 15));
  EXPECT_EQ(date_from_text_picture(&d, "gyy/mm/dd", "H31/05/01"), -1236);  // after Heisei ended
}

TEST_F(DateCalendar, HebrewNumbersAndNamesLeapMonthsIncluded) {
  use("en_US.8859-1@hebr", "DMY4/");
  char buf[64];
  ASSERT_EQ(date_to_text(day_of(2000, 1, 1), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "23/04/5760");
  const Case cases[] = {
      {"23/04/5760", 0, 2000, 1, 1},          {"23 Tevet 5760", 0, 2000, 1, 1},
      {"23 tev 5760", 0, 2000, 1, 1},         {"1 Adar II 5784", 0, 2024, 3, 11},
      {"1 AdII 5784", 0, 2024, 3, 11},        {"1 Adar I 5784", 0, 2024, 2, 10},
      {"23/04/5760 x", DATE_E_TEXT, 0, 0, 0},
  };
  check(cases, std::size(cases));
  round_trip(day_of(1990, 1, 1), day_of(2030, 12, 31), 61);
}

TEST_F(DateCalendar, IslamicNumbersAndNames) {
  use("en_US.8859-1@isla", "DMY4/");
  // The number of year digits matters. 0001 is the year 1 itself, in 622, while a lone 1 is
  // completed to the current century as 1401, which began on 1980-11-08.
  const Case cases[] = {
      {"25/09/1420", 0, 2000, 1, 1},
      {"25 Ramadan 1420", 0, 2000, 1, 1},
      {"1 Muharram 0001", 0, 622, 7, 18},
      {"1 Muharram 1", 0, 1980, 11, 8},
  };
  check(cases, std::size(cases));
  round_trip(day_of(1990, 1, 1), day_of(2030, 12, 31), 59);
}

}  // namespace
