// DATETIME and INTERVAL values: the 16-bit qualifier, the values as digit
// pairs of a DECIMAL, their checks and fixed text forms, conversion between
// qualifiers and to and from DATE, the current time, DATETIME minus
// DATETIME and DATETIME plus INTERVAL.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/types/date.h"
#include "base/types/decimal.h"

#ifdef __cplusplus
extern "C" {
#endif

// digit count << 8 | start unit << 4 | end unit
typedef uint16_t dt_qualifier;

enum {
  DT_YEAR = 0,
  DT_MONTH = 2,
  DT_DAY = 4,
  DT_HOUR = 6,
  DT_MINUTE = 8,
  DT_SECOND = 10,
  DT_FRACTION = 12,
  DT_FRACTION1 = 11,
  DT_FRACTION5 = 15
};

// Statuses: DT_E_* in base/base_errors.h.

typedef struct datetime_value {
  dt_qualifier qualifier;
  decimal_value dec;
} datetime_value;

typedef struct interval_value {
  dt_qualifier qualifier;
  decimal_value dec;
} interval_value;

// Builds a qualifier: start and end units, and for an INTERVAL the leading
// field's precision (0 for the default).
dt_qualifier dt_qualifier_make(int start, int end, int leading_digits);
int dt_qualifier_start(dt_qualifier q);
int dt_qualifier_end(dt_qualifier q);
int dt_qualifier_digits(dt_qualifier q);

int qualifier_valid(int is_interval, dt_qualifier q);

int datetime_from_text(const char* text, datetime_value* value, dt_qualifier q);
int interval_from_text(const char* text, interval_value* value, dt_qualifier q);
// Text forms into buffer of size bytes (terminated); NULL gives "".
int datetime_to_text(const datetime_value* value, char* buffer, size_t size);
int interval_to_text(const interval_value* value, char* buffer, size_t size);
// kind 10 DATETIME or 14 INTERVAL; the length, or DT_E_QUALIFIER.
int qualifier_to_text(int kind, dt_qualifier q, char* buffer, size_t size);

int datetime_check(const decimal_value* value, dt_qualifier q, int is_datetime);
int datetime_extend(const datetime_value* value, datetime_value* result, dt_qualifier q);
int datetime_to_date(const datetime_value* value, date_value* date);
int datetime_from_date(date_value date, datetime_value* value, dt_qualifier q);
int interval_convert(const interval_value* value, interval_value* result, dt_qualifier q);
int datetime_now(datetime_value* value);
int datetime_current(datetime_value* value);
int datetime_diff(const datetime_value* a, const datetime_value* b, interval_value* result,
                  dt_qualifier result_q);
int datetime_add_interval(const datetime_value* value, const interval_value* interval,
                          datetime_value* result);
int datetime_sub_to_interval(const datetime_value* a, const datetime_value* b,
                             interval_value* result);

// Field access: the fields of a value by unit, from its pairs.  fields[u]
// for u = YEAR, MONTH, DAY, HOUR, MINUTE, SECOND; fraction in millionths
// in fields[DT_FRACTION].  0, or DT_E_FIELD for a value that does not decode.
int dt_fields_get(const decimal_value* value, dt_qualifier q, int64_t fields[13]);
// Builds the value of qualifier q from fields (those outside q ignored).
int dt_fields_set(decimal_value* value, dt_qualifier q, const int64_t fields[13], int negative);

#ifdef __cplusplus
}
#endif
