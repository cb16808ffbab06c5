// The variadic entry points of the number and money formatters: each
// gathers its arguments into a va_list and runs the va_list form, the wide
// one directly and the multibyte one through _cx_format_via_wide.
#include <stdarg.h>

#include "locale/cx_money.h"
#include "locale/cx_number.h"

// The body of a variadic entry point: runs call with the arguments after
// format in ap.
#define CX_RUN_WITH_ARGS(call) \
  va_list ap;                  \
  va_start(ap, format);        \
  int r = (call);              \
  va_end(ap);                  \
  return r

extern "C" {

int cx_wcsfnum(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, ...) {
  CX_RUN_WITH_ARGS(cx_vwcsfnum(loc, out, max, format, &ap));
}

int cx_mbsfnum(cx_locale* loc, char* out, int max, const char* format, ...) {
  CX_RUN_WITH_ARGS(_cx_format_via_wide(loc, out, max, format, cx_vwcsfnum, &ap));
}

int cx_wcsfmon(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, ...) {
  CX_RUN_WITH_ARGS(cx_vwcsfmon(loc, out, max, format, &ap));
}

int cx_mbsfmon(cx_locale* loc, char* out, int max, const char* format, ...) {
  CX_RUN_WITH_ARGS(_cx_format_via_wide(loc, out, max, format, cx_vwcsfmon, &ap));
}

}  // extern "C"
