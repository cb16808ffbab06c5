// What the client locale set-up needs from the locale library, as one
// table of functions, so that tests can put a stand-in library in its
// place.  Without a table the set-up loads no locale objects and the client
// character tables serve.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cx_locale;
struct cx_cv_object;

typedef struct loc_backend {
  // Caches the code-set registry.
  void (*cache_registry)(void);
  // Loads a locale from a name (a locale name, or a composite text when it
  // holds "CX_CTYPE"), with the operating-system fallback forced or not.
  // 0 with *out and from_file[6] set, or the library's error number (> 0).
  int (*load)(const char* text, int force_os, struct cx_locale** out, int from_file[6]);
  void (*unload)(struct cx_locale* loc);
  // 1 when the name has a locale object file.
  int (*has_object_file)(const char* name);
  // The short form ("en_US.819") of a name that has a locale object file.
  int (*short_name)(const char* name, char* out, size_t size);
  // The code-set number of a specification: 0, or -1 when it is unknown.
  int (*codeset)(const char* spec, unsigned* number);
  // Loads the object converting from b to a: 0 (*out null when none is
  // needed), or the library's error number.
  int (*cv_load)(const char* a, const char* b, struct cx_cv_object** out);
  void (*cv_unload)(struct cx_cv_object* cv);
  // Converts: 0, or the library's error number (14 output full, 1 or 7
  // invalid character); *in_used and *out_used tell how far it got.
  int (*convert)(struct cx_cv_object* cv, const char* in, size_t in_len, char* out, size_t out_size,
                 size_t* in_used, size_t* out_used);
  // The growth factor of a conversion.
  double (*growth)(struct cx_cv_object* cv);
  // The message directory name (ll_tt\XXXX) of a specification; 0 or -1.
  int (*msg_dname)(const char* spec, char* out, size_t size);
  // Single-byte character tests of the client locale, or null when the
  // client tables serve.
  int (*char_len)(struct cx_locale* loc, const unsigned char* s, size_t n);
  int (*char_class)(struct cx_locale* loc, const unsigned char* s, int len);  // client class bits
  int (*char_lower)(struct cx_locale* loc, const unsigned char* s, int len, unsigned char* out,
                    int size);
  // Registers the host hooks: 0 or -1.
  int (*register_hooks)(void);
} loc_backend;

// The locale library's table.
const loc_backend* loc_library_backend(void);

// Installs a table (tests; null: none).  Until the first call the
// library's own table is used.
void loc_set_backend(const loc_backend* backend);
const loc_backend* loc_get_backend(void);

// The set-up's status for a failure of the library or the set-up.
int loc_map_status(int status);

// The composite locale text of six category values, in the order CTYPE,
// COLLATE, NUMERIC, MONETARY, TIME, MESSAGES.
void loc_composite_text(const char* const values[6], char* out, size_t size);

// Replaces the date settings' initialisation that ends the set-up (tests;
// null restores date_settings_init).
void loc_set_date_init(int (*fn)(void));

#ifdef __cplusplus
}
#endif
