// Locale-aware numbers: the printf-like formatter and scanf-like parser
// over wide strings, the directive syntax they share with the money and
// time engines, the grouping rule, and string-to-number and
// number-to-string conversions with optional grouping.
#pragma once

#include <stdarg.h>

#include "locale/cx_locale.h"
#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flag bits of a directive.
enum {
  CX_F_GROUP = 0x01,
  CX_F_LEFT = 0x02,
  CX_F_PLUS = 0x04,
  CX_F_SPACE = 0x08,
  CX_F_ZERO = 0x10,
  CX_F_UPPER = 0x80,
  CX_F_ALT = 0x100,
  CX_F_STARARG = 0x200,
  CX_F_SUPPRESS = 0x400,
  CX_F_NOSIZE = 0x800  // on entry: no size letters (the time engines' h and H are conversions)
};

enum { CX_SIZE_NONE = 0, CX_SIZE_SHORT = 1, CX_SIZE_LONG = 2 };

typedef struct cx_directive {
  int flags;
  int width;      // -1 when not given
  int precision;  // -1 when not given
  int size;
  cx_wchar conv;  // the conversion character
} cx_directive;

int cx_wcsfnum(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, ...);
int cx_mbsfnum(cx_locale* loc, char* out, int max, const char* format, ...);
int cx_wcspnum(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, ...);
int cx_mbspnum(cx_locale* loc, const char* input, const char* format, ...);

long cx_wcstol(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int base, int grouping);
unsigned long cx_wcstoul(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int base, int grouping);
long cx_mbstol(cx_locale* loc, const char* s, char** end, int base, int grouping);
unsigned long cx_mbstoul(cx_locale* loc, const char* s, char** end, int base, int grouping);
double cx_wcstod(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int grouping);
double cx_wcstod_num_mon(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int grouping, int kind);
double cx_mbstod(cx_locale* loc, const char* s, char** end, int grouping);

int cx_ltowcs(cx_locale* loc, cx_wchar* out, int max, long value, int base, int grouping);
int cx_ultowcs(cx_locale* loc, cx_wchar* out, int max, unsigned long value, int base, int grouping);
int cx_ltombs(cx_locale* loc, char* out, long value, int base, int grouping);
int cx_ultombs(cx_locale* loc, char* out, unsigned long value, int base, int grouping);

// ---- shared by the number, money and time engines ----------------------

// Parses a directive after its '%': *fmt is advanced past the conversion
// character.  ap supplies '*' widths when flags hold CX_F_STARARG on entry
// (the caller sets it), else '*' sets CX_F_SUPPRESS.  Returns 0, or the
// error number (CX_E_NOTFOUND end of format, CX_E_DIRECTIVE bad precision).
int cx_parse_directive(cx_locale* loc, const cx_wchar** fmt, cx_directive* d, va_list* ap);

// Separator positions of a number of ndigits integer digits under a
// grouping rule: marks[i] is the count of digits to the right of the i-th
// separator (ascending).  Returns the number of separators (at most 255).
int cx_group_marks(const int* grouping, int count, int ndigits, int* marks);

// The integer field of the formatter, in base 2..36, written to out (at
// most room characters, no terminator).  Returns the characters written,
// or -1 with CX_E2BIG when the field does not fit.
int cx_int_field(cx_locale* loc, cx_wchar* out, int room, unsigned long value, int negative,
                 int base, int width, int precision, int flags);

// Wide copy of a multibyte string through the locale (cx_malloc'd), or
// NULL with the error set.
cx_wchar* cx_to_wide(cx_locale* loc, const char* s);
// Number of characters of a wide string.
int cx_wlen(const cx_wchar* s);
// Whether wide string s begins with p; an empty or NULL p never matches.
int cx_wprefix(const cx_wchar* s, const cx_wchar* p);
// Display width of n characters (stopping at 0); a character without a
// width counts 1.
int cx_wwidth(cx_locale* loc, const cx_wchar* s, int n);
// Whether the wide value is white space in the locale.
int cx_wspace(cx_locale* loc, cx_wchar c);
int cx_wdigit(cx_locale* loc, cx_wchar c);

// Wide string to multibyte with the code set's terminator; bytes written
// without the terminator, or -1 (CX_EILSEQ or CX_E2BIG).
int _cx_get_mbstring(cx_locale* loc, char* out, const cx_wchar* ws, int max);
// The multibyte form of a wide formatter: converts the format, runs
// wide_fn into a wide buffer of max characters and writes the result to
// out as multibyte text (at most max bytes with the terminator).  Returns
// the bytes written without the terminator, or -1 with the error set.
typedef int (*cx_wide_format_fn)(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format,
                                 va_list* ap);
int _cx_format_via_wide(cx_locale* loc, char* out, int max, const char* format,
                        cx_wide_format_fn wide_fn, va_list* ap);
// The va_list forms of the number and money formatters, behind their
// variadic entry points (cx_format_entry.cpp).
int cx_vwcsfnum(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, va_list* ap);
int cx_vwcsfmon(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, va_list* ap);
int _cx_compare_wc_to_mb(cx_locale* loc, const cx_wchar* text, const char* s);

#ifdef __cplusplus
}
#endif
