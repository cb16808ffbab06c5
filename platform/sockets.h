// Windows Sockets 1.1 over this machine's BSD sockets.
//
// What callers may rely on:
// - pf_wsa_startup must come first: it reports version 1.1 (and only 1.1)
//   and counts start-ups; every call before it, or after the last
//   pf_wsa_cleanup, fails with PF_WSANOTINITIALISED.
// - Socket handles are ints; PF_INVALID_SOCKET and PF_SOCKET_ERROR (-1)
//   report failure, with the Windows Sockets code in pf_wsa_get_last_error
//   (platform/last_error.h): PF_WSAEWOULDBLOCK for a non-blocking call that
//   would wait (also a connect in progress), PF_WSAEINTR when a signal
//   interrupted the call, PF_WSAECONNRESET when the peer is gone, and so on.
// - Sending never raises SIGPIPE: a peer's close is an error return.
// - Option levels, names and values are the Windows ones (PF_SOL_SOCKET,
//   PF_SO_*, PF_IPPROTO_TCP / PF_TCP_NODELAY, pf_linger) and addresses are
//   pf_sockaddr_in records; only IPv4 (PF_AF_INET) exists, other families
//   give PF_WSAEAFNOSUPPORT.
// - Host and service look-ups are in platform/lookup.h.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int pf_socket_t;
#define PF_INVALID_SOCKET (-1)
#define PF_SOCKET_ERROR (-1)

#define PF_WINSOCK_VERSION 0x0101u  // major in the low byte: 1.1

typedef struct pf_wsadata {
  uint16_t version;       // the version to use: 1.1
  uint16_t high_version;  // the highest this layer supports: 1.1
  char description[257];
  char system_status[129];
  uint16_t max_sockets;
  uint16_t max_udp_dg;
} pf_wsadata;

// 0, or PF_WSAVERNOTSUPPORTED when the caller asks for less than 1.1.
int pf_wsa_startup(uint16_t version_requested, pf_wsadata* data);
// 0, or PF_SOCKET_ERROR (PF_WSANOTINITIALISED) without a start-up.
int pf_wsa_cleanup(void);
// Start-ups not yet cleaned up.
int pf_wsa_startup_count(void);

#define PF_AF_INET 2
#define PF_SOCK_STREAM 1
#define PF_SOCK_DGRAM 2
#define PF_SOCK_SEQPACKET 5
#define PF_IPPROTO_TCP 6
#define PF_INADDR_ANY 0u
#define PF_INADDR_NONE 0xFFFFFFFFu

typedef struct pf_sockaddr_in {
  int16_t sin_family;  // PF_AF_INET
  uint16_t sin_port;   // network order
  uint32_t sin_addr;   // network order
  char sin_zero[8];
} pf_sockaddr_in;

// Flags of send and recv.
#define PF_MSG_OOB 0x1
#define PF_MSG_PEEK 0x2
// shutdown directions.
#define PF_SD_RECEIVE 0
#define PF_SD_SEND 1
#define PF_SD_BOTH 2
// ioctlsocket commands.
#define PF_FIONBIO 0x8004667Eu
#define PF_FIONREAD 0x4004667Fu
// Options.
#define PF_SOL_SOCKET 0xFFFF
#define PF_SO_REUSEADDR 0x0004
#define PF_SO_KEEPALIVE 0x0008
#define PF_SO_BROADCAST 0x0020
#define PF_SO_LINGER 0x0080
#define PF_SO_OOBINLINE 0x0100
#define PF_SO_SNDBUF 0x1001
#define PF_SO_RCVBUF 0x1002
#define PF_SO_ERROR 0x1007  // get only; the value is a PF_WSA* code
#define PF_SO_TYPE 0x1008   // get only
#define PF_TCP_NODELAY 0x0001

typedef struct pf_linger {
  uint16_t l_onoff;
  uint16_t l_linger;  // seconds
} pf_linger;

pf_socket_t pf_socket(int af, int type, int protocol);
int pf_bind(pf_socket_t s, const pf_sockaddr_in* addr, int len);
int pf_connect(pf_socket_t s, const pf_sockaddr_in* addr, int len);
int pf_listen(pf_socket_t s, int backlog);
// addr and len may be null.
pf_socket_t pf_accept(pf_socket_t s, pf_sockaddr_in* addr, int* len);
// Bytes sent (maybe fewer than len), or PF_SOCKET_ERROR.
int pf_send(pf_socket_t s, const void* buf, int len, int flags);
// Bytes received, 0 when the peer closed, or PF_SOCKET_ERROR.
int pf_recv(pf_socket_t s, void* buf, int len, int flags);
int pf_shutdown(pf_socket_t s, int how);
// PF_WSAENOTSOCK for a handle that is not a socket (nothing is closed).
int pf_closesocket(pf_socket_t s);
int pf_ioctlsocket(pf_socket_t s, uint32_t cmd, uint32_t* arg);
int pf_setsockopt(pf_socket_t s, int level, int name, const void* value, int len);
int pf_getsockopt(pf_socket_t s, int level, int name, void* value, int* len);
int pf_getpeername(pf_socket_t s, pf_sockaddr_in* addr, int* len);
int pf_getsockname(pf_socket_t s, pf_sockaddr_in* addr, int* len);

#define PF_FD_SETSIZE 64
typedef struct pf_fd_set {
  uint32_t count;
  pf_socket_t sockets[PF_FD_SETSIZE];
} pf_fd_set;

typedef struct pf_timeval {
  int32_t tv_sec;
  int32_t tv_usec;
} pf_timeval;

void pf_fd_zero(pf_fd_set* set);
void pf_fd_set_add(pf_socket_t s, pf_fd_set* set);
int pf_fd_isset(pf_socket_t s, const pf_fd_set* set);

// select's contract: each set given is reduced to its ready sockets; the
// result is the number of ready entries in all sets, 0 at the time-out
// (a null timeout waits without limit), or PF_SOCKET_ERROR (PF_WSAEINVAL
// when no set holds a socket, PF_WSAEINTR when interrupted).
int pf_select(pf_fd_set* readfds, pf_fd_set* writefds, pf_fd_set* exceptfds,
              const pf_timeval* timeout);

// Dotted IPv4 text to an address in network order, PF_INADDR_NONE when the
// text is not one.
uint32_t pf_inet_addr(const char* text);
uint16_t pf_htons(uint16_t v);
uint16_t pf_ntohs(uint16_t v);
uint32_t pf_htonl(uint32_t v);
uint32_t pf_ntohl(uint32_t v);

#ifdef __cplusplus
}
#endif
