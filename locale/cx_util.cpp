// Small allocation helpers of the library (copies of texts with the four
// zero bytes that every stored string carries).
#include <string.h>

#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"

char* cx_dup_bytes(const char* s, size_t n) {
  char* p = static_cast<char*>(cx_malloc(n + 4));
  if (!p) return nullptr;
  if (n) memcpy(p, s, n);
  memset(p + n, 0, 4);
  return p;
}

char* cx_dup_text(const char* s) {
  if (!s) return nullptr;
  return cx_dup_bytes(s, strlen(s));
}
