// nt_exit: no atexit handlers and no stream closing beyond the flush.
#include "oslib/nt_exit.h"

#include <stdio.h>
#include <unistd.h>

#include "oslib/nt_security.h"

#if __has_include("platform/files.h")
#include "platform/files.h"
#endif

extern "C" void nt_exit(int code) {
  nt_free_string_lists();
  fflush(nullptr);
#if __has_include("platform/files.h")
  pf_exit_process(code);
#endif
  _exit(code);
}
