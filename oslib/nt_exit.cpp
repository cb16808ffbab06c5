// nt_exit: no atexit handlers and no stream closing beyond the flush.
#include "oslib/nt_exit.h"

#include <stdio.h>
#include <unistd.h>

#include "oslib/nt_security.h"

extern "C" void nt_exit(int code) {
  nt_free_string_lists();
  fflush(nullptr);
  _exit(code);
}
