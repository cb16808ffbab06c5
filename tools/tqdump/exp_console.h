// The export's console dialogue: the stop question after Ctrl-C and the
// line reader of the mount prompts, both polling the interrupt flag.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clears the interrupt flag; after an interrupt (after_interrupt nonzero)
// tells that one arrived; asks whether to stop.  An answer beginning with
// one of the first two characters of message 21203 (or the end of input)
// sets the abort flag and returns -1; any other answer returns 0.
int confirm_interrupt(int after_interrupt);

// Reads one line (without its newline, at most size - 1 characters) from
// the console: 0, or -1 when the user chose to stop at the interrupt
// question asked before or after the read.
int read_console_line(char* buffer, size_t size);

// The interrupt flag polled at a safe point: 0 to go on, -1 when the user
// chose to stop.
int exp_poll_interrupt(void);

// The program's abort flag (the schema module's abort request).
int exp_abort_requested(void);
void exp_set_abort(int value);

#ifdef __cplusplus
}
#endif
