// What a thread's block owns, released when the thread ends.
#include <stdlib.h>

#include "base/env.h"
#include "base/thread_block.h"
#include "base/thread_status.h"
#include "oslib/nt_security.h"

extern "C" void thread_block_release(struct lib_thread_block* b) {
  b->released = 1;
  thread_status_release(b->status);
  b->status = nullptr;
  env_table_release();
  nt_free_string_lists();
  free(b->msg_lang);
  b->msg_lang = nullptr;
}
