// Loading a locale's categories from locale object files named by a
// specification (setlocale), the shared reference-counted locales, copying
// categories between locales, and releasing locales.
#pragma once

#include "locale/cx_locale.h"

#ifdef __cplusplus
extern "C" {
#endif

char* cx_setlocale_4(cx_locale* loc, int category, const char* spec);
char* cx_setlocale_dir(cx_locale* loc, int category, const char* spec, const char* dir);
int cx_createlocale_4(cx_locale** loc);
int cx_lc_load(cx_locale** loc, const char* spec, const char* registry, const char* dir);
void cx_lc_unload(cx_locale* loc);
void cx_free_nonshared_loc(cx_locale* loc);
int cx_copy_cat(cx_locale* dst, const cx_locale* src, int category);

// Number of references the shared-locale list holds for loc (0 when it is
// not in the list).
int cx_lc_refcount(const cx_locale* loc);

#ifdef __cplusplus
}
#endif
