// The four text categories of a locale (NUMERIC, MONETARY, MESSAGES, TIME):
// their section readers and the set-ups that make wide copies, the lconv
// record, parsed eras, joined lists and keyword tries.
#pragma once

#include "locale/cx_locale.h"

#ifdef __cplusplus
extern "C" {
#endif

int cx_lc_read_numeric(FILE* stream, cx_numeric* data, int* error);
int cx_lc_read_monetary(FILE* stream, cx_monetary* data, int* error);
int cx_lc_read_messages(FILE* stream, cx_messages* data, int* error);
int cx_lc_read_time(FILE* stream, cx_time* data, int* error);

// Each returns 1 done, 0 when the locale has no CTYPE data (CX_E_NOCTYPE),
// -1 on failure.
int cx_lc_setup_numeric(cx_locale* loc);
int cx_lc_setup_monetary(cx_locale* loc);
int cx_lc_setup_messages(cx_locale* loc);
int cx_lc_setup_time(cx_locale* loc);

// Parses one era string (in the locale's code set) into era.
int cx_lc_parse_era(cx_locale* loc, const char* text, cx_era* era);

cx_lconv* cx_localeconv(cx_locale* loc);

#ifdef __cplusplus
}
#endif
