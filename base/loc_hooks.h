// The client's implementations of the locale library's 18 host hooks: the
// environment through env_get and env_put, the object's own first int as
// its error cell, C streams (names mapped to native paths), C memory, and
// today's date and the current time from the client's clock.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

char* loc_hook_getenv(const char* name);
int* loc_hook_errno(void* object);
int loc_hook_fclose(FILE* f);
int loc_hook_feof(FILE* f);
int loc_hook_ferror(FILE* f);
int loc_hook_fgetc(FILE* f);
char* loc_hook_fgets(char* buf, int size, FILE* f);
FILE* loc_hook_fopen(const char* name, const char* mode);
void loc_hook_free(void* p);
int loc_hook_fseek(FILE* f, long offset, int origin);
long loc_hook_ftell(FILE* f);
size_t loc_hook_fwrite(const void* data, size_t size, size_t count, FILE* f);
int loc_hook_getc(FILE* f);
void* loc_hook_malloc(size_t size);
int loc_hook_ungetc(int c, FILE* f);
// name=value: a name of 80 characters or more, or no '=', gives -1.
int loc_hook_putenv(char* text);
// {month 1-12, day, year}; 0 or -1.
int loc_hook_currdate(int16_t rec[3]);
// {0, sec, min, hour, mday, month 0-11, year-1900, wday, yday, isdst, 0, 0}.
int loc_hook_currtime(int rec[12]);

// Hands the 18 hooks to the locale library in its installation order:
// 0, or -1 at the first failure.
int loc_register_callbacks(void);

// The client's clock (seconds since 1970); null restores time().  Tests
// use it to fix "now".
void loc_set_clock(time_t (*clock_fn)(void));
time_t loc_now(void);

#ifdef __cplusplus
}
#endif
