// Money formatting and parsing (the locale's strfmon and its inverse).
#pragma once

#include <stdarg.h>

#include "locale/cx_locale.h"
#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int cx_wcsfmon(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, ...);
int cx_mbsfmon(cx_locale* loc, char* out, int max, const char* format, ...);
cx_wchar* cx_wcspmon(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, ...);
char* cx_mbspmon(cx_locale* loc, const char* input, const char* format, ...);

// The tokens of a layout (1 '(', 2 symbol, 3 amount, 4 sign, 5 space,
// 6 ')') for one set of placement numbers; returns their count, 0 when
// the numbers describe no layout.
int cx_money_layout(int cs_precedes, int sep_by_space, int sign_posn, int* tokens);

#ifdef __cplusplus
}
#endif
