// Time and sleeping behind replaceable hooks, so a test that must not wait
// (retry loops, time-outs) can count the sleeps and move a fake clock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_INFINITE 0xFFFFFFFFu

// Sleep's role: suspends the calling thread for ms milliseconds.
void pf_sleep_ms(uint32_t ms);
// A monotonic millisecond counter (GetTickCount's role, 64 bits wide).
uint64_t pf_tick_ms(void);
// Seconds since 1970 (time()'s role).
int64_t pf_time_now(void);

typedef struct pf_clock_hooks {
  void (*sleep_ms)(uint32_t ms);
  uint64_t (*tick_ms)(void);
  int64_t (*now)(void);
} pf_clock_hooks;

// Installs hooks; null slots (or a null table) use the real clock.
void pf_set_clock_hooks(const pf_clock_hooks* hooks);

#ifdef __cplusplus
}
#endif
