// DATE arithmetic: day numbers to and from month/day/year, leap years and
// weekdays, in the proleptic Gregorian calendar from 0001-01-01 to
// 9999-12-31.
#include "base/types/date.h"

namespace {

const int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

extern "C" {

int date_is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int date_month_length(int month, int year) {
  if (month < 1 || month > 12) return 0;
  return kMonthLength[month - 1] + (month == 2 && date_is_leap(year) ? 1 : 0);
}

int date_weekday(date_value date) {
  if (date == DATE_NULL) return 0;
  int64_t w = (static_cast<int64_t>(date) + 693595) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w);
}

int date_from_mdy(const date_mdy* mdy, date_value* date) {
  if (mdy->month == 0 && mdy->day == 0 && mdy->year == 0) {
    *date = DATE_NULL;
    return 0;
  }
  int y = mdy->year, m = mdy->month, d = mdy->day;
  if (y < 1 || y > 9999) return DATE_E_YEAR;
  if (m < 1 || m > 12) return DATE_E_MONTH;
  if (d < 1 || d > date_month_length(m, y)) return DATE_E_DAY;
  int32_t n = (y - 1) % 100 * 1461 / 4 + (y - 1) / 100 * 146097 / 4 + d - 693595;
  for (int k = 1; k < m; k++) n += date_month_length(k, y);
  *date = n;
  return 0;
}

int date_to_mdy(date_value date, date_mdy* mdy) {
  mdy->month = mdy->day = mdy->year = 0;
  if (date == DATE_NULL) return 0;
  if (date < DATE_MIN || date > DATE_MAX) return DATE_E_RANGE;
  int32_t n = date;
  int32_t c = (4 * n + 2774379) / 146097;
  int32_t n1 = n - c * 146097 / 4 + 693594;
  int32_t q = (4 * n1 + 3) / 1461;
  int year = 100 * c + q + 1;
  int yday = n1 - q * 1461 / 4 + 1;  // 1-based
  int month = 1;
  while (month < 12 && yday > date_month_length(month, year)) {
    yday -= date_month_length(month, year);
    month++;
  }
  mdy->month = static_cast<int16_t>(month);
  mdy->day = static_cast<int16_t>(yday);
  mdy->year = static_cast<int16_t>(year);
  return 0;
}

}  // extern "C"
