// nt_filio over the platform layer's file calls: Unix open flags become
// access and disposition codes, Win32 failures become the system's
// errno-style numbers through nt_w32_to_errno.  Diagnostic lines go to the
// standard error, never into the standard output that a tool may be
// writing SQL to.
#include "oslib/nt_filio.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/thread_block.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/native_path.h"

namespace {

// Codes outside the mapping table still fail: they become EIO, never 0.
int errno_of(int w32) {
  int e = nt_w32_to_errno(w32);
  return e != 0 ? e : PF_EIO;
}

void diagnostic(const char* call, int w32, int line) {
  fprintf(stderr, "%s: w32ec=%d at %s:%d\n", call, w32, "nt_filio", line);
}

// Records a failure of call with Win32 code w32; quiet for quiet_errno.
int fail(const char* call, int w32, int line, int quiet_errno) {
  int e = errno_of(w32);
  nt_errno_set(e);
  // Only the printed line depends on quiet_errno; the error number is set and -1 returned either
  // way. Callers pass -1 when no failure should stay quiet.
  if (e != quiet_errno) diagnostic(call, w32, line);
  return -1;
}

}  // namespace

extern "C" int os_native_name(const char* name, char* out, size_t size) {
  return pf_native_path(name, out, size);
}

// Turns the name prefix into file flags and the open flags into access and disposition, then opens
// with read and write sharing. The handle goes to the caller, who releases it with os_close.
extern "C" int os_open(const char* name, int flags) {
  if (name == nullptr) {
    nt_errno_set(PF_EINVAL);
    return -1;
  }
  uint32_t file_flags = PF_FILE_ATTRIBUTE_NORMAL;
  bool existing_only = false;
  // The two-star test has to come first, because such a name would also match the one-star test
  // and keep a stray star. "**disk" opens "disk" with both flags set.
  if (strncmp(name, "**", 2) == 0) {
    name += 2;
    file_flags |= PF_FILE_FLAG_NO_BUFFERING | PF_FILE_FLAG_OVERLAPPED;
    existing_only = true;
  } else if (name[0] == '*') {
    name += 1;
    file_flags |= PF_FILE_FLAG_NO_BUFFERING;
  }
  // OS_O_RDWR wins over the write-only flags, and flags of 0 mean read only.
  uint32_t access = (flags & OS_O_RDWR)                     ? (PF_GENERIC_READ | PF_GENERIC_WRITE)
                    : (flags & (OS_O_WRONLY | OS_O_APPEND)) ? PF_GENERIC_WRITE
                                                            : PF_GENERIC_READ;
  uint32_t disposition = PF_OPEN_EXISTING;
  // With the "**" prefix the create and truncate flags are ignored, so such an open neither
  // creates nor empties a file.
  if (!existing_only) {
    // The pairs are tested before the single flags. OS_O_CREAT with both OS_O_EXCL and OS_O_TRUNC
    // therefore means create new, and fails if the file exists.
    if ((flags & OS_O_CREAT) && (flags & OS_O_EXCL)) disposition = PF_CREATE_NEW;
    else if ((flags & OS_O_CREAT) && (flags & OS_O_TRUNC)) disposition = PF_CREATE_ALWAYS;
    else if (flags & OS_O_CREAT) disposition = PF_OPEN_ALWAYS;
    else if (flags & OS_O_TRUNC) disposition = PF_TRUNCATE_EXISTING;
  }
  int h = pf_create_file(name, access, PF_FILE_SHARE_READ | PF_FILE_SHARE_WRITE, disposition,
                         file_flags);
  if (h == PF_INVALID_HANDLE_VALUE) {
    // A missing file is an ordinary answer for a caller that probes, so it sets the error number
    // without printing a line.
    return fail("CreateFile()", static_cast<int>(pf_get_last_error()), __LINE__, PF_ENOENT);
  }
  // Append moves the position to the end once, here; os_write does not seek again. On failure the
  // handle is closed before returning, and rc already holds the code to report.
  if (flags & OS_O_APPEND) {
    int rc = pf_set_file_pointer(h, 0, PF_FILE_END, nullptr);
    if (rc != 0) {
      pf_close_handle(h);
      return fail("SetFilePointer()", rc, __LINE__, -1);
    }
    rc = pf_set_end_of_file(h);
    if (rc != 0) {
      pf_close_handle(h);
      return fail("SetEndOfFile()", rc, __LINE__, -1);
    }
  }
  return h;
}

// The mode argument is ignored. The flags come to 0x301, which os_open turns into write access
// with PF_CREATE_ALWAYS.
extern "C" int os_creat(const char* name, int) {
  return os_open(name, OS_O_WRONLY | OS_O_CREAT | OS_O_TRUNC);
}

extern "C" long os_read(int handle, void* buffer, size_t n) {
  // The platform count is 32 bits wide, so a larger request is cut to 0x7fffffff bytes and the
  // caller sees a short count.
  uint32_t want = n > 0x7fffffffu ? 0x7fffffffu : static_cast<uint32_t>(n);
  uint32_t done = 0;
  int rc = pf_read_file(handle, buffer, want, &done);
  if (rc != 0) return fail("ReadFile()", rc, __LINE__, PF_EBADF);
  return static_cast<long>(done);
}

extern "C" long os_write(int descriptor, const void* buffer, size_t n) {
  int h = descriptor;
  // Values 1 and 2 are taken as standard output and error and are looked up on each call; other
  // values are used as handles directly.
  if (descriptor == 1 || descriptor == 2) {
    h = pf_get_std_handle(descriptor == 1 ? PF_STD_OUTPUT_HANDLE : PF_STD_ERROR_HANDLE);
    if (h < 0) return fail("GetStdHandle()", static_cast<int>(pf_get_last_error()), __LINE__, -1);
  }
  const char* p = static_cast<const char*>(buffer);
  size_t total = 0;
  // Sends the data in chunks of at most 0x7fffffff bytes. When n is 0 nothing is written and the
  // result is 0; when a later chunk fails the result is -1, even though earlier chunks went out.
  while (total < n) {
    size_t left = n - total;
    uint32_t chunk = left > 0x7fffffffu ? 0x7fffffffu : static_cast<uint32_t>(left);
    uint32_t done = 0;
    int rc = pf_write_file(h, p + total, chunk, &done);
    if (rc != 0) return fail("WriteFile()", rc, __LINE__, PF_EBADF);
    total += done;
    // A call that succeeds but writes nothing would repeat forever, so the loop ends and the short
    // total is returned.
    if (done == 0) break;
  }
  return static_cast<long>(total);
}

extern "C" int os_close(int handle) {
  int rc = pf_close_handle(handle);
  if (rc != 0) return fail("CloseHandle()", rc, __LINE__, PF_EBADF);
  return 0;
}

extern "C" long long os_seek(int handle, long long offset, int whence) {
  if (whence < 0 || whence > 2) {
    nt_errno_set(PF_EINVAL);
    return -1;
  }
  int64_t pos = 0;
  int rc = pf_set_file_pointer(handle, offset, static_cast<uint32_t>(whence), &pos);
  if (rc != 0) {
    // Unlike the calls that go through fail, this prints each platform failure and reports
    // PF_EBADF whatever the code was.
    diagnostic("SetFilePointer()", rc, __LINE__);
    nt_errno_set(PF_EBADF);
    return -1;
  }
  return static_cast<long long>(pos);
}

extern "C" int os_access(const char* name, int mode) {
  uint32_t access;
  // The mode is checked before the name, so an unlisted mode such as 3 or 5 gives PF_EACCES even
  // for a null name.
  switch (mode) {
    case 0: access = 0; break;
    case 1:
    case 4: access = PF_GENERIC_READ; break;
    case 2: access = PF_GENERIC_WRITE; break;
    case 6:
    case 7: access = PF_GENERIC_READ | PF_GENERIC_WRITE; break;
    default: nt_errno_set(PF_EACCES); return -1;
  }
  if (name == nullptr) {
    nt_errno_set(PF_EINVAL);
    return -1;
  }
  int rc = pf_file_access(name, access);
  if (rc != 0) {
    // A refused access is the answer to the question asked, so no diagnostic line is printed.
    nt_errno_set(errno_of(rc));
    return -1;
  }
  return 0;
}
