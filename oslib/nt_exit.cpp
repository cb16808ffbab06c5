// nt_exit: no atexit handlers and no stream closing beyond the flush.
#include "oslib/nt_exit.h"

#include <stdio.h>
#include <unistd.h>

#include "oslib/nt_security.h"
#include "platform/files.h"

extern "C" void nt_exit(int code) {
  nt_free_string_lists();
  fflush(nullptr);
  pf_exit_process(code);
  _exit(code);  // not reached: the platform call does not return
}
