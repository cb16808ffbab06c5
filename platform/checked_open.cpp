// Checked opens: O_NOFOLLOW and O_NONBLOCK on the open, then fstat on the
// descriptor (regular file, owner, mode), then blocking mode back on.
#include "platform/checked_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a path for reading or appending and hands it over only if the opened file meets the
// caller's rule. The tests use the descriptor, not the path, so they describe the very file that
// was opened even if the path is replaced meanwhile. A null rule still demands a regular file.
int check_fd(int fd, const pf_check_rule* rule) {
  struct stat st;
  if (fstat(fd, &st) != 0) return PF_CHECK_MISSING;
  if (!S_ISREG(st.st_mode)) return PF_CHECK_NOT_REGULAR;
  if (rule != nullptr) {
    uid_t me = geteuid();
    if (rule->owner == PF_CHECK_OWNER_SELF && st.st_uid != me) return PF_CHECK_WRONG_OWNER;
    if (rule->owner == PF_CHECK_OWNER_SELF_OR_ROOT && st.st_uid != me && st.st_uid != 0) {
      return PF_CHECK_WRONG_OWNER;
    }
    // With forbidden_mode 0077, mode 0640 leaves 0040 and is refused, while 0600 passes.
    if ((st.st_mode & rule->forbidden_mode & 07777) != 0) return PF_CHECK_WRONG_MODE;
  }
  return PF_CHECK_OK;
}

int open_with(const char* path, int flags, const pf_check_rule* rule, int* why) {
  int dummy = 0;
  if (why == nullptr) why = &dummy;
  *why = PF_CHECK_MISSING;
  if (path == nullptr || *path == '\0') return -1;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a partner. The mode 0600 matters only
  // when O_CREAT makes a new file.
  int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  *why = check_fd(fd, rule);
  if (*why != PF_CHECK_OK) {
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  // Clears just this one flag, so O_APPEND remains in force.
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    close(fd);
    *why = PF_CHECK_MISSING;
    return -1;
  }
  return fd;
}

// Takes over fd: the stream owns it on success, and it is closed here if fdopen fails. A negative
// fd leaves the reason from open_with in place.
FILE* stream_of(int fd, const char* mode, int* why) {
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    close(fd);
    if (why != nullptr) *why = PF_CHECK_MISSING;
  }
  return f;
}

}  // namespace

extern "C" int pf_open_checked(const char* path, const pf_check_rule* rule, int* why) {
  return open_with(path, O_RDONLY, rule, why);
}

extern "C" FILE* pf_fopen_checked(const char* path, const pf_check_rule* rule, int* why) {
  return stream_of(open_with(path, O_RDONLY, rule, why), "r", why);
}

extern "C" FILE* pf_fopen_append_checked(const char* path, const pf_check_rule* rule, int* why) {
  // The stream mode must agree with the open flags, or fdopen may refuse the descriptor.
  return stream_of(open_with(path, O_WRONLY | O_APPEND | O_CREAT, rule, why), "a", why);
}

extern "C" const char* pf_check_reason(int why) {
  switch (why) {
    case PF_CHECK_OK: return "accepted";
    case PF_CHECK_NOT_REGULAR: return "not a regular file";
    case PF_CHECK_WRONG_OWNER: return "owned by another user";
    case PF_CHECK_WRONG_MODE: return "others may read or change it";
    // Also covers PF_CHECK_MISSING, which open_with reports for a failed open or fcntl alike.
    default: return "cannot be opened (missing, a link, or no right)";
  }
}
