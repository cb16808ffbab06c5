// Windows Sockets 1.1 semantics over BSD sockets: start-up accounting,
// Windows option and address forms, Windows Sockets error codes, and
// MSG_NOSIGNAL on every send.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/wsa_state.h"

namespace {

// Turns Windows-style socket calls into BSD ones and their results back into Windows terms. The
// calls that act on a socket share one path: test the start-up count, check and translate the
// arguments, make the system call, then leave through ok or a fail helper, which set the last
// error. Only pf_wsa_startup and pf_wsa_cleanup change the count below. The two shut-down sets are
// the other shared state: pf_shutdown adds a socket, pf_send and pf_recv look it up, and
// pf_closesocket removes it.
std::atomic<int> g_startups{0};

// Sockets this process shut down in a direction: Windows reports
// WSAESHUTDOWN for them where BSD sockets return EPIPE or 0.
std::mutex g_shut_mu;
// Keyed by descriptor number and guarded by g_shut_mu. The system reuses numbers, so a stale entry
// would make a later, unrelated socket look shut down.
std::set<int> g_shut_send, g_shut_recv;

}  // namespace

namespace pf {
// Zero has no case and would come out as PF_WSAEINVAL, so callers must test for success first, as
// pf_getsockopt does for SO_ERROR.
int wsa_from_errno(int e) {
  switch (e) {
    case EINTR: return PF_WSAEINTR;
    case EBADF:
    case ENOTSOCK: return PF_WSAENOTSOCK;
    case EACCES:
    case EPERM: return PF_WSAEACCES;
    case EFAULT: return PF_WSAEFAULT;
    case EINVAL: return PF_WSAEINVAL;
    case EMFILE:
    case ENFILE: return PF_WSAEMFILE;
    case EAGAIN: return PF_WSAEWOULDBLOCK;
    case EINPROGRESS: return PF_WSAEWOULDBLOCK;  // a connect under way, in 1.1 terms
    case EALREADY: return PF_WSAEALREADY;
    case EDESTADDRREQ: return PF_WSAEDESTADDRREQ;
    case EMSGSIZE: return PF_WSAEMSGSIZE;
    case EPROTOTYPE: return PF_WSAEPROTOTYPE;
    case ENOPROTOOPT: return PF_WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return PF_WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return PF_WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return PF_WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return PF_WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return PF_WSAEAFNOSUPPORT;
    case EADDRINUSE: return PF_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return PF_WSAEADDRNOTAVAIL;
    case ENETDOWN: return PF_WSAENETDOWN;
    case ENETUNREACH: return PF_WSAENETUNREACH;
    case ENETRESET: return PF_WSAENETRESET;
    case ECONNABORTED: return PF_WSAECONNABORTED;
    case ECONNRESET:
    // EPIPE here stands for a lost peer; a send after the program's own pf_shutdown is answered
    // earlier, from g_shut_send.
    case EPIPE: return PF_WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return PF_WSAENOBUFS;
    case EISCONN: return PF_WSAEISCONN;
    case ENOTCONN: return PF_WSAENOTCONN;
    case ESHUTDOWN: return PF_WSAESHUTDOWN;
    case ETIMEDOUT: return PF_WSAETIMEDOUT;
    case ECONNREFUSED: return PF_WSAECONNREFUSED;
    case ELOOP: return PF_WSAELOOP;
    case ENAMETOOLONG: return PF_WSAENAMETOOLONG;
    case EHOSTDOWN: return PF_WSAEHOSTDOWN;
    case EHOSTUNREACH: return PF_WSAEHOSTUNREACH;
    default: return PF_WSAEINVAL;
  }
}
}  // namespace pf

namespace {

using pf::wsa_from_errno;

// PF_SOCKET_ERROR and PF_INVALID_SOCKET are both -1, so pf_socket and pf_accept can return this
// result too.
int fail_wsa(int code) {
  pf_wsa_set_last_error(code);
  return PF_SOCKET_ERROR;
}

// Must run straight after the failed system call, before anything else can overwrite errno.
int fail_errno() { return fail_wsa(wsa_from_errno(errno)); }

int ok(int v) {
  pf_wsa_set_last_error(0);
  return v;
}

bool started() {
  if (g_startups.load() > 0) return true;
  pf_wsa_set_last_error(PF_WSANOTINITIALISED);
  return false;
}

// Tells a socket from an open file or pipe with an equally valid number. close, fcntl and poll
// accept those as well, so their callers here test first.
bool is_socket(int s) {
  struct stat st;
  return s >= 0 && fstat(s, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Windows address record to the system's; false for a bad one.
int to_native(const pf_sockaddr_in* a, int len, struct sockaddr_in* out) {
  // The result is 0 for success or the PF_WSA* code to give to fail_wsa, so callers test for
  // nonzero. A len above the record size is accepted.
  if (a == nullptr || len < (int)sizeof(pf_sockaddr_in)) return PF_WSAEFAULT;
  if (a->sin_family != PF_AF_INET) return PF_WSAEAFNOSUPPORT;
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = a->sin_port;
  out->sin_addr.s_addr = a->sin_addr;
  return 0;
}

// Returns 0 or a PF_WSA* code. A null address means the caller does not want it and succeeds
// whatever len is; otherwise *len is the buffer size on entry and the record size on return.
int from_native(const struct sockaddr_in& n, pf_sockaddr_in* a, int* len) {
  if (a == nullptr) return 0;
  if (len == nullptr || *len < (int)sizeof(pf_sockaddr_in)) return PF_WSAEFAULT;
  memset(a, 0, sizeof *a);
  a->sin_family = PF_AF_INET;
  a->sin_port = n.sin_port;
  a->sin_addr = n.sin_addr.s_addr;
  *len = (int)sizeof(pf_sockaddr_in);
  return 0;
}

// The lock covers the lookup only, so it is not held while pf_send or pf_recv waits in the system
// call.
bool in_set(std::set<int>& set, int s) {
  std::lock_guard<std::mutex> lock(g_shut_mu);
  return set.count(s) != 0;
}

}  // namespace

namespace pf {
bool wsa_started() { return g_startups.load() > 0; }
}  // namespace pf

extern "C" int pf_wsa_startup(uint16_t version_requested, pf_wsadata* data) {
  // The major number is in the low byte: 0x0001 is 1.0 and is refused, while 0x0002 is 2.0, which
  // passes and is offered 1.1 in data->version.
  uint8_t major = (uint8_t)(version_requested & 0xFF);
  uint8_t minor = (uint8_t)(version_requested >> 8);
  if (major < 1 || (major == 1 && minor < 1)) return PF_WSAVERNOTSUPPORTED;
  if (data == nullptr) return PF_WSAEFAULT;
  memset(data, 0, sizeof *data);
  data->version = PF_WINSOCK_VERSION;
  data->high_version = PF_WINSOCK_VERSION;
  strcpy(data->description, "Windows Sockets 1.1 over BSD sockets");
  strcpy(data->system_status, "Running");
  data->max_sockets = 32767;
  data->max_udp_dg = 65467;
  g_startups.fetch_add(1);
  return 0;
}

extern "C" int pf_wsa_cleanup(void) {
  int n = g_startups.load();
  // Keeps the count from going below zero when two threads clean up at once. A failed exchange
  // reloads n and tries again; a successful one leaves the old count in n, so n is 0 below only if
  // there was nothing to release.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return fail_wsa(PF_WSANOTINITIALISED);
  return ok(0);
}

extern "C" int pf_wsa_startup_count(void) { return g_startups.load(); }

extern "C" pf_socket_t pf_socket(int af, int type, int protocol) {
  if (!started()) return PF_INVALID_SOCKET;
  if (af != PF_AF_INET) return fail_wsa(PF_WSAEAFNOSUPPORT);
  int t = type == PF_SOCK_STREAM      ? SOCK_STREAM
          : type == PF_SOCK_DGRAM     ? SOCK_DGRAM
          : type == PF_SOCK_SEQPACKET ? SOCK_SEQPACKET
                                      : -1;
  if (t < 0) return fail_wsa(PF_WSAESOCKTNOSUPPORT);
  // Close-on-exec is set in the same call, so a fork and exec on another thread cannot pass the
  // descriptor to a child.
  int s = socket(AF_INET, t | SOCK_CLOEXEC, protocol);
  if (s < 0) return fail_errno();
  return ok(s);
}

extern "C" int pf_bind(pf_socket_t s, const pf_sockaddr_in* addr, int len) {
  if (!started()) return PF_SOCKET_ERROR;
  struct sockaddr_in n;
  int rc = to_native(addr, len, &n);
  if (rc != 0) return fail_wsa(rc);
  if (bind(s, reinterpret_cast<struct sockaddr*>(&n), sizeof n) != 0) return fail_errno();
  return ok(0);
}

extern "C" int pf_connect(pf_socket_t s, const pf_sockaddr_in* addr, int len) {
  if (!started()) return PF_SOCKET_ERROR;
  struct sockaddr_in n;
  int rc = to_native(addr, len, &n);
  if (rc != 0) return fail_wsa(rc);
  if (connect(s, reinterpret_cast<struct sockaddr*>(&n), sizeof n) != 0) return fail_errno();
  return ok(0);
}

extern "C" int pf_listen(pf_socket_t s, int backlog) {
  if (!started()) return PF_SOCKET_ERROR;
  if (listen(s, backlog) != 0) return fail_errno();
  return ok(0);
}

extern "C" pf_socket_t pf_accept(pf_socket_t s, pf_sockaddr_in* addr, int* len) {
  if (!started()) return PF_INVALID_SOCKET;
  // Checked before accept4, because a failure found afterwards would leave an accepted connection
  // without a handle for the caller. It also means from_native below cannot fail, so its result is
  // dropped.
  if (addr != nullptr && (len == nullptr || *len < (int)sizeof(pf_sockaddr_in))) {
    return fail_wsa(PF_WSAEFAULT);
  }
  struct sockaddr_in n;
  socklen_t nl = sizeof n;
  int c = accept4(s, reinterpret_cast<struct sockaddr*>(&n), &nl, SOCK_CLOEXEC);
  if (c < 0) return fail_errno();
  from_native(n, addr, len);
  return ok(c);
}

extern "C" int pf_send(pf_socket_t s, const void* buf, int len, int flags) {
  if (!started()) return PF_SOCKET_ERROR;
  // A null buffer is accepted with len 0. A negative len must stop here, since the cast to size_t
  // would make it huge.
  if (len < 0 || (buf == nullptr && len > 0)) return fail_wsa(PF_WSAEFAULT);
  if ((flags & ~PF_MSG_OOB) != 0) return fail_wsa(PF_WSAEOPNOTSUPP);
  // Looked up first because send would give EPIPE, which maps to PF_WSAECONNRESET and would blame
  // the peer.
  if (in_set(g_shut_send, s)) return fail_wsa(PF_WSAESHUTDOWN);
  int f = MSG_NOSIGNAL | ((flags & PF_MSG_OOB) ? MSG_OOB : 0);
  ssize_t n = send(s, buf, (size_t)len, f);
  if (n < 0) return fail_errno();
  return ok((int)n);
}

extern "C" int pf_recv(pf_socket_t s, void* buf, int len, int flags) {
  if (!started()) return PF_SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return fail_wsa(PF_WSAEFAULT);
  if ((flags & ~(PF_MSG_OOB | PF_MSG_PEEK)) != 0) return fail_wsa(PF_WSAEOPNOTSUPP);
  // Without this test, recv after the program's own shutdown could return 0, which callers take
  // for a close by the peer.
  if (in_set(g_shut_recv, s)) return fail_wsa(PF_WSAESHUTDOWN);
  int f = ((flags & PF_MSG_OOB) ? MSG_OOB : 0) | ((flags & PF_MSG_PEEK) ? MSG_PEEK : 0);
  ssize_t n = recv(s, buf, (size_t)len, f);
  if (n < 0) {
    // No urgent byte waiting reads as "would block" on the original platform.
    if ((flags & PF_MSG_OOB) && errno == EINVAL) return fail_wsa(PF_WSAEWOULDBLOCK);
    return fail_errno();
  }
  return ok((int)n);
}

extern "C" int pf_shutdown(pf_socket_t s, int how) {
  if (!started()) return PF_SOCKET_ERROR;
  int h = how == PF_SD_RECEIVE ? SHUT_RD
          : how == PF_SD_SEND  ? SHUT_WR
          : how == PF_SD_BOTH  ? SHUT_RDWR
                               : -1;
  if (h < 0) return fail_wsa(PF_WSAEINVAL);
  // The sets are updated only after the system call succeeds, so a failed shutdown does not block
  // later sends or receives.
  if (shutdown(s, h) != 0) return fail_errno();
  std::lock_guard<std::mutex> lock(g_shut_mu);
  if (how != PF_SD_SEND) g_shut_recv.insert(s);
  if (how != PF_SD_RECEIVE) g_shut_send.insert(s);
  return ok(0);
}

extern "C" int pf_closesocket(pf_socket_t s) {
  if (!started()) return PF_SOCKET_ERROR;
  if (!is_socket(s)) return fail_wsa(PF_WSAENOTSOCK);
  {
    // Entries go before close: once the number is free, another thread can get it for a new
    // socket, and erasing later could remove that socket's marks.
    std::lock_guard<std::mutex> lock(g_shut_mu);
    g_shut_send.erase(s);
    g_shut_recv.erase(s);
  }
  // On Linux the descriptor is released even when close reports EINTR, so this counts as closed
  // and must not be retried.
  if (close(s) != 0 && errno != EINTR) return fail_errno();
  return ok(0);
}

extern "C" int pf_ioctlsocket(pf_socket_t s, uint32_t cmd, uint32_t* arg) {
  if (!started()) return PF_SOCKET_ERROR;
  if (arg == nullptr) return fail_wsa(PF_WSAEFAULT);
  if (!is_socket(s)) return fail_wsa(PF_WSAENOTSOCK);
  if (cmd == PF_FIONBIO) {
    int fl = fcntl(s, F_GETFL);
    if (fl < 0) return fail_errno();
    // Only the one bit changes; writing O_NONBLOCK alone would drop the other status flags.
    fl = *arg ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    if (fcntl(s, F_SETFL, fl) != 0) return fail_errno();
    return ok(0);
  }
  if (cmd == PF_FIONREAD) {
    int n = 0;
    if (ioctl(s, FIONREAD, &n) != 0) return fail_errno();
    *arg = (uint32_t)n;
    return ok(0);
  }
  return fail_wsa(PF_WSAEINVAL);
}

namespace {

// Maps a Windows (level, name) to the system's; false when unknown.
bool map_option(int level, int name, int* lv, int* nm) {
  if (level == PF_SOL_SOCKET) {
    *lv = SOL_SOCKET;
    switch (name) {
      case PF_SO_REUSEADDR: *nm = SO_REUSEADDR; return true;
      case PF_SO_KEEPALIVE: *nm = SO_KEEPALIVE; return true;
      case PF_SO_BROADCAST: *nm = SO_BROADCAST; return true;
      case PF_SO_LINGER: *nm = SO_LINGER; return true;
      case PF_SO_OOBINLINE: *nm = SO_OOBINLINE; return true;
      case PF_SO_SNDBUF: *nm = SO_SNDBUF; return true;
      case PF_SO_RCVBUF: *nm = SO_RCVBUF; return true;
      case PF_SO_ERROR: *nm = SO_ERROR; return true;
      case PF_SO_TYPE: *nm = SO_TYPE; return true;
      default: return false;
    }
  }
  if (level == PF_IPPROTO_TCP && name == PF_TCP_NODELAY) {
    *lv = IPPROTO_TCP;
    *nm = TCP_NODELAY;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int pf_setsockopt(pf_socket_t s, int level, int name, const void* value, int len) {
  if (!started()) return PF_SOCKET_ERROR;
  int lv = 0, nm = 0;
  // SO_ERROR and SO_TYPE are mapped for pf_getsockopt but can only be read, so setting them is
  // refused.
  if (!map_option(level, name, &lv, &nm) || nm == SO_ERROR || nm == SO_TYPE) {
    return fail_wsa(PF_WSAENOPROTOOPT);
  }
  if (value == nullptr || len < 1) return fail_wsa(PF_WSAEFAULT);
  int rc;
  // The caller's record has two 16-bit fields and the system's has two ints, so {1, 5} must be
  // rebuilt to keep meaning a five-second linger.
  if (nm == SO_LINGER && lv == SOL_SOCKET) {
    if (len < (int)sizeof(pf_linger)) return fail_wsa(PF_WSAEFAULT);
    pf_linger w;
    memcpy(&w, value, sizeof w);
    struct linger l = {w.l_onoff ? 1 : 0, (int)w.l_linger};
    rc = setsockopt(s, lv, nm, &l, sizeof l);
  } else {
    // Windows passes a BOOL or int; a single byte counts as well.
    int v = 0;
    // With fewer bytes than an int the first byte alone counts, so a one-byte 1 becomes the int 1.
    if (len >= (int)sizeof(int)) {
      memcpy(&v, value, sizeof v);
    } else {
      v = *static_cast<const unsigned char*>(value);
    }
    rc = setsockopt(s, lv, nm, &v, sizeof v);
  }
  if (rc != 0) return fail_errno();
  return ok(0);
}

extern "C" int pf_getsockopt(pf_socket_t s, int level, int name, void* value, int* len) {
  if (!started()) return PF_SOCKET_ERROR;
  int lv = 0, nm = 0;
  if (!map_option(level, name, &lv, &nm)) return fail_wsa(PF_WSAENOPROTOOPT);
  if (value == nullptr || len == nullptr) return fail_wsa(PF_WSAEFAULT);
  if (nm == SO_LINGER && lv == SOL_SOCKET) {
    if (*len < (int)sizeof(pf_linger)) return fail_wsa(PF_WSAEFAULT);
    struct linger l;
    socklen_t sl = sizeof l;
    if (getsockopt(s, lv, nm, &l, &sl) != 0) return fail_errno();
    pf_linger w = {(uint16_t)(l.l_onoff ? 1 : 0), (uint16_t)l.l_linger};
    memcpy(value, &w, sizeof w);
    *len = (int)sizeof w;
    return ok(0);
  }
  if (*len < (int)sizeof(int)) return fail_wsa(PF_WSAEFAULT);
  int v = 0;
  socklen_t sl = sizeof v;
  if (getsockopt(s, lv, nm, &v, &sl) != 0) return fail_errno();
  // The pending error is an errno value and needs translating; 0 must stay 0. Reading SO_ERROR
  // also clears it in the system, so callers get each error once.
  if (nm == SO_ERROR && lv == SOL_SOCKET && v != 0) v = wsa_from_errno(v);
  if (nm == SO_TYPE && lv == SOL_SOCKET) {
    v = v == SOCK_STREAM      ? PF_SOCK_STREAM
        : v == SOCK_DGRAM     ? PF_SOCK_DGRAM
        : v == SOCK_SEQPACKET ? PF_SOCK_SEQPACKET
                              : v;
  }
  // The system promises only a nonzero value for an option that is on, so it is brought to 1 for
  // callers that compare with TRUE. Buffer sizes must stay out of this list.
  if ((nm == SO_KEEPALIVE || nm == SO_REUSEADDR || nm == SO_OOBINLINE || nm == SO_BROADCAST ||
       nm == TCP_NODELAY) &&
      v != 0) {
    v = 1;
  }
  memcpy(value, &v, sizeof v);
  *len = (int)sizeof v;
  return ok(0);
}

extern "C" int pf_getpeername(pf_socket_t s, pf_sockaddr_in* addr, int* len) {
  if (!started()) return PF_SOCKET_ERROR;
  if (addr == nullptr) return fail_wsa(PF_WSAEFAULT);
  struct sockaddr_in n;
  socklen_t nl = sizeof n;
  if (getpeername(s, reinterpret_cast<struct sockaddr*>(&n), &nl) != 0) return fail_errno();
  int rc = from_native(n, addr, len);
  return rc ? fail_wsa(rc) : ok(0);
}

extern "C" int pf_getsockname(pf_socket_t s, pf_sockaddr_in* addr, int* len) {
  if (!started()) return PF_SOCKET_ERROR;
  if (addr == nullptr) return fail_wsa(PF_WSAEFAULT);
  struct sockaddr_in n;
  socklen_t nl = sizeof n;
  if (getsockname(s, reinterpret_cast<struct sockaddr*>(&n), &nl) != 0) return fail_errno();
  int rc = from_native(n, addr, len);
  return rc ? fail_wsa(rc) : ok(0);
}

extern "C" void pf_fd_zero(pf_fd_set* set) {
  if (set) set->count = 0;
}

// A duplicate or a socket beyond the 64th is dropped without a sign; pf_fd_isset afterwards tells
// whether the socket is in the set.
extern "C" void pf_fd_set_add(pf_socket_t s, pf_fd_set* set) {
  if (set == nullptr || pf_fd_isset(s, set)) return;
  if (set->count < PF_FD_SETSIZE) set->sockets[set->count++] = s;
}

extern "C" int pf_fd_isset(pf_socket_t s, const pf_fd_set* set) {
  if (set == nullptr) return 0;
  for (uint32_t i = 0; i < set->count && i < PF_FD_SETSIZE; i++) {
    if (set->sockets[i] == s) return 1;
  }
  return 0;
}

// Flattens the sets into one poll array, with kinds recording which set an entry came from, then
// rebuilds the sets from the results. They are not written until poll succeeds, so after an error
// they still hold what the caller asked for.
extern "C" int pf_select(pf_fd_set* readfds, pf_fd_set* writefds, pf_fd_set* exceptfds,
                         const pf_timeval* timeout) {
  if (!started()) return PF_SOCKET_ERROR;
  pf_fd_set* sets[3] = {readfds, writefds, exceptfds};
  const short wanted[3] = {POLLIN, POLLOUT, POLLPRI};
  struct pollfd fds[3 * PF_FD_SETSIZE];
  int kinds[3 * PF_FD_SETSIZE];
  int n = 0;
  for (int k = 0; k < 3; k++) {
    if (sets[k] == nullptr) continue;
    if (sets[k]->count > PF_FD_SETSIZE) return fail_wsa(PF_WSAEINVAL);
    for (uint32_t i = 0; i < sets[k]->count; i++) {
      if (!is_socket(sets[k]->sockets[i])) return fail_wsa(PF_WSAENOTSOCK);
      fds[n].fd = sets[k]->sockets[i];
      fds[n].events = wanted[k];
      fds[n].revents = 0;
      kinds[n] = k;
      n++;
    }
  }
  if (n == 0) return fail_wsa(PF_WSAEINVAL);
  int ms = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return fail_wsa(PF_WSAEINVAL);
    // Microseconds round up so that a short wait does not become none: 1 gives 1 ms, and 1 s plus
    // 500001 gives 1501 ms. Seconds times 1000 can pass the int range, hence the 64-bit sum and
    // the cap below.
    int64_t total = (int64_t)timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
    ms = total > 0x7FFFFFFF ? 0x7FFFFFFF : (int)total;
  }
  int rc = poll(fds, (nfds_t)n, ms);
  if (rc < 0) return fail_errno();
  int ready = 0;
  for (int k = 0; k < 3; k++) {
    if (sets[k]) sets[k]->count = 0;
  }
  for (int i = 0; i < n; i++) {
    int k = kinds[i];
    short got = fds[i].revents;
    // A hang-up or error counts as readable and writable because the next recv or send would
    // return at once. Errors also go to the third set, where Windows programs look for a failed
    // non-blocking connect.
    bool is_ready = k == 0   ? (got & (POLLIN | POLLHUP | POLLERR)) != 0
                    : k == 1 ? (got & (POLLOUT | POLLERR | POLLHUP)) != 0
                             : (got & (POLLPRI | POLLERR)) != 0;
    if (is_ready) {
      // The handles come from fds, so refilling the caller's arrays does not disturb the loop. A
      // socket ready in two sets counts twice.
      sets[k]->sockets[sets[k]->count++] = fds[i].fd;
      ready++;
    }
  }
  return ok(ready);
}

extern "C" uint32_t pf_inet_addr(const char* text) {
  struct in_addr a;
  if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return PF_INADDR_NONE;
  return a.s_addr;
}

extern "C" uint16_t pf_htons(uint16_t v) { return htons(v); }
extern "C" uint16_t pf_ntohs(uint16_t v) { return ntohs(v); }
extern "C" uint32_t pf_htonl(uint32_t v) { return htonl(v); }
extern "C" uint32_t pf_ntohl(uint32_t v) { return ntohl(v); }
