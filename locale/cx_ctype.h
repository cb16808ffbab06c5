// Per-character services of a locale: classes, case mapping, character and
// string lengths, conversions between multibyte text and wide values,
// character I/O on streams, and the locale information calls.  The inline
// forms take the single-byte fast paths themselves.
#pragma once

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_locale.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each constant is a single bit except CX_ALNUM, which is CX_ALPHA | CX_DIGIT. The same numbers
// are written out in the name table of cx_ctype.cpp, so a change must be made in both places.
enum {
  CX_UPPER = 1,
  CX_LOWER = 2,
  CX_ALPHA = 4,
  CX_DIGIT = 8,
  CX_SPACE = 16,
  CX_CNTRL = 32,
  CX_PUNCT = 64,
  CX_GRAPH = 128,
  CX_PRINT = 256,
  CX_XDIGIT = 512,
  CX_BLANK = 1024,
  CX_ALNUM = 12
};

const char* cx_version(void);
const char* cx_lc_version(void);
const char* cx_cm_version(void);
const char* cx_cv_version(void);

// Gives 0 for a null or unknown name, a mask that no character matches.
unsigned cx_ctype(cx_locale* loc, const char* name);
unsigned _cx_im_iswctype(cx_locale* loc, cx_wchar wc, unsigned mask);
unsigned _cx_im_ismctype(cx_locale* loc, const char* c, unsigned mask);
unsigned _qmx_cx_im_ismctype(cx_locale* loc, const char* c, int n, unsigned mask);

// These two consult the case pair map and not the upper and lower tables, which the inline forms
// below try first.
cx_wchar _cx_im_towupper(cx_locale* loc, cx_wchar wc);
cx_wchar _cx_im_towlower(cx_locale* loc, cx_wchar wc);
// The result r holds two lengths: r & 0xFF bytes were written and r >> 8 bytes of src were used,
// so a caller can step both pointers from one call.
int _cx_im_tomupper(cx_locale* loc, char* dst, const char* src);
int _cx_im_tomlower(cx_locale* loc, char* dst, const char* src);
// An n of 0 or less gives 0 and CX_E_INCOMPLETE, so a loop that advances by the result must test
// for 0 or it will not move.
int _qmx_cx_im_tomupper(cx_locale* loc, char* dst, const char* src, int n);
int _qmx_cx_im_tomlower(cx_locale* loc, char* dst, const char* src, int n);
// Returns the length in bytes without the terminator, or -1 for a null pointer or invalid text;
// the wide forms below return 0 on success.
int cx_tombsupper(cx_locale* loc, char* dst, const char* src);
int cx_tombslower(cx_locale* loc, char* dst, const char* src);
int cx_towcsupper(cx_locale* loc, cx_wchar* dst, const cx_wchar* ws);
int cx_towcslower(cx_locale* loc, cx_wchar* dst, const cx_wchar* ws);
// n must include the terminator if the buffer is to hold one, since n is only multiplied by the
// rounded-up case factor.
int cx_case_conv_outbuflen(cx_locale* loc, int n);

int cx_full_mblen(cx_locale* loc, const char* p, int n);
int _qmx_cx_full_mblen(cx_locale* loc, const char* p, int n);
int cx_wclen(cx_locale* loc, cx_wchar wc);
int cx_wcslen(const cx_wchar* ws);
int cx_wcsbytes(const cx_wchar* ws);
int _cx_im_mbslen(cx_locale* loc, const char* s);
int _qmx_cx_im_mbfslen(cx_locale* loc, const char* s, int n);
int cx_mbsbytes(cx_locale* loc, const char* s);
int cx_mb_loc_max(cx_locale* loc);
int cx_mb_loc_min(cx_locale* loc);

int cx_full_mbtowc(cx_locale* loc, cx_wchar* wc, const char* p, int n);
int _qmx_cx_full_mbtowc(cx_locale* loc, cx_wchar* wc, const char* p, int n);
int cx_full_wctomb(cx_locale* loc, char* out, cx_wchar wc);
int _cx_is_mbstowcs(cx_locale* loc, cx_wchar* dst, const char* src, int n);
int _qmx_cx_is_mbfstowcfs(cx_locale* loc, cx_wchar* dst, const char* src, int len, int n);
int _cx_im_mbstowcs(cx_locale* loc, cx_wchar* dst, const char* src, int n);
int _qmx_cx_im_mbfstowcfs(cx_locale* loc, cx_wchar* dst, const char* src, int len, int n);
int _cx_is_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int n);
int _qmx_cx_is_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int wn, int n);
int cx_full_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int n);
int _qmx_cx_full_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int wn, int n);

typedef int (*cx_nextbyte_fn)(void* arg);           // byte 0..255 or -1
typedef int (*cx_putbyte_fn)(int byte, void* arg);  // 0 or -1
int cx_getmb(cx_locale* loc, char* out, cx_nextbyte_fn next, void* arg, int* len);
int cx_putmb(cx_locale* loc, const char* c, int n, cx_putbyte_fn put, void* arg, int* len);
int _qmx_cx_putmb(cx_locale* loc, const char* c, int n, cx_putbyte_fn put, void* arg, int* len);
int cx_full_fgetmb(cx_locale* loc, char* out, FILE* stream);
cx_wchar cx_full_fgetwc(cx_locale* loc, FILE* stream);
const char* cx_fputmb(cx_locale* loc, const char* c, FILE* stream);
cx_wchar cx_fputwc(cx_locale* loc, cx_wchar wc, FILE* stream);
int cx_fputmbs(cx_locale* loc, const char* s, FILE* stream);
int cx_fputwcs(cx_locale* loc, const cx_wchar* ws, FILE* stream);
char* cx_fgetmbs(cx_locale* loc, char* buf, int size, FILE* stream);
cx_wchar* cx_fgetwcs(cx_locale* loc, cx_wchar* wbuf, int n, FILE* stream);

char* cx_nl_langinfo(cx_locale* loc, int item);
cx_wchar* cx_wc_nl_langinfo(cx_locale* loc, int item);

// ---- inline forms ----------------------------------------------------------

static inline unsigned cx_ismctype(cx_locale* loc, const char* c, unsigned mask) {
  // The table path reads one byte and does not test c for null, whereas _cx_im_ismctype reports a
  // null c as CX_E_NULLARG.
  if (loc->classes) return loc->classes[(unsigned char)*c] & mask;
  return _cx_im_ismctype(loc, c, mask);
}
static inline unsigned cx_iswctype(cx_locale* loc, cx_wchar wc, unsigned mask) {
  if (loc->classes) {
    if (wc < 256) return loc->classes[wc] & mask;
    // The table covers 0 to 255, so a larger value is an error and belongs to no class.
    cx_set_error(loc, CX_EILSEQ);
    return 0;
  }
  return _cx_im_iswctype(loc, wc, mask);
}
static inline int cx_tomupper(cx_locale* loc, char* dst, const char* src) {
  if (loc->upper) {
    *dst = (char)loc->upper[(unsigned char)*src];
    // Same packing as _cx_im_tomupper: 1 byte written plus 256 * 1 byte read, which is 0x101.
    return 0x101;
  }
  return _cx_im_tomupper(loc, dst, src);
}
static inline int cx_tomlower(cx_locale* loc, char* dst, const char* src) {
  if (loc->lower) {
    *dst = (char)loc->lower[(unsigned char)*src];
    return 0x101;
  }
  return _cx_im_tomlower(loc, dst, src);
}
static inline cx_wchar cx_towlower(cx_locale* loc, cx_wchar wc) {
  if (loc->lower) {
    if (wc < 256) return loc->lower[wc];
    // The value is handed back unchanged, so the error code is the only sign that it was out of
    // range.
    cx_set_error(loc, CX_EILSEQ);
    return wc;
  }
  return _cx_im_towlower(loc, wc);
}
static inline cx_wchar cx_towupper(cx_locale* loc, cx_wchar wc) {
  if (loc->upper) {
    if (wc < 256) return loc->upper[wc];
    cx_set_error(loc, CX_EILSEQ);
    return wc;
  }
  return _cx_im_towupper(loc, wc);
}
static inline int cx_mblen(cx_locale* loc, const char* p, int n) {
  // A null pointer and a zero byte both give length 0. n is not looked at on this path, so a
  // non-null p must point to a readable byte.
  if (loc->single_byte) return (p != NULL && *p != 0) ? 1 : 0;
  return cx_full_mblen(loc, p, n);
}
static inline int cx_mbslen(cx_locale* loc, const char* s) {
  if (loc->single_byte) {
    // One byte is one character here, so the count is also the byte length; s must be non-null and
    // zero-terminated.
    int n = 0;
    while (s[n]) n++;
    return n;
  }
  return _cx_im_mbslen(loc, s);
}
static inline int cx_mbstowcs(cx_locale* loc, cx_wchar* dst, const char* src, int n) {
  // Goes through the locale's own function slot with no fallback, so the slot must be set before
  // the first call.
  return loc->mbstowcs(loc, dst, src, n);
}
static inline int cx_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int n) {
  if (loc->single_byte) return _cx_is_wcstombs(loc, out, ws, n);
  return cx_full_wcstombs(loc, out, ws, n);
}

#ifdef __cplusplus
}
#endif
