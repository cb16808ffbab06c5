// Client locale set-up: connects the locale library to the host, loads the
// client locale, settles the database locale and loads the conversion
// objects between the two code sets.  Runs once per process through
// loc_ensure, which every library entry that handles text calls first.
#pragma once

#include <stddef.h>

#include "base/base_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cx_locale;
struct cx_cv_object;

// Statuses: LOC_ERR_* in base_errors.h.

// 0, or a negative status; 0 at once when done or in progress.
int loc_ensure(void);
int loc_init(int mode);

// What the set-up produced (null before it, or when not needed).
struct cx_locale* loc_client_locale(void);
struct cx_cv_object* loc_cv_client_to_db(void);
struct cx_cv_object* loc_cv_db_to_client(void);
// 1 when DBNLS was on at set-up.
int loc_nls_in_force(void);
// The 8-bit file-system flag (CSX8BITFSYS).
int loc_8bit_fsys(void);
// Category name of the set-up: 0 CTYPE ... 5 MESSAGES.
const char* loc_category_name(int index);

// 1 when category index was loaded from a locale object file.
int loc_category_from_file(int index);

// The message directory (ll_tt\XXXX) of a locale specification; 0 or -1.
int loc_msg_dname(const char* spec, char* out, size_t size);

// Converts text into new memory through the client-to-database object (a
// copy when none is loaded): 0 or the converted length, -1 on failure.
int loc_convert_to_db_alloc(const char* text, char** out);

// Conversions between code sets (cv null: no conversion needed).  length
// null means a terminated string (converted with its terminator).
int cv_convert_buffer(struct cx_cv_object* cv, const char* text, const int* length, char* out,
                      int out_size, int* full);
int cv_convert_inplace(struct cx_cv_object* cv, char* text, const int* length, int capacity,
                       int* full);
int cv_convert_alloc(struct cx_cv_object* cv, const char* text, const int* length, char** out);
int cv_converted_length(struct cx_cv_object* cv, const char* text, const int* length);
struct cv_grow_buffer {
  int size;
  char* buffer;
};
int cv_convert_growing(struct cx_cv_object* cv, const char* text, const int* length,
                       struct cv_grow_buffer* buf);

// access() and chdir() on a name in the file-name code set.
int file_access_converted(const char* name, int mode);
int dir_change_converted(const char* directory);
// 1 when a byte of text is 0x80 or above.
int text_has_high_bytes(const char* text);

// Forgets the set-up so that the next loc_ensure runs it again (tests).
void loc_reset_for_test(void);

#ifdef __cplusplus
}
#endif
