// The OS layer's signal slot table: 50 process-wide handler slots indexed
// by signal number.  Slot 2 is the interrupt (Ctrl-C) slot that the console
// control handlers read; slot 16 is the urgent-data slot of the socket
// drivers.  Nothing here hooks real signals: callers raise a slot by
// reading it and calling what it holds.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*nt_sig_handler)(int signo);

enum { NT_SIG_SLOTS = 50, NT_SIG_INTERRUPT = 2, NT_SIG_URGENT = 16 };

// The value that asks for the ignore handler.
#define NT_SIG_IGNORE ((nt_sig_handler)1)

// Stores handler in slot signo (0..49): a null handler stores the default
// handler, NT_SIG_IGNORE the ignore handler (both do nothing when called).
// Returns the previous slot content, 0 when the slot was empty or signo is
// out of range (nothing is stored then).
nt_sig_handler nt_signal(int signo, nt_sig_handler handler);

// What slot signo holds now (0 when empty or out of range).
nt_sig_handler nt_signal_slot(int signo);

// Empties every slot, as in a process that has stored nothing (tests).
void nt_signal_clear_all(void);

// The two built-in handlers, for comparisons.
void nt_sig_default(int signo);
void nt_sig_ignore(int signo);

#ifdef __cplusplus
}
#endif
