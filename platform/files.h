// Files with the Win32 contract: handles, access and disposition codes, and
// Win32 error codes (also stored as the last error, platform/last_error.h).
// Every name passes through pf_native_path first, so "c:\dir\f.unl" and
// "dir\f.unl" work as they do on the original platform.
//
// Differences from the original platform, on purpose: sharing modes are
// accepted but not enforced (no file is locked against other opens); the
// no-buffering and overlapped flags are accepted and the file is used with
// ordinary synchronous I/O.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_INVALID_HANDLE_VALUE (-1)

// Access.
#define PF_GENERIC_READ 0x80000000u
#define PF_GENERIC_WRITE 0x40000000u
// Sharing (accepted, not enforced).
#define PF_FILE_SHARE_READ 0x1u
#define PF_FILE_SHARE_WRITE 0x2u
// Disposition.
#define PF_CREATE_NEW 1u
#define PF_CREATE_ALWAYS 2u
#define PF_OPEN_EXISTING 3u
#define PF_OPEN_ALWAYS 4u
#define PF_TRUNCATE_EXISTING 5u
// Attributes and flags.
#define PF_FILE_ATTRIBUTE_NORMAL 0x80u
#define PF_FILE_FLAG_BACKUP_SEMANTICS 0x02000000u  // allows opening a directory
#define PF_FILE_FLAG_NO_BUFFERING 0x20000000u
#define PF_FILE_FLAG_OVERLAPPED 0x40000000u
// A new file is readable and writable by its owner only (mode 0600).
#define PF_FILE_OWNER_ONLY 0x00010000u
// Seek origins.
#define PF_FILE_BEGIN 0u
#define PF_FILE_CURRENT 1u
#define PF_FILE_END 2u
// Standard handles.
#define PF_STD_INPUT_HANDLE ((uint32_t)-10)
#define PF_STD_OUTPUT_HANDLE ((uint32_t)-11)
#define PF_STD_ERROR_HANDLE ((uint32_t)-12)

// Opens or creates a file; the handle, or PF_INVALID_HANDLE_VALUE with the
// last error set: 2 no such file, 3 no such directory on the path, 5 access
// denied (also a directory opened without PF_FILE_FLAG_BACKUP_SEMANTICS),
// 183 create-new of a file that exists, 87 bad disposition or access, 206
// name too long.
int pf_create_file(const char* name, uint32_t access, uint32_t share, uint32_t disposition,
                   uint32_t flags);

// Reads up to n bytes; *done gets the count (0 at end of file).
int pf_read_file(int handle, void* buf, uint32_t n, uint32_t* done);
// Writes all n bytes unless an error stops it; *done gets the count.
int pf_write_file(int handle, const void* buf, uint32_t n, uint32_t* done);
// Moves the file pointer; *new_pos (may be null) gets the new position.
// 87 for another origin, 131 for a position before the start.
int pf_set_file_pointer(int handle, int64_t offset, uint32_t origin, int64_t* new_pos);
// Ends the file at the current position.
int pf_set_end_of_file(int handle);
// 0, or 6 for a handle that is not open.
int pf_close_handle(int handle);
// The handle of standard input, output or error (0, 1, 2), or -1 with 6.
int pf_get_std_handle(uint32_t which);

// Tests a file or directory: access 0 for existence, else PF_GENERIC_READ
// and/or PF_GENERIC_WRITE.  0, or 2, 3, 5.
int pf_file_access(const char* name, uint32_t access);

// The Windows directory in Windows form (QUELMARA_WINDOWS_DIR, default
// "C:\WINDOWS"; open files under it through pf_native_path).  Returns the
// length copied without the NUL, or the size needed with the NUL when buf
// is too small, or 0 on failure (GetWindowsDirectory's contract).
uint32_t pf_get_windows_directory(char* buf, uint32_t size);

// Ends the process at once with `code`: no exit handlers run and no C
// streams are flushed (callers flush first).
void pf_exit_process(int code);

#ifdef __cplusplus
}
#endif
