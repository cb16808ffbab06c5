// Host and service look-ups: the system's (getaddrinfo, getnameinfo,
// getservbyname_r, gethostname), replaceable by hooks, and the Windows
// Sockets-style wrappers with per-thread results.
#include "platform/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/wsa_state.h"

namespace {

// Answers host and service queries in two layers. The pf_lookup_ functions take a copy of the hook
// table and call one hook, by default the matching sys_ function here. The pf_get functions first
// require pf::wsa_started, then call that lower layer and turn its code into the Windows Sockets
// style: null or -1 plus the thread's socket error. Records they return point into t_host and
// t_serv, so a later successful call of the same kind on that thread overwrites them. Text copied
// by copy_text is cut to fit and terminated, which needs a size of at least 1.
void copy_text(char* dst, size_t size, const char* src) {
  size_t n = strlen(src);
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Codes without a case, such as EAI_NONAME, become PF_WSAHOST_NOT_FOUND.
int gai_to_wsa(int rc) {
  switch (rc) {
    case EAI_AGAIN: return PF_WSATRY_AGAIN;
    case EAI_FAIL: return PF_WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return PF_WSANO_DATA;
#endif
    case EAI_MEMORY: return PF_WSAENOBUFS;
    default: return PF_WSAHOST_NOT_FOUND;
  }
}

int sys_host_name(char* buf, size_t size) {
  if (buf == nullptr || size == 0) return PF_WSAEFAULT;
  char tmp[256];
  if (gethostname(tmp, sizeof tmp) != 0) return PF_WSAENETDOWN;
  // POSIX leaves open whether a cut-off name is terminated, and the strlen below relies on a NUL.
  tmp[sizeof tmp - 1] = '\0';
  if (strlen(tmp) + 1 > size) return PF_WSAEFAULT;
  strcpy(buf, tmp);
  return 0;
}

int sys_host_by_name(const char* name, pf_host_result* out) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo can list the same address once per type, and the repeats
  // would use up the PF_MAX_HOST_ADDRS slots.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo* res = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &res);
  if (rc != 0) return gai_to_wsa(rc);
  // This also sets count to 0, which the loop below uses as the index of the next free slot.
  memset(out, 0, sizeof *out);
  copy_text(out->name, sizeof out->name, res->ai_canonname ? res->ai_canonname : name);
  out->addrtype = AF_INET;
  out->length = 4;
  for (struct addrinfo* ai = res; ai && out->count < PF_MAX_HOST_ADDRS; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET) continue;
    const struct sockaddr_in* sin = reinterpret_cast<const struct sockaddr_in*>(ai->ai_addr);
    memcpy(out->addrs[out->count++], &sin->sin_addr, 4);
  }
  freeaddrinfo(res);
  return out->count > 0 ? 0 : PF_WSANO_DATA;
}

int sys_host_by_addr(const void* addr, int len, int type, pf_host_result* out) {
  if (addr == nullptr || type != AF_INET || len != 4) return PF_WSAEFAULT;
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  memcpy(&sin.sin_addr, addr, 4);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name an error; otherwise the numeric address would come
  // back as the host.
  int rc = getnameinfo(reinterpret_cast<struct sockaddr*>(&sin), sizeof sin, host, sizeof host,
                       nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return gai_to_wsa(rc);
  memset(out, 0, sizeof *out);
  copy_text(out->name, sizeof out->name, host);
  out->addrtype = AF_INET;
  out->length = 4;
  out->count = 1;
  memcpy(out->addrs[0], addr, 4);
  return 0;
}

int sys_serv_by_name(const char* name, const char* proto, pf_serv_result* out) {
  struct servent se, *res = nullptr;
  char buf[4096];
  if (getservbyname_r(name, proto, &se, buf, sizeof buf, &res) != 0 || res == nullptr) {
    return PF_WSANO_DATA;
  }
  memset(out, 0, sizeof *out);
  copy_text(out->name, sizeof out->name, res->s_name);
  // The system gives the port in network order; the result holds host order, and pf_getservbyname
  // converts it back.
  out->port = ntohs((uint16_t)res->s_port);
  copy_text(out->proto, sizeof out->proto, res->s_proto ? res->s_proto : (proto ? proto : ""));
  return 0;
}

std::mutex g_hooks_mu;
pf_lookup_hooks g_hooks = {sys_host_name, sys_host_by_name, sys_host_by_addr, sys_serv_by_name};

// Returns a copy so that the hook runs with the mutex released: a slow look-up does not hold up
// other threads, and a hook may itself call these functions. A look-up already under way can
// therefore still use the old hooks after pf_set_lookup_hooks returns.
pf_lookup_hooks current_hooks() {
  std::lock_guard<std::mutex> lock(g_hooks_mu);
  return g_hooks;
}

// Per-thread records behind the Windows Sockets-style results.
struct HostEntry {
  // The pointers in ent and addr_list lead into this same record, so a plain copy of a HostEntry
  // would still point at the old one.
  pf_host_result r;
  char* aliases[1];
  char* addr_list[PF_MAX_HOST_ADDRS + 1];
  pf_hostent ent;
};
struct ServEntry {
  pf_serv_result r;
  char* aliases[1];
  pf_servent ent;
};
thread_local HostEntry t_host;
thread_local ServEntry t_serv;

// Copies r into the thread's record and builds the pointers there, because the caller's r is a
// local that is gone once the caller returns.
pf_hostent* fill_host(const pf_host_result& r) {
  t_host.r = r;
  t_host.aliases[0] = nullptr;
  // An installed hook may report any count, so it is held to 0 through PF_MAX_HOST_ADDRS;
  // addr_list has one more slot for the closing null.
  int n = r.count < 0 ? 0 : (r.count > PF_MAX_HOST_ADDRS ? PF_MAX_HOST_ADDRS : r.count);
  for (int i = 0; i < n; i++) t_host.addr_list[i] = reinterpret_cast<char*>(t_host.r.addrs[i]);
  t_host.addr_list[n] = nullptr;
  t_host.r.name[sizeof t_host.r.name - 1] = '\0';
  t_host.ent.h_name = t_host.r.name;
  t_host.ent.h_aliases = t_host.aliases;
  t_host.ent.h_addrtype = (int16_t)r.addrtype;
  t_host.ent.h_length = (int16_t)r.length;
  t_host.ent.h_addr_list = t_host.addr_list;
  pf_wsa_set_last_error(0);
  return &t_host.ent;
}

// Tests the characters alone, so "1.2" passes too; pf_gethostbyname leaves the real check to
// inet_pton and asks the hook when that rejects the name.
bool is_dotted_quad(const char* s) {
  if (*s == '\0') return false;
  for (const char* p = s; *p; p++) {
    if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
  }
  return true;
}

bool check_started() {
  if (pf::wsa_started()) return true;
  pf_wsa_set_last_error(PF_WSANOTINITIALISED);
  return false;
}

}  // namespace

extern "C" void pf_set_lookup_hooks(const pf_lookup_hooks* hooks) {
  std::lock_guard<std::mutex> lock(g_hooks_mu);
  // Each slot is decided by itself, so a table with a single hook puts the other three back to the
  // system's look-ups, whatever was installed before.
  g_hooks.host_name = hooks && hooks->host_name ? hooks->host_name : sys_host_name;
  g_hooks.host_by_name = hooks && hooks->host_by_name ? hooks->host_by_name : sys_host_by_name;
  g_hooks.host_by_addr = hooks && hooks->host_by_addr ? hooks->host_by_addr : sys_host_by_addr;
  g_hooks.serv_by_name = hooks && hooks->serv_by_name ? hooks->serv_by_name : sys_serv_by_name;
}

extern "C" int pf_lookup_host_name(char* buf, size_t size) {
  return current_hooks().host_name(buf, size);
}
extern "C" int pf_lookup_host_by_name(const char* name, pf_host_result* out) {
  if (name == nullptr || out == nullptr) return PF_WSAEFAULT;
  return current_hooks().host_by_name(name, out);
}
extern "C" int pf_lookup_host_by_addr(const void* addr, int len, int type, pf_host_result* out) {
  if (addr == nullptr || out == nullptr) return PF_WSAEFAULT;
  return current_hooks().host_by_addr(addr, len, type, out);
}
extern "C" int pf_lookup_serv_by_name(const char* name, const char* proto, pf_serv_result* out) {
  if (name == nullptr || out == nullptr) return PF_WSAEFAULT;
  return current_hooks().serv_by_name(name, proto, out);
}

extern "C" pf_hostent* pf_gethostbyname(const char* name) {
  if (!check_started()) return nullptr;
  if (name == nullptr) {
    pf_wsa_set_last_error(PF_WSAEFAULT);
    return nullptr;
  }
  pf_host_result r;
  memset(&r, 0, sizeof r);
  struct in_addr a;
  if (is_dotted_quad(name) && inet_pton(AF_INET, name, &a) == 1) {
    copy_text(r.name, sizeof r.name, name);
    r.addrtype = AF_INET;
    r.length = 4;
    r.count = 1;
    memcpy(r.addrs[0], &a, 4);
    return fill_host(r);
  }
  int rc = pf_lookup_host_by_name(name, &r);
  if (rc != 0) {
    pf_wsa_set_last_error(rc);
    return nullptr;
  }
  return fill_host(r);
}

extern "C" pf_hostent* pf_gethostbyaddr(const char* addr, int len, int type) {
  if (!check_started()) return nullptr;
  pf_host_result r;
  memset(&r, 0, sizeof r);
  int rc = pf_lookup_host_by_addr(addr, len, type, &r);
  if (rc != 0) {
    pf_wsa_set_last_error(rc);
    return nullptr;
  }
  return fill_host(r);
}

extern "C" pf_servent* pf_getservbyname(const char* name, const char* proto) {
  if (!check_started()) return nullptr;
  pf_serv_result r;
  memset(&r, 0, sizeof r);
  int rc = pf_lookup_serv_by_name(name, proto, &r);
  if (rc != 0) {
    pf_wsa_set_last_error(rc);
    return nullptr;
  }
  t_serv.r = r;
  t_serv.r.name[sizeof t_serv.r.name - 1] = '\0';
  t_serv.r.proto[sizeof t_serv.r.proto - 1] = '\0';
  t_serv.aliases[0] = nullptr;
  t_serv.ent.s_name = t_serv.r.name;
  t_serv.ent.s_aliases = t_serv.aliases;
  // The field is signed: on a little-endian machine port 144 (0x0090) is stored as 0x9000 and
  // reads as negative, though its bytes are in network order.
  t_serv.ent.s_port = (int16_t)htons(r.port);
  t_serv.ent.s_proto = t_serv.r.proto;
  pf_wsa_set_last_error(0);
  return &t_serv.ent;
}

extern "C" int pf_gethostname(char* name, int namelen) {
  if (!check_started()) return -1;
  if (name == nullptr || namelen <= 0) {
    pf_wsa_set_last_error(PF_WSAEFAULT);
    return -1;
  }
  int rc = pf_lookup_host_name(name, (size_t)namelen);
  if (rc != 0) {
    pf_wsa_set_last_error(rc);
    return -1;
  }
  pf_wsa_set_last_error(0);
  return 0;
}
