// The shared start-up steps of the database tools (see tool_start.h).
#include "base/tool_start.h"

#include <stdio.h>

#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_status.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"

// Runs one start-up step each for the security subsystem and the client locale, returning only on
// success; on failure the process ends through nt_exit after a message.
extern "C" void tool_start_security(void) {
  if (nt_security_init() == 0) return;
  fputs(
      "Could not initialize the security subsystem. Please ensure that this account has "
      "the necessary privileges.\n",
      stdout);
  nt_exit(1);
}

extern "C" void tool_start_locale(void) {
  if (loc_ensure() == 0) return;
  int status = loc_status_get();
  const char* text = msg_builtin_text(status);
  // A status without built-in text still prints its number.
  fprintf(stderr, "%d %s\n", status, text != nullptr ? text : "");
  fflush(stderr);
  nt_exit(-1);
}
