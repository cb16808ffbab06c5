// Association objects: creation and destruction with the two magics, the
// registry of live associations that every handle check goes through (so
// a stale handle is recognised without reading the freed object), the
// session records, the transport block and its sharing between the
// sessions of one connection, and the process-wide record.
#include "net/asf_objects.h"

#include <string.h>
#include <time.h>

#include <mutex>
#include <unordered_map>

#include "base/thread_block.h"
#include "net/net_transport.h"
#include "net/sl_session.h"
#include "platform/error_codes.h"

extern "C" {

// Creates associations and checks handles against a mutex-guarded map from address to generation.
// asf_assoc_new enters an object in the map only when it is complete, and asf_assoc_destroy takes
// it out before clearing and freeing it. In between, the routines that take a service block work
// on its association field to attach session records and a transport block. The process-wide
// record is separate state behind one static pointer, made by asf_global_create before the list
// code can use it.
void asf_set_status(asf_service_block* sb, int status, int secondary) {
  if (!sb) return;
  sb->status = status;
  sb->secondary = secondary;
}

}  // extern "C"

namespace {

// Live associations and the generation each was made in.  A handle is
// looked up here before its object is read, so a destroyed association is
// never touched again.
struct live_registry {
  std::mutex lock;
  std::unordered_map<const asf_assoc*, unsigned> live;
  // Starts at 1 because generation 0 means "not registered".
  unsigned next_generation = 1;
};

// Never deleted, so a handle check made during static destruction still finds the map.
live_registry& registry() {
  static live_registry* r = new live_registry;  // lives as long as the process
  return *r;
}

// Uses the pointer only as a key and never reads through it. The lock covers just the lookup, so
// the caller must keep a from being destroyed while it relies on the answer.
unsigned registered(const asf_assoc* a) {
  if (!a || a == reinterpret_cast<const asf_assoc*>(-1)) return 0;
  live_registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.live.find(a);
  return it == r.live.end() ? 0 : it->second;
}

bool register_assoc(const asf_assoc* a) {
  live_registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  unsigned gen = r.next_generation++;
  // After 4294967295 the unsigned counter wraps to 0, which is skipped.
  if (r.next_generation == 0) r.next_generation = 1;
  // Inserting may throw when memory runs out; that becomes false so no exception leaves the C
  // interface.
  try {
    r.live[a] = gen;
  } catch (...) {
    return false;
  }
  return true;
}

// Removes a; false when it was not alive.
bool unregister_assoc(const asf_assoc* a) {
  live_registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.live.erase(a) == 1;
}

}  // namespace

extern "C" {

int asf_assoc_valid(const asf_assoc* a) {
  return registered(a) != 0 && a->magic == ASF_ASSOC_MAGIC;
}

int asf_assoc_valid2(const asf_assoc* a) {
  return registered(a) != 0 && a->magic2 == ASF_ASSOC_MAGIC2;
}

unsigned asf_assoc_generation(const asf_assoc* a) { return registered(a); }

// Tells apart two objects that used the same address. If generation 1 is destroyed and a new
// association lands there as generation 2, asf_assoc_valid accepts the old pointer but this check
// with 1 does not.
int asf_assoc_check(const asf_assoc* a, unsigned generation) {
  return generation != 0 && registered(a) == generation;
}

asf_assoc* asf_assoc_new(asf_service_block* sb, int kind, void* owner_data) {
  asf_assoc* a = static_cast<asf_assoc*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_assoc)));
  asf_assoc_body* body =
      a ? static_cast<asf_assoc_body*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_assoc_body))) : nullptr;
  // The mutex is created last in the chain, so a failure here leaves only memory to give back. The
  // pool's zero fill leaves the body's links and record pointers null.
  if (!a || !body || asf_mutex_create(&a->mutex, "asf_assoc", 0) != 0) {
    if (body) asf_free(ASF_POOL_ASSOC, body);
    if (a) asf_free(ASF_POOL_ASSOC, a);
    asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
    return nullptr;
  }
  a->magic = ASF_ASSOC_MAGIC;
  a->magic2 = ASF_ASSOC_MAGIC2;
  a->kind = kind;
  a->records_state = ASF_RECORDS_NONE;
  a->owner_data = owner_data;
  a->body = body;
  a->body_size = static_cast<int>(sizeof(asf_assoc_body));
  a->csm = nullptr;
  if (!register_assoc(a)) {
    asf_mutex_destroy(a->mutex);
    asf_free(ASF_POOL_ASSOC, body);
    asf_free(ASF_POOL_ASSOC, a);
    asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
    return nullptr;
  }
  return a;
}

// Frees the object, its body and its session records only. It does not unlink a, free what the
// body points to or free the transport, so those steps come first; asf_list_remove rejects a once
// it is unregistered.
int asf_assoc_destroy(asf_assoc* a) {
  if (!asf_assoc_valid(a)) return -1;
  // Must precede unregistering: asf_session_record_free checks the handle itself and would refuse,
  // leaving the block allocated.
  if (a->records_state == ASF_RECORDS_MADE) asf_session_record_free(a);
  // Only one of two racing destroys gets past this point.
  if (!unregister_assoc(a)) return -1;
  a->kind = 0;
  a->magic = 0;
  a->magic2 = 0;
  asf_mutex_destroy(a->mutex);
  a->mutex = nullptr;
  if (a->body) asf_free(ASF_POOL_ASSOC, a->body);
  a->body = nullptr;
  asf_free(ASF_POOL_ASSOC, a);
  return 0;
}

int asf_assoc_handoff_size(const asf_assoc* a) {
  return asf_assoc_valid2(a) ? ASF_HANDOFF_SIZE : -1;
}

// Returns the kind given at creation, not the body's kind that asf_list_insert writes. owner_data
// may be null, and is left untouched for an invalid handle.
int asf_assoc_info(const asf_assoc* a, void** owner_data) {
  if (!asf_assoc_valid(a)) return -1;
  if (owner_data) *owner_data = a->owner_data;
  return a->kind;
}

// One allocation: asf_session followed by sl_session.
namespace {
// session must stay the first member: freeing a->session releases the whole pair only because both
// start at the same address.
struct session_pair {
  asf_session session;
  sl_session sl;
};

// Zero padding lets codes be compared with memcmp over all 8 bytes. Longer text is cut to 7
// characters, "ABCDEFGHI" to "ABCDEFG", and null gives all zeros.
void copy_code(char dst[8], const char* src) {
  memset(dst, 0, 8);
  if (src) strncpy(dst, src, 7);
}
}  // namespace

int asf_session_record_new(asf_service_block* sb, int reuse, const char* product_code,
                           const char* protocol_name) {
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!asf_assoc_valid2(a)) {
    asf_set_status(sb, ASF_E_BAD_ASSOC, 0);
    return -1;
  }
  // Copied before anything is freed, since asf_session_record_free clears the association's own
  // codes and the arguments might point at them.
  char code[8], proto[8];
  copy_code(code, product_code);
  copy_code(proto, protocol_name);
  if (a->records_state == ASF_RECORDS_MADE) {
    if (!reuse) {
      asf_set_status(sb, -1, 0);
      return -1;
    }
    // With both codes equal the block is kept, contents included; only the transport, slots and
    // header room are reset. The transport pointer is dropped, not freed, so its owner must have
    // dealt with it already.
    if (memcmp(code, a->product_code, 8) == 0 && memcmp(proto, a->protocol_name, 8) == 0) {
      a->transport = nullptr;
      a->transport_size = 0;
      a->recv_slot = a->send_slot = a->xrecv_slot = a->xsend_slot = nullptr;
      a->header_room = ASF_HEADER_ROOM;
      return 0;
    }
    // Different codes call for a new pair. If the allocation below then fails, the association is
    // left with no session records.
    asf_session_record_free(a);
  }
  session_pair* pair = static_cast<session_pair*>(asf_alloc(ASF_POOL_ASSOC, sizeof(session_pair)));
  if (!pair) {
    asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
    return -1;
  }
  a->session = &pair->session;
  a->session_size = static_cast<int>(sizeof(asf_session));
  a->sl = &pair->sl;
  a->sl_size = static_cast<int>(sizeof(sl_session));
  a->transport = nullptr;
  a->transport_size = 0;
  a->recv_slot = a->send_slot = a->xrecv_slot = a->xsend_slot = nullptr;
  memcpy(a->product_code, code, 8);
  memcpy(a->protocol_name, proto, 8);
  a->header_room = ASF_HEADER_ROOM;
  a->records_state = ASF_RECORDS_MADE;
  return 0;
}

// sl lies in the same block as session, so it is cleared but never freed separately. Transport and
// buffer slots are left alone.
int asf_session_record_free(asf_assoc* a) {
  if (!asf_assoc_valid2(a)) return -1;
  if (a->records_state == ASF_RECORDS_MADE && a->session) asf_free(ASF_POOL_ASSOC, a->session);
  a->session = nullptr;
  a->session_size = 0;
  a->sl = nullptr;
  a->sl_size = 0;
  memset(a->product_code, 0, sizeof a->product_code);
  memset(a->protocol_name, 0, sizeof a->protocol_name);
  a->records_state = ASF_RECORDS_NONE;
  return 0;
}

// Overwrites a->transport without looking at it, so an earlier block must be freed or handed on
// first.
int asf_transport_new(asf_service_block* sb) {
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!asf_assoc_valid2(a)) {
    asf_set_status(sb, ASF_E_BAD_ASSOC, 0);
    return -1;
  }
  asf_transport* t = static_cast<asf_transport*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_transport)));
  if (!t) {
    asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
    return -1;
  }
  a->transport = t;
  a->transport_size = static_cast<int>(sizeof(asf_transport));
  return 0;
}

// Clears only this association's pointer. Others that got the block through asf_transport_share
// keep theirs, so just the last user may call this.
int asf_transport_free(asf_assoc* a) {
  if (!asf_assoc_valid2(a) || !a->transport) return -1;
  int rc = asf_free(ASF_POOL_ASSOC, a->transport);
  a->transport = nullptr;
  a->transport_size = 0;
  return rc;
}

// Both associations then point at one block and no count is kept, so the callers must track who
// frees it.
int asf_transport_share(asf_assoc* from, asf_assoc* to) {
  if (!asf_assoc_valid2(from) || !asf_assoc_valid2(to) || !from->transport) return -1;
  to->transport = from->transport;
  to->transport_size = from->transport_size;
  return 0;
}

// Null comes back both for null text and for lack of memory. The copy must be freed to the same
// pool.
char* asf_strdup(int pool, const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(asf_alloc(pool, n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// Nulling the pointers makes a repeated call harmless. pool must be the one the texts came from: 0
// for the process-wide record, 1 for an association's peer record.
void asf_local_record_free_texts(int pool, asf_local_record* r) {
  if (!r) return;
  if (r->host_name) asf_free(pool, r->host_name);
  if (r->computer_name) asf_free(pool, r->computer_name);
  if (r->user_name) asf_free(pool, r->user_name);
  r->host_name = r->computer_name = r->user_name = nullptr;
}

// ctime's text ends in a newline and the next ctime call overwrites it. A time it cannot convert
// gives an empty text.
const char* asf_time_text(long t) {
  time_t v = static_cast<time_t>(t);
  const char* s = ctime(&v);
  return s ? s : "";
}

// No lock guards this pointer, so creation and destruction must not overlap with use by other
// threads.
static asf_global* g_global;

asf_global* asf_global_get(void) { return g_global; }

// A second call keeps the existing record and returns 0. The pointer is set only after the mutex
// and dump settings are ready.
int asf_global_create(void) {
  if (g_global) return 0;
  asf_global* g = static_cast<asf_global*>(asf_alloc(ASF_POOL_GLOBAL, sizeof(asf_global)));
  if (!g) return -1;
  if (asf_mutex_create(&g->mutex, "asf_global", 0) != 0) {
    asf_free(ASF_POOL_GLOBAL, g);
    return -1;
  }
  g->dump.stream = stderr;
  asf_debug_attach(&g->dump);
  g_global = g;
  return 0;
}

int asf_global_destroy(void) {
  asf_global* g = g_global;
  if (!g) return -1;
  asf_local_record_free_texts(ASF_POOL_GLOBAL, &g->local);
  // The dump settings live inside the record, so they are closed and detached before its memory is
  // freed.
  asf_debug_close(&g->dump);
  asf_debug_attach(nullptr);
  asf_mutex_destroy(g->mutex);
  g_global = nullptr;
  return asf_free(ASF_POOL_GLOBAL, g);
}

}  // extern "C"
