// A chain of chunks; each allocation is carved from the newest chunk, and
// large requests get a chunk of their own.
#include "tools/tqbulk/ld_pool.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct chunk {
  chunk* next;
  size_t size;
  size_t used;
  alignas(16) unsigned char data[1];
};

constexpr size_t kChunkData = 8192;
chunk* chain = nullptr;

chunk* new_chunk(size_t data_size) {
  chunk* c = static_cast<chunk*>(malloc(offsetof(chunk, data) + data_size));
  if (c == nullptr) return nullptr;
  c->next = chain;
  c->size = data_size;
  c->used = 0;
  chain = c;
  return c;
}

}  // namespace

extern "C" {

void* ld_pool_alloc(size_t size) {
  size = (size + 15) & ~static_cast<size_t>(15);
  if (size == 0) size = 16;
  if (chain == nullptr || chain->size - chain->used < size) {
    if (new_chunk(size > kChunkData ? size : kChunkData) == nullptr) return nullptr;
  }
  void* p = chain->data + chain->used;
  chain->used += size;
  memset(p, 0, size);
  return p;
}

char* ld_pool_strndup(const char* text, size_t n) {
  char* p = static_cast<char*>(ld_pool_alloc(n + 1));
  if (p == nullptr) return nullptr;
  memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

void ld_pool_free_all(void) {
  while (chain != nullptr) {
    chunk* next = chain->next;
    free(chain);
    chain = next;
  }
}

}
