// Set-up shared by the transport and session tests: a blank service block,
// starting and stopping every protocol, and loopback listening and connected
// sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <cstdint>

#include "net/asf_objects.h"
#include "net/net_transport.h"

// A zeroed service block that waits without limit.
inline asf_service_block blank_block() {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.timeout = -1;
  return sb;
}

// Starts every configured protocol; returns what net_start returns.
inline int net_start_all() {
  asf_service_block s = blank_block();
  net_init_entry all[] = {{""}};
  net_init_params p{NET_INIT_LAYER_START, 1, all};
  return net_start(&s, &p);
}

inline void net_stop_all() {
  asf_service_block s = blank_block();
  net_stop(&s, nullptr);
}

// A TCP socket listening on a free loopback port, which goes to *port.
inline int listen_socket(uint16_t* port) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  ::listen(l, 4);
  socklen_t len = sizeof sin;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len);
  *port = ntohs(sin.sin_port);
  return l;
}

// A TCP socket connected to the loopback port (the connect is not checked:
// a test sees a failure in what it then reads).
inline int connect_loopback(uint16_t port) {
  int c = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = htons(port);
  ::connect(c, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  return c;
}
