// The console interrupt layer: Ctrl-C, Ctrl-Break and closing the console
// become the interrupt flag of the client state, which the programs poll at
// their safe points.  The console control handler runs on the console
// thread and only calls the handler of signal slot 2 (sigint_handler).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { INTERRUPT_NONE = 0, INTERRUPT_ARRIVED = 2 };

// Registers console_ctrl_handler; on failure prints the reason and ends
// the process with 1.
void console_handler_install(void);
// 1 (TRUE) when the event was handled, 0 to pass it on.
int console_ctrl_handler(uint32_t event);

// Clears the flag and puts sigint_handler into slot 2.
void sigint_install(void);
// Puts itself back into slot 2 and sets the flag to 2.
void sigint_handler(int signo);

// The flag; 0 when there is no client state.
int interrupt_flag_get(void);
void interrupt_flag_set(int value);

// Replaceable platform calls, for tests: the beep and the registration of
// the console handler (null puts the platform's own back).
typedef void (*nt_sig_beep_fn)(uint32_t frequency, uint32_t duration_ms);
typedef int (*nt_sig_register_fn)(int (*handler)(uint32_t event), int add);
void nt_sig_hooks_set(nt_sig_beep_fn beep, nt_sig_register_fn register_handler);

#ifdef __cplusplus
}
#endif
