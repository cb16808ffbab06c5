// tqdump: exports a database to a directory or to tape volumes.  Start-up
// (security, the console handler, the client locale, -V, the message
// table), then the run; the process ends through nt_exit with 0 or -1
// (1 when the security subsystem cannot start).
#include <stdio.h>
#include <stdlib.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_status.h"
#include "base/version.h"
#include "oslib/devices/nt_sig.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"
#include "schema/util_messages.h"
#include "tools/tqdump/exp_main.h"
#include "tools/tqdump/exp_options.h"
#include "tools/tqdump/exp_program.h"

int main(int argc, char** argv) {
  if (nt_security_init() != 0) {
    fputs("Could not initialize the security subsystem. Please ensure that this account has "
          "the necessary privileges.\n",
          stdout);
    nt_exit(1);
  }
  console_handler_install();
  // A password must never reach the protocol trace: with one given, the
  // trace stays off for the run.
  if (options_give_password(argc, argv) && getenv("SQLIDEBUG") != nullptr) {
    unsetenv("SQLIDEBUG");
  }
  int loc = loc_ensure();
  if (loc != 0) {
    int status = loc_status_get();
    const char* text = msg_builtin_text(status);
    fprintf(stderr, "%d %s\n", status, text != nullptr ? text : "");
    fflush(stderr);
    nt_exit(-1);
  }
  version_option(argc, argv[1], TQ_VERSION_BANNER);
  load_messages();
  env_nls_setup();
  export_program_install();
  int rc = tqdump_run(argc, argv);
  nt_security_term();
  nt_exit(rc);
}
