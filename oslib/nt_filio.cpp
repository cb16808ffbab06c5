// nt_filio: the file layer.  Opens, reads and writes go to the machine's
// file calls; their failures are expressed as Win32 codes (what the layer's
// callers and its diagnostic lines speak) and turned into the system's
// errno-style numbers with nt_w32_to_errno.  Diagnostic lines go to the
// standard error, never into the standard output that a tool may be
// writing SQL to.
#include "oslib/nt_filio.h"

// The machine's own file calls serve until the platform layer has its
// file calls (nt_filio_platform.cpp).
#if !__has_include("platform/files.h")

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/thread_block.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/native_path.h"

namespace {

// The Win32 code a Windows file call would give for this machine's errno.
int w32_from_host(int e) { return static_cast<int>(pf::win32_from_errno(e)); }

// The errno-style number for a Win32 code.  Codes outside the mapping
// table still fail: they become EIO rather than 0.
int errno_of(int w32) {
  int e = nt_w32_to_errno(w32);
  return e != 0 ? e : PF_EIO;
}

void diagnostic(const char* call, int w32, int line) {
  fprintf(stderr, "%s: w32ec=%d at %s:%d\n", call, w32, "nt_filio", line);
}

int fail(const char* call, int host_errno, int line, int quiet_errno) {
  int w32 = w32_from_host(host_errno);
  int e = errno_of(w32);
  nt_errno_set(e);
  if (e != quiet_errno) diagnostic(call, w32, line);
  return -1;
}

}  // namespace

extern "C" int os_native_name(const char* name, char* out, size_t size) {
  return pf_native_path(name, out, size);
}

extern "C" int os_open(const char* name, int flags) {
  if (name == nullptr) {
    nt_errno_set(PF_EINVAL);
    return -1;
  }
  bool existing_only = false;
  int extra = 0;
  if (strncmp(name, "**", 2) == 0) {
    name += 2;
    existing_only = true;
    extra = O_DSYNC;
  } else if (name[0] == '*') {
    name += 1;
    extra = O_DSYNC;
  }
  char native[4096];
  if (pf_native_path(name, native, sizeof native) != 0) {
    nt_errno_set(PF_ENOENT);
    return -1;
  }
  int access = (flags & OS_O_RDWR) ? O_RDWR : (flags & (OS_O_WRONLY | OS_O_APPEND)) ? O_WRONLY : O_RDONLY;
  int disp = 0;
  if (!existing_only) {
    if ((flags & OS_O_CREAT) && (flags & OS_O_EXCL)) disp = O_CREAT | O_EXCL;
    else if ((flags & OS_O_CREAT) && (flags & OS_O_TRUNC)) disp = O_CREAT | O_TRUNC;
    else if (flags & OS_O_CREAT) disp = O_CREAT;
    else if (flags & OS_O_TRUNC) disp = O_TRUNC;
  }
  if ((disp & O_TRUNC) && access == O_RDONLY) access = O_RDWR;
  int fd = open(native, access | disp | extra | O_CLOEXEC, 0666);
  if (fd < 0) return fail("CreateFile()", errno, __LINE__, PF_ENOENT);
  if (flags & OS_O_APPEND) {
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || ftruncate(fd, end) != 0) {
      int e = errno;
      close(fd);
      return fail(end < 0 ? "SetFilePointer()" : "SetEndOfFile()", e, __LINE__, -1);
    }
  }
  return fd;
}

extern "C" int os_creat(const char* name, int) { return os_open(name, OS_O_WRONLY | OS_O_CREAT | OS_O_TRUNC); }

extern "C" long os_read(int handle, void* buffer, size_t n) {
  for (;;) {
    ssize_t r = read(handle, buffer, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    return fail("ReadFile()", errno, __LINE__, PF_EBADF);
  }
}

extern "C" long os_write(int descriptor, const void* buffer, size_t n) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t r = write(descriptor, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (descriptor == 1 || descriptor == 2) {
        if (errno == EBADF) return fail("GetStdHandle()", errno, __LINE__, -1);
      }
      return fail("WriteFile()", errno, __LINE__, PF_EBADF);
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

extern "C" int os_close(int handle) {
  if (close(handle) != 0) return fail("CloseHandle()", errno, __LINE__, PF_EBADF);
  return 0;
}

extern "C" long long os_seek(int handle, long long offset, int whence) {
  int w;
  switch (whence) {
    case 0: w = SEEK_SET; break;
    case 1: w = SEEK_CUR; break;
    case 2: w = SEEK_END; break;
    default:
      nt_errno_set(PF_EINVAL);
      return -1;
  }
  off_t r = lseek(handle, static_cast<off_t>(offset), w);
  if (r < 0) {
    diagnostic("SetFilePointer()", w32_from_host(errno), __LINE__);
    nt_errno_set(PF_EBADF);
    return -1;
  }
  return static_cast<long long>(r);
}

extern "C" int os_access(const char* name, int mode) {
  int want;
  switch (mode) {
    case 0: want = F_OK; break;
    case 1: case 4: want = R_OK; break;
    case 2: want = W_OK; break;
    case 6: case 7: want = R_OK | W_OK; break;
    default:
      nt_errno_set(PF_EACCES);
      return -1;
  }
  if (name == nullptr) {
    nt_errno_set(PF_EINVAL);
    return -1;
  }
  char native[4096];
  if (pf_native_path(name, native, sizeof native) != 0) {
    nt_errno_set(PF_ENOENT);
    return -1;
  }
  if (access(native, want) != 0) {
    nt_errno_set(errno_of(w32_from_host(errno)));
    return -1;
  }
  return 0;
}

#endif
