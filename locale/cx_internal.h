// Internal helpers shared by the files of the locale library and not part
// of its exported interface: resets of process-wide state, small string
// helpers over the library's allocator.
#pragma once

#include <stddef.h>

#include "locale/cx_locale.h"
#include "locale/cx_types.h"

void cx_reset_hooks(void);
void cx_reset_log(void);
void cx_reset_registry(void);
void cx_reset_shared_locales(void);

// A copy of n bytes followed by four zero bytes, through cx_malloc.
char* cx_dup_bytes(const char* s, size_t n);
// strlen-bounded copy with four zero bytes behind it; NULL stays NULL.
char* cx_dup_text(const char* s);

// Category data of the four text categories (cx_categories.cpp).
void cx_numeric_clear(cx_locale* loc);
void cx_numeric_release(cx_locale* loc);
void cx_monetary_clear(cx_locale* loc);
void cx_monetary_release(cx_locale* loc);
void cx_messages_clear(cx_locale* loc);
void cx_messages_release(cx_locale* loc);
void cx_time_clear(cx_locale* loc);
void cx_time_release(cx_locale* loc, int release_eras);
void cx_lconv_release_numeric(cx_locale* loc);
void cx_lconv_release_monetary(cx_locale* loc);
// Rebuilds the numeric or monetary fields of the locale's lconv.
int cx_lconv_build_numeric(cx_locale* loc);
int cx_lconv_build_monetary(cx_locale* loc);
void cx_eras_release(cx_era* eras, int count);

// COLLATE data (cx_collate_read.cpp).
void cx_collate_release(cx_collate* c);
int cx_collate_init(cx_collate* c);

// Finish step without the code-set check, for a locale left by a failed
// load: flags and method slots match whatever data the locale now holds.
void cx_lc_finish_quiet(cx_locale* loc);
// Wide copy of a stored text through the locale's mbstowcs slot; NULL for
// a NULL text or a text that does not convert.
cx_wchar* cx_wide_copy(cx_locale* loc, const char* s);
// Byte length of a stored text up to its terminator, -1 when invalid.
int cx_text_bytes(cx_locale* loc, const char* s);
bool cx_lc_find_marker(FILE* s, int category);
