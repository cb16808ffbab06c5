// The job lists' pool over the base layer's memory pools.
#include "tools/tqbulk/ld_pool.h"

#include <string.h>

#include "base/mem_pool.h"

namespace {

// Null until the first allocation and again after ld_pool_free_all, so an allocation made after
// that starts a new pool.
struct mem_pool* pool = nullptr;
struct mem_pool* previous = nullptr;

}  // namespace

extern "C" {

void* ld_pool_alloc(size_t size) {
  if (pool == nullptr) {
    pool = pool_new_default();
    if (pool == nullptr) return nullptr;
    previous = pool_set_current(pool);
  }
  return pool_alloc_in(size == 0 ? 1 : size, pool);
}

char* ld_pool_strndup(const char* text, size_t n) {
  char* p = static_cast<char*>(ld_pool_alloc(n + 1));
  if (p == nullptr) return nullptr;
  memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

void ld_pool_free_all(void) {
  if (pool == nullptr) return;
  // The earlier pool comes back only while ours is still the current one; a pool set since then
  // stays in place.
  if (pool_current() == pool) pool_set_current(previous);
  pool_free(pool);
  pool = nullptr;
  previous = nullptr;
}
}
