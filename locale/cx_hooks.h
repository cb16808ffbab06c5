// Host hooks of the locale library: the 18 functions (environment, error
// cell, streams, memory, current date and time) through which the library
// reaches its host, with C-library defaults; the memory and environment
// helpers built on them; the diagnostic log and the data-file search.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CX_HOOK_GETENV = 0, CX_HOOK_ERRNO, CX_HOOK_FCLOSE, CX_HOOK_FEOF, CX_HOOK_FERROR,
  CX_HOOK_FGETC, CX_HOOK_FGETS, CX_HOOK_FOPEN, CX_HOOK_FREE, CX_HOOK_FSEEK,
  CX_HOOK_FTELL, CX_HOOK_FWRITE, CX_HOOK_GETC, CX_HOOK_MALLOC, CX_HOOK_UNGETC,
  CX_HOOK_PUTENV, CX_HOOK_CURRDATE, CX_HOOK_CURRTIME, CX_HOOK_COUNT
};

// Generic slot type; cx_setextfunc casts the real hook to it and back.
typedef void (*cx_ext_fn)(void);

typedef char* (*cx_getenv_fn)(const char* name);
typedef int* (*cx_errno_fn)(void* object);
typedef int (*cx_stream_fn)(FILE* stream);
typedef char* (*cx_fgets_fn)(char* buf, int size, FILE* stream);
typedef FILE* (*cx_fopen_fn)(const char* name, const char* mode);
typedef void (*cx_free_fn)(void* p);
typedef int (*cx_fseek_fn)(FILE* stream, long offset, int origin);
typedef long (*cx_ftell_fn)(FILE* stream);
typedef size_t (*cx_fwrite_fn)(const void* data, size_t size, size_t count, FILE* stream);
typedef void* (*cx_malloc_fn)(size_t size);
typedef int (*cx_ungetc_fn)(int c, FILE* stream);
typedef int (*cx_putenv_fn)(char* text);
// Today's local date: rec[0] month 1-12, rec[1] day, rec[2] year with century.
typedef int (*cx_currdate_fn)(int16_t rec[3]);
// The local time as the 12 ints of a cx_tm.
typedef int (*cx_currtime_fn)(int rec[12]);

int cx_setextfunc(int* errctx, int index, cx_ext_fn fn);

// Dispatchers: the installed hook, else the default.
char* _cx_ext_getenv(const char* name);
int* _cx_ext_errno(void* object);
int _cx_ext_fclose(FILE* stream);
int _cx_ext_feof(FILE* stream);
int _cx_ext_ferror(FILE* stream);
int _cx_ext_fgetc(FILE* stream);
char* _cx_ext_fgets(char* buf, int size, FILE* stream);
FILE* _cx_ext_fopen(const char* name, const char* mode);
void _cx_ext_free(void* p);
int _cx_ext_fseek(FILE* stream, long offset, int origin);
long _cx_ext_ftell(FILE* stream);
size_t _cx_ext_fwrite(const void* data, size_t size, size_t count, FILE* stream);
int _cx_ext_getc(FILE* stream);
void* _cx_ext_malloc(size_t size);
int _cx_ext_ungetc(int c, FILE* stream);
int _cx_ext_putenv(char* text);
int _cx_ext_currdate(int16_t rec[3]);
int _cx_ext_currtime(int rec[12]);

// Defaults, exported so that a host can chain to them.  The fopen default
// maps the Windows-form name to a native path first.
char* cx_ext_getenv(const char* name);
int* cx_ext_errno(void* object);
int cx_ext_fclose(FILE* stream);
int cx_ext_feof(FILE* stream);
int cx_ext_ferror(FILE* stream);
int cx_ext_fgetc(FILE* stream);
char* cx_ext_fgets(char* buf, int size, FILE* stream);
FILE* cx_ext_fopen(const char* name, const char* mode);
void cx_ext_free(void* p);
int cx_ext_fseek(FILE* stream, long offset, int origin);
long cx_ext_ftell(FILE* stream);
size_t cx_ext_fwrite(const void* data, size_t size, size_t count, FILE* stream);
int cx_ext_getc(FILE* stream);
void* cx_ext_malloc(size_t size);
int cx_ext_ungetc(int c, FILE* stream);
int cx_ext_putenv(char* text);
int cx_ext_currdate(int16_t rec[3]);
int cx_ext_currtime(int rec[12]);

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
FILE* cx_find_and_open(int* errctx, const char* name, const char* subdir,
                       const char* version, int through_hook);
FILE* cx_open_libfile(int* errctx, const char* name, const char* subdir,
                      const char* version);
FILE* cx_open_libfile_c(int* errctx, const char* name, const char* subdir,
                        const char* version);
FILE* cx_open_marked(int* errctx, const char* path);

// Returns every process-wide state of the library to its start: the hook
// table, the log flags, the registry cache, the shared-locale list and the
// date override.  For tests and for hosts that restart the library.
void cx_reset_process_state(void);

#ifdef __cplusplus
}
#endif
