// The OS layer's small file layer: Unix-style open flags and calls over
// the system's file handles, errors reported through the per-thread OS error
// number (the system's own errno-style numbering).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  OS_O_WRONLY = 0x1,
  OS_O_RDWR = 0x2,
  OS_O_APPEND = 0x8,
  OS_O_CREAT = 0x100,
  OS_O_TRUNC = 0x200,
  OS_O_EXCL = 0x400
};

// Handle or -1.  A name beginning "*" opens the rest without system
// buffering; "**" also for overlapped I/O and always as an existing file.
int os_open(const char* name, int flags);
int os_creat(const char* name, int mode);
long os_read(int handle, void* buffer, size_t n);
// Descriptors 1 and 2 are the standard output and error.
long os_write(int descriptor, const void* buffer, size_t n);
int os_close(int handle);
// whence 0 start, 1 current, 2 end; the new position or -1.
long long os_seek(int handle, long long offset, int whence);
// mode 0 existence, 1 and 4 read, 2 write, 6 and 7 read and write.
int os_access(const char* name, int mode);

// Native form of a system path ('\' and drive prefix); 0 or -1.
int os_native_name(const char* name, char* out, size_t size);

// Win32 error code -> the system's errno-style number (0 when unknown).
int nt_w32_to_errno(int w32_code);

#ifdef __cplusplus
}
#endif
