// The machine and the process user as the system sees them: the computer
// name (this host's short name, upper case, at most 15 characters) and the
// OS account that runs the process.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_MAX_COMPUTERNAME_LENGTH 15

// GetComputerName's contract: *size is the buffer size on entry and the
// name's length without NUL on return; a buffer too small gives 111 with the
// needed size including the NUL.
int pf_get_computer_name(char* buf, uint32_t* size);

// The computer name for a host name: the part before the first '.',
// upper-cased and cut to 15 characters ("db-01.example.org" -> "DB-01").
// "" when host is null or empty.
void pf_computer_name_from_host(const char* host, char out[PF_MAX_COMPUTERNAME_LENGTH + 1]);

// The process user's account name (the OS login name; "uid<N>" when the
// system has no name for the id).  Same size protocol as above (122 when too
// small).
int pf_get_user_name(char* buf, uint32_t* size);

#ifdef __cplusplus
}
#endif
