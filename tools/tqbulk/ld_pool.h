// The loader's memory pool for the job lists: zeroed allocations that are
// all freed together at the end of the run.  A seam until the base layer's
// pool (pool_new_default) is available.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Zeroed memory from the current pool (created on first use); null when
// memory is exhausted.
void* ld_pool_alloc(size_t size);
// A pool copy of n bytes of text, terminated; null when memory is exhausted.
char* ld_pool_strndup(const char* text, size_t n);
// Frees every allocation of the pool.
void ld_pool_free_all(void);

#ifdef __cplusplus
}
#endif
