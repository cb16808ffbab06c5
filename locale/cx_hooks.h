// Host hooks of the locale library: the 18 functions (environment, error
// cell, streams, memory, current date and time) through which the library
// reaches its host, with C-library defaults; the memory and environment
// helpers built on them; the diagnostic log and the data-file search.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The 18 hooks, once: slot name, hook name, result type, parameters and
// the arguments that pass them on.  The slot numbers, the hook types, the
// dispatchers (_cx_ext_NAME: the installed hook, else the default) and the
// defaults (cx_ext_NAME, exported so that a host can chain to them) are
// all expanded from this list, as are the client's hooks in base/.
//   currdate: today's local date, rec[0] month 1-12, rec[1] day, rec[2]
//             year with century;
//   currtime: the local time as the 12 ints of a cx_tm;
//   fopen:    the default maps the Windows-form name to a native path.
#define CX_HOOK_LIST(X)                                                                    \
  X(GETENV, getenv, char*, (const char* name), (name))                                     \
  X(ERRNO, errno, int*, (void* object), (object))                                          \
  X(FCLOSE, fclose, int, (FILE * stream), (stream))                                        \
  X(FEOF, feof, int, (FILE * stream), (stream))                                            \
  X(FERROR, ferror, int, (FILE * stream), (stream))                                        \
  X(FGETC, fgetc, int, (FILE * stream), (stream))                                          \
  X(FGETS, fgets, char*, (char* buf, int size, FILE* stream), (buf, size, stream))         \
  X(FOPEN, fopen, FILE*, (const char* name, const char* mode), (name, mode))               \
  X(FREE, free, void, (void* p), (p))                                                      \
  X(FSEEK, fseek, int, (FILE * stream, long offset, int origin), (stream, offset, origin)) \
  X(FTELL, ftell, long, (FILE * stream), (stream))                                         \
  X(FWRITE, fwrite, size_t, (const void* data, size_t size, size_t count, FILE* stream),   \
    (data, size, count, stream))                                                           \
  X(GETC, getc, int, (FILE * stream), (stream))                                            \
  X(MALLOC, malloc, void*, (size_t size), (size))                                          \
  X(UNGETC, ungetc, int, (int c, FILE* stream), (c, stream))                               \
  X(PUTENV, putenv, int, (char* text), (text))                                             \
  X(CURRDATE, currdate, int, (int16_t rec[3]), (rec))                                      \
  X(CURRTIME, currtime, int, (int rec[12]), (rec))

#define CX_HOOK_SLOT(UPPER, name, R, P, A) CX_HOOK_##UPPER,
enum { CX_HOOK_LIST(CX_HOOK_SLOT) CX_HOOK_COUNT };
#undef CX_HOOK_SLOT

// Generic slot type; cx_setextfunc casts the real hook to it and back.
typedef void (*cx_ext_fn)(void);

// cx_NAME_fn: the type of each hook; _cx_ext_NAME and cx_ext_NAME.
#define CX_HOOK_DECLARE(UPPER, name, R, P, A) \
  typedef R(*cx_##name##_fn) P;               \
  R _cx_ext_##name P;                         \
  R cx_ext_##name P;
CX_HOOK_LIST(CX_HOOK_DECLARE)
#undef CX_HOOK_DECLARE

int cx_setextfunc(int* errctx, int index, cx_ext_fn fn);

// Stores err in the error cell of object (through the errno hook).
void cx_set_error(void* object, int err);
int cx_get_error(void* object);

void* cx_malloc(size_t size);
int cx_free(void* p);
int cx_destroystring(void* s);
char* cx_getenv_set(const char* name);
int cx_ndigits(long value, int base);

// Diagnostic log (CSXLOG, CSXDEBUG).
void cx_log(const char* text);
// printf-style convenience over cx_log; the text is bounded to 1023 bytes.
void cx_logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The C library's fopen of a Windows-form name (through the native path).
FILE* cx_c_fopen(const char* name, const char* mode);

// Data-file search.
FILE* cx_find_and_open(int* errctx, const char* name, const char* subdir, const char* version,
                       int through_hook);
FILE* cx_open_libfile(int* errctx, const char* name, const char* subdir, const char* version);
FILE* cx_open_libfile_c(int* errctx, const char* name, const char* subdir, const char* version);
FILE* cx_open_marked(int* errctx, const char* path);

// Returns every process-wide state of the library to its start: the hook
// table, the log flags, the registry cache, the shared-locale list and the
// date override.  For tests and for hosts that restart the library.
void cx_reset_process_state(void);

#ifdef __cplusplus
}
#endif
