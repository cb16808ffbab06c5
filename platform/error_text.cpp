// The table of system error texts.
#include "platform/error_text.h"

#include <stdlib.h>
#include <string.h>

#include "platform/text_helpers.h"
#include "platform/error_codes.h"

namespace {

// Turns a numeric error code into a fixed English sentence, delivered in one of three forms: the
// pointer found by the lookup, a copy in the caller's buffer, or a copy on the heap. Both copying
// forms start from the plain lookup, so all three agree on which codes have a text and how it
// reads, and a row added to the table reaches them all. A failed lookup ends either copy before
// any memory is touched. Only the heap form passes ownership to the caller, who must hand the
// block back through the matching release function. The code keeps no changing state between
// calls.
const pf_numbered_text k_texts[] = {
    {PF_ERROR_SUCCESS, "The operation completed successfully."},
    {PF_ERROR_INVALID_FUNCTION, "Incorrect function."},
    {PF_ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {PF_ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {PF_ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file: too many open files."},
    {PF_ERROR_ACCESS_DENIED, "Access is denied."},
    {PF_ERROR_INVALID_HANDLE, "The handle is invalid."},
    {PF_ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {PF_ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {PF_ERROR_WRITE_PROTECT, "The media is write protected."},
    {PF_ERROR_BAD_UNIT, "The system cannot find the device specified."},
    {PF_ERROR_NOT_READY, "The device is not ready."},
    {PF_ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {PF_ERROR_SHARING_VIOLATION, "The file is being used by another process."},
    {PF_ERROR_LOCK_VIOLATION, "Another process has locked a portion of the file."},
    {PF_ERROR_HANDLE_EOF, "Reached the end of the file."},
    {PF_ERROR_NOT_SUPPORTED, "The request is not supported."},
    {PF_ERROR_FILE_EXISTS, "The file exists."},
    {PF_ERROR_INVALID_PASSWORD, "The specified network password is not correct."},
    {PF_ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {PF_ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {PF_ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {PF_ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {PF_ERROR_DISK_FULL, "There is not enough space on the disk."},
    {PF_ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {PF_ERROR_INVALID_NAME, "The file name, directory name, or volume label syntax is incorrect."},
    {PF_ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {PF_ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {PF_ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {PF_ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {PF_ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {PF_ERROR_FILENAME_EXCED_RANGE, "The file name or extension is too long."},
    {PF_ERROR_MORE_DATA, "More data is available."},
    {PF_ERROR_NO_MORE_ITEMS, "No more data is available."},
    {PF_ERROR_DIRECTORY, "The directory name is invalid."},
    {PF_ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {PF_ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for the message number."},
    {PF_ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {PF_ERROR_BADKEY, "The configuration registry key is invalid."},
    {PF_ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {PF_ERROR_CANTREAD, "The configuration registry key could not be read."},
    {PF_ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {PF_ERROR_REGISTRY_CORRUPT, "A file of the registry store is damaged."},
    {PF_ERROR_REGISTRY_IO_FAILED, "An I/O operation of the registry store failed."},
    {PF_ERROR_KEY_DELETED, "The registry key has been marked for deletion."},
    {PF_ERROR_CHILD_MUST_BE_VOLATILE, "A non-volatile key cannot be created under a volatile key."},
    {PF_ERROR_SERVICE_DOES_NOT_EXIST,
     "The specified service does not exist as an installed service."},
    {PF_ERROR_DATABASE_DOES_NOT_EXIST, "The database specified does not exist."},
    {PF_ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {PF_ERROR_END_OF_MEDIA, "The physical end of the tape has been reached."},
    {PF_ERROR_FILEMARK_DETECTED, "A tape access reached a filemark."},
    {PF_ERROR_BEGINNING_OF_MEDIA, "The beginning of the tape or a partition was encountered."},
    {PF_ERROR_SETMARK_DETECTED, "A tape access reached the end of a set of files."},
    {PF_ERROR_NO_DATA_DETECTED, "No more data is on the tape."},
    {PF_ERROR_PARTITION_FAILURE, "The tape could not be partitioned."},
    {PF_ERROR_INVALID_BLOCK_LENGTH, "The block size is incorrect for the tape being read."},
    {PF_ERROR_DEVICE_NOT_PARTITIONED, "The tape partition information could not be found."},
    {PF_ERROR_UNABLE_TO_LOCK_MEDIA, "The media eject mechanism could not be locked."},
    {PF_ERROR_UNABLE_TO_UNLOAD_MEDIA, "The media could not be unloaded."},
    {PF_ERROR_MEDIA_CHANGED, "The media in the drive may have changed."},
    {PF_ERROR_BUS_RESET, "The I/O bus was reset."},
    {PF_ERROR_NO_MEDIA_IN_DRIVE, "No media in drive."},
    {PF_ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {PF_ERROR_NO_SUCH_USER, "The specified account does not exist."},
    {PF_ERROR_LOGON_FAILURE, "Logon failure: unknown user name or bad password."},
    {PF_ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
    {PF_ERROR_INVALID_SID, "The security ID structure is invalid."},
    {PF_ERROR_NO_SUCH_DOMAIN,
     "The specified domain either does not exist or could not be contacted."},
    {PF_RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    {PF_NERR_DC_NOT_FOUND, "Could not find the domain controller for this domain."},
    {PF_WSAEINTR, "A blocking operation was interrupted."},
    {PF_WSAEBADF, "The file handle supplied is not valid."},
    {PF_WSAEACCES,
     "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {PF_WSAEFAULT, "The system detected an invalid pointer address."},
    {PF_WSAEINVAL, "An invalid argument was supplied."},
    {PF_WSAEMFILE, "Too many open sockets."},
    {PF_WSAEWOULDBLOCK, "A non-blocking socket operation could not be completed immediately."},
    {PF_WSAEINPROGRESS, "A blocking operation is currently executing."},
    {PF_WSAEALREADY,
     "An operation was attempted on a non-blocking socket that already had an operation in "
     "progress."},
    {PF_WSAENOTSOCK, "An operation was attempted on something that is not a socket."},
    {PF_WSAEDESTADDRREQ, "A required address was omitted from an operation on a socket."},
    {PF_WSAEMSGSIZE, "A message sent on a datagram socket was larger than the buffer."},
    {PF_WSAEPROTOTYPE,
     "A protocol was specified that does not support the semantics of the socket type."},
    {PF_WSAENOPROTOOPT, "An unknown, invalid or unsupported option or level was specified."},
    {PF_WSAEPROTONOSUPPORT, "The requested protocol is not supported."},
    {PF_WSAESOCKTNOSUPPORT, "The socket type is not supported in this address family."},
    {PF_WSAEOPNOTSUPP, "The operation is not supported for the type of object referenced."},
    {PF_WSAEPFNOSUPPORT, "The protocol family is not supported."},
    {PF_WSAEAFNOSUPPORT, "An address incompatible with the requested protocol was used."},
    {PF_WSAEADDRINUSE, "Only one usage of each socket address is normally permitted."},
    {PF_WSAEADDRNOTAVAIL, "The requested address is not valid in its context."},
    {PF_WSAENETDOWN, "A socket operation encountered a dead network."},
    {PF_WSAENETUNREACH, "A socket operation was attempted to an unreachable network."},
    {PF_WSAENETRESET, "The connection has been broken due to keep-alive activity."},
    {PF_WSAECONNABORTED,
     "An established connection was aborted by the software in the host machine."},
    {PF_WSAECONNRESET, "An existing connection was forcibly closed by the remote host."},
    {PF_WSAENOBUFS, "No buffer space was available for a socket operation."},
    {PF_WSAEISCONN, "A connect request was made on an already connected socket."},
    {PF_WSAENOTCONN, "The socket is not connected."},
    {PF_WSAESHUTDOWN, "The socket had already been shut down in that direction."},
    {PF_WSAETIMEDOUT,
     "A connection attempt failed because the connected party did not respond in time."},
    {PF_WSAECONNREFUSED,
     "No connection could be made because the target machine actively refused it."},
    {PF_WSAENAMETOOLONG, "Name too long."},
    {PF_WSAEHOSTDOWN, "The destination host is down."},
    {PF_WSAEHOSTUNREACH, "A socket operation was attempted to an unreachable host."},
    {PF_WSASYSNOTREADY, "The network subsystem is unavailable."},
    {PF_WSAVERNOTSUPPORTED, "The Windows Sockets version requested is not supported."},
    {PF_WSANOTINITIALISED, "Windows Sockets start-up has not been performed."},
    {PF_WSAHOST_NOT_FOUND, "No such host is known."},
    {PF_WSATRY_AGAIN, "A temporary error occurred during host name resolution."},
    {PF_WSANO_RECOVERY, "A non-recoverable error occurred during a database lookup."},
    {PF_WSANO_DATA, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

// The table has internal linkage, so other source files reach the texts only through this function
// and the two built on it. Success has a row of its own, so a non-null result does not mean that
// the code stands for a failure.
extern "C" const char* pf_error_text(uint32_t code) { return pf_text_of(k_texts, code); }

// The result is a character count, not an error code as in many other functions of this layer.
// Zero covers both a code without text and an unusable buffer; a caller that must tell them apart
// can ask pf_error_text first.
extern "C" uint32_t pf_format_message(uint32_t code, char* buf, size_t size) {
  // Looking the text up before the buffer is checked does not affect the result, because each of
  // the three failures below gives the same 0.
  const char* t = pf_error_text(code);
  // Nothing is written to buf on this path, not even a terminator, so the caller must test for 0
  // before reading the buffer. A size of 0 is refused because it leaves no room even for the NUL.
  if (t == nullptr || buf == nullptr || size == 0) return 0;
  // "Access is denied." has 17 characters, so a size of 18 takes it whole with its NUL, while a
  // size of 7 leaves just "Access" in buf. The texts are single short sentences, so narrowing the
  // length to 32 bits loses nothing.
  return (uint32_t)pf_copy_bounded(buf, size, t);
}

// The block is sized from the text itself, so nothing is cut, unlike in pf_format_message with a
// small buffer. Null has two causes here, a code without text and a failed allocation, and the
// caller has to allow for both.
extern "C" char* pf_format_message_alloc(uint32_t code) {
  const char* t = pf_error_text(code);
  // This test must stay ahead of strlen, which may not be given a null pointer.
  if (t == nullptr) return nullptr;
  // The added byte is for the terminating NUL. For "Access is denied." strlen gives 17 and n
  // becomes 18; memcpy then moves all 18 bytes, so no separate step has to terminate the copy.
  size_t n = strlen(t) + 1;
  // malloc pairs with the free in pf_local_free; new would not. It also reports failure as null,
  // where plain new would throw an exception out of a function meant for C callers.
  char* p = static_cast<char*>(malloc(n));
  // When the allocation failed, the copy is skipped and the null pointer is what the caller
  // receives.
  if (p) memcpy(p, t, n);
  // From here the caller owns the block. It is independent of the table, so the caller may change
  // the text in place within its n bytes.
  return p;
}

// Null is accepted, since free ignores it. Any other pointer must come from malloc, as those of
// pf_format_message_alloc do, and may be passed once; the table's own strings from pf_error_text
// must not be given to it.
extern "C" void pf_local_free(void* p) { free(p); }
