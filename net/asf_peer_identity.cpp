// Who is at the other end of an accepted connection, as the OS knows it:
// the peer credentials of the Unix-domain socket behind a named pipe, and
// for a TCP connection from this machine the owner of the peer's socket in
// the kernel's socket table.  Nothing here reads what the peer says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "net/asf_internal.h"
#include "net/net_pipe_driver.h"
#include "net/net_socket_driver.h"
#include "net/net_transport.h"

namespace {

bool name_of(unsigned uid, int* gid, char* name, int size) {
  struct passwd pw, *res = nullptr;
  char buf[2048];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) != 0 || !res) return false;
  *gid = static_cast<int>(pw.pw_gid);
  snprintf(name, static_cast<size_t>(size), "%s", pw.pw_name);
  return true;
}

// The uid owning the socket whose local end is `peer` and remote end `us`
// in /proc/net/tcp, or -1.
long tcp_owner(const sockaddr_in& peer, const sockaddr_in& us) {
  FILE* f = fopen("/proc/net/tcp", "re");
  if (!f) return -1;
  char line[512];
  long uid = -1;
  if (!fgets(line, sizeof line, f)) {
    fclose(f);
    return -1;
  }
  while (fgets(line, sizeof line, f)) {
    unsigned la, lp, ra, rp, st;
    unsigned long u;
    if (sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %*x:%*x %*x:%*x %*x %lu", &la, &lp, &ra, &rp, &st,
               &u) != 6)
      continue;
    if (la == peer.sin_addr.s_addr && lp == ntohs(peer.sin_port) && ra == us.sin_addr.s_addr &&
        rp == ntohs(us.sin_port)) {
      uid = static_cast<long>(u);
      break;
    }
  }
  fclose(f);
  return uid;
}

int tcp_identity(const net_driver_part* d, int* uid, int* gid, char* name, int size) {
  const soc_data* sd = static_cast<const soc_data*>(d->data);
  if (!sd || sd->socket < 0) return -1;
  sockaddr_in peer{}, us{};
  socklen_t pl = sizeof peer, ul = sizeof us;
  if (getpeername(sd->socket, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
      getsockname(sd->socket, reinterpret_cast<sockaddr*>(&us), &ul) != 0 ||
      peer.sin_family != AF_INET)
    return -1;
  // Only a peer on this machine has an entry in our socket table.
  if (peer.sin_addr.s_addr != us.sin_addr.s_addr && (ntohl(peer.sin_addr.s_addr) >> 24) != 127)
    return -1;
  long owner = tcp_owner(peer, us);
  if (owner < 0) return -1;
  *uid = static_cast<int>(owner);
  return name_of(static_cast<unsigned>(owner), gid, name, size) ? 0 : -1;
}

}  // namespace

int asf_peer_os_identity(asf_assoc* a, int* uid, int* gid, char* name, int name_size) {
  if (!asf_assoc_valid(a) || !a->transport || !uid || !gid || !name || name_size < 2) return -1;
  const net_driver_part* d = &a->transport->drv;
  if (d->protocol_id == NET_PROTO_IPCNMP) {
    pf_pipe_peer peer{};
    asf_service_block sb{};
    if (npipe_peer_identity(d, &peer, &sb) != 0) return -1;
    *uid = static_cast<int>(peer.uid);
    *gid = static_cast<int>(peer.gid);
    snprintf(name, static_cast<size_t>(name_size), "%s", peer.user);
    return 0;
  }
  if (d->protocol_id == NET_PROTO_SOCTCP) return tcp_identity(d, uid, gid, name, name_size);
  return -1;
}
