// Memory pools: small allocations carved from 1020-byte chunks and freed
// only with the whole pool.  Allocations are zeroed and aligned for any
// pointer or 64-bit value.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { POOL_CHUNK_SIZE = 1020 };

struct pool_chunk {
  struct pool_chunk* next;  // chunk list, descending free bytes
  uint16_t free_bytes;      // free space is the tail of the chunk
};

// The handle lives in the first chunk, right after its header.
struct mem_pool {
  struct pool_chunk* head;
  int user_word;
  int16_t kind;
};

// Size of a chunk header and of the first chunk's header plus handle.
size_t pool_chunk_header_size(void);
size_t pool_first_chunk_free(void);

struct mem_pool* pool_new(int user_word, int kind);
struct mem_pool* pool_new_default(void);
// n bytes rounded up to the pool's unit; null for a null pool or no memory.
void* pool_alloc_in(size_t n, struct mem_pool* pool);
// From the thread's current pool.
void* pool_alloc(size_t n);
// Makes pool the thread's current pool; returns the previous one.
struct mem_pool* pool_set_current(struct mem_pool* pool);
struct mem_pool* pool_current(void);
// Frees every chunk of the pool (the handle goes with the first chunk).
void pool_free(struct mem_pool* pool);

#ifdef __cplusplus
}
#endif
