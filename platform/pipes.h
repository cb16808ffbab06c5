// Named pipes with the Win32 contract, over Unix-domain sockets.
//
// A pipe "\\.\pipe\NAME" (or "\\HOST\pipe\NAME" with HOST this computer,
// "localhost" or ".") is a socket file in the pipe directory: the directory
// that QUELMARA_PIPE_DIR names, else $XDG_RUNTIME_DIR/quelmara-pipes, else
// $HOME/.quelmara/pipes.  The directory is created with mode 0700 when it
// is missing; one that is not a directory, not owned by this user, or that
// the group or others may write is refused (5), so no other user can put a
// pipe of their own in its place or reach ours.  Socket files are mode 0600.
// Pipe names compare without regard to case, as on the original platform.
//
// What callers may rely on:
// - pf_create_named_pipe makes one instance; it is "listening" (free for a
//   client) at once.  A client's pf_pipe_open succeeds only while a free
//   instance exists: 231 when every instance is taken, 2 when the pipe has
//   no instance at all, 53 for another machine.
// - pf_connect_named_pipe waits for the client: 0, or 535 when the client
//   came before the call (also a success), 232 when it came and went.
// - Reads give what has arrived (byte mode); a read after the peer closed
//   gives 109, a write 232; an instance that has no client yet gives 536.
// - The peer's identity (process, user and group ids, account name) comes
//   from the OS (SO_PEERCRED), never from what the peer says.
// - All instances of one pipe live in one process; another process that
//   creates the same pipe gets 5.
// Handles are their own numbers, distinct from file handles; every call
// also stores its Win32 code as the last error (platform/last_error.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Open modes of pf_create_named_pipe (PF_FILE_FLAG_OVERLAPPED of files.h
// is accepted; reads and writes complete before they return).
#define PF_PIPE_ACCESS_INBOUND 0x1u
#define PF_PIPE_ACCESS_OUTBOUND 0x2u
#define PF_PIPE_ACCESS_DUPLEX 0x3u
// Pipe modes: byte mode only (message mode gives 87).
#define PF_PIPE_TYPE_BYTE 0x0u
#define PF_PIPE_TYPE_MESSAGE 0x4u
#define PF_PIPE_UNLIMITED_INSTANCES 255u

enum { PF_PIPE_NAME_MAX = 256, PF_PIPE_USER_MAX = 64 };

// The pipe directory after its checks: 0 with the path in buf, or 5 (not
// ours, or writable by others), 206 (too long), or the Win32 code of the
// failure to create it.
uint32_t pf_pipe_directory(char* buf, size_t size);

// A new instance of the pipe, or -1 with the last error: 123 bad name or
// another machine's pipe, 87 bad mode or instance count, 231 the pipe's
// instances are all made (the first instance's count rules), 5 the pipe
// belongs to another process or the directory is refused.
int pf_create_named_pipe(const char* name, uint32_t open_mode, uint32_t pipe_mode,
                         uint32_t max_instances, uint32_t out_size, uint32_t in_size,
                         uint32_t default_timeout_ms);

// Waits until a client holds the instance: 0, 535, 232, 995 (the handle
// was closed while waiting), 1 (not a server instance), 6 bad handle.
uint32_t pf_connect_named_pipe(int handle);

// The client's open (CreateFile's role on a pipe name): the handle, or -1
// with the last error: 2 no such pipe, 231 all instances busy, 53 another
// machine, 161 no machine name, 123 bad name, 5 directory refused.  Access,
// sharing and flags are accepted as CreateFile takes them; the disposition
// must be PF_OPEN_EXISTING (else 87).
int pf_pipe_open(const char* name, uint32_t access, uint32_t share, uint32_t disposition,
                 uint32_t flags);

// ReadFile / WriteFile / CloseHandle on a pipe handle: 0 or the Win32 code.
uint32_t pf_pipe_read(int handle, void* buf, uint32_t n, uint32_t* done);
uint32_t pf_pipe_write(int handle, const void* buf, uint32_t n, uint32_t* done);
uint32_t pf_pipe_close(int handle);

// A read that waits at most timeout_ms for data (ReadFile on an overlapped
// handle with a bounded wait): as pf_pipe_read, or 121 (the wait ran out,
// nothing read).
uint32_t pf_pipe_read_timed(int handle, void* buf, uint32_t n, uint32_t* done, uint32_t timeout_ms);

// Hand-off to a child process (an inheritable duplicate, as DuplicateHandle
// gives one): a new descriptor of the connected handle's connection, not
// closed on exec, or -1 with the last error (6, 233).  From then on closing
// the handle leaves the connection open for whoever holds the descriptor.
int pf_pipe_duplicate(int handle);
// The child's side: a connected handle over an inherited descriptor (which
// the handle now owns), or -1 with the last error 6 when the descriptor is
// not a connected pipe.
int pf_pipe_adopt(int fd);

// Who is at the other end, from the OS: 0, 233 (no client yet), 6.
typedef struct pf_pipe_peer {
  uint32_t pid;
  uint32_t uid;
  uint32_t gid;
  char user[PF_PIPE_USER_MAX];  // the account name, "uid<N>" without one
} pf_pipe_peer;
uint32_t pf_pipe_peer_identity(int handle, pf_pipe_peer* out);

// The socket file name a pipe name maps to (lower case, unsafe bytes as
// %XX, a hash for long names): 0, or 123 for a name that is empty or
// longer than PF_PIPE_NAME_MAX.  out needs 80 bytes.
uint32_t pf_pipe_file_name(const char* pipe_name, char* out, size_t size);

// Splits a pipe path "\\HOST\pipe\NAME": 0 with the host and the name, or
// 123 (not a pipe path, empty or over-long name), 161 (no host).
uint32_t pf_pipe_split_path(const char* path, char* host, size_t host_size, char* name,
                            size_t name_size);

#ifdef __cplusplus
}
#endif
