// The client's connect: a new connection or a join of another session's
// connection, then the connect state machine over a table of states:
// sending the request (behind a binary or 6-bit text header from protocol
// version 60 on), sending its rest, and reading the reply (a session
// header, or an older peer's bare reply recognised from its first bytes).
#include <string.h>

#include "net/net_wire.h"
#include "net/sl_internal.h"
#include "platform/error_codes.h"

using namespace sl;

namespace {

// ---- starting an attempt ------------------------------------------------------

// The session takes a free slot of join's connection: 1 when it did, 0 when
// the connection has none free, -1 on failure (status set).
int start_join(asf_service_block* sb, sl_session* s, asf_assoc* join, const asf_buffer* rq) {
  asf_assoc* a = sb->association;
  slcommon* c = join->sl->common;
  int slot = take_slot(c, a);
  if (slot < 0) return 0;
  s->common = c;
  s->slot = slot;
  s->flags = SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED;
  s->out_header = {rq->length + SL_HEADER_SIZE, SL_T_JOIN, slot, 0};
  if (asf_transport_share(join, a) != 0 || join_buffers(a, join) != 0) {
    leave(a);
    return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  asf_set_status(sb, 0, 0);
  return 1;
}

// A connection of its own: 0, or -1 (status set by the set-up or transport).
int start_connection(asf_service_block* sb, sl_session* s, const net_connect_params* params,
                     int version, const asf_buffer* rq) {
  asf_assoc* a = sb->association;
  int why = 0;
  slcommon* c = common_new(a, params->peer.text, &why);
  if (!c) return fail(sb, why == ASF_E_NOMEM ? ASF_E_NOMEM : ASF_E_NO_SESSION_SETUP);
  s->common = c;
  s->slot = 0;
  c->version = version >= OLD_PEER_VERSION ? version : 0;
  s->out_header = {rq->length + SL_HEADER_SIZE, SL_T_CONNECT, c->version & VERSION_MASK, 0};
  s->flags = 0;
  if (params->options && params->options->multiplex) {
    s->flags = SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED;
    s->out_header.flags |= SL_FLAG_HEADERS;
  }
  int rc = net_connect(sb, params);
  s->flags |= SL_SF_OPENER;
  return rc;
}

// ---- the states ---------------------------------------------------------------

int open_kind_of(const sl_session* s) { return s->send_form & 0xff; }

// Copies as much of the request as fits behind the buffer's data and sends.
int send_piece(asf_service_block* sb, sl_session* s, asf_buffer* b) {
  const asf_buffer* rq = s->send.message;
  unsigned used = static_cast<unsigned>(b->data - b->base) + b->length;
  unsigned room = b->capacity > used ? b->capacity - used : 0;
  unsigned n = rq->length - s->send.count;
  if (n > room) n = room;
  memcpy(b->data + b->length, rq->data + s->send.count, n);
  b->length += n;
  s->send.count += n;
  if (net_send(sb, b) != 0) {
    s->state = SL_S_FAILED;
    return -1;
  }
  return 0;
}

// Writes the connect header in front of the (empty) buffer: binary, or for
// the text form "db" and the 6-bit text, so that the first message is
// printable.
int put_connect_header(asf_service_block* sb, sl_session* s, asf_buffer* b) {
  if (sl_header_put(b, &s->out_header) != 0) return fail(sb, ASF_E_BAD_HEADER);
  if (s->send_form & SL_FORM_TEXT) {
    char text[SL_TEXT_HEADER_SIZE];
    sl_text_header_encode(&s->out_header, text);
    b->data = b->base;
    memcpy(b->data, text, sizeof text);
    b->length = sizeof text;
  }
  return 0;
}

// State 10: the first message.
int step_send_request(asf_service_block* sb, sl_session* s) {
  asf_assoc* a = sb->association;
  if (!a->transport || a->transport->state != NET_TS_OPEN) {
    s->state = SL_S_FAILED;
    return -1;
  }
  s->state = SL_S_SEND_REST;
  asf_buffer* b = nullptr;
  if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0) return fail(sb, ASF_E_NO_BUFFER);
  b->length = 0;  // the message is built up from nothing
  bool framed = s->common->version >= OLD_PEER_VERSION || s->slot != 0;
  if (framed && put_connect_header(sb, s, b) != 0) {
    asf_buffer_put(a, ASF_BUF_SEND, b);
    s->state = SL_S_FAILED;
    return -1;
  }
  // Without header mode the later data messages need no room in front.
  if (!header_mode(s) && b->room >= SL_HEADER_SIZE) b->room -= SL_HEADER_SIZE;
  return send_piece(sb, s, b);
}

// State 11: the rest of the request, then reading the reply.
int step_send_rest(asf_service_block* sb, sl_session* s) {
  asf_assoc* a = sb->association;
  while (s->send.count < s->send.message->length) {
    asf_buffer* b = nullptr;
    if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0) return fail(sb, ASF_E_NO_BUFFER);
    b->length = 0;
    if (send_piece(sb, s, b) != 0) return -1;
  }
  // The request may carry a password: it does not stay in the send buffer.
  if (a->send_slot) wipe(a->send_slot->base, a->send_slot->capacity);
  s->state = SL_S_READ_REPLY;
  memset(&s->common->in_header, 0, sizeof s->common->in_header);
  return 0;
}

// A receive for the reply failed: a time-out is reported as such.
int reply_receive_failed(asf_service_block* sb, sl_session* s) {
  if (sb->status == ASF_ST_WOULD_BLOCK) asf_set_status(sb, ASF_E_ACCEPT_TIMEOUT, 0);
  s->state = SL_S_FAILED;
  return -1;
}

// The reply's first bytes on a connection of its own, fed one at a time to
// the classifier: its verdict, with *b holding the bytes after them.
int read_reply_start(asf_service_block* sb, sl_session* s, sl_header* h, int* drop,
                     asf_buffer** b) {
  asf_assoc* a = sb->association;
  sl_header_progress& hp = s->common->in_header;
  for (;;) {
    if (receive_into(sb, b) != 0) return SL_FIRST_BAD;
    while ((*b)->length > 0 && hp.count < SL_HEADER_SIZE) {
      hp.bytes[hp.count++] = *(*b)->data++;
      (*b)->length--;
      int kind =
          sl_reply_classify(hp.bytes, static_cast<unsigned>(hp.count), open_kind_of(s), h, drop);
      if (kind != SL_FIRST_MORE) return kind;
    }
    park_recv(a, *b);
  }
}

// An older peer's bare reply: the bytes classified so far, then what
// arrives until the peer falls quiet; the leading bytes of the form dropped.
int gather_old_reply(asf_service_block* sb, sl_session* s, int drop, asf_buffer* b,
                     asf_buffer** out) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  asf_buffer* r = sl_buffer_new(SL_CONNECT_MAX - SL_HEADER_SIZE);
  if (!r) {
    park_recv(a, b);
    s->state = SL_S_FAILED;
    return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  if (drop == SL_DROP_ALL) {
    // An acceptance that keeps no data.
    b->length = 0;
    park_recv(a, b);
  } else {
    memcpy(r->base, c->in_header.bytes, static_cast<size_t>(c->in_header.count));
    r->length = static_cast<unsigned>(c->in_header.count);
    for (;;) {
      bool full = take_into(r, b, r->capacity);
      bool more = b->length > 0;
      park_recv(a, b);
      if (full && more) {
        sl_buffer_free(r);
        s->state = SL_S_FAILED;
        return fail(sb, ASF_E_BAD_HEADER);
      }
      asf_service_block quiet = *sb;
      if (receive_into(&quiet, &b, SL_OLD_REPLY_QUIET_MS) != 0) break;  // the reply is whole
    }
    unsigned skip =
        static_cast<unsigned>(drop) < r->length ? static_cast<unsigned>(drop) : r->length;
    memmove(r->base, r->base + skip, r->length - skip);
    r->length -= skip;
  }
  c->peer_version = 0;
  c->version = 0;
  s->flags &= static_cast<unsigned char>(~(SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED));
  *out = r;
  return 0;
}

// The reply's header on a joined connection, where other sessions'
// messages may come first: 0 with *h, or -1 (6 when the message is
// another session's: it stays for its owner, who gets the reader token).
int read_join_reply_header(asf_service_block* sb, sl_session* s, sl_header* h, asf_buffer** b) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  if (c->in_left == 0) {
    for (;;) {
      if (receive_into(sb, b) != 0) return -1;
      if (sl_header_get(*b, &c->in_header) == 0) break;
    }
    const sl_header& got = c->in_header.header;
    c->in_left = got.length > SL_HEADER_SIZE ? got.length - SL_HEADER_SIZE : 0;
  } else if (receive_into(sb, b) != 0) {
    return -1;
  }
  *h = c->in_header.header;
  // A refused join names no slot (flags 0x80): it answers this join.
  int owner = h->flags & VERSION_MASK;
  bool mine = h->type == SL_T_JOIN_REFUSED || (h->type == SL_T_JOIN_ACCEPTED && owner == s->slot);
  if (!mine) {
    if (owner < SL_MAX_SESSIONS && c->slots[owner].assoc) token_pass(c, a, owner);
    return fail(sb, ASF_ST_WOULD_BLOCK);
  }
  c->in_left = 0;
  return 0;
}

// Whether a reply header may answer this session's request.  A join is
// answered by 11 or 12; a connection of its own by 2 or 3.
bool reply_allowed(const sl_session* s, const sl_header& h) {
  if (h.length < SL_HEADER_SIZE || h.length > SL_CONNECT_MAX) return false;
  if (s->slot != 0) return h.type == SL_T_JOIN_ACCEPTED || h.type == SL_T_JOIN_REFUSED;
  return h.type == SL_T_ACCEPTED || h.type == SL_T_REFUSED;
}

// The data of a framed reply: length - 6 bytes across receives.
int gather_reply(asf_service_block* sb, sl_session* s, const sl_header& h, asf_buffer* b,
                 asf_buffer** out) {
  asf_assoc* a = sb->association;
  unsigned want = h.length - SL_HEADER_SIZE;
  asf_buffer* r = sl_buffer_new(want);
  if (!r) {
    park_recv(a, b);
    s->state = SL_S_FAILED;
    return fail(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  while (!take_into(r, b, want)) {
    park_recv(a, b);
    if (receive_into(sb, &b) != 0) {
      sl_buffer_free(r);
      return reply_receive_failed(sb, s);
    }
  }
  // Bytes behind the reply on a connection of its own: more than announced.
  bool extra = b->length > 0 && s->slot == 0;
  if (s->slot == 0) b->length = 0;
  park_recv(a, b);
  if (extra) {
    sl_buffer_free(r);
    s->state = SL_S_FAILED;
    return fail(sb, ASF_E_BAD_HEADER);
  }
  *out = r;
  return 0;
}

// The reply read: the session is open, refused, or told to connect again.
int finish_reply(asf_service_block* sb, sl_session* s, int type, asf_buffer* r) {
  asf_assoc* a = sb->association;
  r->data = r->base;
  *s->recv.place = r;
  memset(&s->common->in_header, 0, sizeof s->common->in_header);
  s->common->in_left = 0;
  if (joined(a)) token_release(s->common, a);
  switch (type) {
    case SL_T_ACCEPTED:
    case SL_T_OLD_ACCEPTED:
    case SL_T_JOIN_ACCEPTED:
      s->state = SL_S_OPEN;
      drop_header_room(s, a);
      asf_set_status(sb, 0, 0);
      return 0;
    case SL_T_JOIN_REFUSED: s->state = SL_S_REFUSED; return fail(sb, ASF_ST_CONNECT_AGAIN);
    default:  // SL_T_REFUSED, SL_T_OLD_REFUSED
      s->state = SL_S_REFUSED;
      if (s->slot == 0) net_close(sb, SL_CLOSE_ABORT);
      return fail(sb, ASF_ST_REFUSED);
  }
}

// State 12: the reply.
int step_read_reply(asf_service_block* sb, sl_session* s) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  asf_buffer* b = nullptr;
  asf_buffer* r = nullptr;
  sl_header h{};
  if (joined(a)) {
    if (token_take(sb, c, s->slot) != 0) {
      if (sb->status != ASF_ST_WOULD_BLOCK) s->state = SL_S_FAILED;
      return -1;
    }
    if (read_join_reply_header(sb, s, &h, &b) != 0) {
      // Handed on to the message's owner, or given back for the others.
      token_release(c, a);
      if (sb->status != ASF_ST_WOULD_BLOCK) s->state = SL_S_FAILED;
      return -1;
    }
  } else {
    int drop = 0;
    int kind = read_reply_start(sb, s, &h, &drop, &b);
    if (kind == SL_FIRST_BAD && !b) return reply_receive_failed(sb, s);
    if (kind == SL_FIRST_OLD_PEER) {
      if (gather_old_reply(sb, s, drop, b, &r) != 0) return -1;
      return finish_reply(sb, s, h.type, r);
    }
    if (kind != SL_FIRST_HEADER) {
      park_recv(a, b);
      s->state = SL_S_FAILED;
      return fail(sb, ASF_E_BAD_HEADER);
    }
  }
  if (!reply_allowed(s, h)) {
    if (b) park_recv(a, b);
    s->state = SL_S_FAILED;
    if (joined(a)) token_release(c, a);
    return fail(sb, ASF_E_BAD_HEADER);
  }
  if (!(h.flags & SL_FLAG_HEADERS))
    s->flags &= static_cast<unsigned char>(~(SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED));
  if (h.type != SL_T_JOIN_ACCEPTED && h.type != SL_T_JOIN_REFUSED) {
    c->peer_version = h.flags & VERSION_MASK;
    if (c->peer_version < c->version) c->version = c->peer_version;
  }
  if (gather_reply(sb, s, h, b, &r) != 0) {
    if (joined(a)) token_release(c, a);
    return -1;
  }
  return finish_reply(sb, s, h.type, r);
}

typedef int (*connect_step_fn)(asf_service_block* sb, sl_session* s);

struct connect_state {
  int state;
  connect_step_fn step;
};

const connect_state kConnectStates[] = {
    {SL_S_SEND_REQUEST, step_send_request},
    {SL_S_SEND_REST, step_send_rest},
    {SL_S_READ_REPLY, step_read_reply},
};

connect_step_fn connect_step_for(int state) {
  for (const connect_state& row : kConnectStates)
    if (row.state == state) return row.step;
  return nullptr;
}

bool connect_ended(int state) {
  return state == SL_S_REFUSED || state == SL_S_OPEN || state == SL_S_FAILED;
}

}  // namespace

extern "C" {

int sl_connect_step(asf_service_block* sb) {
  sl_session* s = session_of(sb);
  if (!s || !s->common) return fail(sb, ASF_E_BAD_ASSOC);
  while (!connect_ended(s->state)) {
    connect_step_fn step = connect_step_for(s->state);
    if (!step) {
      s->state = SL_S_FAILED;
      return fail(sb, ASF_E_NO_SESSION_SETUP);
    }
    if (step(sb, s) != 0) return -1;
  }
  return s->state == SL_S_OPEN ? 0 : -1;
}

int sl_connect(asf_service_block* sb, int form, const net_connect_params* params, int version,
               const asf_buffer* request, asf_buffer** reply, asf_assoc* join) {
  sl_session* s = session_of(sb);
  if (!s) return fail(sb, ASF_E_BAD_ASSOC);
  if (asynchronous(sb)) return fail(sb, ASF_E_BAD_ARGUMENT);
  if (!params || !request || !reply || request->length > SL_CONNECT_MAX - SL_HEADER_SIZE)
    return fail(sb, ASF_E_BAD_ARGUMENT);
  asf_assoc* a = sb->association;
  *reply = nullptr;
  bool may_join = asf_assoc_valid(join) && join != a && join->sl && join->sl->common &&
                  join->transport && multiplexed(join->sl);
  for (;;) {
    s->state = SL_S_SEND_REQUEST;
    memset(&s->send, 0, sizeof s->send);
    memset(&s->recv, 0, sizeof s->recv);
    if (asf_event_create(&s->mux_recv_event, "sl_mux_recv") != 0) return fail(sb, ASF_E_NOMEM);
    int joined_now = may_join ? start_join(sb, s, join, request) : 0;
    if (joined_now < 0) return -1;
    int rc = joined_now ? 0 : start_connection(sb, s, params, version, request);
    s->send_form = joined_now ? (SL_FORM_BINARY | (form & 0xff)) : form;
    s->send.message = const_cast<asf_buffer*>(request);
    s->recv.place = reply;
    if (rc != 0) {
      s->state = SL_S_FAILED;
      return -1;
    }
    rc = sl_connect_step(sb);
    if (rc == 0 || sb->status != ASF_ST_CONNECT_AGAIN || !joined_now) return rc;
    // The server will not multiplex this session: connect on its own.
    sl_buffer_free(*reply);
    *reply = nullptr;
    leave(a);
    may_join = false;
  }
}

}  // extern "C"
