// Calendar conversions between the Gregorian calendar and a locale's own
// (arithmetic Hebrew, tabular Islamic), the century rules that complete a
// two-digit year, the process-wide override of today's date, Gregorian day
// arithmetic, and copies of the locale's time names.
#pragma once

#include <stdint.h>

#include "locale/cx_locale.h"
#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fields of the 13-int date-time record that the formatter, the parser and
// the calendars work on (the 12-int cx_tm widened by a month-name index).
enum {
  CX_TM_FRACTION = 0,
  CX_TM_SEC,
  CX_TM_MIN,
  CX_TM_HOUR,
  CX_TM_MDAY,
  CX_TM_MON,
  CX_TM_MON_NAME,
  CX_TM_YEAR,
  CX_TM_WDAY,
  CX_TM_YDAY,
  CX_TM_ISDST,
  CX_TM_X1,
  CX_TM_X2,
  CX_TM13_SIZE
};

// The library's 12-int date-time record.
typedef struct cx_tm {
  int fraction, sec, min, hour, mday, mon, year, wday, yday, isdst, x1, x2;
} cx_tm;

void cx_tm_widen(const cx_tm* tm, int out[CX_TM13_SIZE]);
void cx_tm_narrow(const int rec[CX_TM13_SIZE], cx_tm* tm);

// 0, or -1 (an all-zero out for a date outside the conversion's range).
// A failure also stores an error number in loc: CX_E_YEAR for a date
// outside the range, CX_E_MONTH or CX_E_MDAY for a month or day the local
// calendar does not have, CX_E_INVAL for a calendar without conversions.
int cx_cal_gregorian_to_local(cx_locale* loc, const int* rec, int* out);
int cx_cal_local_to_gregorian(cx_locale* loc, const int* rec, int* out);

int cx_alt_getcentury(cx_locale* loc, int month, int day, int yy, int rule);
int cx_getcentury(cx_locale* loc, int month, int day, int year, int rule);
int cx_set_current_time(int day, int month, int year);
int cx_reset_time(void);

int cx_mbstimeinfo(cx_locale* loc, int kind, char*** list, int* count);

int cx_is_leap_year(int year);
// date: {month 1..12, day, year}.  *days: day 1 = 1900-01-01.
int cx_date_to_days(cx_locale* loc, const int16_t date[3], int32_t* days);

// Gregorian helpers: 0-based days since 0001-01-01 and back.
int64_t cx_greg_days(int64_t year, int month, int day);
void cx_greg_from_days(int64_t days, int64_t* year, int* month, int* day);
int cx_greg_month_length(int64_t year, int month);

#ifdef __cplusplus
}
#endif
