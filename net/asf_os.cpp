// The OS interface of the connectivity layer over the OS layer (nt_) and the
// platform services.  Each call is thin; the retry rule of the forward
// look-ups is the one piece of logic here.
#include "net/asf_os.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "oslib/nt_names.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/native_path.h"

namespace {

// Gives the connectivity layer its memory, locks, sleeping, look-ups and file access, sending some
// calls through a replaceable table of functions and the rest straight to the default service. One
// process-wide pointer selects the table and is loaded afresh at each use, so a change counts from
// the next call on. Look-up answers are copied into fixed-size records of the caller, cut to fit,
// so a result does not point into the provider's memory. The per-thread OS error cell carries
// failures out, and the retry loop reads it to tell a final failure from a silent one.
std::atomic<const asf_os_hooks*> g_hooks{nullptr};

// The acquire load pairs with the release store in asf_set_os_hooks, so a thread that sees the
// pointer also sees the table filled in before it. Callers keep the result in a local, so the null
// check and the call use the same table.
const asf_os_hooks* hooks() { return g_hooks.load(std::memory_order_acquire); }

// Size 0 asks calloc for 1 byte, so a null result means failure and not an empty request. asf_free
// and asf_mutex_destroy release this memory with free, so an alloc hook must return memory that
// free accepts.
void* os_calloc(size_t size) {
  const asf_os_hooks* h = hooks();
  if (h && h->alloc) return h->alloc(size);
  return calloc(1, size ? size : 1);
}

nt_hostent* host_by_name(const char* name) {
  const asf_os_hooks* h = hooks();
  return (h && h->host_by_name) ? h->host_by_name(name) : nt_gethostbyname(name);
}
nt_hostent* host_by_addr(const char* addr, int length, int type) {
  const asf_os_hooks* h = hooks();
  return (h && h->host_by_addr) ? h->host_by_addr(addr, length, type)
                                : nt_gethostbyaddr(addr, length, type);
}
pf_servent* serv_by_name(const char* name, const char* proto) {
  const asf_os_hooks* h = hooks();
  return (h && h->serv_by_name) ? h->serv_by_name(name, proto) : nt_getservbyname(name, proto);
}

// At most size - 1 characters are copied and strnlen looks no further, so a long input is cut:
// size 4 and "abcdef" give "abc". A null input gives an empty string.
void copy_text(char* out, size_t size, const char* in) {
  if (size == 0) return;
  size_t n = in ? strnlen(in, size - 1) : 0;
  if (n) memcpy(out, in, n);
  out[n] = '\0';
}

void copy_host(const nt_hostent* h, asf_host_record* out) {
  memset(out, 0, sizeof *out);
  copy_text(out->name, sizeof out->name, h->h_name);
  out->addrtype = h->h_addrtype;
  // The length is brought into 0 to 16 before it serves as a copy size: -1 becomes 0 and 20
  // becomes 16.
  int len = h->h_length;
  if (len < 0) len = 0;
  if (len > ASF_HOST_ADDR_MAX) len = ASF_HOST_ADDR_MAX;
  out->length = len;
  if (len > 0 && h->h_addr_list && h->h_addr_list[0])
    memcpy(out->addr, h->h_addr_list[0], (size_t)len);
}

// Tries a look-up under the retry rule: up to 31 tries; a failure with an
// error number ends at once; after the 16th failure each new try waits 1 s.
template <typename Fn>
bool lookup_with_retry(Fn try_once) {
  for (int failures = 0;;) {
    // A number left by an earlier call would look like a final failure, so the cell is cleared
    // before each try.
    nt_errno_set(0);
    if (try_once()) return true;
    failures++;
    if (nt_errno_get() != 0 || failures >= 31) return false;
    // Failures 1 to 16 lead straight to the next try and failures 17 to 30 sleep first, so 31
    // silent failures cost 14 sleeps.
    if (failures >= 17) asf_sleep(1);
  }
}

int errno_to_os(int e) {
  switch (e) {
    case ERANGE: return PF_ERANGE;
    case EACCES: return PF_EACCES;
    case ENOENT: return PF_ENOENT;
    case ENOMEM: return PF_ENOMEM;
    case EINVAL: return PF_EINVAL;
    default: return PF_EIO;
  }
}

}  // namespace

// The pointer is stored, not the table, so the table must stay valid while it is installed and
// while calls may still be using it.
extern "C" void asf_set_os_hooks(const asf_os_hooks* h) {
  g_hooks.store(h, std::memory_order_release);
}

extern "C" void* asf_alloc(int, size_t size) { return os_calloc(size); }

extern "C" int asf_free(int, void* p) {
  if (p == nullptr) return -1;
  free(p);
  return 0;
}

extern "C" int asf_mutex_create(asf_mutex* out, const char*, int) {
  if (out == nullptr) return -1;
  *out = nullptr;
  asf_mutex_cell* cell = static_cast<asf_mutex_cell*>(os_calloc(sizeof(asf_mutex_cell)));
  if (cell == nullptr) return -1;
  const asf_os_hooks* h = hooks();
  pf_mutex* m = nullptr;
  int rc = (h && h->mutex_create) ? h->mutex_create(&m) : pf_mutex_create(&m);
  cell->mutex = rc == 0 ? m : nullptr;
  *out = cell;
  return 0;
}

extern "C" int asf_mutex_destroy(asf_mutex m) {
  if (m == nullptr) return 0;
  if (m->mutex) pf_mutex_destroy(m->mutex);
  free(m);
  return 0;
}

extern "C" int asf_mutex_lock(asf_mutex m) {
  if (m && m->mutex) pf_mutex_lock(m->mutex);
  return 0;
}

extern "C" int asf_mutex_unlock(asf_mutex m) {
  if (m && m->mutex) pf_mutex_unlock(m->mutex);
  return 0;
}

extern "C" int asf_event_create(int* out, const char*) {
  if (out) *out = 0;
  return 0;
}
extern "C" int asf_event_wait(int*) { return 0; }
extern "C" int asf_event_post(int*) { return 0; }
extern "C" int asf_event_destroy(int*) { return 0; }

extern "C" void asf_sleep(unsigned seconds) {
  // The product is formed in 64 bits because 4294968 seconds already give 4294968000 ms, more than
  // 32 bits hold.
  uint64_t ms = (uint64_t)seconds * 1000u;
  if (ms >= PF_INFINITE) ms = PF_INFINITE - 1;  // never the "forever" value
  pf_sleep_ms((uint32_t)ms);
}

extern "C" struct nt_passwd* asf_getpwuid(int uid) { return nt_getpwuid(uid); }

extern "C" int asf_gethostname(char* buffer, int length) {
  char name[ASF_HOST_NAME_MAX] = {0};
  const asf_os_hooks* h = hooks();
  int rc = -1;
  if (buffer != nullptr && length >= 1) {
    rc = (h && h->host_name) ? h->host_name(name, sizeof name) : nt_gethostname(name, sizeof name);
  }
  // A null buffer or a length below 1 also arrives here, with rc still -1; PF_EFAULT stands in
  // when the socket layer has no error to report.
  if (rc != 0) {
    int e = nt_socket_errno();
    nt_errno_set(e != 0 ? e : PF_EFAULT);
    return -1;
  }
  copy_text(buffer, (size_t)length, name);
  return 0;
}

extern "C" int asf_gethostbyname(const char* name, asf_host_record* out) {
  if (out == nullptr) {
    nt_errno_set(PF_EFAULT);
    return -1;
  }
  nt_hostent* found = nullptr;
  if (!lookup_with_retry([&] { return (found = host_by_name(name)) != nullptr; })) return -1;
  copy_host(found, out);
  return 0;
}

extern "C" int asf_getservbyname(const char* name, const char* proto, asf_serv_record* out) {
  if (out == nullptr) {
    nt_errno_set(PF_EFAULT);
    return -1;
  }
  pf_servent* found = nullptr;
  if (!lookup_with_retry([&] { return (found = serv_by_name(name, proto)) != nullptr; })) return -1;
  memset(out, 0, sizeof *out);
  out->port = (uint16_t)found->s_port;
  copy_text(out->name, sizeof out->name, found->s_name);
  copy_text(out->proto, sizeof out->proto, found->s_proto);
  return 0;
}

extern "C" int asf_gethostbyaddr(const char* addr, int length, int type, asf_host_record* out) {
  if (out == nullptr || addr == nullptr || length < 0 || length > ASF_HOST_ADDR_MAX) {
    nt_errno_set(PF_EFAULT);
    return -1;
  }
  nt_errno_set(0);
  nt_hostent* found = host_by_addr(addr, length, type);
  if (found == nullptr) return -1;
  memset(out, 0, sizeof *out);
  copy_text(out->name, sizeof out->name, found->h_name);
  memcpy(out->addr, addr, (size_t)length);  // the given address, not the answer's
  out->length = length;
  out->addrtype = type;
  return 0;
}

// In client mode the file-name code set is the client's own, so the
// directory needs no conversion (the set-up never loads that object).
extern "C" int asf_getcwd(char* buffer) {
  if (buffer == nullptr) {
    nt_errno_set(PF_EFAULT);
    return -1;
  }
  if (getcwd(buffer, ASF_CWD_SIZE) == nullptr) {
    nt_errno_set(errno_to_os(errno));
    buffer[0] = '\0';
    return -1;
  }
  return 0;
}

extern "C" FILE* asf_fopen(const char* name, const char* mode) {
  char native[4096];
  // A null argument and a failed mapping are both reported as PF_ENOENT, without a call to fopen.
  if (name == nullptr || mode == nullptr || pf_native_path(name, native, sizeof native) != 0) {
    nt_errno_set(PF_ENOENT);
    return nullptr;
  }
  FILE* f = fopen(native, mode);
  if (f == nullptr) nt_errno_set(errno_to_os(errno));
  return f;
}

extern "C" int asf_fclose(FILE* stream) { return stream ? fclose(stream) : -1; }

extern "C" size_t asf_fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (stream == nullptr || buffer == nullptr) return 0;
  return fread(buffer, size, count, stream);
}
