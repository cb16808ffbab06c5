// The transport's OS seam over the platform layer and the OS layer of the
// base services.
#include "net/transport_os.h"

#include <stdlib.h>
#include <string.h>

#include "base/thread_block.h"
#include "oslib/nt_names.h"

extern "C" {

// The pool number is ignored. A size of 0 still asks for one byte, so null means that memory ran
// out.
void* tp_alloc(int, size_t size) { return calloc(1, size ? size : 1); }

int tp_free(int, void* p) {
  if (!p) return -1;
  free(p);
  return 0;
}

int tp_mutex_create(tp_mutex* out, const char*) {
  tp_mutex cell = static_cast<tp_mutex>(tp_alloc(0, sizeof(tp_mutex_cell)));
  if (!cell) return -1;
  // A failed mutex creation still returns 0 with a usable cell: its null mutex makes lock and
  // unlock do nothing, and destroy frees just the cell.
  if (pf_mutex_create(&cell->mutex) != 0) cell->mutex = nullptr;
  *out = cell;
  return 0;
}

int tp_mutex_destroy(tp_mutex m) {
  if (!m) return 0;
  if (m->mutex) pf_mutex_destroy(m->mutex);
  tp_free(0, m);
  return 0;
}

int tp_mutex_lock(tp_mutex m) {
  if (m && m->mutex) pf_mutex_lock(m->mutex);
  return 0;
}

int tp_mutex_unlock(tp_mutex m) {
  if (m && m->mutex) pf_mutex_unlock(m->mutex);
  return 0;
}

int tp_host_by_name(const char* name, uint32_t* addr) {
  // Cleared first so that an error number seen after a failure belongs to this look-up and not to
  // an earlier call.
  nt_errno_set(0);
  nt_hostent* h = nt_gethostbyname(name);
  // The length check guards the copy below, which moves exactly 4 bytes into addr.
  if (!h || !h->h_addr_list || !h->h_addr_list[0] || h->h_length != 4) return -1;
  memcpy(addr, h->h_addr_list[0], 4);
  return 0;
}

int tp_service_by_name(const char* name, const char* proto, uint16_t* port) {
  nt_errno_set(0);
  pf_servent* s = nt_getservbyname(name, proto);
  if (!s) return -1;
  *port = static_cast<uint16_t>(s->s_port);
  return 0;
}

int tp_host_by_addr(uint32_t addr, char* name, size_t size) {
  nt_errno_set(0);
  nt_hostent* h = nt_gethostbyaddr(reinterpret_cast<const char*>(&addr), 4, 2);
  if (!h || !h->h_name || size == 0) return -1;
  strncpy(name, h->h_name, size - 1);
  // strncpy writes no terminator when the name fills the buffer; a longer name is cut to size - 1
  // characters.
  name[size - 1] = '\0';
  return 0;
}

int tp_host_name(char* name, size_t size) {
  if (size < 1) return -1;
  return nt_gethostname(name, static_cast<int>(size)) == 0 ? 0 : -1;
}

static tp_signal_handler g_slots[50];

// Only records the handler and returns the one it replaces, so a caller can put that back later.
// Null means either an empty slot or a signo outside 0 to 49.
tp_signal_handler tp_signal(int signo, tp_signal_handler handler) {
  if (signo < 0 || signo >= 50) return nullptr;
  tp_signal_handler old = g_slots[signo];
  g_slots[signo] = handler;
  return old;
}

tp_signal_handler tp_signal_slot(int signo) {
  return (signo < 0 || signo >= 50) ? nullptr : g_slots[signo];
}

}  // extern "C"
