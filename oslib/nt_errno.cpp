// Win32 error codes to the system's errno-style numbers.
#include "oslib/nt_filio.h"
#include "platform/error_codes.h"

// Folds Win32 failure codes into a smaller set of errno-style numbers, several codes to one
// result: the six cases about names, paths and units all give PF_ENOENT. The mapping is one switch
// that keeps no state and sets no error number itself. A code without a case gives 0, so a caller
// that must report a failure has to replace that 0, as errno_of in oslib/nt_filio.cpp does with
// PF_EIO.
extern "C" int nt_w32_to_errno(int code) {
  switch (code) {
    case PF_ERROR_FILE_NOT_FOUND:
    case PF_ERROR_PATH_NOT_FOUND:
    case PF_ERROR_BAD_UNIT:
    case PF_ERROR_DEV_NOT_EXIST:
    case PF_ERROR_BAD_PATHNAME:
    case PF_ERROR_DIRECTORY: return PF_ENOENT;
    case PF_ERROR_ACCESS_DENIED:
    case PF_ERROR_SHARING_VIOLATION:
    case PF_ERROR_LOCK_VIOLATION:
    case PF_ERROR_NETWORK_ACCESS_DENIED: return PF_EACCES;
    case PF_ERROR_INVALID_HANDLE: return PF_EBADF;
    case PF_ERROR_NOT_ENOUGH_MEMORY:
    case PF_ERROR_OUTOFMEMORY:
    case PF_ERROR_NONPAGED_SYSTEM_RESOURCES:
    case PF_ERROR_PAGED_SYSTEM_RESOURCES: return PF_ENOMEM;
    case PF_ERROR_HANDLE_EOF: return PF_ENXIO;
    case PF_ERROR_NETWORK_BUSY:
    case PF_ERROR_PATH_BUSY: return PF_EBUSY;
    case PF_ERROR_INVALID_PARAMETER: return PF_EINVAL;
    case PF_ERROR_OPEN_FAILED:
    case PF_ERROR_OPERATION_ABORTED:
    case PF_ERROR_IO_INCOMPLETE:
    case PF_ERROR_IO_DEVICE: return PF_EIO;
    case PF_ERROR_BUFFER_OVERFLOW: return PF_ENAMETOOLONG;
    case PF_ERROR_ALREADY_EXISTS: return PF_EEXIST;
    case PF_ERROR_IO_PENDING: return PF_EINPROGRESS;
    case PF_ERROR_COMMITMENT_LIMIT: return PF_E2BIG;
    case PF_ERROR_INVALID_USER_BUFFER: return PF_EFAULT;
    default: return 0;
  }
}
