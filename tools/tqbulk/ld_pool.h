// The loader's memory pool for the job lists: the base layer's pool, made
// the thread's current pool on first use and freed as a whole at the end of
// the run.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Zeroed memory from the loader's pool (created on first use); null when
// memory is exhausted.
void* ld_pool_alloc(size_t size);
// A pool copy of n bytes of text, terminated; null when memory is exhausted.
char* ld_pool_strndup(const char* text, size_t n);
// Frees the pool and restores the thread's previous current pool.
void ld_pool_free_all(void);

#ifdef __cplusplus
}
#endif
