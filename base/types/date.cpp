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
  // Days since 0000-03-01 in the proleptic calendar, positive over the
  // whole range; years counted from March put the leap day last, so the
  // month follows from the day of that year by one division.
  auto z = static_cast<uint32_t>(date + 693900);  // day 0 is 1899-12-31
  uint32_t era = z / 146097;
  uint32_t doe = z - era * 146097;                                       // [0, 146096]
  uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  uint32_t mp = (5 * doy + 2) / 153;                                     // [0, 11], 0 is March
  int yday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
  mdy->month = static_cast<int16_t>(month);
  mdy->day = static_cast<int16_t>(yday);
  mdy->year = static_cast<int16_t>(year);
  return 0;
}

}  // extern "C"
