// tqdump: exports a database to a directory or to tape volumes.  Start-up
// (security, the console handler, the client locale, -V, the message
// table), then the run; the process ends through nt_exit with 0 or -1
// (1 when the security subsystem cannot start).
#include <stdio.h>
#include <stdlib.h>

#include "base/env.h"
#include "base/tool_start.h"
#include "base/version.h"
#include "oslib/devices/nt_sig.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"
#include "schema/util_messages.h"
#include "tools/tqdump/exp_main.h"
#include "tools/tqdump/exp_options.h"
#include "tools/tqdump/exp_program.h"

int main(int argc, char** argv) {
  tool_start_security();
  console_handler_install();
  // A password must never reach the protocol trace: with one given, the
  // trace stays off for the run.
  if (options_give_password(argc, argv) && getenv("SQLIDEBUG") != nullptr) {
    unsetenv("SQLIDEBUG");
  }
  tool_start_locale();
  version_option(argc, argv[1], TQ_VERSION_BANNER);
  load_messages();
  env_nls_setup();
  export_program_install();
  int rc = tqdump_run(argc, argv);
  nt_security_term();
  nt_exit(rc);
}
