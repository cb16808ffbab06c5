// The per-thread string lists of the NT layer (group member lists), which
// nt_exit and thread end free.
#include <stdlib.h>

#include "base/thread_block.h"
#include "oslib/nt_security.h"

namespace {
void free_list(char** list) {
  if (list == nullptr) return;
  for (char** p = list; *p; p++) free(*p);
  free(list);
}
}  // namespace

extern "C" void nt_free_string_lists(void) {
  lib_thread_block* b = lib_thread_block_get();
  for (auto& g : b->groups) {
    free_list(g.gr_mem);
    g.gr_mem = nullptr;
  }
  free_list(b->extra_list);
  b->extra_list = nullptr;
}
