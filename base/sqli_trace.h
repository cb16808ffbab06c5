// Protocol trace: when SQLIDEBUG is set, every message sent to or received
// from the server is copied to a per-thread trace file, as hexadecimal text
// ("1" or "1:base") or in a binary form ("2:base").
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct client_state;

enum { SQLI_TRACE_OFF = 0, SQLI_TRACE_TEXT = 4, SQLI_TRACE_BINARY = 8 };

// Reads SQLIDEBUG and opens the calling thread's trace file.  Running it
// again on a thread that already traces does nothing.
void sqli_trace_setup(void);
// The same with an explicit client state (used while the state is created).
void sqli_trace_setup_for(struct client_state* cs);

// Traces one message; conn_id is the connection identifier printed in the
// text form (the association handle of the stream).
void sqli_trace_send(const void* bytes, int length, struct client_state* cs, unsigned long conn_id);
void sqli_trace_recv(int length, const void* bytes, struct client_state* cs, unsigned long conn_id);

// The trace mode now in force.
int sqli_trace_mode(void);

// Injection points for tests: the clock (seconds, as time() gives them)
// and the thread id.  Null restores the system's.
void sqli_trace_set_clock(double (*clock_fn)(void));
void sqli_trace_set_thread_id(long (*thread_id_fn)(void));
// Closes every trace file and forgets the settings.
void sqli_trace_reset(void);

#ifdef __cplusplus
}
#endif
