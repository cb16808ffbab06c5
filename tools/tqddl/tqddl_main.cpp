// tqddl: prints the schema of a database as SQL.  The start-up every
// database tool runs, then the options and the run.  Exit status 0 after a
// complete run, 1 on any failure.
#include <stdio.h>
#include <stdlib.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_status.h"
#include "base/version.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_security.h"
#include "schema/catalog.h"
#include "schema/schema_hooks.h"
#include "schema/schema_settings.h"
#include "schema/util_messages.h"
#include "tools/tqddl/tqddl_options.h"

namespace {

enum { MSG_TITLE = 21217 };

int no_unload(int, int) { return 0; }
int no_tape(const char*) { return 0; }

}  // namespace

extern "C" int tqddl_main(int argc, char** argv) {
  if (nt_security_init() != 0) {
    fputs("Could not initialize security subsystem.\n", stdout);
    return 1;
  }
  static char optcompind[] = "OPTCOMPIND=0";
  static char optofc[] = "OPTOFC=1";
  putenv(optcompind);
  putenv(optofc);
  // The close and release after each catalog cursor go with the next
  // request instead of a round trip of their own (a setting of the user's
  // own stands).
  setenv("OPTMSG", "1", 0);
  const char* sqdebug = env_get("SQDEBUG");
  if (sqdebug != nullptr && std::string(sqdebug) == "1") schema_settings.timing = 1;
  if (loc_ensure() != 0) {
    int status = loc_status_get();
    fprintf(stderr, "%d %s\n", status, msg_text(status));
    fflush(stderr);
    return 1;
  }
  version_option(argc, argc > 1 ? argv[1] : "", TQ_VERSION_BANNER);
  schema_hooks.unload = no_unload;
  schema_hooks.tape_put_string = no_tape;
  cat_set_ops(cat_runtime_ops());
  load_messages();
  env_nls_setup();
  if (argc < 2) {
    tqddl_banner(MSG_TITLE);
    tqddl_usage();
    return 1;
  }
  tqddl_selection sel;
  if (tqddl_parse(argc, argv, &sel) != 0) return 1;
  return tqddl_run(&sel);
}

int main(int argc, char** argv) { nt_exit(tqddl_main(argc, argv)); }
