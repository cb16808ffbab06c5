// The per-thread "last error" words of the platform layer: the Win32 code of
// the last failing platform call (GetLastError's role) and the last Windows
// Sockets error (WSAGetLastError's role).  Calls that return a handle or a
// pointer report failure only here; calls that return a code store it here
// too.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t pf_get_last_error(void);
void pf_set_last_error(uint32_t code);

int pf_wsa_get_last_error(void);
void pf_wsa_set_last_error(int code);

#ifdef __cplusplus
}

namespace pf {
// Stores code as the last error and returns it, so `return fail(5);` works.
inline int fail(uint32_t code) {
  pf_set_last_error(code);
  return (int)code;
}
// Win32 code for a Linux errno value of a file or directory operation.
uint32_t win32_from_errno(int e);
}  // namespace pf
#endif
