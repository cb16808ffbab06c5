// tqrestore: creates a database from an export on disk or on tape.  The
// start-up every database tool runs (security, the console handler, the
// client locale, -V, the message tables, the interrupt slot), then the
// run; the process ends through nt_exit with the run's code.
#include <stdio.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_status.h"
#include "base/version.h"
#include "oslib/devices/nt_sig.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"
#include "schema/util_messages.h"
#include "tools/tqrestore/imp_front.h"

int main(int argc, char** argv) {
  if (nt_security_init() != 0) {
    fputs("Could not initialize the security subsystem. Please ensure that this account has "
          "the necessary privileges.\n",
          stdout);
    nt_exit(1);
  }
  console_handler_install();
  if (loc_ensure() != 0) {
    int status = loc_status_get();
    const char* text = msg_builtin_text(status);
    fprintf(stderr, "%d %s\n", status, text != nullptr ? text : "");
    fflush(stderr);
    nt_exit(-1);
  }
  version_option(argc, argc > 1 ? argv[1] : "", TQ_VERSION_BANNER);
  load_messages();
  env_nls_setup();
  sigint_install();
  interrupt_flag_set(0);
  int rc = tqrestore_run(argc, argv);
  nt_security_term();
  nt_exit(rc);
}
