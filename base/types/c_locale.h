// Internal: the "C" locale services shared by the data types' locale
// tables: English names, the time formatter, its measure and parser, the
// century rules, money and the conventions of the C locale.
#pragma once

#include <stddef.h>

#include "base/types/types_locale.h"

namespace tqtypes::cloc {

extern const char* const kAbDay[7];
extern const char* const kDay[7];
extern const char* const kAbMon[12];
extern const char* const kMon[12];

int c_time_format(char* out, size_t max, const char* fmt, const types_tm* tm, int* err);
int c_time_format_measure(const char* fmt);
const char* c_time_parse(const char* text, const char* fmt, types_tm* tm, int rule, int* err);
int c_century(int month, int day, int yy, int rule);
int c_ensure();
void c_conventions(types_lconv* out);
int c_money_format(char* out, size_t max, const char* fmt, double value, int* err);
int c_text_width(const char* text, size_t len);

}  // namespace tqtypes::cloc
