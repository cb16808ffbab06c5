// Collation: the COLLATE section reader, multi-level compares of wide and
// multibyte strings, sort keys whose byte order is the compare's order, the
// single-byte compare routines, and the Thai collation.
#pragma once

#include "locale/cx_locale.h"

#ifdef __cplusplus
extern "C" {
#endif

int cx_lc_read_collate(FILE* stream, cx_locale* loc);

int cx_wcsxfrm(cx_locale* loc, char* out, const cx_wchar* ws, int n);
int cx_full_mbsxfrm(cx_locale* loc, char* out, const char* s, int n);
int _qmx_cx_full_wcscoll(cx_locale* loc, const cx_wchar* a, int an, const cx_wchar* b, int bn);
int cx_full_wcscoll(cx_locale* loc, const cx_wchar* a, const cx_wchar* b);
int _qmx_cx_im_mbfscoll(cx_locale* loc, const char* a, int an, const char* b, int bn);
int _cx_im_mbscoll(cx_locale* loc, const char* a, const char* b);
int _qmx_cx_is_mbfscoll_back(cx_locale* loc, const char* a, int an, const char* b, int bn);
int _cx_is_mbscoll_back(cx_locale* loc, const char* a, const char* b);
int _qmx_cx_is_mbfscoll_exp(cx_locale* loc, const char* a, int an, const char* b, int bn);
int _cx_is_mbscoll_exp(cx_locale* loc, const char* a, const char* b);
int _qmx_cx_is_mbfscoll_elem(cx_locale* loc, const char* a, int an, const char* b, int bn);
int _cx_is_mbscoll_elem(cx_locale* loc, const char* a, const char* b);

int _cx_thaismocoll(cx_locale* loc, const char* a, const char* b);
int _qmx_cx_thaismoncoll(cx_locale* loc, const char* a, int an, const char* b, int bn);
int _cx_thaismoxfrm(cx_locale* loc, char* out, const char* text, int n);

// The locale's collation slots, as callers use them.
static inline int cx_mbscoll(cx_locale* loc, const char* a, const char* b) {
  return loc->mbscoll(loc, a, b);
}
static inline int _qmx_cx_mbsncoll(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  return loc->mbsncoll(loc, a, an, b, bn);
}
static inline int cx_mbsxfrm(cx_locale* loc, char* out, const char* s, int n) {
  return loc->mbsxfrm(loc, out, s, n);
}

#ifdef __cplusplus
}
#endif
