// DATE values: day numbers (1 = 1900-01-01), calendar arithmetic, the date
// format settings (DBDATE, CX_DATE or the locale's), text in both
// directions, the century rule (DBCENTURY) and today (DBTODAY).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/base_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t date_value;

enum {
  DATE_NULL = INT32_MIN,
  DATE_MIN = -693594,  // 0001-01-01
  DATE_MAX = 2958464   // 9999-12-31
};
// Statuses: DATE_E_* in base/base_errors.h.

typedef struct date_mdy {
  int16_t month;
  int16_t day;
  int16_t year;
} date_mdy;

int date_to_mdy(date_value date, date_mdy* mdy);
int date_from_mdy(const date_mdy* mdy, date_value* date);
int date_is_leap(int year);
int date_weekday(date_value date);
// Days in a month of a year (February by the leap rule).
int date_month_length(int month, int year);

// Component order codes.
enum { DATE_ORDER_DAY = 1, DATE_ORDER_MONTH = 2, DATE_ORDER_YEAR = 3 };

int date_settings_init(void);
// The format text, the component order (three codes, or zeros when not
// known) and the era kind; DATE_E_FORMAT when no format is set.
int date_settings_get(const char** format, int order[3], int* era_kind);
// Builds the format, order and era kind of a DBDATE value; DATE_E_FORMAT when bad.
int date_parse_dbdate(const char* dbdate, char* format, size_t format_size, int order[3],
                      int* era_kind);

// Writes the date in the date format into buffer (size bytes with the
// terminator); NULL gives "".
int date_to_text(date_value date, char* buffer, size_t size);
int date_from_text(const char* text, date_value* date);
int date_from_text_picture(date_value* date, const char* picture, const char* text);
int date_century(int month, int day, int yy);
int date_today(date_value* date);
// Today's month, day and year, from date_today: the one source of "today"
// for the century rules and the time parser as well.  0 or a status.
int date_today_mdy(date_mdy* mdy);

#ifdef __cplusplus
}
#endif
