// tqrestore: creates a database from an export on disk or on tape.  The
// start-up every database tool runs (security, the console handler, the
// client locale, -V, the message tables, the interrupt slot), then the
// run; the process ends through nt_exit with the run's code.
#include <stdio.h>

#include "base/env.h"
#include "base/tool_start.h"
#include "base/version.h"
#include "oslib/devices/nt_sig.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"
#include "schema/util_messages.h"
#include "tools/tqrestore/imp_front.h"

int main(int argc, char** argv) {
  tool_start_security();
  console_handler_install();
  tool_start_locale();
  version_option(argc, argc > 1 ? argv[1] : "", TQ_VERSION_BANNER);
  load_messages();
  env_nls_setup();
  sigint_install();
  interrupt_flag_set(0);
  int rc = tqrestore_run(argc, argv);
  nt_security_term();
  nt_exit(rc);
}
