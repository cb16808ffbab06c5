// Memory of the runtime: every allocation goes through these so that tests
// can make the n-th one fail and check that nothing half-built remains.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* sql_malloc(size_t n);
void* sql_calloc(size_t count, size_t size);
char* sql_strdup(const char* s);
char* sql_strndup(const char* s, size_t n);
void sql_mem_free(void* p);

// Test hook: the n-th allocation from now (1 = the next) fails; 0 turns
// failures off.
void sql_alloc_fail_at(int n);

#ifdef __cplusplus
}
#endif
