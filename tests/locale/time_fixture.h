// Test base of the time formatting and parsing tests: the two fixture
// locales with a TIME section of the test's choice, and a cx_tm of a
// Gregorian date with its weekday and day of the year filled in.
#pragma once

#include <stdint.h>

#include "locale/cx_calendars.h"
#include "locale/cx_time.h"
#include "tests/locale/fmt_locales.h"
#include "tests/locale/locale_env.h"

namespace cxtest {

inline cx_tm date(int y, int m, int d, int H = 0, int M = 0, int S = 0, int frac = 0) {
  cx_tm t = {};
  t.fraction = frac;
  t.sec = S;
  t.min = M;
  t.hour = H;
  t.mday = d;
  t.mon = m - 1;
  t.year = y - 1900;
  int64_t g = cx_greg_days(y, m, d);
  t.wday = static_cast<int>((g + 1) % 7);
  t.yday = static_cast<int>(g - cx_greg_days(y, 1, 1));
  return t;
}

class TimeLocaleTest : public LocaleTest {
 protected:
  // The single-byte fixture locale with TIME section t.
  cx_locale* latin(const TimeText& t = {}) {
    LcoText l = latin1_locale();
    l.time = t.one_byte();
    return load_ok(l.text());
  }
  // The two-byte fixture locale with TIME section t.
  cx_locale* wide(const TimeText& t = {}) {
    LcoText l = twobyte_fmt();
    l.time = t.two_byte();
    return load_ok(l.text());
  }
};

}  // namespace cxtest
