// The few OS services the transport, session and object code need, behind
// one seam: zero-filled memory by pool number, mutexes, host and service
// look-ups, and the urgent-data signal slot.  Everything here is thin.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

// Zero-filled memory; the pool number is a label.  Free: 0, -1 for null.
void* tp_alloc(int pool, size_t size);
int tp_free(int pool, void* p);

// A heap cell holding one mutex (null cell mutex when none could be made).
typedef struct tp_mutex_cell {
  pf_mutex* mutex;
} tp_mutex_cell;
typedef tp_mutex_cell* tp_mutex;
int tp_mutex_create(tp_mutex* out, const char* label);
int tp_mutex_destroy(tp_mutex m);
int tp_mutex_lock(tp_mutex m);
int tp_mutex_unlock(tp_mutex m);

// Look-ups: 0 with the first IPv4 address (network order) or the port
// (network order), or -1 with the OS error number set.
int tp_host_by_name(const char* name, uint32_t* addr);
int tp_service_by_name(const char* name, const char* proto, uint16_t* port);
// 0 with the host's name, or -1.
int tp_host_by_addr(uint32_t addr, char* name, size_t size);
// This machine's host name: 0 or -1.
int tp_host_name(char* name, size_t size);

// The urgent-data signal slot (16 of the OS layer's signal table).
typedef void (*tp_signal_handler)(int signo);
enum { TP_SIG_URGENT = 16 };
tp_signal_handler tp_signal(int signo, tp_signal_handler handler);
tp_signal_handler tp_signal_slot(int signo);

#ifdef __cplusplus
}
#endif
