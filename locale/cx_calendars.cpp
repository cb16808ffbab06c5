// Calendar conversions (Gregorian <-> arithmetic Hebrew and tabular
// Islamic) over the 13-int date-time record, with the Gregorian day
// arithmetic they share.  Every failing conversion leaves an all-zero
// record and an error number, so that a date never formats to an empty
// text reported as success.
#include <string.h>

#include <initializer_list>

#include "locale/cx_calendar.h"
#include "locale/cx_calendars.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"

namespace {

// Converts date-time records by way of a day count in which 0 is the Gregorian 0001-01-01. Towards
// the local calendar, gregorian_days checks the date and counts its days, and to_hebrew or
// to_islamic splits that count into year, month and day; the way back sums the local date into a
// count that set_gregorian splits. convert_record picks the pair member by the calendar stored in
// the locale and builds the result in a temporary record. Years in a record are kept less 1900 and
// months from 0, in the local calendars too.
const int kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero:
// floordiv(-1, 4) is -1, not 0. Day counts before year 1 therefore fall into the cycle that
// contains them.
int64_t floordiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Fills the Gregorian fields of rec from a day count.
void set_gregorian(int* rec, int64_t days) {
  int64_t y;
  int m, d;
  cx_greg_from_days(days, &y, &m, &d);
  rec[CX_TM_YEAR] = static_cast<int>(y - 1900);
  rec[CX_TM_MON] = m - 1;
  rec[CX_TM_MON_NAME] = m - 1;
  rec[CX_TM_MDAY] = d;
  // Counts from 0: 1 March of a leap year is 59 + 1 + 1 - 1 = 60.
  rec[CX_TM_YDAY] = kCum[m - 1] + (m > 2 && leap(y) ? 1 : 0) + d - 1;
  // Day 0 is a Monday, which gives 1, and Sunday is 0. The second modulo keeps negative counts in
  // 0..6: day -1 gives 0.
  rec[CX_TM_WDAY] = static_cast<int>(((days + 1) % 7 + 7) % 7);
}

// Clears out before it reads rec, so the two must be different records. The date fields stay 0
// until the caller fills them, which is why this runs before set_gregorian.
void copy_time(const int* rec, int* out) {
  memset(out, 0, sizeof(int) * CX_TM13_SIZE);
  for (int f : {CX_TM_FRACTION, CX_TM_SEC, CX_TM_MIN, CX_TM_HOUR, CX_TM_ISDST, CX_TM_X1, CX_TM_X2})
    out[f] = rec[f];
}

// Returns -1 in all cases, so a converter can return its result directly. A null loc still gets
// the cleared record, without an error number.
int fail(cx_locale* loc, int* out, int err) {
  memset(out, 0, sizeof(int) * CX_TM13_SIZE);
  if (loc && err) cx_set_error(loc, err);
  return -1;
}

// Gregorian day count of the record's date; false when the date is not a
// Gregorian date.
bool gregorian_days(const int* rec, int64_t* days) {
  // Widened before the addition, so a year field near the top of int does not overflow.
  int64_t y = static_cast<int64_t>(rec[CX_TM_YEAR]) + 1900;
  int m = rec[CX_TM_MON] + 1;
  int d = rec[CX_TM_MDAY];
  if (m < 1 || m > 12 || d < 1 || d > cx_greg_month_length(y, m)) return false;
  *days = cx_greg_days(y, m, d);
  return true;
}

// ---- tabular Islamic -------------------------------------------------------

const int64_t kIslamicEpoch = 227013;  // 622-07-18
// Days in 30 tabular years: 30 * 354 plus the 11 leap days of islamic_leap.
const int64_t kCycle = 10631;

bool islamic_leap(int64_t year_in_cycle) {
  switch (year_in_cycle) {
    case 2:
    case 5:
    case 7:
    case 10:
    case 13:
    case 16:
    case 18:
    case 21:
    case 24:
    case 26:
    case 29: return true;
    default: return false;
  }
}

// Skips whole 30-year cycles, then adds the years before this one in its cycle. Year 32 gives one
// cycle of 10631 days plus 354 for year 1 of the next, 10985. The year must be at least 1.
int64_t islamic_year_start(int64_t year) {  // year from 1; days since epoch
  int64_t cycles = (year - 1) / 30;
  int64_t days = cycles * kCycle;
  for (int64_t y = 1; y < (year - 1) % 30 + 1; y++) days += islamic_leap(y) ? 355 : 354;
  return days;
}

// Months count from 0, so the starts run 0, 30, 59, 89 and the lengths alternate between 30 and 29
// days.
int month_start(int m) { return (59 * m + 1) / 2; }  // ceil(29.5 m)

// The twelfth month, number 11, takes the leap day. The modulo maps the year to its place 1..30 in
// the cycle, the form islamic_leap expects.
int islamic_month_length(int64_t year, int m) {
  if (m == 11) return islamic_leap((year - 1) % 30 + 1) ? 30 : 29;
  return m % 2 == 0 ? 30 : 29;
}

int to_islamic(cx_locale* loc, const int* rec, int* out) {
  int64_t g;
  if (!gregorian_days(rec, &g)) return fail(loc, out, CX_E_INVAL);
  int64_t d = g - kIslamicEpoch;
  // The upper bound is the last day of Islamic year 9999, the same last year that from_islamic
  // accepts, so dates at the end of the range convert both ways.
  if (d < 0 || g > cx_greg_days(10323, 10, 20)) return fail(loc, out, CX_E_YEAR);
  copy_time(rec, out);
  int64_t cycles = d / kCycle;
  int64_t r = d % kCycle;
  int64_t yic = 1;
  // The remainder is below 10631, the sum of the 30 year lengths, so the loop stops with yic at 30
  // or less.
  for (;;) {
    int len = islamic_leap(yic) ? 355 : 354;
    if (r < len) break;
    r -= len;
    yic++;
  }
  int64_t year = cycles * 30 + yic;
  int dy = static_cast<int>(r);
  // Inverts month_start: day 29 gives month 0, day 30 gives 60 / 59 = 1 and day 59 gives 2. Day
  // 354, found in leap years alone, gives 12 and is put back as day 30 of month 11 below.
  int month = 2 * dy / 59;
  int day;
  if (month == 12) {
    month = 11;
    day = 30;
  } else {
    day = dy - month_start(month) + 1;
  }
  out[CX_TM_YEAR] = static_cast<int>(year - 1900);
  out[CX_TM_MON] = month;
  out[CX_TM_MON_NAME] = month;
  out[CX_TM_MDAY] = day;
  out[CX_TM_YDAY] = dy;
  out[CX_TM_WDAY] = static_cast<int>((g + 1) % 7);
  return 0;
}

int from_islamic(cx_locale* loc, const int* rec, int* out) {
  // A month of -1 means that the date names its month by the name index instead.
  int month = rec[CX_TM_MON] != -1 ? rec[CX_TM_MON] : rec[CX_TM_MON_NAME];
  if (month == -1) return fail(loc, out, CX_E_MONTH);
  int64_t year = static_cast<int64_t>(rec[CX_TM_YEAR]) + 1900;
  if (year < 1 || year > 9999) return fail(loc, out, CX_E_YEAR);
  if (month < 0 || month > 11) return fail(loc, out, CX_E_MONTH);
  int day = rec[CX_TM_MDAY];
  if (day < 1 || day > islamic_month_length(year, month)) return fail(loc, out, CX_E_MDAY);
  // The year, month and day must have been checked by now, as none of these sums tests its input.
  // Day 1 of month 0 of year 1 gives 0, the epoch itself.
  int64_t d = islamic_year_start(year) + month_start(month) + day - 1;
  copy_time(rec, out);
  set_gregorian(out, d + kIslamicEpoch);
  return 0;
}

// ---- arithmetic Hebrew -------------------------------------------------------

// Gregorian day count of 1 Tishri of a Hebrew year.
int64_t hebrew_new_year(int64_t hyear) {
  // Counts from a base year that is a multiple of 19 plus 1, so a below is the number of leap
  // months since then, 7 in 19 years, and m the number of all months.
  int64_t y = hyear - 3744;
  int64_t a = floordiv(7 * y + 1, 19);
  int64_t mod = (7 * y + 1) - 19 * a;
  int64_t m = a + 12 * y;
  // A mean lunar month is 28 days and 39673 parts of a day of 25920 parts. The whole 28 days are
  // added separately in days, and p carries the rest.
  int64_t p = 39673 * m + 8339;
  int64_t days = floordiv(p, 25920) + 28 * m - 2;
  // Reduces p to a week of 7 * 25920 parts, so w is the weekday of the new moon with Saturday as
  // 0, and r is the part of that day already gone.
  int64_t pm = ((p % 181440) + 181440) % 181440;
  int64_t w = pm / 25920;
  int64_t r = ((p % 25920) + 25920) % 25920;
  // Two postponements that keep year lengths legal: a late Tuesday new moon in a common year (mod
  // below 12) and a late Monday one after a leap year (mod below 7). w moves along with days
  // because the next test needs the new weekday: Tuesday becomes Wednesday and is then moved on to
  // Thursday.
  if ((mod < 12 && w == 3 && r > 16403) || (mod < 7 && w == 2 && r > 23268)) {
    days++;
    w++;
  }
  // The year may not begin on a Sunday, Wednesday or Friday. For year 5784 w is 6, so the start
  // moves from Friday to Saturday, 2023-09-16.
  if (w == 1 || w == 4 || w == 6) days++;
  return days - 6307;
}

int hebrew_year_length(int64_t hyear) {
  return static_cast<int>(hebrew_new_year(hyear + 1) - hebrew_new_year(hyear));
}

// Lengths of the months of a Hebrew year by month number; returns the count.
int hebrew_months(int64_t hyear, int* len) {
  // The year length alone decides the layout: 353 to 355 days for a common year, 383 to 385 for a
  // leap year. len needs room for 13 months.
  int yl = hebrew_year_length(hyear);
  bool leap_year = yl >= 383;
  int n = 0;
  len[n++] = 30;
  // The second month gains a day in the longest years and the third loses one in the shortest, so
  // the lengths add up to yl.
  len[n++] = (yl == 355 || yl == 385) ? 30 : 29;
  len[n++] = (yl == 353 || yl == 383) ? 29 : 30;
  len[n++] = 29;
  len[n++] = 30;
  // A leap year has an extra 30-day month at number 5, which moves the later months up by one.
  if (leap_year) {
    len[n++] = 30;
    len[n++] = 29;
  } else {
    len[n++] = 29;
  }
  for (int l : {30, 29, 30, 29, 30, 29}) len[n++] = l;
  return n;
}

// Name indexes 0..11 belong to the common year, and 12 and 13 to the two months at numbers 5 and 6
// of a leap year. There number 7 goes back to name 6, so later months keep their common names.
int hebrew_name_of(int number, bool leap_year) {
  if (!leap_year) return number;
  if (number <= 4) return number;
  if (number == 5) return 12;
  if (number == 6) return 13;
  return number - 1;
}

int to_hebrew(cx_locale* loc, const int* rec, int* out) {
  int64_t g;
  if (!gregorian_days(rec, &g)) return fail(loc, out, CX_E_INVAL);
  if (g < 0 || g > cx_greg_days(10000, 2, 23)) return fail(loc, out, CX_E_YEAR);
  copy_time(rec, out);
  int64_t gy = static_cast<int64_t>(rec[CX_TM_YEAR]) + 1900;
  // The Hebrew year that begins in the autumn of gy, corrected by the loops below. For 2023-01-01
  // the guess is 5784, whose start is later than the date, so hy drops to 5783.
  int64_t hy = gy + 3761;
  while (hebrew_new_year(hy) > g) hy--;
  while (hebrew_new_year(hy + 1) <= g) hy++;
  int dy = static_cast<int>(g - hebrew_new_year(hy));
  int len[13];
  int n = hebrew_months(hy, len);
  int m = 0;
  int rest = dy;
  while (m < n - 1 && rest >= len[m]) rest -= len[m++];
  out[CX_TM_YEAR] = static_cast<int>(hy - 1900);
  out[CX_TM_MON] = m;
  out[CX_TM_MON_NAME] = hebrew_name_of(m, n == 13);
  out[CX_TM_MDAY] = rest + 1;
  out[CX_TM_YDAY] = dy;
  out[CX_TM_WDAY] = static_cast<int>((g + 1) % 7);
  return 0;
}

int from_hebrew(cx_locale* loc, const int* rec, int* out) {
  int64_t hy = static_cast<int64_t>(rec[CX_TM_YEAR]) + 1900;
  // Checked before hebrew_months, so the year arithmetic runs on a bounded year.
  if (hy < 3761 || hy > 14213) return fail(loc, out, CX_E_YEAR);
  int len[13];
  int n = hebrew_months(hy, len);
  bool leap_year = n == 13;
  int number = rec[CX_TM_MON];
  if (number == -1) {
    int name = rec[CX_TM_MON_NAME];
    if (name < 0 || name > (leap_year ? 13 : 11)) return fail(loc, out, CX_E_MONTH);
    // Undoes hebrew_name_of: in a leap year names 12 and 13 give numbers 5 and 6, and name 6 gives
    // number 7. Name 5 is also taken there, as number 5.
    if (!leap_year || name <= 5) number = name;
    else if (name == 12) number = 5;
    else if (name == 13) number = 6;
    else number = name + 1;
  }
  if (number < 0 || number >= n) return fail(loc, out, CX_E_MONTH);
  int day = rec[CX_TM_MDAY];
  if (day < 1 || day > len[number]) return fail(loc, out, CX_E_MDAY);
  int64_t g = hebrew_new_year(hy) + day - 1;
  for (int i = 0; i < number; i++) g += len[i];
  if (g < 0) return fail(loc, out, CX_E_YEAR);  // before 0001-01-01 (early 3761)
  copy_time(rec, out);
  set_gregorian(out, g);
  return 0;
}

using RecordConversion = int (*)(cx_locale* loc, const int* rec, int* out);

// Runs the conversion of the locale's calendar on rec; the Gregorian
// calendar copies.  rec and out may be the same record.
int convert_record(cx_locale* loc, const int* rec, int* out, RecordConversion hebrew,
                   RecordConversion islamic) {
  if (!loc || !rec || !out) return -1;
  RecordConversion conv;
  switch (loc->time.calendar) {
    case CX_CAL_GREGORIAN: memmove(out, rec, sizeof(int) * CX_TM13_SIZE); return 0;
    case CX_CAL_HEBREW: conv = hebrew; break;
    case CX_CAL_ISLAMIC: conv = islamic; break;
    default: return fail(loc, out, CX_E_INVAL);
  }
  // The converters clear their output before they read all of rec, so an in-place call needs this
  // copy. After a failure it holds zeros, which then reach out.
  int tmp[CX_TM13_SIZE];
  int r = conv(loc, rec, tmp);
  memcpy(out, tmp, sizeof tmp);
  return r;
}

// Where each field of the 12-int record sits in the 13-int one (which
// also holds the month-name index, the month itself on widening).
struct RecordField {
  int cx_tm::*field;
  int index;
};
// One table serves both directions, so a field added to cx_tm needs a single new row.
const RecordField kRecordFields[] = {
    {&cx_tm::fraction, CX_TM_FRACTION}, {&cx_tm::sec, CX_TM_SEC},   {&cx_tm::min, CX_TM_MIN},
    {&cx_tm::hour, CX_TM_HOUR},         {&cx_tm::mday, CX_TM_MDAY}, {&cx_tm::mon, CX_TM_MON},
    {&cx_tm::year, CX_TM_YEAR},         {&cx_tm::wday, CX_TM_WDAY}, {&cx_tm::yday, CX_TM_YDAY},
    {&cx_tm::isdst, CX_TM_ISDST},       {&cx_tm::x1, CX_TM_X1},     {&cx_tm::x2, CX_TM_X2}};

}  // namespace

extern "C" {

// The month indexes kCum unchecked, so callers must pass 1..12. 1900-01-01 gives 1899 * 365 + 474
// - 18 + 4 = 693595.
int64_t cx_greg_days(int64_t y, int m, int d) {
  int64_t p = y - 1;
  return p * 365 + floordiv(p, 4) - floordiv(p, 100) + floordiv(p, 400) + kCum[m - 1] +
         (m > 2 && leap(y) ? 1 : 0) + d - 1;
}

void cx_greg_from_days(int64_t days, int64_t* year, int* month, int* day) {
  // A 400-year cycle has 146097 days. Rounding down leaves r in 0..146096 for negative counts as
  // well.
  int64_t n400 = floordiv(days, 146097);
  int64_t r = days - n400 * 146097;
  int64_t n100 = r / 36524;
  // The last day of a 400-year cycle, r = 146096, divides to 4 because the fourth century is a day
  // longer. Without the limit it would land in the following year.
  if (n100 == 4) n100 = 3;
  r -= n100 * 36524;
  int64_t n4 = r / 1461;
  r -= n4 * 1461;
  int64_t n1 = r / 365;
  // The same case for 31 December of a leap year, where 1460 / 365 is 4.
  if (n1 == 4) n1 = 3;
  r -= n1 * 365;
  int64_t y = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
  int m = 1;
  while (m < 12 && r >= kCum[m] + (m >= 2 && leap(y) ? 1 : 0)) m++;
  int start = kCum[m - 1] + (m > 2 && leap(y) ? 1 : 0);
  *year = y;
  *month = m;
  *day = static_cast<int>(r - start + 1);
}

int cx_greg_month_length(int64_t y, int m) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A length of 0 makes a caller's test of the day against it reject a bad month.
  if (m < 1 || m > 12) return 0;
  return m == 2 && leap(y) ? 29 : len[m - 1];
}

void cx_tm_widen(const cx_tm* tm, int out[CX_TM13_SIZE]) {
  for (const RecordField& f : kRecordFields) out[f.index] = tm->*f.field;
  out[CX_TM_MON_NAME] = tm->mon;
}

void cx_tm_narrow(const int rec[CX_TM13_SIZE], cx_tm* tm) {
  // The month-name index is dropped, so the month must already be in CX_TM_MON.
  for (const RecordField& f : kRecordFields) tm->*f.field = rec[f.index];
}

int cx_cal_gregorian_to_local(cx_locale* loc, const int* rec, int* out) {
  return convert_record(loc, rec, out, to_hebrew, to_islamic);
}

int cx_cal_local_to_gregorian(cx_locale* loc, const int* rec, int* out) {
  return convert_record(loc, rec, out, from_hebrew, from_islamic);
}

int cx_is_leap_year(int year) { return leap(year) ? 1 : 0; }

int cx_date_to_days(cx_locale* loc, const int16_t date[3], int32_t* days) {
  if (!date || !days) {
    if (loc) cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int m = date[0], d = date[1], y = date[2];
  // Tested before the year range, which would reject year 0: the all-zero date succeeds with the
  // smallest int32_t value.
  if (m == 0 && d == 0 && y == 0) {
    *days = static_cast<int32_t>(0x80000000u);
    return 0;
  }
  if (y < 1 || y > 9999) {
    if (loc) cx_set_error(loc, CX_E_YEAR);
    return -1;
  }
  if (m < 1 || m > 12) {
    if (loc) cx_set_error(loc, CX_E_MONTH);
    return -1;
  }
  if (d < 1 || d > cx_greg_month_length(y, m)) {
    if (loc) cx_set_error(loc, CX_E_MDAY);
    return -1;
  }
  // Years average 365.25 days within a century and centuries 36524.25, with both products rounded
  // down. For 1900-01-01 they are 36159 and 657436; adding 1 and taking off 693595 leaves day 1.
  int64_t n = static_cast<int64_t>((y - 1) % 100) * 1461 / 4 +
              static_cast<int64_t>((y - 1) / 100) * 146097 / 4 + d - 693595 + kCum[m - 1] +
              (m > 2 && leap(y) ? 1 : 0);
  *days = static_cast<int32_t>(n);
  return 0;
}

}  // extern "C"
