// The socket calls of the socket drivers: each repeated while interrupted,
// each failure stored in the OS error cell as the system's number for the
// Windows Sockets error (a table per call; unlisted codes leave the cell as
// it was), and the select-based wait.
#include "base/thread_block.h"
#include "net/net_socket_driver.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace {
// Wraps the socket calls so that the drivers see one error scheme and no interruptions. A soc_x_
// function hands its call to retry, which repeats it while interrupted and otherwise passes a
// failure to note; that looks up the Windows Sockets code in the call's own table and stores the
// number in the OS error cell. Codes with no row leave the cell alone, so a caller who wants to
// recognise them clears the cell before the call. soc_wait stands apart: it waits on select and
// reports ready or not, without storing an error.
struct pair {
  int wsa;
  int number;
};

// E(EINTR) becomes PF_WSAEINTR; the macro is dropped again after the tables.
#define E(x) PF_WSA##x
// The pair {0, 0} ends the table, so it has to stay last. The same code may map differently per
// call: ENOTSOCK is 9 here and 38 in t_bind, so tables cannot be merged.
const pair t_accept[] = {{E(EINTR), 4},        {E(EFAULT), 14},
                         {E(EINVAL), 22},      {E(EMFILE), 24},
                         {E(EWOULDBLOCK), 35}, {E(EINPROGRESS), 36},
                         {E(ENOTSOCK), 9},     {E(EOPNOTSUPP), 45},
                         {E(ENETDOWN), 50},    {PF_WSANOTINITIALISED, 50},
                         {E(ENOBUFS), 55},     {0, 0}};
// bind_to in the driver steps the OSI selector when it finds "address in use" in the cell, which
// depends on the EADDRINUSE row.
const pair t_bind[] = {{E(EFAULT), 14},
                       {E(EINVAL), 9},
                       {E(EINPROGRESS), 36},
                       {E(ENOTSOCK), 38},
                       {E(EAFNOSUPPORT), 49},
                       {E(EADDRINUSE), 48},
                       {E(ENETDOWN), 13},
                       {E(ENOBUFS), 55},
                       {PF_WSANOTINITIALISED, 50},
                       {0, 0}};
const pair t_close[] = {{E(EINTR), 4},
                        {E(EWOULDBLOCK), 35},
                        {E(EINPROGRESS), 36},
                        {E(ENOTSOCK), 9},
                        {E(ENETDOWN), 50},
                        {PF_WSANOTINITIALISED, 50},
                        {0, 0}};
// A non-blocking connect reports EWOULDBLOCK on Windows. Mapping it to 36, the same as
// EINPROGRESS, is what lets soc_connect go on to wait instead of failing.
const pair t_connect[] = {{E(EINTR), 4},
                          {E(EFAULT), 14},
                          {E(EINVAL), 22},
                          {E(EMFILE), 9},
                          {E(EWOULDBLOCK), 36},
                          {E(EINPROGRESS), 36},
                          {E(ENOTSOCK), 38},
                          {E(EDESTADDRREQ), 39},
                          {E(EAFNOSUPPORT), 47},
                          {E(EADDRINUSE), 48},
                          {E(EADDRNOTAVAIL), 49},
                          {E(ENETDOWN), 50},
                          {PF_WSANOTINITIALISED, 50},
                          {E(ENETUNREACH), 51},
                          {E(ENOBUFS), 55},
                          {E(EISCONN), 56},
                          {E(ETIMEDOUT), 60},
                          {E(ECONNREFUSED), 61},
                          {0, 0}};
const pair t_ioctl[] = {{E(EINVAL), 22},   {E(EINPROGRESS), 36},       {E(ENOTSOCK), 9},
                        {E(ENETDOWN), 50}, {PF_WSANOTINITIALISED, 50}, {0, 0}};
const pair t_listen[] = {{E(EINVAL), 22},
                         {E(EMFILE), 24},
                         {E(EINPROGRESS), 36},
                         {E(ENOTSOCK), 38},
                         {E(EOPNOTSUPP), 45},
                         {E(EADDRINUSE), 48},
                         {E(ENETDOWN), 50},
                         {PF_WSANOTINITIALISED, 50},
                         {E(ENOBUFS), 55},
                         {E(EISCONN), 56},
                         {0, 0}};
// soc_receive and urgent_read tell "no data yet" from a real failure by the EWOULDBLOCK row.
const pair t_recv[] = {{E(EINTR), 4},
                       {E(EINVAL), 14},
                       {E(EWOULDBLOCK), 35},
                       {E(EINPROGRESS), 36},
                       {E(ENOTSOCK), 38},
                       {E(EMSGSIZE), 40},
                       {E(EOPNOTSUPP), 9},
                       {E(ENETDOWN), 50},
                       {PF_WSANOTINITIALISED, 50},
                       {E(ECONNABORTED), 53},
                       {E(ECONNRESET), 54},
                       {E(ENOTCONN), 57},
                       {E(ESHUTDOWN), 58},
                       {0, 0}};
// The EWOULDBLOCK row lets soc_send keep the buffer for a later try rather than report a broken
// connection.
const pair t_send[] = {{E(EINTR), 4},
                       {E(EACCES), 13},
                       {E(EFAULT), 14},
                       {E(EINVAL), 22},
                       {E(EWOULDBLOCK), 35},
                       {E(EINPROGRESS), 36},
                       {E(ENOTSOCK), 38},
                       {E(EMSGSIZE), 40},
                       {E(EOPNOTSUPP), 45},
                       {E(ENETDOWN), 50},
                       {PF_WSANOTINITIALISED, 50},
                       {E(ENETRESET), 9},
                       {E(ECONNABORTED), 53},
                       {E(ECONNRESET), 54},
                       {E(ENOBUFS), 55},
                       {E(ENOTCONN), 57},
                       {E(ESHUTDOWN), 58},
                       {0, 0}};
// EFAULT and EINVAL share one number here, so the cell cannot tell them apart after a failed
// option call.
const pair t_setsockopt[] = {{E(EFAULT), 14},
                             {E(EINVAL), 14},
                             {E(EINPROGRESS), 36},
                             {E(ENOTSOCK), 38},
                             {E(ENOPROTOOPT), 42},
                             {E(ENETDOWN), 50},
                             {PF_WSANOTINITIALISED, 50},
                             {E(ENETRESET), 52},
                             {E(ENOTCONN), 9},
                             {0, 0}};
const pair t_shutdown[] = {{E(EINVAL), 22},
                           {E(EINPROGRESS), 36},
                           {E(ENOTSOCK), 38},
                           {E(ENETDOWN), 50},
                           {PF_WSANOTINITIALISED, 50},
                           {E(ENOTCONN), 57},
                           {0, 0}};
const pair t_socket[] = {{E(EMFILE), 24},          {E(EINPROGRESS), 36},
                         {E(EPROTOTYPE), 41},      {E(EPROTONOSUPPORT), 43},
                         {E(ESOCKTNOSUPPORT), 13}, {E(EAFNOSUPPORT), 13},
                         {E(ENETDOWN), 50},        {PF_WSANOTINITIALISED, 50},
                         {E(ENOBUFS), 55},         {0, 0}};
#undef E

// Indexed by soc_call, so the order has to follow that enum. A missing entry would leave a null
// pointer at the end, which soc_map_error would then read through.
const pair* const tables[SOC_CALL_COUNT] = {t_accept,     t_bind,     t_close, t_connect,
                                            t_ioctl,      t_listen,   t_recv,  t_send,
                                            t_setsockopt, t_shutdown, t_socket};

// Stores the mapped number of the last socket error for a failed call.
void note(soc_call call) {
  // Zero means the code has no row, and the cell keeps its earlier value.
  int n = soc_map_error(call, pf_wsa_get_last_error());
  if (n) nt_errno_set(n);
}

// Reads the last socket error, so it has to run before another socket call can replace it.
bool interrupted() { return pf_wsa_get_last_error() == PF_WSAEINTR; }

// Runs f until it does not fail with an interruption; notes a failure.
template <typename F>
int retry(soc_call call, F f) {
  // There is no limit on repeats. On return after a failure the result is still PF_SOCKET_ERROR,
  // and the reason is in the cell.
  for (;;) {
    int r = f();
    if (r != PF_SOCKET_ERROR) return r;
    if (!interrupted()) {
      note(call);
      return r;
    }
  }
}
}  // namespace

extern "C" {

int soc_map_error(soc_call call, int wsa_error) {
  // A call number outside the tables gives 0, the same answer as an unlisted code.
  if (call < 0 || call >= SOC_CALL_COUNT) return 0;
  // EWOULDBLOCK gives 36 for a connect and 35 for an accept. The driver also calls this directly
  // to translate an error read from the socket itself.
  for (const pair* p = tables[call]; p->wsa; ++p)
    if (p->wsa == wsa_error) return p->number;
  return 0;
}

int soc_x_socket(int af, int type, int protocol) {
  // As an int, a failed Windows socket handle equals PF_SOCKET_ERROR, so retry's one test serves
  // for handles as well as for result codes.
  return retry(SOC_CALL_SOCKET, [&] { return pf_socket(af, type, protocol); });
}
int soc_x_bind(int s, const void* addr, int len) {
  // The cast only satisfies the parameter type: an OSI address comes through here too, and len
  // gives its real size.
  return retry(SOC_CALL_BIND,
               [&] { return pf_bind(s, static_cast<const pf_sockaddr_in*>(addr), len); });
}
int soc_x_connect(int s, const pf_sockaddr_in* addr, int len) {
  return retry(SOC_CALL_CONNECT, [&] { return pf_connect(s, addr, len); });
}
int soc_x_listen(int s, int backlog) {
  return retry(SOC_CALL_LISTEN, [&] { return pf_listen(s, backlog); });
}
int soc_x_accept(int s, pf_sockaddr_in* addr, int* len) {
  return retry(SOC_CALL_ACCEPT, [&] {
    // A failed accept may have changed *len, so it is put back; a repeat then offers the full room
    // again.
    int keep = len ? *len : 0;
    int r = pf_accept(s, addr, len);
    if (r == PF_SOCKET_ERROR && len) *len = keep;
    return r;
  });
}
int soc_x_send(int s, const void* buf, int len, int flags) {
  // A send may take fewer bytes than asked and still succeed; soc_send loops over the rest.
  return retry(SOC_CALL_SEND, [&] { return pf_send(s, buf, len, flags); });
}
int soc_x_recv(int s, void* buf, int len, int flags) {
  // A result of 0 is no error here: it passes through and tells the caller that the peer has
  // closed.
  return retry(SOC_CALL_RECV, [&] { return pf_recv(s, buf, len, flags); });
}
int soc_x_shutdown(int s, int how) {
  return retry(SOC_CALL_SHUTDOWN, [&] { return pf_shutdown(s, how); });
}
int soc_x_closesocket(int s) {
  return retry(SOC_CALL_CLOSESOCKET, [&] { return pf_closesocket(s); });
}
int soc_x_ioctl(int s, unsigned cmd, unsigned* arg) {
  return retry(SOC_CALL_IOCTL, [&] {
    // The value goes through a uint32_t of its own because that is the type the call takes; a null
    // arg sends 0 and drops the answer.
    uint32_t v = arg ? *arg : 0;
    int r = pf_ioctlsocket(s, cmd, &v);
    if (arg) *arg = v;
    return r;
  });
}
int soc_x_setsockopt(int s, int level, int name, const void* value, int len) {
  return retry(SOC_CALL_SETSOCKOPT, [&] { return pf_setsockopt(s, level, name, value, len); });
}

// Returns 0 when select reports the socket ready and -1 for both a time-out and an error. The
// result does not say which of the watched conditions was met.
int soc_wait(int socket, int seconds, int milliseconds, int kind) {
  // A wait of zero returns success without looking at the socket, so the call that follows has to
  // find out by itself.
  if (seconds == 0 && milliseconds == 0) return 0;
  pf_timeval tv;
  // Below 1000 ms the microseconds carry the wait: 250 gives 0 s and 250000. From 1000 up only
  // whole seconds count, so 2500 waits 2 s.
  if (milliseconds < 1000) {
    tv.tv_sec = seconds;
    tv.tv_usec = milliseconds * 1000;
  } else {
    tv.tv_sec = seconds + milliseconds / 1000;
    tv.tv_usec = 0;
  }
  const uint64_t start = pf_tick_ms();
  const int64_t total_ms = int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
  for (;;) {
    // select overwrites the sets with its answer, so they are built anew in each round.
    pf_fd_set rd, wr, ex;
    pf_fd_zero(&rd);
    pf_fd_zero(&wr);
    pf_fd_zero(&ex);
    bool r = kind == SOC_WAIT_READ || kind == SOC_WAIT_ANY || kind == SOC_WAIT_READ_EXC;
    bool w = kind == SOC_WAIT_WRITE || kind == SOC_WAIT_ANY || kind == SOC_WAIT_WRITE_EXC;
    bool x = kind == SOC_WAIT_ANY || kind == SOC_WAIT_READ_EXC || kind == SOC_WAIT_WRITE_EXC;
    if (r) pf_fd_set_add(socket, &rd);
    if (w) pf_fd_set_add(socket, &wr);
    if (x) pf_fd_set_add(socket, &ex);
    int n = pf_select(r ? &rd : nullptr, w ? &wr : nullptr, x ? &ex : nullptr, &tv);
    if (n > 0) return 0;
    // Only an interruption leads to another round.
    if (n == 0 || !interrupted()) return -1;
    // A wait below one second is repeated at its full length after an interruption; longer ones
    // are shortened first.
    if (tv.tv_sec > 0 || milliseconds >= 1000) {
      // Repeated with the whole seconds that remain by the clock.
      int64_t left = total_ms - static_cast<int64_t>(pf_tick_ms() - start);
      // With 20000 ms asked and 7400 gone, 12600 remain and the next round waits 12 s. Less than
      // one second left counts as timed out.
      if (left < 1000) return -1;
      tv.tv_sec = static_cast<int32_t>(left / 1000);
      tv.tv_usec = 0;
    }
  }
}

}  // extern "C"
