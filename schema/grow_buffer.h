// Growing of a heap buffer in fixed steps, shared by the schema module and
// the export and import programs for their own buffers.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// When *capacity >= needed: 0.  Otherwise *capacity grows by step until it
// covers needed, the buffer is reallocated (allocated when *buffer is
// null) and 1 is returned.  -1 (after "\n**%s\n" with message 19003 on
// standard output) when the memory cannot be had, or when step is not
// positive or the capacity would pass INT_MAX; *buffer and *capacity are
// then unchanged.
int grow_buffer(char** buffer, int needed, int* capacity, int step);

// The allocator grow_buffer uses (null: realloc); for fault-injection tests.
typedef void* (*grow_realloc_fn)(void* old, size_t size);
void grow_buffer_set_realloc(grow_realloc_fn fn);

#ifdef __cplusplus
}
#endif
