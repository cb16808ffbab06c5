// Data messages of an open session: sending (behind a type-6 header in
// header mode, through the communication support module when one encodes
// the association's data), receiving (routing messages of a shared
// connection by slot under the reader token, queuing joins for the
// multiplexer listener), the urgent interrupt byte and session options.
//
// A session that finds another session's message first on a shared
// connection hands the reader token to that session and reports "not
// finished" (6), so that one thread can serve several sessions without
// waiting on itself; a session on another thread waits for the token on
// the connection's condition variable.
#include <string.h>

#include "net/csm.h"
#include "net/net_wire.h"
#include "net/sl_internal.h"
#include "platform/error_codes.h"

using namespace sl;

namespace {

void forget_header(slcommon* c) {
  memset(&c->in_header, 0, sizeof c->in_header);
  c->in_left = 0;
}

// A join refused for want of a multiplexer listener: a type-12 message of
// 22 bytes whose body is zeros, sent without time-out.
int refuse_join(asf_service_block* sb) {
  asf_assoc* a = sb->association;
  asf_buffer* out = nullptr;
  if (asf_buffer_take(a, ASF_BUF_SEND, &out) != 0) return fail(sb, ASF_E_NO_BUFFER);
  asf_buffer_reset(out);
  memset(out->data, 0, JOIN_REFUSAL_BODY);
  out->length = JOIN_REFUSAL_BODY;
  sl_header refusal{SL_HEADER_SIZE + JOIN_REFUSAL_BODY, SL_T_JOIN_REFUSED, SL_FLAG_HEADERS, 0};
  if (sl_header_put(out, &refusal) != 0) {
    asf_buffer_put(a, ASF_BUF_SEND, out);
    return fail(sb, ASF_E_BAD_HEADER);
  }
  int keep = sb->timeout;
  sb->timeout = -1;
  int rc = net_send(sb, out);
  sb->timeout = keep;
  return rc;
}

// Queues a join for the process's first multiplexer listener and wakes it.
bool queue_join(const sl_header& h, asf_buffer* data, asf_assoc* connection) {
  asf_global* g = asf_global_get();
  sl_mux_listener* m = g ? static_cast<sl_mux_listener*>(g->mux_listeners) : nullptr;
  if (!m) return false;
  sl_mux_request* rq =
      static_cast<sl_mux_request*>(asf_alloc(ASF_POOL_GLOBAL, sizeof(sl_mux_request)));
  if (!rq) return false;
  rq->header = h;
  rq->data = data;
  rq->connection = connection;
  {
    std::lock_guard<std::mutex> lock(m->queue->m);
    if (m->queue_tail) static_cast<sl_mux_request*>(m->queue_tail)->next = rq;
    else m->queue_head = rq;
    m->queue_tail = rq;
  }
  m->queue->cv.notify_all();
  asf_event_post(&m->available_event);
  return true;
}

// A connect request for a new session arrived on this connection: its data
// is taken off the connection, then queued or refused.
int take_join_request(asf_service_block* sb, sl_session* s) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  const sl_header h = c->in_header.header;
  asf_buffer* data = sl_buffer_new(c->in_left);
  if (!data) return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  while (c->in_left > 0) {
    asf_buffer* b = nullptr;
    if (receive_into(sb, &b) != 0) {
      sl_buffer_free(data);
      return -1;
    }
    unsigned n = b->length < c->in_left ? b->length : c->in_left;
    memcpy(data->base + data->length, b->data, n);
    data->length += n;
    b->data += n;
    b->length -= n;
    c->in_left -= n;
    park_recv(a, b);
  }
  forget_header(c);
  if (queue_join(h, data, a)) return 0;
  sl_buffer_free(data);
  return refuse_join(sb);
}

// The next message header of a framed connection (or the one being read).
int next_header(asf_service_block* sb, slcommon* c) {
  asf_assoc* a = sb->association;
  if (c->in_left > 0) return 0;
  for (;;) {
    asf_buffer* b = nullptr;
    if (receive_into(sb, &b) != 0) {
      // Sessions waiting on this connection cannot go on either.
      if (sb->status != ASF_ST_WOULD_BLOCK) token_fail_waiters(c);
      return -1;
    }
    int got = sl_header_get(b, &c->in_header);
    park_recv(a, b);
    if (got == 0) break;
  }
  if (c->in_header.header.length < MIN_DATA_MESSAGE) {
    forget_header(c);
    return fail(sb, ASF_E_BAD_HEADER);
  }
  c->in_left = c->in_header.header.length - SL_HEADER_SIZE;
  return 0;
}

// Hands up at most the rest of this session's message from what arrived.
int hand_up(asf_service_block* sb, sl_session* s, asf_buffer** out) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  asf_buffer* b = nullptr;
  if (receive_into(sb, &b) != 0) return -1;
  unsigned n = b->length < c->in_left ? b->length : c->in_left;
  s->own = *b;
  s->own.flags = 0;
  s->own.length = n;
  b->data += n;
  b->length -= n;
  c->in_left -= n;
  if (c->in_left == 0) memset(&c->in_header, 0, sizeof c->in_header);
  park_recv(a, b);
  *out = &s->own;
  return 0;
}

int receive_framed(asf_service_block* sb, sl_session* s, asf_buffer** out) {
  slcommon* c = s->common;
  const int mine = multiplexed(s) ? s->slot : 0;
  for (;;) {
    if (next_header(sb, c) != 0) return -1;
    const sl_header h = c->in_header.header;
    const int owner = h.flags & VERSION_MASK;
    switch (h.type) {
      case SL_T_DATA:
        if (owner == mine) return hand_up(sb, s, out);
        [[fallthrough]];
      case SL_T_JOIN_ACCEPTED:
      case SL_T_JOIN_REFUSED:
        if (!multiplexed(s)) {
          forget_header(c);
          return fail(sb, h.type == SL_T_DATA ? ASF_E_BAD_HEADER : ASF_E_BAD_MESSAGE);
        }
        if (owner >= SL_MAX_SESSIONS || !c->slots[owner].assoc) {
          forget_header(c);
          return fail(sb, ASF_E_BAD_HEADER);
        }
        // The message is another session's: the reader token goes to it.
        token_pass(c, sb->association, owner);
        return fail(sb, ASF_ST_WOULD_BLOCK);
      case SL_T_JOIN:
        if (take_join_request(sb, s) != 0) return -1;
        continue;
      default: forget_header(c); return fail(sb, ASF_E_BAD_MESSAGE);
    }
  }
}

// Receiving through the module that decodes the association's data: its
// decoded message, in header mode behind this session's type-6 header.
int receive_through_module(asf_service_block* sb, sl_session* s, asf_buffer** out) {
  csm_buffer* m = nullptr;
  if (csm_receive(sb, &m) != 0) return -1;
  unsigned char* p = m ? static_cast<unsigned char*>(m->data) : nullptr;
  unsigned n = m ? static_cast<unsigned>(m->size) : 0;
  if (header_mode(s)) {
    sl_header h{};
    if (n < SL_HEADER_SIZE) return fail(sb, ASF_E_BAD_HEADER);
    sl_header_decode(p, &h);
    if (h.type != SL_T_DATA || h.length != n ||
        (h.flags & VERSION_MASK) != (multiplexed(s) ? s->slot : 0))
      return fail(sb, ASF_E_BAD_HEADER);
    p += SL_HEADER_SIZE;
    n -= SL_HEADER_SIZE;
  }
  memset(&s->own, 0, sizeof s->own);
  s->own.base = s->own.data = p;
  s->own.length = s->own.capacity = n;
  *out = &s->own;
  return 0;
}

// Sending through the module that encodes the association's data; the
// buffer goes back to the send slot unless the write was cut short (the
// caller then sends the same buffer again).
int send_through_module(asf_service_block* sb, asf_buffer* b) {
  if (csm_send(sb, b) != 0) return -1;
  if (b->flags != ASF_BUF_NO_PARK && asf_buffer_put(sb->association, ASF_BUF_SEND, b) != 0)
    csm_buffer_back(sb, b);
  return 0;
}

}  // namespace

extern "C" {

int sl_send(asf_service_block* sb, asf_buffer* b) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  if (s->state != SL_S_OPEN) return fail(sb, ASF_E_BAD_STATE);
  if (!b) return fail(sb, ASF_E_BAD_ARGUMENT);
  if (header_mode(s)) {
    sl_header h{b->length + SL_HEADER_SIZE, SL_T_DATA, multiplexed(s) ? s->slot : 0, 0};
    if (sl_header_put(b, &h) != 0) return fail(sb, ASF_E_BAD_HEADER);
  }
  slcommon* c = s->common;
  bool mux = c && multiplexed(s);
  if (mux) {
    // The writer token: held from taking it until the send has finished.
    asf_mutex_lock(c->send_q.mutex);
    if (c->writer && c->writer != sb->association) {
      asf_mutex_unlock(c->send_q.mutex);
      return fail(sb, ASF_E_BAD_HEADER);
    }
    c->writer = sb->association;
  }
  int rc = csm_active(sb) && csm_encodes(sb) ? send_through_module(sb, b) : net_send(sb, b);
  if (mux) {
    c->writer = nullptr;
    asf_mutex_unlock(c->send_q.mutex);
  }
  if (rc == 0) memset(&s->send, 0, sizeof s->send);
  return rc;
}

int sl_receive(asf_service_block* sb, asf_buffer** out) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  if (s->state != SL_S_OPEN || !s->common) return fail(sb, ASF_E_BAD_STATE);
  if (!out) return fail(sb, ASF_E_BAD_ARGUMENT);
  *out = nullptr;
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  if (csm_active(sb) && csm_decodes(sb)) return receive_through_module(sb, s, out);
  if (!header_mode(s)) {
    asf_buffer* b = nullptr;
    if (receive_into(sb, &b) != 0) return -1;
    s->own = *b;
    s->own.flags = 0;
    b->data += b->length;
    b->length = 0;
    park_recv(a, b);
    *out = &s->own;
    return 0;
  }
  if (!multiplexed(s)) return receive_framed(sb, s, out);
  if (token_take(sb, c, s->slot) != 0) return -1;
  int rc = receive_framed(sb, s, out);
  token_release(c, a);
  return rc;
}

int sl_interrupt(asf_service_block* sb) {
  sl_session* s = session_of(sb);
  if (!s || s->state != SL_S_OPEN) return fail(sb, ASF_E_BAD_ASSOC);
  if (s->slot != 0) return 0;
  asf_assoc* a = sb->association;
  if (a->kind == ASF_KIND_ACCEPTED || !a->xsend_slot) return -1;
  asf_buffer* x = a->xsend_slot;
  x->data = x->base;
  x->data[0] = 'B';
  x->length = 1;
  return net_send_urgent(sb, x);
}

int sl_option(asf_service_block* sb, sl_option_rec* o) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  if (!o) return fail(sb, ASF_E_BAD_ARGUMENT);
  if (o->code == SL_OPT_SESSION_INFO) {
    o->value[0] = s->common ? &s->common->sessions : nullptr;
    o->value[1] = &s->flags;
    return 0;
  }
  if (o->code == SL_OPT_NONE_2 || o->code == SL_OPT_NONE_258) return 0;
  net_option no{o->code, {0, 0}};
  int rc = net_get_option(sb, &no);
  o->value[0] = reinterpret_cast<void*>(static_cast<intptr_t>(no.value[0]));
  o->value[1] = reinterpret_cast<void*>(static_cast<intptr_t>(no.value[1]));
  return rc;
}

}  // extern "C"
