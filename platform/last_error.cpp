// Per-thread last-error words and the Linux errno to Win32 mapping shared by
// the file, registry, module and security stand-ins.
#include "platform/last_error.h"

#include <errno.h>

#include "platform/error_codes.h"

namespace {
// Keeps two independent error words for each thread, so a failure on one thread cannot overwrite
// what another is about to read. Both start at 0 and change when their setter is called; reading
// does not reset them. The errno translation stores nothing, so recording its result is up to the
// caller.
thread_local uint32_t t_last_error = 0;
thread_local int t_wsa_last_error = 0;
}  // namespace

extern "C" uint32_t pf_get_last_error(void) { return t_last_error; }
extern "C" void pf_set_last_error(uint32_t code) { t_last_error = code; }
extern "C" int pf_wsa_get_last_error(void) { return t_wsa_last_error; }
extern "C" void pf_wsa_set_last_error(int code) { t_wsa_last_error = code; }

namespace pf {

// Several errno values share a code, so the mapping cannot be reversed: ENOSPC, EDQUOT and EFBIG
// all give PF_ERROR_DISK_FULL. A value without a case gives PF_ERROR_GEN_FAILURE, so an unknown
// failure does not read as success.
uint32_t win32_from_errno(int e) {
  switch (e) {
    case 0: return PF_ERROR_SUCCESS;
    case ENOENT: return PF_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return PF_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return PF_ERROR_ACCESS_DENIED;
    case EBADF: return PF_ERROR_INVALID_HANDLE;
    case ENOMEM: return PF_ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return PF_ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return PF_ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return PF_ERROR_DISK_FULL;
    case EROFS: return PF_ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return PF_ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG: return PF_ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return PF_ERROR_BAD_PATHNAME;
    case EINVAL: return PF_ERROR_INVALID_PARAMETER;
    case ESPIPE: return PF_ERROR_NEGATIVE_SEEK;
    case EPIPE: return PF_ERROR_BROKEN_PIPE;
    case ENOTEMPTY: return PF_ERROR_DIRECTORY;
    case EIO: return PF_ERROR_IO_DEVICE;
    case EFBIG: return PF_ERROR_DISK_FULL;
    default: return PF_ERROR_GEN_FAILURE;
  }
}

}  // namespace pf
