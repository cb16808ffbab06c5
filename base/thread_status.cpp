// thread_status: allocated zeroed on a thread's first use, released when
// the thread ends; the locale and conversion status words in it.
#include "base/thread_status.h"

#include <stdlib.h>

#include "base/base_errors.h"
#include "base/mem_pool.h"
#include "base/thread_block.h"

namespace {
// Hands each thread its own status record through the thread block, creating it on the first
// request. The status getters and setters go through thread_status_get, and cope with a null
// record by reporting BASE_E_NOMEM or dropping the value.
thread_local bool fail_for_test = false;
}

extern "C" struct thread_status* thread_status_get(void) {
  lib_thread_block* b = lib_thread_block_get();
  if (b->status != nullptr) return b->status;
  // thread_block_release sets released before it frees anything, so a call during the rest of the
  // teardown cannot allocate a new record.
  if (fail_for_test || b->released) return nullptr;
  // Zeroing lets thread_status_release free members that were never allocated.
  auto* s = static_cast<thread_status*>(calloc(1, sizeof(thread_status)));
  b->status = s;
  return s;
}

extern "C" void thread_status_fail_for_test(int fail) { fail_for_test = fail != 0; }

extern "C" int loc_status_get(void) {
  thread_status* s = thread_status_get();
  return s ? s->loc_status : BASE_E_NOMEM;
}

// The value comes back even when there was no record to store it in.
extern "C" int loc_status_set(int value) {
  thread_status* s = thread_status_get();
  if (s) s->loc_status = value;
  return value;
}

extern "C" int conv_status_get(void) {
  thread_status* s = thread_status_get();
  return s ? s->conv_status : BASE_E_NOMEM;
}

extern "C" void conv_status_set(int value) {
  thread_status* s = thread_status_get();
  if (s) s->conv_status = value;
}

extern "C" void thread_status_release(struct thread_status* s) {
  if (s == nullptr) return;
  // Unlike free, fclose must not be given a null pointer.
  if (s->catalog.file) fclose(s->catalog.file);
  free(s->catalog.block);
  free(s->digit_buffer);
  pool_free(s->msg_pool);
  free(s->quelmaradir);
  free(s->text_buffer);
  free(s->alloc_buffer);
  free(s);
}
