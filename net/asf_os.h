// The connectivity layer's portable OS interface: memory, mutexes, the
// session layer's (empty) event primitives, sleeping, host and service
// look-ups with their retry rule, the host name, the user record, the
// current directory and the stream wrappers of the trusted-hosts reader.
// Failures are reported as -1 or null with the system's errno-style number
// in the per-thread OS error cell (nt_errno_get / nt_errno_set).
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "base/thread_block.h"
#include "oslib/nt_security.h"
#include "platform/lookup.h"
#include "platform/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- memory ----------------------------------------------------------------
// Zero-filled memory or null; the pool number is accepted and not used.
void* asf_alloc(int pool, size_t size);
// 0, or -1 for a null pointer.
int asf_free(int pool, void* p);

// ---- mutexes ---------------------------------------------------------------
// A heap cell holding one mutex; the cell's mutex is null when the mutex
// could not be made (locking such a cell waits for nothing).
typedef struct asf_mutex_cell {
  pf_mutex* mutex;
} asf_mutex_cell;
typedef asf_mutex_cell* asf_mutex;

// 0 with *out set to a new cell holding an unowned mutex (a mutex that
// cannot be made leaves the cell's mutex null and still gives 0); -1 when
// the cell cannot be allocated.  The label names the mutex for readers of
// the code only and is not kept.
int asf_mutex_create(asf_mutex* out, const char* label, int flags);
// Closes the mutex and frees the cell; 0.
int asf_mutex_destroy(asf_mutex m);
// Waits without a time limit; 0.
int asf_mutex_lock(asf_mutex m);
// 0.
int asf_mutex_unlock(asf_mutex m);

// ---- events of the session layer: no state on this system ----------------
int asf_event_create(int* out, const char* label);  // *out = 0; 0
int asf_event_wait(int* event);                     // 0
int asf_event_post(int* event);                     // 0
int asf_event_destroy(int* event);                  // 0

// ---- time and identity -----------------------------------------------------
// Sleeps seconds x 1000 ms through the platform clock (replaceable hooks).
void asf_sleep(unsigned seconds);
// The user record of nt_getpwuid.
struct nt_passwd* asf_getpwuid(int uid);
// The host name of nt_gethostname copied into buffer, cut to length - 1
// characters and always terminated: 0, or -1 (length below 1 or no host
// name) with the socket error in the OS error cell.
int asf_gethostname(char* buffer, int length);

// ---- look-ups --------------------------------------------------------------
enum {
  ASF_HOST_NAME_MAX = 256,
  ASF_HOST_ADDR_MAX = 16,
  ASF_SERV_NAME_MAX = 128,
  ASF_SERV_PROTO_MAX = 32
};

typedef struct asf_host_record {
  char name[ASF_HOST_NAME_MAX];
  int addrtype;
  int length;                             // bytes of addr in use
  unsigned char addr[ASF_HOST_ADDR_MAX];  // the first address
} asf_host_record;

typedef struct asf_serv_record {
  char name[ASF_SERV_NAME_MAX];
  int port;  // network order
  char proto[ASF_SERV_PROTO_MAX];
} asf_serv_record;

// Forward look-ups retry: a failure that leaves the OS error cell at 0 is
// tried again, up to 31 tries, sleeping 1 second before each try after the
// 16th failure; a failure with an error number returns -1 at once.
int asf_gethostbyname(const char* name, asf_host_record* out);
int asf_getservbyname(const char* name, const char* proto, asf_serv_record* out);
// One try: 0, or -1 with the look-up's error in the OS error cell.
int asf_gethostbyaddr(const char* addr, int length, int type, asf_host_record* out);

// ---- current directory and streams ----------------------------------------
enum { ASF_CWD_SIZE = 1026 };
// The current directory into a buffer of ASF_CWD_SIZE bytes: 0 or -1.
int asf_getcwd(char* buffer);
// fopen (the name goes through the native-path mapping), fclose, fread.
FILE* asf_fopen(const char* name, const char* mode);
int asf_fclose(FILE* stream);
size_t asf_fread(void* buffer, size_t size, size_t count, FILE* stream);

// ---- replaceable services (tests) -----------------------------------------
// Null slots (or a null table) use the OS layer.  Look-up slots behave as
// the nt_ calls do: a result, or null with the error in the OS error cell.
typedef struct asf_os_hooks {
  struct nt_hostent* (*host_by_name)(const char* name);
  struct nt_hostent* (*host_by_addr)(const char* addr, int length, int type);
  pf_servent* (*serv_by_name)(const char* name, const char* proto);
  int (*host_name)(char* buffer, int length);
  int (*mutex_create)(pf_mutex** out);
  void* (*alloc)(size_t size);  // zero-filled, as calloc
} asf_os_hooks;

void asf_set_os_hooks(const asf_os_hooks* hooks);

#ifdef __cplusplus
}
#endif
