// Per-thread block: the template every thread starts from, the thread-local
// copy, and the release of what the thread allocated when it ends.
#include "base/thread_block.h"

#include <stdlib.h>

#include "base/thread_status.h"

extern "C" const struct env_known_var env_known_vars[];

namespace {

lib_thread_block make_template() {
  lib_thread_block t{};
  t.current_pool = nullptr;
  t.os_errno = 0;
  t.group_count = 0;
  t.env_known = env_known_vars;
  return t;
}

const lib_thread_block block_template = make_template();

thread_local lib_thread_block tls_block = block_template;

// Frees the thread's own records when the thread ends, so that threads
// that come and go leave nothing behind.  Processes that end through
// nt_exit skip this, which is fine: the memory goes with the process.
struct thread_release {
  ~thread_release() { thread_block_release(&tls_block); }
};
thread_local thread_release tls_release;

}  // namespace

extern "C" struct lib_thread_block* lib_thread_block_get(void) {
  (void)&tls_release;  // odr-use: makes the release object live on this thread
  return &tls_block;
}

extern "C" int nt_errno_get(void) { return tls_block.os_errno; }
extern "C" void nt_errno_set(int value) { tls_block.os_errno = value; }
