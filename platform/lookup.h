// Host and service look-ups behind a replaceable hook table, so tests can
// answer them without reaching the network, and the Windows Sockets-style
// entry points over them (per-thread result records, errors as PF_WSA*
// codes in pf_wsa_get_last_error).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_MAX_HOST_ADDRS 8

typedef struct pf_host_result {
  char name[256];
  int addrtype;                          // 2 (IPv4) for every answer of the system look-up
  int length;                            // bytes per address: 4
  int count;                             // addresses filled, at most PF_MAX_HOST_ADDRS
  uint8_t addrs[PF_MAX_HOST_ADDRS][16];  // network order
} pf_host_result;

typedef struct pf_serv_result {
  char name[128];
  uint16_t port;  // host order
  char proto[32];
} pf_serv_result;

// Each hook returns 0 with the result filled, or a PF_WSA* code
// (PF_WSAHOST_NOT_FOUND, PF_WSANO_DATA, PF_WSATRY_AGAIN, PF_WSAEFAULT ...).
typedef struct pf_lookup_hooks {
  int (*host_name)(char* buf, size_t size);
  int (*host_by_name)(const char* name, pf_host_result* out);
  int (*host_by_addr)(const void* addr, int len, int type, pf_host_result* out);
  int (*serv_by_name)(const char* name, const char* proto, pf_serv_result* out);
} pf_lookup_hooks;

// Installs hooks; null slots (or a null table) use the system's look-ups.
void pf_set_lookup_hooks(const pf_lookup_hooks* hooks);

// The hooked look-ups themselves, without the Windows Sockets start-up check
// (used by the computer-name code, which must work without it).
int pf_lookup_host_name(char* buf, size_t size);
int pf_lookup_host_by_name(const char* name, pf_host_result* out);
int pf_lookup_host_by_addr(const void* addr, int len, int type, pf_host_result* out);
int pf_lookup_serv_by_name(const char* name, const char* proto, pf_serv_result* out);

// Windows Sockets-style records.  The pointers stay valid until the next
// look-up of the same kind on the same thread.
typedef struct pf_hostent {
  char* h_name;
  char** h_aliases;  // always an empty list
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;  // null-terminated
} pf_hostent;

typedef struct pf_servent {
  char* s_name;
  char** s_aliases;  // always an empty list
  int16_t s_port;    // network order
  char* s_proto;
} pf_servent;

// Null on failure with the PF_WSA* code in pf_wsa_get_last_error; before
// pf_wsa_startup they fail with PF_WSANOTINITIALISED.  A name of digits and
// dots is taken as an address without a look-up.
pf_hostent* pf_gethostbyname(const char* name);
pf_hostent* pf_gethostbyaddr(const char* addr, int len, int type);
pf_servent* pf_getservbyname(const char* name, const char* proto);
// 0, or -1 with PF_WSAEFAULT when the name and its NUL do not fit.
int pf_gethostname(char* name, int namelen);

#ifdef __cplusplus
}
#endif
