// Internal helpers shared by the files of the locale library and not part
// of its exported interface: resets of process-wide state, small string
// helpers over the library's allocator.
#pragma once

#include <stddef.h>

#include "locale/cx_types.h"

void cx_reset_hooks(void);
void cx_reset_log(void);
void cx_reset_registry(void);
void cx_reset_shared_locales(void);

// A copy of n bytes followed by four zero bytes, through cx_malloc.
char* cx_dup_bytes(const char* s, size_t n);
// strlen-bounded copy with four zero bytes behind it; NULL stays NULL.
char* cx_dup_text(const char* s);
