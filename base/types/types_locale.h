// The locale services the SQL data types use: numeric and monetary
// conventions, the time formatter and parser, the money formatter, the
// date-related locale items and the century rules.  One function table,
// filled by default with the behaviour of the "C" locale (English names,
// '.' point, Gregorian calendar); the client locale set-up replaces it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Date-time record in the locale library's layout (12 ints).
typedef struct types_tm {
  int fraction;  // millionths of a second
  int second;
  int minute;
  int hour;
  int mday;
  int month;  // 0..11
  int year;   // minus 1900
  int wday;   // 0 = Sunday
  int yday;
  int isdst;
  int spare1;
  int spare2;
} types_tm;

// Numeric and monetary conventions; the single-byte values are -1 (CHAR_MAX
// in the C library's sense) when the locale leaves them undefined.
typedef struct types_lconv {
  const char* decimal_point;
  const char* thousands_sep;
  const char* grouping;
  const char* int_curr_symbol;
  const char* currency_symbol;
  const char* mon_decimal_point;
  const char* mon_thousands_sep;
  const char* mon_grouping;
  const char* positive_sign;
  const char* negative_sign;
  int int_frac_digits;
  int frac_digits;
  int p_cs_precedes;
  int p_sep_by_space;
  int n_cs_precedes;
  int n_sep_by_space;
  int p_sign_posn;
  int n_sign_posn;
} types_lconv;

typedef struct types_locale_ops {
  // 0 when the client locale is usable, else a negative status.
  int (*ensure)(void);
  // Fills the conventions; 0 or -1.
  int (*localeconv)(types_lconv* out);
  // Formats tm under fmt into out (max bytes with the terminator); the bytes
  // written, or 0 with *err set to the locale library's error number.
  int (*time_format)(char* out, size_t max, const char* fmt, const types_tm* tm, int* err);
  // Largest number of bytes fmt can produce; -1 when it fails.
  int (*time_format_measure)(const char* fmt);
  // Parses text under fmt into tm with a century rule letter (0 = default);
  // the end of what was read, or null with *err set.
  const char* (*time_parse)(const char* text, const char* fmt, types_tm* tm, int rule, int* err);
  // Formats a money amount under a "%n" format; bytes written, or -1 with
  // *err set.
  int (*money_format)(char* out, size_t max, const char* fmt, double value, int* err);
  // The locale's date format (D_FMT) and date-and-time format (D_T_FMT);
  // null when the locale has none.
  const char* (*date_format)(void);
  const char* (*datetime_format)(void);
  // 1 when the time category is an "en_us" locale.
  int (*time_is_en_us)(void);
  // The calendar's name ("gregorian" for the Gregorian calendar).
  const char* (*calendar_name)(void);
  // Month names, 1-based index 1..12; kind 0 abbreviated, 1 full; null past
  // the end.
  const char* (*month_name)(int kind, int index);
  // Era names; kind 0 abbreviated, 1 full; null past the end.
  const char* (*era_name)(int kind, int index);
  // Century for a two-digit year (month and day 0 for today's), or a
  // negative locale error number.
  int (*century)(int month, int day, int yy, int rule);
  // Display width in columns of a multibyte text of len bytes.
  int (*text_width)(const char* text, size_t len);
  // Length of the multibyte character at text (at most len bytes); 0 or a
  // negative value when the bytes are not a whole character.
  int (*char_length)(const char* text, size_t len);
} types_locale_ops;

// The table in force; never null.  Unless one was installed, the client
// locale's table when the locale set-up loads through the locale library,
// else the "C" table.
const types_locale_ops* types_locale(void);
// types_locale()->ensure() without choosing the table: 0 when the client
// locale is usable, else a negative status.
int types_locale_ensure(void);
// Installs a table (null restores the default choice).  Settings derived
// from the locale are rebuilt on the next use.
void types_locale_set(const types_locale_ops* ops);
// The "C" locale table, for callers that replace single entries.
const types_locale_ops* types_locale_c(void);
// The table that reads the client locale of the locale set-up (its
// conventions, date formats, names, calendar and character lengths) and
// formats times and money with the locale library's formatters (the "C"
// table's while the library has none).
const types_locale_ops* types_locale_client(void);

#ifdef __cplusplus
}
#endif
