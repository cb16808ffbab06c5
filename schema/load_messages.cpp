// Start-up loading of the message tables, kept apart because it calls
// into the SQL runtime's options: only programs that use it link it.
#include "oslib/nt_exit.h"
#include "schema/util_messages.h"

extern "C" void load_messages(void) {
  int failed = util_load_tables();
  runtime_options();
  if (failed != 0) {
    util_report_missing(failed);
    nt_exit(1);
  }
}
