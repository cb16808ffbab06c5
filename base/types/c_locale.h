// Internal: the "C" locale services shared by the data types' locale
// tables: month names, the time formatter, its measure and parser (the
// locale library's engine, also for the client locale), the century rules,
// money and the conventions of the C locale.
#pragma once

#include <stddef.h>

#include "base/types/types_locale.h"
#include "locale/cx_time.h"

namespace tqtypes::cloc {

// The locale library's time engine on a locale (null: out of memory),
// as the table entries want it: errors in *err, the century rules given.
int engine_time_format(cx_locale* loc, char* out, size_t max, const char* fmt, const types_tm* tm,
                       int* err);
int engine_time_measure(cx_locale* loc, const char* fmt);
const char* engine_time_parse(cx_locale* loc, const char* text, const char* fmt, types_tm* tm,
                              int rule, cx_century_fn century, int* err);

int c_time_format(char* out, size_t max, const char* fmt, const types_tm* tm, int* err);
int c_time_format_measure(const char* fmt);
const char* c_time_parse(const char* text, const char* fmt, types_tm* tm, int rule, int* err);
int c_century(int month, int day, int yy, int rule);
const char* c_month_name(int kind, int index);
int c_ensure();
void c_conventions(types_lconv* out);
int c_money_format(char* out, size_t max, const char* fmt, double value, int* err);
int c_text_width(const char* text, size_t len);

}  // namespace tqtypes::cloc
