// Console control events.  SIGINT, SIGQUIT, SIGHUP and SIGTERM become the
// console events Ctrl-C, Ctrl-Break, close and shutdown, delivered to the
// registered handlers on a dedicated thread of this layer (never in signal
// context), as the original platform runs its handlers on a thread of its
// own.  Handlers run newest first; the first that returns 1 (TRUE) ends the
// event; when none does (or none is registered), the default action runs:
// the signal's own, which ends the process.  A child made by fork starts
// with no handlers and the default actions.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_CTRL_C_EVENT 0u         // SIGINT
#define PF_CTRL_BREAK_EVENT 1u     // SIGQUIT
#define PF_CTRL_CLOSE_EVENT 2u     // SIGHUP
#define PF_CTRL_LOGOFF_EVENT 5u    // not raised here
#define PF_CTRL_SHUTDOWN_EVENT 6u  // SIGTERM

// Returns 1 when it handled the event, 0 to pass it on.
typedef int (*pf_ctrl_handler)(uint32_t event);

// Adds (add = 1) or removes (add = 0) a handler.  A null handler with add
// = 1 makes Ctrl-C ignored, with add = 0 restores it.  0, or 87 when the
// handler to remove is not registered, 8 when the thread cannot start.
int pf_set_console_ctrl_handler(pf_ctrl_handler handler, int add);

// Beep's role: rings the terminal bell when standard error is a terminal;
// it does not wait for the duration.
void pf_beep(uint32_t frequency, uint32_t duration_ms);

#ifdef __cplusplus
}
#endif
