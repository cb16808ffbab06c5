// The century rules that complete a two-digit year (closest, future, past,
// or the current century), the process-wide override of today's date they
// use, and cx_mbstimeinfo, which hands out copies of a locale's time names.
#include <stdlib.h>
#include <string.h>

#include "locale/cx_calendar.h"
#include "locale/cx_calendars.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_string.h"

namespace {

// The override: written without a lock (callers serialize themselves).
struct Override {
  int set;
  int16_t month, day, year;
};
// The set flag tells a fixed date from no override, so a fixed date is used as given, even one
// with zero fields.
Override g_today = {0, 0, 0, 0};

// Fills rec in month, day, year order, the order cx_date_to_days is handed below. A fixed date is
// returned without a range check; only the date from the hook is checked.
bool today(int16_t rec[3]) {
  if (g_today.set) {
    rec[0] = g_today.month;
    rec[1] = g_today.day;
    rec[2] = g_today.year;
    return true;
  }
  // Zeroing first means that a hook that leaves rec untouched fails the range test below and
  // counts as no date.
  rec[0] = rec[1] = rec[2] = 0;
  _cx_ext_currdate(rec);
  return rec[0] >= 1 && rec[0] <= 12 && rec[1] >= 1 && rec[2] >= 1;
}

}  // namespace

extern "C" {

// The arguments come in day, month, year order, unlike rec. They are narrowed to 16 bits and
// stored unchecked, and the call returns 0 whatever they hold.
int cx_set_current_time(int day, int month, int year) {
  g_today.set = 1;
  g_today.day = static_cast<int16_t>(day);
  g_today.month = static_cast<int16_t>(month);
  g_today.year = static_cast<int16_t>(year);
  return 0;
}

int cx_reset_time(void) {
  g_today = {0, 0, 0, 0};
  return 0;
}

// The date and the rule play no part here: the calendar's table entry alone decides, and a null
// locale or unknown calendar gives 0.
int cx_alt_getcentury(cx_locale* loc, int, int, int, int) {
  const cx_calendar_entry* e = loc ? cx_calendar_by_kind(loc->time.calendar) : nullptr;
  return e ? e->default_century : 0;
}

// Returns the century as year / 100, so 19 stands for 19xx, or -1 when today's date or a candidate
// date cannot be worked out. Calendar 0 is treated as Gregorian. A year of 100 or more already
// holds its century: 1987 gives 19 under every rule.
int cx_getcentury(cx_locale* loc, int month, int day, int year, int rule) {
  if (loc && loc->time.calendar != CX_CAL_GREGORIAN && loc->time.calendar != 0)
    return cx_alt_getcentury(loc, month, day, year, rule);
  if (year >= 100) return year / 100;
  int16_t now[3];
  if (!today(now)) return -1;
  int c = now[2] / 100;
  if (rule == 'R') return c;
  if (rule != 'C' && rule != 'F' && rule != 'P') return c;
  // A zero month or day is filled in from today, so a bare year is compared as if it fell on
  // today's date.
  int m = month ? month : now[0];
  int d = day ? day : now[1];
  int32_t t, dates[3];
  int local = 0;
  if (cx_date_to_days(reinterpret_cast<cx_locale*>(&local), now, &t) != 0) return -1;
  // The order matters: dates[0], dates[1] and dates[2] below are the current, previous and next
  // century.
  const int centuries[3] = {c, c - 1, c + 1};
  for (int i = 0; i < 3; i++) {
    int y = centuries[i] * 100 + year;
    int dd = d, mm = m;
    // 29 February may exist in one candidate century and not in another, so it moves to 1 March
    // where the year is not a leap year.
    if (mm == 2 && dd == 29 && !cx_is_leap_year(y)) {
      mm = 3;
      dd = 1;
    }
    int16_t rec[3] = {static_cast<int16_t>(mm), static_cast<int16_t>(dd), static_cast<int16_t>(y)};
    if (cx_date_to_days(reinterpret_cast<cx_locale*>(&local), rec, &dates[i]) != 0) return -1;
  }
  switch (rule) {
    // Picks the smallest distance in days. With today 15 June 2024 and year 80, 2080 is about 56
    // years off and 1980 about 44, so the answer is 19. A tie between current and previous goes to
    // the previous century.
    case 'C': {
      long dc = labs(static_cast<long>(dates[0]) - t);
      long dm = labs(static_cast<long>(dates[1]) - t);
      long dp = labs(static_cast<long>(dates[2]) - t);
      if (dc < dm && dc < dp) return c;
      if (dc < dm || !(dm < dp)) return c + 1;
      return c - 1;
    }
    // Today itself does not count as future, nor as past in the case below: the same day gives c +
    // 1 here and c - 1 there.
    case 'F': return dates[0] <= t ? c + 1 : c;
    default:  // 'P'
      return dates[0] >= t ? c - 1 : c;
  }
}

// On success the caller owns the array and each string in it. An empty category clears *list and
// *count and returns -1 without setting an error; the other failures leave both untouched.
int cx_mbstimeinfo(cx_locale* loc, int kind, char*** list, int* count) {
  if (!loc || !list || !count) return -1;
  if (kind < 1 || kind > 8) return -1;
  const cx_time& t = loc->time;
  char* const* src = nullptr;
  const char* pair[2] = {t.am, t.pm};
  int n = 0;
  // Era texts are gathered from the parsed eras.
  bool eras = false;
  switch (kind) {
    case 1:
      src = t.day;
      n = 7;
      break;
    case 2:
      src = t.abday;
      n = 7;
      break;
    case 3:
      src = t.mon;
      n = t.mon ? t.mon_count : 0;
      break;
    case 4:
      src = t.abmon;
      n = t.abmon ? t.abmon_count : 0;
      break;
    case 5:
    case 6:
      eras = true;
      n = t.eras ? t.era_count : 0;
      break;
    case 7:
      src = t.alt_digits;
      n = t.alt_digits ? t.alt_count : 0;
      break;
    case 8:
      src = const_cast<char* const*>(pair);
      n = 2;
      break;
  }
  if (n <= 0) {
    *list = nullptr;
    *count = 0;
    return -1;
  }
  char** out = static_cast<char**>(cx_malloc(sizeof(char*) * static_cast<size_t>(n)));
  if (!out) {
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  for (int i = 0; i < n; i++) {
    const char* s = eras ? (kind == 5 ? t.eras[i].name : t.eras[i].second) : src[i];
    int len = s ? cx_mbs_endpos(loc, s) : -1;
    out[i] = len >= 0 ? cx_dup_bytes(s, static_cast<size_t>(len)) : nullptr;
    // One entry without a copy fails the whole call, so the copies made so far are released and no
    // partial list gets out.
    if (!out[i]) {
      for (int j = 0; j < i; j++) cx_free(out[j]);
      cx_free(out);
      cx_set_error(loc, s ? CX_E_NOMEM : CX_E_NULLARG);
      return -1;
    }
  }
  *list = out;
  *count = n;
  return 0;
}

}  // extern "C"
