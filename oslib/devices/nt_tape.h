// The tape layer: a tape drive ("\\.\TAPEn", unit 0 to 31) or an ordinary
// file that stands in for a tape, behind one integer handle.  A drive's
// handle is (unit + 1) x 100, from 100 to 3200; an ordinary file's handle
// is its descriptor, and one such file is open at a time.  -1 is failure.
// Failures set the per-thread OS error number (nt_errno_get).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int tape_handle;

enum { TAPE_HANDLE_MIN = 100, TAPE_HANDLE_MAX = 3200, TAPE_UNIT_MAX = 31 };

// Opens name for reading (mode 'r' or 0) or writing (any other mode); a
// drive is set to blocks of kb x 1024 bytes.
tape_handle tape_open(const char* name, int kb, int mode);
// 0, or -1 (an unknown handle, a failed load of the drive, a file whose
// data could not be flushed).
int tape_close(tape_handle handle);
// The bytes written (count for a file), or -1; a failure closes the handle.
int tape_write(tape_handle handle, const void* buffer, int count);
// The bytes read (count for a file), or -1; a failure closes the handle.  A
// write-protected tape reads normally.
int tape_read(tape_handle handle, void* buffer, int count);

// Class of a tape call's system code: 1 write protected, -1 the medium or
// drive cannot go on, 0 anything else.
int tape_status_class(uint32_t code);
// Prints the system's text for the code ("\n%s\n") when it has one and sets
// the OS error number from the code.
void tape_os_error(uint32_t code);

#ifdef __cplusplus
}
#endif
