// Time formatting and parsing in a locale: the strftime-like formatter
// with its measure of the largest text a format can produce, and the
// strptime-like parser.  Both work on the cx_tm record in the locale's
// calendar.
#pragma once

#include "locale/cx_calendar.h"
#include "locale/cx_calendars.h"
#include "locale/cx_locale.h"
#include "locale/cx_trie.h"
#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Composite formats (%c, %x, %X, %r, era formats) may refer to each other
// only this deep; deeper nesting fails with CX_E_CONV.
#define CX_TIME_NEST_MAX 8

int cx_wcsftime(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, const cx_tm* tm);
int cx_mbsftime(cx_locale* loc, char* out, int max, const char* format, const cx_tm* tm);
int cx_wcsfmtexpand(cx_locale* loc, int kind, const cx_wchar* format);
int cx_mbsfmtexpand(cx_locale* loc, int kind, const char* format);

cx_wchar* cx_wcsptime(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, cx_tm* tm,
                      int rule);
char* cx_mbsptime(cx_locale* loc, const char* input, const char* format, cx_tm* tm, int rule);

// The century of a two-digit year yy read with month and day (1-based),
// under a rule letter; negative when it cannot be found.
typedef int (*cx_century_fn)(int month, int day, int yy, int rule);
// The parsers with the caller's century rules in place of the locale's
// (null: the locale's, as cx_wcsptime and cx_mbsptime).
cx_wchar* cx_wcsptime_with(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, cx_tm* tm,
                           int rule, cx_century_fn century);
char* cx_mbsptime_with(cx_locale* loc, const char* input, const char* format, cx_tm* tm, int rule,
                       cx_century_fn century);

// The built-in "C" time locale (ASCII classes, English names, the POSIX
// formats, Gregorian calendar), built in memory on first use, one per
// thread; null when memory runs out.  The formatter and parser run on it
// when no locale is loaded.
cx_locale* cx_time_c_locale(void);
// Its names: kind 0 abbreviated days, 1 days, 2 abbreviated months (12),
// 3 months; null for another kind.
const char* const* cx_time_c_names(int kind);

// The era of a Gregorian date (year with century, month 1..12, day), or -1.
int cx_era_of(const cx_locale* loc, int year, int month, int day);

#ifdef __cplusplus
}
#endif
