// DBNLS set-up of a thread: the client character tables under the C
// runtime's locale, or the default classes of the high bytes.
#include <locale.h>
#include <string.h>

#include "base/char_tables.h"
#include "base/client_state.h"
#include "base/env.h"
#include "base/thread_block.h"

extern "C" int env_nls_setup(void) {
  lib_thread_block* b = lib_thread_block_get();
  if (b->nls_done) return 0;
  b->nls_done = 1;
  if (env_nls_mode() != 0) {
    if (client_state_get() == nullptr && client_state_peek() == nullptr) return -1;
    if (setlocale(LC_CTYPE, "") == nullptr) return -1;
    cc_rebuild_from_runtime();
  } else {
    cc_reset_high_bytes();
  }
  return 0;
}
