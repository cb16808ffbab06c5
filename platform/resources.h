// The programs' string resources (LoadString's role) and the bounded
// formatted printing (wsprintf's role) with which registry key and value
// names are built from them.
//
// The table holds the key-name and value-name vocabulary of the registry
// configuration: 1 "Software", 2 "Quelmara", 3 "QUELMARADIR",
// 4 "QUELMARASERVER", 5 "ENVIRONMENT", 9-18, 19-27, 30-48 and 51-63 (the
// configuration variables and the SQLHOSTS, netrc and PLXHOSTS names), and
// 70-75 (the international settings).  See resources.cpp for every text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Resource ids the registry configuration uses by name.
#define PF_IDS_SOFTWARE 1u
#define PF_IDS_QUELMARA 2u
#define PF_IDS_QUELMARADIR 3u
#define PF_IDS_QUELMARASERVER 4u
#define PF_IDS_HOST 20u
#define PF_IDS_USER 21u
#define PF_IDS_PASS 22u
#define PF_IDS_SERVICE 23u
#define PF_IDS_PROTOCOL 24u
#define PF_IDS_PROTOCOLLIST 25u
#define PF_IDS_ASKPASSWORD 27u
#define PF_IDS_SQLHOSTS 40u
#define PF_IDS_NETRC 41u
#define PF_IDS_OPTIONS 42u
#define PF_IDS_PLXHOSTS 46u

// The text of a resource, or null when there is none.
const char* pf_string_resource(uint32_t id);

// Copies the text into buf: at most size - 1 characters and a NUL (a longer
// text is cut, as LoadString does; compare the result with size - 1 to
// tell).  Returns the characters copied, 0 when there is no such resource
// or no room.
int pf_load_string(uint32_t id, char* buf, int size);

// Formats like wsprintf: only %d %i %u %x %X %c %s %% with flags '-' '0',
// a width, a precision and an 'h' or 'l' size (no floating point, no %n, no
// '*').  Returns the length written, or -1 (buf then holds "") when the
// format holds anything else or the result does not fit in size bytes.
int pf_wsprintf(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#ifdef __cplusplus
}
#endif
