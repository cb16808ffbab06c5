// Multibyte and wide string operations of a locale: stepping, trailing
// blanks, display width, copy and concatenation, searches and comparison,
// in the general (cx_full_), explicit-length (_qmx_cx_) and short forms.
#pragma once

#include "locale/cx_ctype.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the multibyte and wide string functions and adds a few inline short names that forward
// to cx_full_ versions. The multibyte functions take the locale, because where one character ends
// and the next begins depends on its code set, while the wide ones for copying and searching take
// at most an int error context. In the _qmx_cx_ forms an int length follows each input string.
int cx_mbsterm(cx_locale* loc, char* p);
int cx_ismbsterm(cx_locale* loc, const char* p);
char* cx_full_mbsnext(cx_locale* loc, const char* p);
char* _qmx_cx_full_mbsnext(cx_locale* loc, const char* p, int n);
// start gives a known character boundary. In a multibyte code set the byte before p may be the
// tail of a longer character, so p alone does not tell where the previous one begins.
char* cx_full_mbsprev(cx_locale* loc, const char* start, const char* p);
char* cx_full_getmbsi(cx_locale* loc, const char* s, int i);
// c is the address of a character and not a char value, since one multibyte character may take
// several bytes. The searches below pass theirs the same way.
char* cx_full_putmbsi(cx_locale* loc, char* s, int i, const char* c);
int cx_full_charoffset(cx_locale* loc, const char* start, const char* pos, int* len);

int cx_mbsntslen(cx_locale* loc, const char* s);
int _qmx_cx_mbsntslen(cx_locale* loc, const char* s, int n);
int cx_mbsntsbytes(cx_locale* loc, const char* s);
int _qmx_cx_mbsntsbytes(cx_locale* loc, const char* s, int n);
int _qmx_cx_wcsntslen(cx_locale* loc, const cx_wchar* ws, int n);
int cx_wcsntslen(cx_locale* loc, const cx_wchar* ws);
char* cx_mbsntstrunc(cx_locale* loc, char* s);
void cx_wcsntstrunc(cx_locale* loc, cx_wchar* ws);

int cx_wcwidth(cx_locale* loc, cx_wchar wc);
int cx_mbwidth(cx_locale* loc, const char* c);
int cx_wcswidth(cx_locale* loc, const cx_wchar* ws, int n);
int cx_mbswidth(cx_locale* loc, const char* s, int n);
int cx_wcspwidth(cx_locale* loc, const cx_wchar* first, const cx_wchar* last);
int cx_mbspwidth(cx_locale* loc, const char* start, const char* end);

char* cx_full_mbscpy(cx_locale* loc, char* dst, const char* src);
char* cx_full_mbscat(cx_locale* loc, char* dst, const char* src);
char* cx_mbsncpy(cx_locale* loc, char* dst, const char* src, int n);
char* cx_mbsncat(cx_locale* loc, char* dst, const char* src, int n);
int _qmx_cx_mbscpy(cx_locale* loc, char* dst, const char* src, int n);
int _qmx_cx_mbscat(cx_locale* loc, char* dst, int dn, const char* src, int sn);
int _qmx_cx_mbsncpy(cx_locale* loc, char* dst, const char* src, int sn, int n);
int _qmx_cx_mbsncat(cx_locale* loc, char* dst, int dn, const char* src, int sn, int n);

// With no locale to hold an error code, these four take errctx for it. The forms from cx_wcscpy to
// cx_wcsncat take neither.
int _qmx_cx_wcscpy(int* errctx, cx_wchar* dst, const cx_wchar* src, int n);
int _qmx_cx_wcscat(int* errctx, cx_wchar* dst, int dn, const cx_wchar* src, int sn);
int _qmx_cx_wcsncpy(int* errctx, cx_wchar* dst, const cx_wchar* src, int sn, int n);
int _qmx_cx_wcsncat(int* errctx, cx_wchar* dst, int dn, const cx_wchar* src, int sn, int n);
cx_wchar* cx_wcscpy(cx_wchar* dst, const cx_wchar* src);
cx_wchar* cx_wcscat(cx_wchar* dst, const cx_wchar* src);
cx_wchar* cx_wcsncpy(cx_wchar* dst, const cx_wchar* src, int n);
cx_wchar* cx_wcsncat(cx_wchar* dst, const cx_wchar* src, int n);

// As with strchr, the text comes in as const and the result is a plain char pointer, so the caller
// must remember not to write through it when the text is constant.
char* cx_full_mbschr(cx_locale* loc, const char* s, const char* c);
char* cx_full_mbsrchr(cx_locale* loc, const char* s, const char* c);
char* _qmx_cx_mbschr(cx_locale* loc, const char* s, int n, const char* c, int cn);
char* _qmx_cx_mbsrchr(cx_locale* loc, const char* s, int n, const char* c, int cn);
int cx_full_mbsspn(cx_locale* loc, const char* s, const char* set);
int cx_full_mbscspn(cx_locale* loc, const char* s, const char* set);
char* cx_full_mbspbrk(cx_locale* loc, const char* s, const char* set);
char* cx_full_mbsmbs(cx_locale* loc, const char* s, const char* sub);
int _qmx_cx_mbsspn(cx_locale* loc, const char* s, int n, const char* set, int m);
int _qmx_cx_mbscspn(cx_locale* loc, const char* s, int n, const char* set, int m);
char* _qmx_cx_mbspbrk(cx_locale* loc, const char* s, int n, const char* set, int m);
char* _qmx_cx_mbsmbs(cx_locale* loc, const char* s, int n, const char* sub, int m);

cx_wchar* _qmx_cx_wcschr(int* errctx, const cx_wchar* ws, int n, cx_wchar wc);
cx_wchar* cx_wcschr(int* errctx, const cx_wchar* ws, cx_wchar wc);
cx_wchar* _qmx_cx_wcsrchr(int* errctx, const cx_wchar* ws, int n, cx_wchar wc);
cx_wchar* cx_wcsrchr(int* errctx, const cx_wchar* ws, cx_wchar wc);
int _qmx_cx_wcsspn(int* errctx, const cx_wchar* ws, int n, const cx_wchar* set, int m);
int cx_wcsspn(int* errctx, const cx_wchar* ws, const cx_wchar* set);
int _qmx_cx_wcscspn(int* errctx, const cx_wchar* ws, int n, const cx_wchar* set, int m);
int cx_wcscspn(int* errctx, const cx_wchar* ws, const cx_wchar* set);
cx_wchar* _qmx_cx_wcspbrk(int* errctx, const cx_wchar* ws, int n, const cx_wchar* set, int m);
cx_wchar* cx_wcspbrk(int* errctx, const cx_wchar* ws, const cx_wchar* set);
cx_wchar* _qmx_cx_wcswcs(int* errctx, const cx_wchar* ws, int n, const cx_wchar* sub, int m);
cx_wchar* cx_wcswcs(int* errctx, const cx_wchar* ws, const cx_wchar* sub);

// The wide comparisons take neither a locale nor an error context, so the int result is all they
// hand back.
int cx_wcscmp(const cx_wchar* a, const cx_wchar* b);
int _qmx_cx_wcfscmp(const cx_wchar* a, int an, const cx_wchar* b, int bn);
int cx_wcsncmp(const cx_wchar* a, const cx_wchar* b, int n);
int cx_full_mbscmp(cx_locale* loc, const char* a, const char* b);
int cx_full_mbsncmp(cx_locale* loc, const char* a, const char* b, int n);
int _qmx_cx_mbscmp(cx_locale* loc, const char* a, int an, const char* b, int bn);

int cx_mbs_endpos(cx_locale* loc, const char* s);
const char* cx_mbs_skip(cx_locale* loc, const char* s, int n);

// In a single-byte locale the step is one byte and *p is not looked at, so a call at the
// terminator moves past it; loops must test for the end first. loc is read at once and must not be
// null. The C-style cast is needed because the header also compiles as C, which has no const_cast.
static inline char* cx_mbsnext(cx_locale* loc, const char* p) {
  if (loc->single_byte) return (char*)p + 1;
  return cx_full_mbsnext(loc, p);
}
// Unlike cx_mbsnext this has no single-byte shortcut: every call goes to the full version, as in
// the four wrappers below.
static inline char* cx_getmbsi(cx_locale* loc, const char* s, int i) {
  return cx_full_getmbsi(loc, s, i);
}
static inline char* cx_mbscpy(cx_locale* loc, char* dst, const char* src) {
  return cx_full_mbscpy(loc, dst, src);
}
static inline char* cx_mbscat(cx_locale* loc, char* dst, const char* src) {
  return cx_full_mbscat(loc, dst, src);
}
static inline char* cx_mbschr(cx_locale* loc, const char* s, const char* c) {
  return cx_full_mbschr(loc, s, c);
}
static inline int cx_mbscmp(cx_locale* loc, const char* a, const char* b) {
  return cx_full_mbscmp(loc, a, b);
}

#ifdef __cplusplus
}
#endif
