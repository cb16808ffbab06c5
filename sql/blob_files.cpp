// Opening the files of BYTE and TEXT values (see blob_files.h).  Writing
// opens with O_NOFOLLOW so that a link placed where the file should be is
// refused rather than followed, and checks that what it opened is a plain
// file before it empties it.
#include "sql/blob_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/thread_block.h"
#include "platform/error_codes.h"
#include "platform/native_path.h"
#include "sql/blob_locator.h"

namespace {

// The system's errno-style number of a failed call.
int os_number(int e) {
  switch (e) {
    case ENOENT: return PF_ENOENT;
    case EACCES:
    case EPERM:
    case ELOOP: return PF_EACCES;
    case EEXIST: return PF_EEXIST;
    case EISDIR: return PF_EISDIR;
    case ENOTDIR: return PF_ENOTDIR;
    case ENOSPC: return PF_ENOSPC;
    case EROFS: return PF_EROFS;
    case EMFILE: return PF_EMFILE;
    case ENFILE: return PF_ENFILE;
    case ENAMETOOLONG: return PF_EINVAL;
    default: return PF_EIO;
  }
}

int failed(int e) {
  nt_errno_set(os_number(e));
  return -1;
}

}  // namespace

int blob_native_path(const char* name, char* out, unsigned long size) {
  if (pf_native_path(name, out, size) != 0 || out[0] == '\0') {
    nt_errno_set(PF_ENOENT);
    return -1;
  }
  return 0;
}

int blob_open_native(const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = open(path, flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int blob_name_copy(const char* name, int length, char* out) {
  out[0] = '\0';
  if (name == nullptr) return -1;
  // Never look further than one byte past the longest name plus blanks a
  // fixed host area may hold.
  size_t n = length > 0 ? strnlen(name, static_cast<size_t>(length)) : strnlen(name, 4096);
  while (n > 0 && name[n - 1] == ' ') n--;
  if (n == 0 || n > BLOB_NAME_MAX) return -1;
  memcpy(out, name, n);
  out[n] = '\0';
  return 0;
}

int blob_file_open_read(const char* name) {
  char path[PATH_MAX];
  if (blob_native_path(name, path, sizeof path) != 0) return -1;
  int fd = blob_open_native(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return failed(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return failed(EISDIR);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  nt_errno_set(0);
  return fd;
}

int blob_file_open_write(const char* name, int append) {
  char path[PATH_MAX];
  if (blob_native_path(name, path, sizeof path) != 0) return -1;
  // O_NONBLOCK: a FIFO placed under the name must not hang the open.
  int fd = blob_open_native(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return failed(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return failed(EACCES);
  }
  if (!append && ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    return failed(e);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  nt_errno_set(0);
  return fd;
}
