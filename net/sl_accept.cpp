// The accepting side: listeners (on a transport, or the process's
// multiplexer listener on "chanmux"), the accept state machine over a
// table of states (the transport's accept, then reading the connect request
// whatever form its first bytes take), the accept of a join queued for the
// multiplexer listener, and the reply.
#include <string.h>

#include <chrono>

#include "net/net_wire.h"
#include "net/sl_internal.h"
#include "platform/error_codes.h"

using namespace sl;

namespace {

const char kMuxProtocol[] = "chanmux";

bool is_mux_address(const char* text) {
  const char* bar = text ? strrchr(text, '|') : nullptr;
  return bar && strcmp(bar + 1, kMuxProtocol) == 0;
}

sl_mux_listener* mux_listener_of(const asf_assoc* listener) {
  asf_global* g = asf_global_get();
  sl_mux_listener* m = g ? static_cast<sl_mux_listener*>(g->mux_listeners) : nullptr;
  while (m && m->listener != listener) m = m->next;
  return m;
}

int listen_mux(asf_service_block* sb, sl_session* s) {
  s->flags |= SL_SF_MULTIPLEXED;
  asf_global* g = asf_global_get();
  if (!g) return fail(sb, ASF_E_NO_SESSION_SETUP);
  sl_mux_listener* m =
      static_cast<sl_mux_listener*>(asf_alloc(ASF_POOL_GLOBAL, sizeof(sl_mux_listener)));
  if (!m) return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  m->queue = new (std::nothrow) sl_wait;
  if (!m->queue || asf_mutex_create(&m->lock, "slglobal_lock", 0) != 0) {
    delete m->queue;
    asf_free(ASF_POOL_GLOBAL, m);
    return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  asf_event_create(&m->available_event, "muxcon_available");
  m->listener = sb->association;
  if (asf_mutex_lock(g->mutex) != 0) {
    asf_mutex_destroy(m->lock);
    delete m->queue;
    asf_free(ASF_POOL_GLOBAL, m);
    return fail(sb, ASF_E_MUTEX);
  }
  sl_mux_listener** tail = reinterpret_cast<sl_mux_listener**>(&g->mux_listeners);
  while (*tail) tail = &(*tail)->next;
  *tail = m;
  asf_mutex_unlock(g->mutex);
  return 0;
}

// ---- the accept states -------------------------------------------------------

// What an accept carries from state to state.
struct accept_run {
  asf_service_block* listener_sb;  // the listener's block: status goes here
  asf_service_block nsb;           // the new association's block
  sl_session* s;
  net_formatted_address* peer;
  asf_buffer** request;
  int wait_ms;
};

int accept_failed(accept_run& run, int status, int secondary = 0) {
  run.s->state = SL_S_FAILED;
  return fail(run.listener_sb, status, secondary);
}

// A receive for the request; would-block is "no data in time".
int accept_receive(accept_run& run, asf_buffer** b) {
  if (receive_into(&run.nsb, b, run.wait_ms) == 0) return 0;
  int st = run.nsb.status == ASF_ST_WOULD_BLOCK ? ASF_E_ACCEPT_TIMEOUT : run.nsb.status;
  return accept_failed(run, st, run.nsb.secondary);
}

// State 15: the transport's accept on a connection record of its own.
int step_accept_transport(accept_run& run) {
  asf_service_block* sb = run.listener_sb;
  sl_session* ls = session_of(sb);
  asf_assoc* na = run.nsb.association;
  int why = 0;
  slcommon* c = common_new(na, nullptr, &why);
  if (!c) return accept_failed(run, why);
  c->version = ls->common ? ls->common->version : 0;
  run.s->common = c;
  run.s->slot = 0;
  if (net_accept(sb, na, run.peer) != 0) {
    run.s->state = SL_S_FAILED;
    return -1;
  }
  c->remote_address = asf_strdup(ASF_POOL_ASSOC, run.peer->text);
  if (!c->remote_address) return accept_failed(run, ASF_E_NOMEM, PF_ENOMEM);
  run.s->state = SL_S_READ_REQUEST;
  return 0;
}

// The first bytes of the request, fed one at a time to the classifier:
// its verdict with *h, *head and the bytes seen in first[], *b holding the
// bytes after them.
int read_request_start(accept_run& run, sl_header* h, unsigned* head, unsigned char* first,
                       unsigned* seen, asf_buffer** b) {
  asf_assoc* na = run.nsb.association;
  *seen = 0;
  for (;;) {
    if (accept_receive(run, b) != 0) return SL_FIRST_BAD;
    while ((*b)->length > 0 && *seen < SL_FIRST_MAX) {
      first[(*seen)++] = *(*b)->data++;
      (*b)->length--;
      int kind = sl_request_classify(first, *seen, h, head);
      if (kind != SL_FIRST_MORE) return kind;
    }
    park_recv(na, *b);
  }
}

// The request has been read: nothing may follow it, and the receive buffer
// that held it (with the password) is wiped before it is used again.
int end_of_request(accept_run& run, asf_buffer* b) {
  bool extra = b->length > 0;
  b->length = 0;
  wipe(b->base, b->capacity);
  park_recv(run.nsb.association, b);
  return extra ? accept_failed(run, ASF_E_BAD_HEADER) : 0;
}

// A text line without header: its bytes up to and with its NUL.  A peer
// that sends the line without its NUL and then falls quiet has sent what
// arrived: the line is taken as it stands.
int gather_bare_text(accept_run& run, const unsigned char* first, unsigned seen, asf_buffer* b,
                     asf_buffer* r) {
  asf_assoc* na = run.nsb.association;
  memcpy(r->base, first, seen);
  r->length = seen;
  for (;;) {
    while (b->length > 0 && r->length < r->capacity) {
      unsigned char ch = *b->data++;
      b->length--;
      r->base[r->length++] = ch;
      if (ch == '\0') return end_of_request(run, b);
    }
    park_recv(na, b);
    if (r->length >= r->capacity) return accept_failed(run, ASF_E_BAD_MESSAGE);
    asf_service_block quiet = run.nsb;
    b = nullptr;
    if (receive_into(&quiet, &b, SL_OLD_REPLY_QUIET_MS) == 0) continue;
    if (quiet.status != ASF_ST_WOULD_BLOCK)
      return accept_failed(run, quiet.status, quiet.secondary);
    asf_buffer* slot = nullptr;
    if (asf_buffer_take(na, ASF_BUF_RECV | ASF_BUF_PEEK, &slot) != 0) return 0;
    return end_of_request(run, slot);
  }
}

// The request's data: length - 6 bytes across receives, nothing behind.
int gather_request(accept_run& run, unsigned want, asf_buffer* b, asf_buffer* r) {
  asf_assoc* na = run.nsb.association;
  while (!take_into(r, b, want)) {
    park_recv(na, b);
    if (accept_receive(run, &b) != 0) return -1;
  }
  return end_of_request(run, b);
}

// The session's versions and mode from the request's header.
void agree(sl_session* s, const sl_header& h) {
  slcommon* c = s->common;
  int peer_version = h.flags & VERSION_MASK;
  c->peer_version = peer_version;
  if (peer_version < c->version) c->version = peer_version;
  if (c->version < OLD_PEER_VERSION) c->version = 0;
  asf_global* g = asf_global_get();
  bool mux_listener = g && g->mux_listeners;
  s->flags =
      (h.flags & SL_FLAG_HEADERS) && mux_listener ? (SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED) : 0;
}

// State 16: the request, in whichever form its first bytes show.
int step_read_request(accept_run& run) {
  asf_assoc* na = run.nsb.association;
  sl_header h{};
  unsigned head = 0, seen = 0;
  unsigned char first[SL_FIRST_MAX];
  asf_buffer* b = nullptr;
  int kind = read_request_start(run, &h, &head, first, &seen, &b);
  if (kind == SL_FIRST_BAD && !b) return -1;  // the receive failed
  if (kind == SL_FIRST_BAD) {
    b->length = 0;
    park_recv(na, b);
    return accept_failed(run, ASF_E_BAD_MESSAGE);
  }
  bool bare = kind == SL_FIRST_BARE_TEXT;
  if (!bare &&
      (h.type != SL_T_CONNECT || h.length < MIN_DATA_MESSAGE || h.length > SL_CONNECT_MAX)) {
    b->length = 0;
    park_recv(na, b);
    return accept_failed(run, ASF_E_BAD_MESSAGE);
  }
  agree(run.s, h);
  unsigned want = bare ? SL_CONNECT_MAX - SL_HEADER_SIZE : h.length - SL_HEADER_SIZE;
  asf_buffer* r = sl_buffer_new(want);
  if (!r) {
    park_recv(na, b);
    return accept_failed(run, ASF_E_NOMEM, PF_ENOMEM);
  }
  int rc = bare ? gather_bare_text(run, first, seen, b, r) : gather_request(run, want, b, r);
  if (rc != 0) {
    sl_buffer_free(r);
    return -1;
  }
  r->base[r->length] = '\0';
  r->data = r->base;
  *run.request = r;
  run.s->state = SL_S_REQUEST_READ;
  return 0;
}

typedef int (*accept_step_fn)(accept_run& run);

struct accept_state {
  int state;
  accept_step_fn step;
};

const accept_state kAcceptStates[] = {
    {SL_S_ACCEPTING, step_accept_transport},
    {SL_S_READ_REQUEST, step_read_request},
};

accept_step_fn accept_step_for(int state) {
  for (const accept_state& row : kAcceptStates)
    if (row.state == state) return row.step;
  return nullptr;
}

// ---- a join queued for the multiplexer listener -------------------------------

// The first waiting request, waiting for one (bounded by the block's
// time-out, 180 s when it has none): null with ASF_E_ACCEPT_TIMEOUT when
// none came.
sl_mux_request* next_mux_request(asf_service_block* sb, sl_mux_listener* m) {
  int ms = sb->timeout < 0 ? SL_ACCEPT_WAIT_MS : sb->timeout;
  std::unique_lock<std::mutex> lock(m->queue->m);
  m->queue->cv.wait_for(lock, std::chrono::milliseconds(ms), [m] { return m->queue_head; });
  sl_mux_request* rq = static_cast<sl_mux_request*>(m->queue_head);
  if (!rq) {
    fail(sb, ASF_E_ACCEPT_TIMEOUT);
    return nullptr;
  }
  m->queue_head = rq->next;
  if (!m->queue_head) m->queue_tail = nullptr;
  return rq;
}

int accept_join(asf_service_block* sb, sl_session* ls, asf_assoc* na, asf_buffer** request,
                net_formatted_address* peer) {
  sl_session* s = na->sl;
  sl_mux_listener* m = mux_listener_of(sb->association);
  if (!m) return fail(sb, ASF_E_NO_SESSION_SETUP);
  sl_mux_request* rq = next_mux_request(sb, m);
  if (!rq) return -1;
  asf_assoc* conn = rq->connection;
  const sl_header h = rq->header;
  asf_buffer* data = rq->data;
  asf_free(ASF_POOL_GLOBAL, rq);
  int slot = h.flags & VERSION_MASK;
  bool usable = asf_assoc_valid(conn) && conn->sl && conn->sl->common && conn->transport;
  if (!usable || h.type != SL_T_JOIN || h.length <= SL_HEADER_SIZE || slot < 1 ||
      slot >= SL_MAX_SESSIONS) {
    sl_buffer_free(data);
    return fail(sb, usable ? ASF_E_BAD_MESSAGE : ASF_E_BAD_ASSOC);
  }
  slcommon* c = conn->sl->common;
  asf_mutex_lock(c->ctl);
  bool free_slot = !c->slots[slot].assoc;
  if (free_slot) {
    c->slots[slot].assoc = na;
    c->sessions += 1;
  }
  asf_mutex_unlock(c->ctl);
  if (!free_slot) {
    sl_buffer_free(data);
    return fail(sb, ASF_E_BAD_MESSAGE);
  }
  *s = *ls;
  s->common = c;
  s->slot = slot;
  s->flags = SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED;
  memset(s->joined_buffers, 0, sizeof s->joined_buffers);
  if (asf_transport_share(conn, na) != 0 || join_buffers(na, conn) != 0) {
    sl_buffer_free(data);
    leave(na);
    s->state = SL_S_FAILED;
    return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  if (peer && c->remote_address) {
    peer->kind = NET_ADDR_KIND_NAME;
    strncpy(peer->text, c->remote_address, sizeof peer->text - 1);
  }
  data->data = data->base;
  data->base[data->length] = '\0';
  s->state = SL_S_REQUEST_READ;
  *request = data;
  return 0;
}

// ---- the reply ------------------------------------------------------------------

// The reply behind its session header (protocol version 60 on).
int put_framed_reply(asf_service_block* sb, sl_session* s, int refuse, const asf_buffer* reply,
                     asf_buffer* b) {
  if (reply->length > b->length) return fail(sb, ASF_E_BAD_HEADER);
  memcpy(b->data, reply->data, reply->length);
  b->length = reply->length;
  bool mux = multiplexed(s) && s->slot != 0;
  sl_header h;
  h.length = reply->length + SL_HEADER_SIZE;
  h.type = mux ? (refuse ? SL_T_JOIN_REFUSED : SL_T_JOIN_ACCEPTED)
               : (refuse ? SL_T_REFUSED : SL_T_ACCEPTED);
  h.flags = mux ? s->slot : (s->common->version & VERSION_MASK);
  if (header_mode(s)) h.flags |= SL_FLAG_HEADERS;
  h.extra = b->capacity;
  if (sl_header_put(b, &h) != 0) return fail(sb, ASF_E_BAD_HEADER);
  if (!header_mode(s) && b->room >= SL_HEADER_SIZE) b->room -= SL_HEADER_SIZE;
  return 0;
}

// An older peer's reply: bare, an acceptance behind the prefix of its kind.
int put_old_reply(asf_service_block* sb, int kind, int refuse, const asf_buffer* reply,
                  asf_buffer* b) {
  static const unsigned char prefix1[] = {0, 15, 0, 15};
  static const unsigned char prefix2[] = {0, 15};
  const unsigned char* pre = nullptr;
  unsigned plen = 0;
  if (!refuse) {
    pre = kind == SL_OPEN_1 ? prefix1 : prefix2;
    plen = kind == SL_OPEN_1 ? sizeof prefix1 : sizeof prefix2;
  }
  b->data = b->base;
  b->room = 0;
  if (plen + reply->length > b->capacity) return fail(sb, ASF_E_BAD_HEADER);
  if (plen) memcpy(b->data, pre, plen);
  memcpy(b->data + plen, reply->data, reply->length);
  b->length = plen + reply->length;
  return 0;
}

}  // namespace

extern "C" {

int sl_listen(asf_service_block* sb, const net_connect_params* params, int version, int flags) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  if (flags != 0 && flags != SL_LISTEN_LOCKED) return fail(sb, ASF_E_NO_SESSION_SETUP);
  memset(&s->send, 0, sizeof s->send);
  memset(&s->recv, 0, sizeof s->recv);
  asf_event_create(&s->mux_recv_event, "sl_mux_recv");
  const char* text = params ? params->peer.text : nullptr;
  int why = 0;
  slcommon* c = common_new(sb->association, text, &why);
  if (!c) return fail(sb, why);
  s->common = c;
  s->state = SL_S_LISTENING;
  c->version = version >= OLD_PEER_VERSION ? version : 0;
  s->flags |= SL_SF_HEADER_MODE;
  if (is_mux_address(text)) return listen_mux(sb, s);
  if (net_listen(sb, params, NET_LISTEN_OPEN) != 0) {
    s->state = SL_S_FAILED;
    return -1;
  }
  return 0;
}

int sl_accept(asf_service_block* sb, asf_assoc* new_assoc, asf_buffer** request,
              net_formatted_address* peer) {
  sl_session* ls = session_of(sb);
  if (!ls || !asf_assoc_valid(new_assoc) || !new_assoc->sl || !request)
    return fail(sb, ASF_E_BAD_ASSOC);
  if (asynchronous(sb)) return fail(sb, ASF_E_BAD_ARGUMENT);
  *request = nullptr;
  if (multiplexed(ls)) return accept_join(sb, ls, new_assoc, request, peer);
  sl_session* s = new_assoc->sl;
  *s = *ls;
  s->flags = 0;
  s->common = nullptr;
  memset(s->joined_buffers, 0, sizeof s->joined_buffers);
  net_formatted_address local_peer{};
  accept_run run{sb,      *sb,
                 s,       peer ? peer : &local_peer,
                 request, sb->timeout < 0 ? SL_ACCEPT_WAIT_MS : sb->timeout};
  run.nsb.association = new_assoc;
  s->state = SL_S_ACCEPTING;
  while (s->state != SL_S_REQUEST_READ && s->state != SL_S_FAILED) {
    accept_step_fn step = accept_step_for(s->state);
    if (!step) return accept_failed(run, ASF_E_NO_SESSION_SETUP);
    if (step(run) != 0) return -1;
  }
  return s->state == SL_S_REQUEST_READ ? 0 : -1;
}

int sl_reply(asf_service_block* sb, int kind, int refuse, const asf_buffer* reply) {
  asf_assoc* a = sb ? sb->association : nullptr;
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  if (s->state != SL_S_REQUEST_READ || !s->common) return fail(sb, ASF_E_BAD_STATE);
  if (!reply) return fail(sb, ASF_E_BAD_ARGUMENT);
  asf_buffer* b = nullptr;
  if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0) return fail(sb, ASF_E_NO_BUFFER);
  int rc = s->common->version >= OLD_PEER_VERSION ? put_framed_reply(sb, s, refuse, reply, b)
                                                  : put_old_reply(sb, kind, refuse, reply, b);
  if (rc != 0) {
    asf_buffer_put(a, ASF_BUF_SEND, b);
    return -1;
  }
  s->state = SL_S_SEND_REPLY;
  if (net_send(sb, b) != 0) {
    s->state = SL_S_FAILED;
    return -1;
  }
  asf_set_status(sb, 0, 0);
  if (!refuse) {
    s->state = SL_S_OPEN;
    return 0;
  }
  s->state = SL_S_REFUSED;
  if (s->slot == 0) {
    // Wait for the peer to close, then the session is over.
    asf_buffer* in = nullptr;
    receive_into(sb, &in, sb->timeout < 0 ? SL_REFUSED_WAIT_MS : sb->timeout);
    if (in) {
      in->length = 0;
      park_recv(a, in);
    }
    s->state = SL_S_FAILED;
    asf_set_status(sb, 0, 0);
  }
  return 0;
}

}  // extern "C"
