// The "C" locale's time services: the formatter, its measure and the
// parser run on the locale library's engine of the directive language
// ("%04Y", "%iF", "%02.2Ey") over its built-in C time locale; what is this
// layer's own is the century rule of two-digit years, with today from the
// data types' clock, which the parser is handed as its century hook.  The
// engine entry points taking a locale serve the client locale's table too.
#include <limits.h>
#include <string.h>

#include "base/types/c_locale.h"
#include "base/types/date.h"
#include "base/types/types_seam.h"
#include "locale/cx_errors.h"
#include "locale/cx_locale.h"
#include "locale/cx_time.h"

namespace tqtypes::cloc {

static_assert(sizeof(types_tm) == sizeof(cx_tm), "the date-time records agree");

int engine_time_format(cx_locale* loc, char* out, size_t max, const char* fmt, const types_tm* tm,
                       int* err) {
  if (fmt == nullptr) {
    *err = CX_E_NOTFOUND;
    return 0;
  }
  if (out == nullptr || max == 0 || max > INT_MAX) {
    *err = CX_E2BIG;
    return 0;
  }
  if (loc == nullptr) {
    *err = CX_E_NOMEM;
    return 0;
  }
  cx_tm t;
  memcpy(&t, tm, sizeof t);
  loc->error = 0;
  int n = cx_mbsftime(loc, out, static_cast<int>(max), fmt, &t);
  *err = n == 0 ? loc->error : 0;
  loc->error = 0;
  if (*err == 0) out[n] = 0;
  return n;
}

int engine_time_measure(cx_locale* loc, const char* fmt) {
  if (fmt == nullptr || loc == nullptr) return -1;
  int n = cx_mbsfmtexpand(loc, 1, fmt);
  loc->error = 0;
  return n;
}

const char* engine_time_parse(cx_locale* loc, const char* text, const char* fmt, types_tm* tm,
                              int rule, cx_century_fn century, int* err) {
  if (fmt == nullptr) {
    *err = CX_E_NOTFOUND;
    return nullptr;
  }
  if (loc == nullptr) {
    *err = CX_E_NOMEM;
    return nullptr;
  }
  cx_tm t;
  memcpy(&t, tm, sizeof t);
  loc->error = 0;
  const char* end = cx_mbsptime_with(loc, text, fmt, &t, rule, century);
  if (end == nullptr) {
    *err = loc->error ? loc->error : CX_E_INVAL;
    loc->error = 0;
    return nullptr;
  }
  memcpy(tm, &t, sizeof t);
  *err = 0;
  return end;
}

int c_time_format(char* out, size_t max, const char* fmt, const types_tm* tm, int* err) {
  return engine_time_format(cx_time_c_locale(), out, max, fmt, tm, err);
}

int c_time_format_measure(const char* fmt) { return engine_time_measure(cx_time_c_locale(), fmt); }

const char* c_time_parse(const char* text, const char* fmt, types_tm* tm, int rule, int* err) {
  return engine_time_parse(cx_time_c_locale(), text, fmt, tm, rule, c_century, err);
}

int c_century(int month, int day, int yy, int rule) {
  if (yy >= 100) return yy / 100;
  date_mdy now;
  if (date_today_mdy(&now) != 0) return -1;
  int c = now.year / 100;
  if (rule != 'C' && rule != 'F' && rule != 'P') return c;
  if (month == 0) month = now.month;
  if (day == 0) day = now.day;
  date_mdy today_mdy{static_cast<int16_t>(now.month), static_cast<int16_t>(now.day),
                     static_cast<int16_t>(now.year)};
  int32_t today = 0;
  if (date_from_mdy(&today_mdy, &today) != 0) return -1;
  int32_t at[3];  // dates in centuries c - 1, c, c + 1
  for (int k = 0; k < 3; k++) {
    int y = (c - 1 + k) * 100 + yy;
    int m = month, d = day;
    if (m == 2 && d == 29 && !date_is_leap(y)) {
      m = 3;
      d = 1;
    }
    date_mdy mdy{static_cast<int16_t>(m), static_cast<int16_t>(d), static_cast<int16_t>(y)};
    if (y < 1 || y > 9999 || date_from_mdy(&mdy, &at[k]) != 0) {
      // Outside the calendar: that century is never the nearest.
      at[k] = k == 0 ? -100000000 : 100000000;
    }
  }
  if (rule == 'F') return at[1] <= today ? c + 1 : c;
  if (rule == 'P') return at[1] >= today ? c - 1 : c;
  auto dist = [&](int32_t x) { return x > today ? x - today : today - x; };
  int32_t dm = dist(at[0]), d0 = dist(at[1]), dp = dist(at[2]);
  if (d0 < dm && d0 < dp) return c;
  if (d0 < dm || !(dm < dp)) return c + 1;
  return c - 1;
}

}  // namespace tqtypes::cloc
