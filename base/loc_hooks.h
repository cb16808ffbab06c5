// The client's implementations of the locale library's 18 host hooks: the
// environment through env_get and env_put, the object's own first int as
// its error cell, C streams (names mapped to native paths), C memory, and
// today's date and the current time from the client's clock.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "locale/cx_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// loc_hook_NAME for each hook of the locale library's list.  putenv takes
// name=value: a name of 80 characters or more, or no '=', gives -1.
// currdate gives {month 1-12, day, year}, currtime {0, sec, min, hour,
// mday, month 0-11, year-1900, wday, yday, isdst, 0, 0}; 0 or -1.
#define LOC_HOOK_DECLARE(UPPER, name, R, P, A) R loc_hook_##name P;
CX_HOOK_LIST(LOC_HOOK_DECLARE)
#undef LOC_HOOK_DECLARE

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
