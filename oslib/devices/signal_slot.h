// The OS layer's signal slot table as the interrupt layer reaches it: slot
// 2 holds the Ctrl-C handler that the console control handler calls.  With
// the connectivity layer's table linked in (net/nt_signal.h) these forward
// to it; until then they keep a table of the same behaviour here.  Slots
// are read on the console thread and written on the program's, so each slot
// is one atomic word.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*dev_sig_handler)(int signo);

enum { DEV_SIG_SLOTS = 50, DEV_SIG_INTERRUPT = 2 };

// The handler in a slot, or null when the slot is empty (or signo is out of
// range).  A slot is empty until something is stored in it.
dev_sig_handler dev_signal_get(int signo);
// Stores a handler (null stores the default handler, which does nothing);
// the previous one, or null.
dev_sig_handler dev_signal_set(int signo, dev_sig_handler handler);

#ifdef __cplusplus
}
#endif
