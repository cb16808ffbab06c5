// Counts the heap allocations the benchmarked paths make: the program is
// linked with --wrap for malloc, calloc and realloc (which catches the
// calls of the libraries linked into it), and replaces the global
// operator new (which the C++ library's own allocations go through).
#include <stdlib.h>

#include <atomic>
#include <new>

#include "bench/micro/micro_support.h"

namespace {
std::atomic<long long> count{0};
}

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t k, size_t n);
void* __real_realloc(void* p, size_t n);

void* __wrap_malloc(size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(n);
}
void* __wrap_calloc(size_t k, size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __real_calloc(k, n);
}
void* __wrap_realloc(void* p, size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __real_realloc(p, n);
}
}

void* operator new(size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  void* p = __real_malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

long long tqbench::allocations() { return count.load(std::memory_order_relaxed); }
