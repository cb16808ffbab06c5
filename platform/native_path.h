// Native paths: the one place where a Windows-form path ("c:\quelmara\etc")
// becomes a path of this machine.  Backslashes become slashes, and a drive
// prefix ("c:") becomes the directory that QUELMARA_DRIVE_ROOT names (default
// "/"), so "c:\quelmara\etc" opens "/quelmara/etc".  Paths already in native
// form pass through unchanged.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the native form of `path` into `out` (size `outsize`, terminated).
// Returns 0, or -1 when `path` is null or the result does not fit: a path is
// never cut short.
int pf_native_path(const char* path, char* out, size_t outsize);

#ifdef __cplusplus
}
#endif
