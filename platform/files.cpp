// Files over POSIX descriptors with Win32 codes.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/native_path.h"

namespace {

// Win32 code for a failed open: ENOENT is "path not found" when the
// directory part is missing.
uint32_t open_error(int e, const char* path) {
  // ENOENT does not tell which part of the path was missing, so the parent is looked up
  // separately: for "/a/b/f" that is "/a/b". The error arrives as a parameter, so this stat cannot
  // disturb it.
  if (e == ENOENT) {
    std::string p(path);
    size_t slash = p.rfind('/');
    // A bare name lies in the current directory and "/f" in the root, so neither has a parent
    // worth testing.
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      if (stat(p.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return PF_ERROR_PATH_NOT_FOUND;
      }
    }
    return PF_ERROR_FILE_NOT_FOUND;
  }
  // Some component used as a directory is another kind of file.
  if (e == ENOTDIR) return PF_ERROR_PATH_NOT_FOUND;
  return pf::win32_from_errno(e);
}

// Reports failure only through *code, which is left alone on success; storing the last error is up
// to the caller.
bool to_native(const char* name, char* out, size_t size, uint32_t* code) {
  if (name == nullptr) {
    *code = PF_ERROR_INVALID_PARAMETER;
    return false;
  }
  if (pf_native_path(name, out, size) != 0) {
    *code = PF_ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (out[0] == '\0') {
    *code = PF_ERROR_PATH_NOT_FOUND;
    return false;
  }
  return true;
}

// F_GETFD changes nothing and fails for a descriptor that is not open. After this check, EBADF
// from read or write points to the wrong access mode instead.
bool valid_fd(int h) { return h >= 0 && fcntl(h, F_GETFD) != -1; }

}  // namespace

extern "C" int pf_create_file(const char* name, uint32_t access, uint32_t share,
                              uint32_t disposition, uint32_t flags) {
  (void)share;
  char path[PATH_MAX];
  uint32_t code = 0;
  if (!to_native(name, path, sizeof path, &code)) {
    pf_set_last_error(code);
    return PF_INVALID_HANDLE_VALUE;
  }
  bool rd = (access & PF_GENERIC_READ) != 0, wr = (access & PF_GENERIC_WRITE) != 0;
  if ((access & ~(PF_GENERIC_READ | PF_GENERIC_WRITE)) != 0) {
    pf_set_last_error(PF_ERROR_INVALID_PARAMETER);
    return PF_INVALID_HANDLE_VALUE;
  }
  // Access 0 falls through to O_RDONLY, so such a handle can still be read.
  int oflags = O_CLOEXEC | (rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    // O_EXCL makes the existence test and the creation one atomic step.
    case PF_CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case PF_CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case PF_OPEN_EXISTING: break;
    case PF_OPEN_ALWAYS: oflags |= O_CREAT; break;
    case PF_TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: pf_set_last_error(PF_ERROR_INVALID_PARAMETER); return PF_INVALID_HANDLE_VALUE;
  }
  // POSIX leaves O_TRUNC with O_RDONLY undefined, so PF_CREATE_ALWAYS with read access alone is
  // refused before the file is touched.
  if ((oflags & (O_TRUNC)) && !wr) {
    pf_set_last_error(PF_ERROR_INVALID_PARAMETER);
    return PF_INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A read-only open of a directory succeeds on POSIX, so the refusal has to be made here.
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Directories open only for reading, and only when asked for.
    if ((flags & PF_FILE_FLAG_BACKUP_SEMANTICS) == 0 || wr || (oflags & (O_EXCL | O_TRUNC))) {
      pf_set_last_error(disposition == PF_CREATE_NEW ? PF_ERROR_ALREADY_EXISTS
                                                     : PF_ERROR_ACCESS_DENIED);
      return PF_INVALID_HANDLE_VALUE;
    }
  }
  // The mode matters only when the file is created, and the umask still applies: 0666 under umask
  // 022 gives 0644.
  mode_t mode = (flags & PF_FILE_OWNER_ONLY) ? 0600 : 0666;
  int fd;
  do {
    fd = open(path, oflags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    pf_set_last_error(open_error(errno, path));
    return PF_INVALID_HANDLE_VALUE;
  }
  pf_set_last_error(0);
  return fd;
}

extern "C" int pf_read_file(int handle, void* buf, uint32_t n, uint32_t* done) {
  // Cleared first, so that every failure below reports no bytes.
  if (done) *done = 0;
  if (!valid_fd(handle)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  if (buf == nullptr && n > 0) return pf::fail(PF_ERROR_INVALID_USER_BUFFER);
  ssize_t r;
  do {
    // One successful read is enough, even if short; a caller needing exactly n bytes must loop.
    r = read(handle, buf, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    return pf::fail(errno == EISDIR  ? PF_ERROR_INVALID_FUNCTION
                    : errno == EBADF ? PF_ERROR_ACCESS_DENIED  // not open for reading
                                     : pf::win32_from_errno(errno));
  }
  if (done) *done = (uint32_t)r;
  return pf::fail(0);
}

extern "C" int pf_write_file(int handle, const void* buf, uint32_t n, uint32_t* done) {
  if (done) *done = 0;
  if (!valid_fd(handle)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  if (buf == nullptr && n > 0) return pf::fail(PF_ERROR_INVALID_USER_BUFFER);
  uint32_t total = 0;
  const char* p = static_cast<const char*>(buf);
  // write may take less than asked: if 6 of 10 bytes go out, the next round sends 4 from offset 6.
  // With n of 0 it is not called.
  while (total < n) {
    ssize_t w = write(handle, p + total, n - total);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the error stay in the file, so the count tells how far it got.
      if (done) *done = total;
      return pf::fail(errno == EBADF ? PF_ERROR_ACCESS_DENIED : pf::win32_from_errno(errno));
    }
    total += (uint32_t)w;
  }
  if (done) *done = total;
  return pf::fail(0);
}

extern "C" int pf_set_file_pointer(int handle, int64_t offset, uint32_t origin, int64_t* new_pos) {
  int whence;
  switch (origin) {
    case PF_FILE_BEGIN: whence = SEEK_SET; break;
    case PF_FILE_CURRENT: whence = SEEK_CUR; break;
    case PF_FILE_END: whence = SEEK_END; break;
    default: return pf::fail(PF_ERROR_INVALID_PARAMETER);
  }
  if (!valid_fd(handle)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  off_t r = lseek(handle, (off_t)offset, whence);
  if (r < 0) {
    return pf::fail(errno == EINVAL ? PF_ERROR_NEGATIVE_SEEK : pf::win32_from_errno(errno));
  }
  // On failure *new_pos keeps its old value.
  if (new_pos) *new_pos = (int64_t)r;
  return pf::fail(0);
}

extern "C" int pf_set_end_of_file(int handle) {
  if (!valid_fd(handle)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  off_t pos = lseek(handle, 0, SEEK_CUR);
  if (pos < 0) return pf::fail(pf::win32_from_errno(errno));
  // The file can grow as well as shrink: with 100 bytes, position 40 cuts it to 40 and position
  // 150 extends it with zeros.
  if (ftruncate(handle, pos) != 0) {
    return pf::fail(errno == EINVAL || errno == EBADF ? PF_ERROR_ACCESS_DENIED
                                                      : pf::win32_from_errno(errno));
  }
  return pf::fail(0);
}

extern "C" int pf_close_handle(int handle) {
  if (handle < 0 || close(handle) != 0) {
    // A second close could hit a descriptor that another thread has just been given under the same
    // number.
    if (handle >= 0 && errno == EINTR) return pf::fail(0);  // closed regardless
    return pf::fail(PF_ERROR_INVALID_HANDLE);
  }
  return pf::fail(0);
}

extern "C" int pf_get_std_handle(uint32_t which) {
  int fd = which == PF_STD_INPUT_HANDLE    ? 0
           : which == PF_STD_OUTPUT_HANDLE ? 1
           : which == PF_STD_ERROR_HANDLE  ? 2
                                           : -1;
  // A process can be started with any of these three closed, so the number alone proves nothing.
  if (fd < 0 || !valid_fd(fd)) {
    pf_set_last_error(PF_ERROR_INVALID_HANDLE);
    return PF_INVALID_HANDLE_VALUE;
  }
  pf_set_last_error(0);
  return fd;
}

extern "C" int pf_file_access(const char* name, uint32_t access) {
  char path[PATH_MAX];
  uint32_t code = 0;
  if (!to_native(name, path, sizeof path, &code)) return pf::fail(code);
  if ((access & ~(PF_GENERIC_READ | PF_GENERIC_WRITE)) != 0) {
    return pf::fail(PF_ERROR_INVALID_PARAMETER);
  }
  int mode = F_OK;
  if (access & PF_GENERIC_READ) mode |= R_OK;
  if (access & PF_GENERIC_WRITE) mode |= W_OK;
  // Existence is tested first, so that a missing file is not reported as access denied. access
  // judges by the real user id, not the effective one.
  if (::access(path, F_OK) != 0) return pf::fail(open_error(errno, path));
  if (mode != F_OK && ::access(path, mode) != 0) return pf::fail(PF_ERROR_ACCESS_DENIED);
  return pf::fail(0);
}

extern "C" uint32_t pf_get_windows_directory(char* buf, uint32_t size) {
  const char* dir = getenv("QUELMARA_WINDOWS_DIR");
  if (dir == nullptr || *dir == '\0') dir = "C:\\WINDOWS";
  size_t n = strlen(dir);
  // "C:\WINDOWS" has 10 characters: a size of 11 copies it and returns 10, while a size of 10
  // copies nothing and returns 11.
  if (buf == nullptr || size < n + 1) {
    pf_set_last_error(0);
    return (uint32_t)n + 1;
  }
  memcpy(buf, dir, n + 1);
  pf_set_last_error(0);
  return (uint32_t)n;
}

// Static C++ destructors are skipped too, so threads still running do not see globals torn down.
extern "C" void pf_exit_process(int code) { _exit(code); }
