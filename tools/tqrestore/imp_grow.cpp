// Step-wise growth of the import's buffers.
#include "tools/tqrestore/imp_grow.h"

#include <stdlib.h>

#include "tools/tqrestore/imp_hooks.h"

// Checks the request before touching anything, and stores *buffer and *capacity only after realloc
// succeeds, so the caller's old block stays valid on failure.
extern "C" int imp_grow_buffer(char** buffer, int needed, int* capacity, int step) {
  if (needed < 0 || needed > IMP_BUFFER_MAX || step <= 0) {
    imp_report_error(19003);
    return -1;
  }
  if (*buffer != nullptr && *capacity >= needed) return 0;
  long long cap = *buffer != nullptr ? *capacity : 0;
  if (cap < 0) cap = 0;
  while (cap < needed || cap == 0) cap += step;
  void* p = realloc(*buffer, static_cast<size_t>(cap));
  if (p == nullptr) {
    imp_report_error(19003);
    return -1;
  }
  *buffer = static_cast<char*>(p);
  *capacity = static_cast<int>(cap);
  return 1;
}
