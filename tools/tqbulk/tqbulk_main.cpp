// tqbulk: loads data files into a database as a command file describes.
// Start-up (security, the client locale, -V, the message catalog), the
// runtime's defaults for the loader, then the run; the process ends
// through nt_exit.
#include <stdio.h>

#include "base/env.h"
#include "base/msg.h"
#include "base/tool_start.h"
#include "base/version.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"
#include "sql/sql_api.h"
#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_front.h"
#include "tools/tqbulk/ld_load.h"

namespace {

// Every loader message must be in the catalog.
void load_messages() {
  char text[241];
  if (msg_get(16200, text, sizeof text) != 0) {
    fputs("Cannot open message file.  Check QUELMARADIR and DBLANG.\n\n", stdout);
    nt_exit(1);
  }
  for (int n = 16200; n <= 16259; n++) {
    if (msg_get(n, text, sizeof text) != 0) {
      printf("Unknown error message number '%d'\n\n", n);
      nt_exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tool_start_security();
  tool_start_locale();
  ld_use_client_locale();
  version_option(argc, argc > 1 ? argv[1] : "", TQ_VERSION_BANNER);
  load_messages();
  if (argc > 2) {
    env_nls_setup();
    sql_set_deferred_prepare(0);
    sql_set_autofree(nullptr, SQL_AUTOFREE_ALL_OFF);
  }
  ld_set_sql_ops(ld_runtime_sql_ops());
  int rc = ld_front_run(argc, argv);
  nt_security_term();
  nt_exit(rc);
}
