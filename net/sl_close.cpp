// The end of a session: release (with its data sent first, and the
// module's end exchange), abort (the module aborted), a multiplexer
// listener leaving the process's list, the detach from the connection (the
// last session closes the transport), and the hand-off of a session to
// another process (save and restore).
#include <string.h>

#include "net/csm.h"
#include "net/net_wire.h"
#include "net/sl_internal.h"
#include "platform/error_codes.h"

using namespace sl;

namespace {

// State, agreed version, peer version and the session flags (header mode
// must survive the hand-off, or the restored session would frame its data
// differently from its peer).
enum { SAVE_SIZE = 16 };

// A multiplexer listener leaves the process's list with what it queued.
void remove_mux_listener(asf_assoc* listener) {
  asf_global* g = asf_global_get();
  if (!g) return;
  asf_mutex_lock(g->mutex);
  sl_mux_listener** p = reinterpret_cast<sl_mux_listener**>(&g->mux_listeners);
  while (*p && (*p)->listener != listener) p = &(*p)->next;
  sl_mux_listener* m = *p;
  if (m) *p = m->next;
  asf_mutex_unlock(g->mutex);
  if (!m) return;
  for (sl_mux_request* rq = static_cast<sl_mux_request*>(m->queue_head); rq;) {
    sl_mux_request* next = rq->next;
    sl_buffer_free(rq->data);
    asf_free(ASF_POOL_GLOBAL, rq);
    rq = next;
  }
  asf_mutex_destroy(m->lock);
  asf_event_destroy(&m->available_event);
  delete m->queue;
  asf_free(ASF_POOL_GLOBAL, m);
}

// Leaves the connection: its slot is freed and the reader token passed on;
// the last session closes the transport (a release without the abortive
// flag) and destroys the connection record.
int detach(asf_service_block* sb, sl_session* s, int kind) {
  slcommon* c = s->common;
  asf_assoc* a = sb->association;
  int rc = 0;
  if (c) {
    asf_mutex_lock(c->ctl);
    c->sessions -= 1;
    bool last = c->sessions <= 0;
    bool failed = c->slots[s->slot].turn == TURN_FAILED;
    c->slots[s->slot].assoc = nullptr;
    c->slots[s->slot].turn = TURN_NONE;
    if (c->writer == a) c->writer = nullptr;
    asf_mutex_unlock(c->ctl);
    if (!failed) token_release(c, a);
    if (last) {
      unsigned flags = static_cast<unsigned>(kind & 0xff);
      if ((kind & 0xff) == SL_CLOSE_ABORT) flags |= static_cast<unsigned>(kind) & NET_CLOSE_ABORT;
      if (a->transport) rc = net_close(sb, flags);
      free_join_buffers(a);
      common_free(c);
    } else {
      // The connection stays with the other sessions.
      if (s->slot != 0) free_join_buffers(a);
      else a->send_slot = a->recv_slot = a->xsend_slot = a->xrecv_slot = nullptr;
      a->transport = nullptr;
      a->transport_size = 0;
    }
    s->common = nullptr;
  }
  if (asf_event_destroy(&s->mux_recv_event) != 0) return fail(sb, ASF_E_MUTEX);
  return rc;
}

int abort_session(asf_service_block* sb, sl_session* s, int kind) {
  s->state = SL_S_CLOSED;
  csm_abort(sb);  // nothing without a module; its failure does not keep the session
  return detach(sb, s, kind);
}

int release_session(asf_service_block* sb, sl_session* s, asf_buffer* data) {
  bool module = csm_active(sb) != 0;
  if (data) {
    s->state = SL_S_RELEASING;
    int rc = module && csm_encodes(sb) ? csm_send(sb, data) : net_send(sb, data);
    if (rc != 0) {
      s->state = SL_S_FAILED;
      return -1;
    }
  }
  s->state = SL_S_CLOSED;
  if (module && csm_end(sb) != 0) {
    s->state = SL_S_FAILED;
    return -1;
  }
  return detach(sb, s, SL_CLOSE_RELEASE);
}

}  // namespace

extern "C" {

int sl_close(asf_service_block* sb, int kind, asf_buffer* data) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  const int base_kind = kind & 0xff;
  if (s->state == SL_S_LISTENING && multiplexed(s)) remove_mux_listener(sb->association);
  if (s->state == SL_S_REFUSED && s->slot == 0) {
    s->state = SL_S_CLOSED;
    if (s->common)
      detach(sb, s, static_cast<int>(SL_CLOSE_ABORT) | static_cast<int>(NET_CLOSE_ABORT));
    return 0;
  }
  if (s->state == SL_S_CLOSED) return 0;
  if (s->state == SL_S_SAVED) {
    // Handed to another process: the records go, the connection stays open
    // for the process that restores it (the transport was saved).
    s->state = SL_S_CLOSED;
    return detach(sb, s, SL_CLOSE_RELEASE);
  }
  if (base_kind == SL_CLOSE_ABORT) return abort_session(sb, s, kind);
  if (base_kind == SL_CLOSE_RELEASE && s->state == SL_S_OPEN) return release_session(sb, s, data);
  if (s->state == SL_S_FAILED || s->state == SL_S_LISTENING) {
    // A failed or listening session still lets its connection go.
    s->state = SL_S_CLOSED;
    return detach(sb, s, SL_CLOSE_RELEASE);
  }
  return fail(sb, ASF_E_BAD_ARGUMENT);
}

int sl_save(asf_service_block* sb, asf_serial_buffer* b) {
  sl_session* s = session_of(sb);
  if (!s || !s->common) return fail(sb, ASF_E_BAD_ASSOC);
  unsigned char* p = asf_serial_reserve(b, SAVE_SIZE, nullptr);
  if (!p) return fail(sb, ASF_E_NO_SESSION_SETUP);
  net_wire::put32(p, static_cast<uint32_t>(s->state));
  net_wire::put32(p + 4, static_cast<uint32_t>(s->common->version));
  net_wire::put32(p + 8, static_cast<uint32_t>(s->common->peer_version));
  net_wire::put32(p + 12, s->flags);
  if (net_save(sb, b) != 0) return -1;
  s->state = SL_S_SAVED;
  return 0;
}

int sl_restore(asf_service_block* sb, asf_serial_buffer* b) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  unsigned char* p = asf_serial_reserve(b, SAVE_SIZE, nullptr);
  if (!p) return fail(sb, ASF_E_NO_SESSION_SETUP);
  int saved = static_cast<int>(net_wire::get32(p));
  s->state = SL_S_RESTORING;
  int why = 0;
  slcommon* c = common_new(sb->association, nullptr, &why);
  if (!c) {
    s->state = SL_S_FAILED;
    return fail(sb, why);
  }
  c->version = static_cast<int>(net_wire::get32(p + 4));
  c->peer_version = static_cast<int>(net_wire::get32(p + 8));
  s->flags =
      static_cast<unsigned char>(net_wire::get32(p + 12) & (SL_SF_HEADER_MODE | SL_SF_OPENER));
  s->common = c;
  s->slot = 0;
  asf_event_create(&s->mux_recv_event, "sl_mux_recv");
  if (net_restore(sb, b) != 0) {
    s->state = SL_S_FAILED;
    return -1;
  }
  s->state = saved;
  asf_buffer* r = nullptr;
  if (asf_buffer_take(sb->association, ASF_BUF_RECV, &r) == 0)
    asf_buffer_put(sb->association, ASF_BUF_RECV, r);
  return 0;
}

}  // extern "C"
