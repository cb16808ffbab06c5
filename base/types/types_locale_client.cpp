// The client locale's table of the data types: the numeric and monetary
// conventions, date formats, month and era names, calendar and character
// lengths of the client locale that the set-up loaded; times and money
// through the locale library's formatters.  Without a loaded client locale every entry answers as
// the "C" table.
#include <string.h>

#include "base/locale_setup.h"
#include "base/types/c_locale.h"
#include "base/types/date.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_calendar.h"
#include "locale/cx_categories.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_locale.h"

#include "locale/cx_calendars.h"
#include "locale/cx_money.h"
#include "locale/cx_time.h"

namespace {

using namespace tqtypes::cloc;

const char* text_or_empty(const char* s) { return s ? s : ""; }

// The client locale's conventions when one is loaded, else the C locale's.
int client_localeconv(types_lconv* out) {
  c_conventions(out);
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return 0;
  cx_lconv* lc = cx_localeconv(loc);
  if (lc == nullptr) return 0;
  out->decimal_point = text_or_empty(lc->decimal_point);
  out->thousands_sep = text_or_empty(lc->thousands_sep);
  out->grouping = text_or_empty(lc->grouping);
  out->int_curr_symbol = text_or_empty(lc->int_curr_symbol);
  out->currency_symbol = text_or_empty(lc->currency_symbol);
  out->mon_decimal_point = text_or_empty(lc->mon_decimal_point);
  out->mon_thousands_sep = text_or_empty(lc->mon_thousands_sep);
  out->mon_grouping = text_or_empty(lc->mon_grouping);
  out->positive_sign = text_or_empty(lc->positive_sign);
  out->negative_sign = text_or_empty(lc->negative_sign);
  out->int_frac_digits = lc->int_frac_digits;
  out->frac_digits = lc->frac_digits;
  out->p_cs_precedes = lc->p_cs_precedes;
  out->p_sep_by_space = lc->p_sep_by_space;
  out->n_cs_precedes = lc->n_cs_precedes;
  out->n_sep_by_space = lc->n_sep_by_space;
  out->p_sign_posn = lc->p_sign_posn;
  out->n_sign_posn = lc->n_sign_posn;
  return 0;
}

// "%^!n", "%^!.Nn": the amount without currency symbol and grouping, with
// the monetary decimal point and a leading '-' for a negative amount.

const char* client_date_format() {
  cx_locale* loc = loc_client_locale();
  return loc ? loc->time.d_fmt : nullptr;
}

const char* client_datetime_format() {
  cx_locale* loc = loc_client_locale();
  return loc ? loc->time.d_t_fmt : nullptr;
}

int client_time_is_en_us() {
  cx_locale* loc = loc_client_locale();
  return loc && strncasecmp(loc->file_name[CX_CAT_INDEX(6)], "en_us", 5) == 0 ? 1 : 0;
}

const char* client_calendar() {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr || loc->time.calendar == CX_CAL_GREGORIAN || loc->time.calendar == 0) {
    return "gregorian";
  }
  return "other";
}

const char* client_month_name(int kind, int index) {
  if (index < 1) return nullptr;
  cx_locale* loc = loc_client_locale();
  if (loc != nullptr) {
    int count = kind == 0 ? loc->time.abmon_count : loc->time.mon_count;
    char** names = kind == 0 ? loc->time.abmon : loc->time.mon;
    return names != nullptr && index <= count ? names[index - 1] : nullptr;
  }
  return c_month_name(kind, index);
}

const char* client_era_name(int kind, int index) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr || loc->time.eras == nullptr || index < 1 || index > loc->time.era_count) {
    return nullptr;
  }
  const cx_era& era = loc->time.eras[index - 1];
  return kind == 0 ? era.second : era.name;
}

int client_char_length(const char* text, size_t len) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return len > 0 ? 1 : 0;
  return cx_mblen(loc, text, static_cast<int>(len));
}

// The locale library's formatters and parsers for the client locale; the
// "C" forms while no client locale is loaded.
int client_time_format(char* out, size_t max, const char* fmt, const types_tm* tm, int* err) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return c_time_format(out, max, fmt, tm, err);
  return engine_time_format(loc, out, max, fmt, tm, err);
}

int client_time_format_measure(const char* fmt) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return c_time_format_measure(fmt);
  return engine_time_measure(loc, fmt);
}

const char* client_time_parse(const char* text, const char* fmt, types_tm* tm, int rule, int* err) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return c_time_parse(text, fmt, tm, rule, err);
  // Today for the century rules is date_today (DBTODAY, else the clock).
  date_mdy now;
  bool fixed = date_today_mdy(&now) == 0 && cx_set_current_time(now.day, now.month, now.year) == 0;
  const char* end = engine_time_parse(loc, text, fmt, tm, rule, nullptr, err);
  if (fixed) cx_reset_time();
  return end;
}

int client_money_format(char* out, size_t max, const char* fmt, double value, int* err) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return c_money_format(out, max, fmt, value, err);
  if (max == 0 || max > 0x7FFFFFFF) {
    *err = CX_E2BIG;
    return -1;
  }
  loc->error = 0;
  int n = cx_mbsfmon(loc, out, static_cast<int>(max) - 1, fmt, value);
  *err = n < 0 ? (loc->error ? loc->error : CX_E2BIG) : 0;
  loc->error = 0;
  return n;
}

int client_century(int month, int day, int yy, int rule) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr) return c_century(month, day, yy, rule);
  date_mdy now;
  if (date_today_mdy(&now) != 0) return -1;
  cx_set_current_time(now.day, now.month, now.year);
  loc->error = 0;
  int c = cx_getcentury(loc, month, day, yy, rule);
  int e = loc->error;
  loc->error = 0;
  cx_reset_time();
  if (c < 0) return e ? -e : -1;
  return c;
}

const types_locale_ops kClientOps = {
    c_ensure,
    client_localeconv,
    client_time_format,
    client_time_format_measure,
    client_time_parse,
    client_money_format,
    client_date_format,
    client_datetime_format,
    client_time_is_en_us,
    client_calendar,
    client_month_name,
    client_era_name,
    client_century,
    c_text_width,
    client_char_length,
};

}  // namespace

extern "C" const types_locale_ops* types_locale_client(void) { return &kClientOps; }
