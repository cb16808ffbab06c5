// The home directory of the user who runs the process.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// HOME when it is an absolute path, else the home field of the effective
// user's account entry.  0, or -1 when there is none or it does not fit.
int nt_user_home(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
