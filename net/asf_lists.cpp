// The process-wide record's lists of client, listener and server
// associations (and the child lists of accepted ones), aborting a whole
// list, the process's local record, the record's creation and release,
// and the freeing of an association body's records at release and abort.
#include <string.h>

#include "net/asf_internal.h"
#include "net/asf_records.h"
#include "net/csm.h"
#include "oslib/nt_security.h"
#include "platform/host.h"

namespace {

// Links associations into doubly linked lists whose links sit in the association body, hanging
// either from the process-wide record or, for children, from an accepted association. list_of
// turns a kind and a parent into a head, a count and a mutex, so insertion and removal share one
// piece of pointer work. Insertion stores that kind and parent, and removal uses them to find the
// list again. An association goes through asf_list_remove and asf_body_free_records before
// asf_assoc_destroy, which does neither job itself.
struct list_ref {
  asf_assoc** head;
  int* count;
  asf_mutex mutex;
};

// A non-null parent decides the list by itself and which is then ignored; the child list is
// guarded by the parent's own mutex, not the global one. Fails for a stale parent, an unknown kind
// or when there is no process-wide record.
bool list_of(int which, asf_assoc* parent, list_ref* out) {
  if (parent) {
    if (!asf_assoc_valid(parent)) return false;
    *out = {&parent->body->child_head, &parent->body->child_count, parent->mutex};
    return true;
  }
  asf_global* g = asf_global_get();
  if (!g) return false;
  switch (which) {
    case ASF_KIND_CLIENT: *out = {&g->clients, &g->client_count, g->mutex}; return true;
    case ASF_KIND_ACCEPTED: *out = {&g->servers, &g->server_count, g->mutex}; return true;
    case ASF_KIND_LISTENER: *out = {&g->listeners, &g->listener_count, g->mutex}; return true;
    default: return false;
  }
}

// Whether a is on the list that starts at head.
bool on_list(asf_assoc* head, asf_assoc* a) {
  // Compares addresses along the next links, so the caller must hold the list's mutex.
  for (asf_assoc* p = head; p; p = p->body->next)
    if (p == a) return true;
  return false;
}

}  // namespace

// Pushes a at the head, so the newest comes first. Nothing checks whether a is already linked: its
// old links are overwritten, so it must be off every list. Errors come back as a code only, with
// no status block set.
int asf_list_insert(asf_assoc* a, int which, asf_assoc* parent) {
  list_ref l;
  if (!asf_assoc_valid(a) || !list_of(which, parent, &l)) return ASF_E_BAD_ASSOC;
  asf_mutex_lock(l.mutex);
  asf_assoc_body* b = a->body;
  b->prev = nullptr;
  b->next = *l.head;
  if (*l.head) (*l.head)->body->prev = a;
  *l.head = a;
  *l.count += 1;
  // asf_list_remove picks the list from these two fields, so they must match the list a was just
  // put on.
  b->parent = parent;
  b->kind = which;
  asf_mutex_unlock(l.mutex);
  return 0;
}

int asf_list_remove(asf_assoc* a) {
  if (!asf_assoc_valid(a)) return ASF_E_BAD_ASSOC;
  asf_assoc_body* b = a->body;
  list_ref l;
  if (!list_of(b->kind, b->parent, &l)) return ASF_E_BAD_ASSOC;
  asf_mutex_lock(l.mutex);
  // The walk proves membership before any link changes. An association that was never inserted has
  // a null prev and would otherwise replace the head with its own next.
  if (!on_list(*l.head, a)) {
    asf_mutex_unlock(l.mutex);
    return ASF_E_BAD_ASSOC;
  }
  if (b->prev) b->prev->body->next = b->next;
  else *l.head = b->next;
  if (b->next) b->next->body->prev = b->prev;
  *l.count -= 1;
  b->next = b->prev = nullptr;
  b->parent = nullptr;
  asf_mutex_unlock(l.mutex);
  // Client associations made under an accepted one move to the client list.
  if (b->kind == ASF_KIND_ACCEPTED && b->child_head) {
    asf_global* g = asf_global_get();
    // The first list's mutex is already released here, and asf_list_insert takes the global one
    // for each child. Head insertion reverses the order: children c1, c2 end up as c2, c1 at the
    // front of the client list.
    while (g && b->child_head) {
      asf_assoc* c = b->child_head;
      b->child_head = c->body->next;
      b->child_count -= 1;
      c->body->next = c->body->prev = nullptr;
      c->body->parent = nullptr;
      asf_list_insert(c, ASF_KIND_CLIENT, nullptr);
    }
  }
  return 0;
}

// Empties one global list and destroys its members. Removing an accepted association can move its
// children to the client list, so a full teardown has to abort the clients after the accepted
// ones.
int asf_abort_list(int which, asf_service_block* sb) {
  list_ref l;
  if (!list_of(which, nullptr, &l)) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  // The head is read afresh on each pass because the current one is gone by then. An invalid head
  // ends the loop with an error and leaves the rest linked.
  while (*l.head) {
    asf_assoc* a = *l.head;
    if (!asf_assoc_valid(a)) return asf_fail(sb, ASF_E_BAD_ASSOC);
    asf_abort_finish(sb, a);
    if (*l.head == a) asf_list_remove(a);  // never loop on one that stayed
    asf_assoc_destroy(a);
  }
  return 0;
}

int asf_local_record_fill(asf_local_record* r) {
  // Old texts go first, so a record can be filled again without leaking; r must therefore be
  // zeroed or filled from pool 0 before.
  asf_local_record_free_texts(ASF_POOL_GLOBAL, r);
  r->word0 = 0;
  r->word2 = 0;
  r->user_id = nt_getuid();
  r->group_id = nt_getgid();
  char host[ASF_HOST_NAME_MAX];
  if (asf_gethostname(host, sizeof host) != 0) return ASF_E_NOMEM;
  char computer[ASF_HOST_NAME_MAX];
  uint32_t size = sizeof computer;
  // Both arrays have the same size, so the whole host name buffer can stand in when the computer
  // name cannot be read.
  if (pf_get_computer_name(computer, &size) != 0) memcpy(computer, host, sizeof computer);
  char user[128];
  if (asf_current_user_name(user, sizeof user) != 0) return ASF_E_USER_UNKNOWN;
  r->host_name = asf_strdup(ASF_POOL_GLOBAL, host);
  r->computer_name = asf_strdup(ASF_POOL_GLOBAL, computer);
  r->user_name = asf_strdup(ASF_POOL_GLOBAL, user);
  // Copies that succeeded stay in the record, to be freed by the next fill or with the record.
  if (!r->host_name || !r->computer_name || !r->user_name) return ASF_E_NOMEM;
  return 0;
}

int asf_global_init(asf_service_block* sb, const asf_init_request* rq) {
  asf_global* g = asf_global_get();
  if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  // The new table is allocated before the old one is freed, so running out of memory keeps the old
  // one. A count of 3 copies 48 bytes; a zero count or null table leaves the present table in
  // place.
  if (rq->protocol_count > 0 && rq->protocols) {
    enum { PROTOCOL_RECORD = 16 };
    size_t n = static_cast<size_t>(rq->protocol_count) * PROTOCOL_RECORD;
    void* copy = asf_alloc(ASF_POOL_GLOBAL, n);
    if (!copy) return asf_fail(sb, ASF_E_NOMEM);
    memcpy(copy, rq->protocols, n);
    if (g->protocols) asf_free(ASF_POOL_GLOBAL, g->protocols);
    g->protocols = copy;
    g->protocol_count = rq->protocol_count;
  }
  // The lists are emptied without touching their members, so this must run before any association
  // is inserted.
  g->clients = g->listeners = g->servers = nullptr;
  g->client_count = g->listener_count = g->server_count = 0;
  g->init_flags = rq->flags;
  g->setting_a = g->setting_a_copy = rq->setting_a;
  g->setting_b = rq->setting_b;
  g->setting_c = rq->setting_c;
  g->handed_down = 0;
  // Seven values are spread over three fields: index 0 to setting_d, 1 to setting_e, and 2 to 6 to
  // settings_fj[0] to [4].
  g->setting_d = rq->settings_dj[0];
  g->setting_e = rq->settings_dj[1];
  for (int i = 0; i < 5; ++i) g->settings_fj[i] = rq->settings_dj[2 + i];
  g->word2 = 0;
  g->word3 = 0;
  return 0;
}

int asf_global_free(asf_service_block* sb) {
  asf_global* g = asf_global_get();
  if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  // asf_global_destroy does not free the protocol table, so it has to go while the record still
  // exists.
  if (g->protocols) asf_free(ASF_POOL_GLOBAL, g->protocols);
  g->protocols = nullptr;
  if (asf_global_destroy() != 0) return asf_fail(sb, ASF_E_NOMEM);
  return 0;
}

void asf_body_reset(asf_assoc_body* b) {
  b->candidates = nullptr;
  b->candidate_index = 0;
  memset(&b->timing, 0, sizeof b->timing);
  // -1 marks an unknown id, since 0 is a real user and group id.
  b->checked_uid = -1;
  b->checked_gid = -1;
  // Freed before the memset, which would otherwise lose the only pointers to the texts.
  asf_local_record_free_texts(ASF_POOL_ASSOC, &b->peer_local);
  memset(&b->peer_local, 0, sizeof b->peer_local);
  b->peer_local.thread_id = -1;
  b->peer_local.word2 = -1;
  b->peer_local.user_id = -1;
  b->peer_local.group_id = -1;
  b->os_verified = 0;
}

// Needs a live body. Each pointer is nulled after its record is freed, so the body never refers to
// freed memory.
void asf_body_free_records(asf_assoc* a) {
  asf_assoc_body* b = a->body;
  asf_conn_params_free(ASF_POOL_ASSOC, b->peer_params);
  asf_db_item_free(ASF_POOL_ASSOC, b->peer_db_item);
  asf_env_list_free(ASF_POOL_ASSOC, b->env_list);
  b->peer_params = nullptr;
  b->peer_db_item = nullptr;
  b->env_list = nullptr;
  asf_local_record_free_texts(ASF_POOL_ASSOC, &b->peer_local);
  if (b->checked_user) asf_free(ASF_POOL_ASSOC, b->checked_user);
  b->checked_user = nullptr;
  // Every association owns its candidate (an accepted one a copy of its
  // listener's, so that it may outlive the listener).
  (void)a;
  asf_candidate_free(ASF_POOL_ASSOC, b->chosen, 1);
  b->chosen = nullptr;
}

int asf_release(asf_service_block* sb, int type, unsigned flags, short data_flag,
                asf_buffer* data) {
  asf_assoc* a = sb->association;
  // A failed close returns its code with the body's records untouched; they are freed only once
  // the close has succeeded.
  int rc = asf_session_close(sb, type, flags, data_flag, data);
  if (rc != 0) return rc;
  asf_body_free_records(a);
  return 0;
}
