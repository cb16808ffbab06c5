// The "C" locale table of the data types and the choice of the table in
// force: conventions of the C locale, money without symbol or grouping,
// English month names, and the default choice between this table and the
// client locale's.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/c_locale.h"
#include "base/types/date.h"
#include "base/types/date_settings.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_errors.h"

namespace tqtypes::cloc {

// The client locale set-up; a bad DBDATE, which ends it, is reported as
// itself.
int c_ensure() {
  int rc = loc_ensure();
  if (rc == 0) return 0;
  int ds = tqtypes::date_settings_status();
  if (ds != 0) return ds;
  return rc < -1 ? rc : LOC_ERR_STRUCTURE;
}

void c_conventions(types_lconv* out) {
  out->decimal_point = ".";
  out->thousands_sep = "";
  out->grouping = "";
  out->int_curr_symbol = "";
  out->currency_symbol = "";
  out->mon_decimal_point = "";
  out->mon_thousands_sep = "";
  out->mon_grouping = "";
  out->positive_sign = "";
  out->negative_sign = "";
  out->int_frac_digits = -1;
  out->frac_digits = -1;
  out->p_cs_precedes = -1;
  out->p_sep_by_space = -1;
  out->n_cs_precedes = -1;
  out->n_sep_by_space = -1;
  out->p_sign_posn = -1;
  out->n_sign_posn = -1;
}

int c_localeconv(types_lconv* out) {
  c_conventions(out);
  return 0;
}

int c_money_format(char* out, size_t max, const char* fmt, double value, int* err) {
  int places = 2;
  const char* dot = strchr(fmt, '.');
  if (dot != nullptr) places = atoi(dot + 1);
  if (places > 32) places = 32;
  if (!isfinite(value) || fabs(value) >= 1e38) {
    *err = CX_E2BIG;
    return -1;
  }
  char text[96];
  int n = snprintf(text, sizeof text, "%.*f", places, value);
  if (n < 0 || static_cast<size_t>(n) >= max) {
    *err = CX_E2BIG;
    return -1;
  }
  // A table whose conventions cannot be had gives the C locale's point.
  types_lconv lc;
  c_conventions(&lc);
  if (types_locale()->localeconv(&lc) != 0) c_conventions(&lc);
  const char* point = lc.mon_decimal_point && *lc.mon_decimal_point ? lc.mon_decimal_point
                      : lc.decimal_point && *lc.decimal_point       ? lc.decimal_point
                                                                    : ".";
  std::string s;
  for (int i = 0; i < n; i++) {
    if (text[i] == '.') s += point;
    else s += text[i];
  }
  if (s.size() >= max) {
    *err = CX_E2BIG;
    return -1;
  }
  memcpy(out, s.c_str(), s.size() + 1);
  *err = 0;
  return static_cast<int>(s.size());
}

const char* c_null_format() { return nullptr; }
int c_not_en_us() { return 0; }
const char* c_gregorian() { return "gregorian"; }

const char* c_month_name(int kind, int index) {
  if (index < 1 || index > 12) return nullptr;
  const char* const* names = cx_time_c_names(kind == 0 ? 2 : 3);
  return names[index - 1];
}

const char* c_era_name(int, int) { return nullptr; }
int c_text_width(const char*, size_t len) { return static_cast<int>(len); }
int c_char_length(const char*, size_t len) { return len > 0 ? 1 : 0; }

}  // namespace tqtypes::cloc

namespace {

using namespace tqtypes::cloc;

const types_locale_ops kCOps = {
    c_ensure,       c_localeconv,  c_time_format, c_time_format_measure, c_time_parse,
    c_money_format, c_null_format, c_null_format, c_not_en_us,           c_gregorian,
    c_month_name,   c_era_name,    c_century,     c_text_width,          c_char_length,
};

const types_locale_ops* current = nullptr;  // null: the default choice

}  // namespace

extern "C" {

// Unless a table was installed: the client locale's table while the
// set-up loads its locales through the locale library, the "C" table under
// any other loader (which may not hand out real locale objects).
const types_locale_ops* types_locale(void) {
  if (current != nullptr) return current;
  return loc_get_backend() == loc_library_backend() ? types_locale_client() : &kCOps;
}

const types_locale_ops* types_locale_c(void) { return &kCOps; }

int types_locale_ensure(void) {
  // Both tables of the default choice check the locale set-up the same way.
  if (current != nullptr) return current->ensure();
  return tqtypes::cloc::c_ensure();
}

}  // extern "C"

void tqtypes::types_reset_for_test() {
  current = nullptr;
  tqtypes::thread_state() = tqtypes::ThreadState();
  tqtypes::numbers_changed();
  tqtypes::today_flags() = 0;
  tqtypes::date_settings_forget();
}

extern "C" {

void types_locale_set(const types_locale_ops* ops) {
  current = ops;
  tqtypes::thread_state().numbers.loaded = 0;
  tqtypes::numbers_changed();
  tqtypes::thread_state().date_width = -1;
  date_settings_init();
}

}  // extern "C"
