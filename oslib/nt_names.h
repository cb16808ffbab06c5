// Names of the machine for the OS layer: host and service look-ups that
// record their socket error, the local host name with its DNS domain, the
// computer name, the Windows directory, the time of day and the locale
// information of the user's international settings.
#pragma once

#include <stddef.h>

#include "base/thread_block.h"
#include "platform/lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// The thread's host entry, or null; the OS error number is the socket
// error (0 on success).
struct nt_hostent* nt_gethostbyname(const char* name);
// As above; a name without '.' gets "." and the DNS domain when there is one.
struct nt_hostent* nt_gethostbyaddr(const char* address, int length, int type);
// The thread's service entry, or null.
pf_servent* nt_getservbyname(const char* name, const char* protocol);
// The host name (with the DNS domain when it has no '.'): 0, or -1 with OS
// error 14 when the host cannot be named or the result does not fit.
int nt_gethostname(char* buffer, int length);
int nt_socket_errno(void);
// The computer name in a process-wide 16-byte buffer, or null.
const char* nt_computer_name(void);
// The Windows directory (QUELMARA_WINDOWS_DIR, default "C:\WINDOWS"): its
// length, the size needed when buffer is too small, 0 on failure.
unsigned nt_get_windows_dir(char* buffer, unsigned size);
// 0, or -1 when time() fails; microseconds are always 0.
int nt_time_of_day(long long* seconds, long* microseconds);
// Item 100: the language of the user's international settings; item 1: the
// date order text (for example "/M/D/Y"); any other item: "".  The text
// stays valid until the next call.
const char* nt_nl_langinfo(int item);

// The DNS domain as read from the registry ("" when missing).
const char* nt_dns_domain(void);
// Forgets the process-wide caches (computer name, DNS domain) for tests.
void nt_names_reset(void);

#ifdef __cplusplus
}
#endif
