// Memory pools.  Each chunk starts with {next; free bytes}; free space is
// the chunk's tail, so an allocation from a chunk with f free bytes starts
// at chunk + 1020 - f.  The first chunk also holds the pool handle.  The
// chunk list is kept in descending order of free bytes, and an allocation
// takes the chunk with the fewest free bytes that still fit.
#include "base/mem_pool.h"

#include <stdlib.h>
#include <string.h>

#include "base/thread_block.h"

namespace {

// Allocation unit: keeps every allocation aligned for pointers and 64-bit
// values (the chunk header and the handle are multiples of it).
constexpr size_t kUnit = sizeof(void*) > 8 ? sizeof(void*) : 8;

constexpr size_t round_up(size_t n) { return (n + kUnit - 1) / kUnit * kUnit; }

constexpr size_t kHeader = round_up(sizeof(pool_chunk));
constexpr size_t kHandle = round_up(sizeof(mem_pool));
constexpr size_t kBigThreshold = 500;

static_assert(kHeader % kUnit == 0 && kHandle % kUnit == 0);

unsigned char* bytes(pool_chunk* c) { return reinterpret_cast<unsigned char*>(c); }

// Inserts chunk c into the list that starts at *start, before the first
// chunk whose free count is not greater than its own.
void insert_sorted(pool_chunk** start, pool_chunk* c) {
  pool_chunk** link = start;
  while (*link != nullptr && (*link)->free_bytes > c->free_bytes) link = &(*link)->next;
  c->next = *link;
  *link = c;
}

}  // namespace

extern "C" size_t pool_chunk_header_size(void) { return kHeader; }
extern "C" size_t pool_first_chunk_free(void) { return POOL_CHUNK_SIZE - kHeader - kHandle; }

extern "C" struct mem_pool* pool_new(int user_word, int kind) {
  auto* c = static_cast<pool_chunk*>(calloc(1, POOL_CHUNK_SIZE));
  if (c == nullptr) return nullptr;
  c->next = nullptr;
  c->free_bytes = static_cast<uint16_t>(POOL_CHUNK_SIZE - kHeader - kHandle);
  auto* pool = reinterpret_cast<mem_pool*>(bytes(c) + kHeader);
  pool->head = c;
  pool->user_word = user_word;
  pool->kind = static_cast<int16_t>(kind);
  return pool;
}

extern "C" struct mem_pool* pool_new_default(void) { return pool_new(0, 0); }

extern "C" void* pool_alloc_in(size_t n, struct mem_pool* pool) {
  if (pool == nullptr) return nullptr;
  if (n > SIZE_MAX - kUnit - kHeader) return nullptr;
  size_t a = round_up(n);

  // Zero bytes: the free tail of the chunk with the most free space, which
  // is always an ordinary chunk when it has any (chunks of their own are
  // taken whole); when every chunk is full, one unit like any request.
  if (a == 0) {
    if (pool->head->free_bytes > 0)
      return bytes(pool->head) + POOL_CHUNK_SIZE - pool->head->free_bytes;
    a = kUnit;
  }

  // The chunk with the fewest free bytes that still fit; its predecessor.
  pool_chunk** link = &pool->head;
  pool_chunk* c = pool->head;
  while (c->next != nullptr && c->next->free_bytes >= a) {
    link = &c->next;
    c = c->next;
  }

  if (c->free_bytes < a) {
    size_t size = a >= kBigThreshold ? a + kHeader : static_cast<size_t>(POOL_CHUNK_SIZE);
    auto* fresh = static_cast<pool_chunk*>(calloc(1, size));
    if (fresh == nullptr) return nullptr;
    fresh->free_bytes = static_cast<uint16_t>(size - a - kHeader);
    insert_sorted(&pool->head, fresh);
    return bytes(fresh) + kHeader;
  }

  void* result = bytes(c) + POOL_CHUNK_SIZE - c->free_bytes;
  c->free_bytes = static_cast<uint16_t>(c->free_bytes - a);
  // Unlink and re-insert from the old predecessor onwards.
  *link = c->next;
  insert_sorted(link, c);
  return result;
}

extern "C" void* pool_alloc(size_t n) {
  return pool_alloc_in(n, lib_thread_block_get()->current_pool);
}

extern "C" struct mem_pool* pool_set_current(struct mem_pool* pool) {
  lib_thread_block* b = lib_thread_block_get();
  mem_pool* old = b->current_pool;
  b->current_pool = pool;
  return old;
}

extern "C" struct mem_pool* pool_current(void) { return lib_thread_block_get()->current_pool; }

extern "C" void pool_free(struct mem_pool* pool) {
  if (pool == nullptr) return;
  pool_chunk* c = pool->head;
  // The handle sits inside the first chunk: read the list before freeing it.
  while (c != nullptr) {
    pool_chunk* next = c->next;
    free(c);
    c = next;
  }
  lib_thread_block* b = lib_thread_block_get();
  if (b->current_pool == pool) b->current_pool = nullptr;
}
