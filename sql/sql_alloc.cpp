// Allocation wrappers of the runtime with a failure injection point.
#include "sql/sql_alloc.h"

#include <stdlib.h>
#include <string.h>

namespace {
// Counts down per thread, so arming a failure in one thread leaves allocations in the others
// alone.
thread_local int fail_countdown = 0;

bool should_fail() {
  if (fail_countdown <= 0) return false;
  // Armed with 3, two calls pass and the third fails; the count then rests at 0, so later calls
  // succeed.
  return --fail_countdown == 0;
}
}  // namespace

extern "C" void* sql_malloc(size_t n) {
  if (should_fail()) return nullptr;
  // Asking for at least one byte keeps a null result meaning failure, even for size 0.
  return malloc(n == 0 ? 1 : n);
}

extern "C" void* sql_calloc(size_t count, size_t size) {
  if (should_fail()) return nullptr;
  return calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

extern "C" char* sql_strndup(const char* s, size_t n) {
  if (s == nullptr) return nullptr;
  char* p = static_cast<char*>(sql_malloc(n + 1));
  if (p == nullptr) return nullptr;
  // Copies exactly n bytes without stopping at a terminator, so s must have n readable bytes.
  memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

extern "C" char* sql_strdup(const char* s) {
  if (s == nullptr) return nullptr;
  return sql_strndup(s, strlen(s));
}

extern "C" void sql_mem_free(void* p) { free(p); }

extern "C" void sql_alloc_fail_at(int n) { fail_countdown = n; }
