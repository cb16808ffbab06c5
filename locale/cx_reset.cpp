// One call that returns every process-wide state of the library to its
// start (see cx_reset_process_state in cx_hooks.h).
#include "locale/cx_calendars.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"

extern "C" void cx_reset_process_state(void) {
  cx_reset_shared_locales();
  cx_reset_registry();
  cx_reset_log();
  cx_reset_hooks();
  cx_reset_time();  // the current-date override
}
