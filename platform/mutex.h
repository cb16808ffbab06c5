// Mutexes (and critical sections, which are the same here): recursive for
// their owner, as the system assumes of both.  An owner may lock again and
// must unlock as often; only the owner may unlock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_WAIT_OBJECT_0 0u
#define PF_WAIT_TIMEOUT 258u

typedef struct pf_mutex pf_mutex;

// A new unowned mutex; 0, or 8 when it cannot be made.
int pf_mutex_create(pf_mutex** out);
// Waits without limit; 0, or 6 for a null or destroyed mutex.
int pf_mutex_lock(pf_mutex* m);
// Waits at most ms milliseconds (PF_INFINITE: no limit); PF_WAIT_OBJECT_0
// when owned, PF_WAIT_TIMEOUT, or 6 for a bad mutex.
uint32_t pf_mutex_wait(pf_mutex* m, uint32_t ms);
// 0, 288 when the caller does not own it, 6 for a bad mutex.
int pf_mutex_unlock(pf_mutex* m);
// Frees an unowned mutex; 0 or 6.
int pf_mutex_destroy(pf_mutex* m);

#ifdef __cplusplus
}
#endif
