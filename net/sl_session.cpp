// The session layer: the connect request and its reply (behind a session
// header from protocol version 60 on, in text form on request, with older
// peers' bare replies recognised), the accepting side, data messages framed
// in header mode, sessions multiplexed on one connection by slot (joins,
// routing by the header's slot, joins queued for a multiplexer listener),
// the urgent interrupt byte, release and abort, save and restore.
//
// A session that finds another session's message first on a shared
// connection reports "not finished" (6) and leaves the message for its
// owner, so that one thread can serve several sessions without waiting on
// itself.
#include <string.h>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "net/net_wire.h"
#include "net/sl_session.h"
#include "platform/error_codes.h"

namespace {

// A version below 60 is stored as 0 in the connection record and means bare messages without a
// header. A reply whose length word is below 16 is taken as an older peer's bare reply.
enum { OLD_PEER_VERSION = 60, OLD_REPLY_SHORT = 16 };

sl_session* session_of(asf_service_block* sb) {
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!asf_assoc_valid(a) || !a->sl) return nullptr;
  return a->sl;
}

// The constant -1 lets a caller set the status and return failure in one statement.
int status(asf_service_block* sb, int st, int secondary = 0) {
  asf_set_status(sb, st, secondary);
  return -1;
}

// Builds the record with the owner already in slot 0, counted as one session and holding the
// reader token. The version is left to the caller. A failure in any step gives everything back and
// returns null.
slcommon* common_new(asf_assoc* owner, const char* address) {
  slcommon* c = static_cast<slcommon*>(asf_alloc(ASF_POOL_ASSOC, sizeof(slcommon)));
  if (!c) return nullptr;
  // The chain stops at the first mutex that cannot be made, and the later ones are then not tried.
  bool ok = asf_mutex_create(&c->ctl, "slcommon_ctl", 0) == 0 &&
            asf_mutex_create(&c->send_q.mutex, "slcommon_send", 0) == 0 &&
            asf_mutex_create(&c->recv_q.mutex, "slcommon_recv", 0) == 0 &&
            asf_mutex_create(&c->xsend_q.mutex, "slcommon_xsend", 0) == 0 &&
            asf_mutex_create(&c->xrecv_q.mutex, "slcommon_xrecv", 0) == 0;
  if (address) {
    c->remote_address = asf_strdup(ASF_POOL_ASSOC, address);
    ok = ok && c->remote_address;
  }
  if (!ok) {
    asf_mutex_destroy(c->ctl);
    asf_mutex_destroy(c->send_q.mutex);
    asf_mutex_destroy(c->recv_q.mutex);
    asf_mutex_destroy(c->xsend_q.mutex);
    asf_mutex_destroy(c->xrecv_q.mutex);
    if (c->remote_address) asf_free(ASF_POOL_ASSOC, c->remote_address);
    asf_free(ASF_POOL_ASSOC, c);
    return nullptr;
  }
  c->slots[0].assoc = owner;
  c->sessions = 1;
  c->reader = owner;
  return c;
}

void common_free(slcommon* c) {
  if (!c) return;
  asf_mutex_destroy(c->ctl);
  asf_mutex_destroy(c->send_q.mutex);
  asf_mutex_destroy(c->recv_q.mutex);
  asf_mutex_destroy(c->xsend_q.mutex);
  asf_mutex_destroy(c->xrecv_q.mutex);
  if (c->remote_address) asf_free(ASF_POOL_ASSOC, c->remote_address);
  asf_free(ASF_POOL_ASSOC, c);
}

bool header_mode(const sl_session* s) { return (s->flags & SL_SF_HEADER_MODE) != 0; }

// Sends all of b through the transport (b is parked back by the driver).
int send_all(asf_service_block* sb, asf_buffer* b) { return net_send(sb, b); }

bool joined(const asf_assoc* a) { return a->sl && a->sl->slot != 0; }

// The receive buffer of the connection (the one its driver made).
asf_buffer* connection_buffer(const asf_assoc* a) {
  // Index 1 is the driver's receive buffer; index 0 is its send buffer, which join_buffers takes
  // as a model for the capacity.
  return a->transport ? a->transport->drv.buffers[1] : nullptr;
}

// Receives into the normal receive buffer: its bytes not yet used, or a
// fresh receive.  ms < 0: the block's time-out.  A session that joined
// another's connection reads through the connection's own buffer.
int fill(asf_service_block* sb, asf_buffer** b, int ms = -2) {
  asf_assoc* a = sb->association;
  *b = nullptr;
  if (joined(a)) {
    asf_buffer* cb = connection_buffer(a);
    if (!cb) return status(sb, ASF_E_NO_BUFFER);
    *b = cb;
    // Bytes left over from an earlier receive are handed out before anything new is received, so
    // the order of the stream is kept.
    if (cb->length > 0) return 0;
    // Only -2 keeps the block's own time-out. Any other value replaces it for this one receive,
    // and the old value is put back whether the receive worked or not.
    int keep = sb->timeout;
    if (ms != -2) sb->timeout = ms;
    int rc = net_receive(sb, b);
    sb->timeout = keep;
    return rc;
  }
  // The buffer is first only looked at, and is taken out of its slot only when it still holds
  // unread bytes. An empty one stays in the slot for the fresh receive below.
  if (asf_buffer_take(a, ASF_BUF_RECV | ASF_BUF_PEEK, b) == 0 && (*b)->length > 0) {
    asf_buffer_take(a, ASF_BUF_RECV, b);
    return 0;
  }
  *b = nullptr;
  int keep = sb->timeout;
  if (ms != -2) sb->timeout = ms;
  int rc = net_receive(sb, b);
  sb->timeout = keep;
  return rc;
}

void park_recv(asf_assoc* a, asf_buffer* b) {
  if (!b || joined(a)) return;  // a joined session has no receive slot
  // A buffer that is already in the slot is not put there a second time.
  if (a->recv_slot != b) asf_buffer_put(a, ASF_BUF_RECV, b);
}

// Moves into r as much of b as r still lacks of data_len bytes; true once r
// holds them all.
bool take_into(asf_buffer* r, asf_buffer* b, unsigned data_len) {
  // Requires that r holds no more than data_len bytes, as the subtraction is unsigned. With
  // data_len 100, 60 bytes in r and 50 in b, 40 bytes move and 10 stay in b for the caller to
  // judge. When the result is false, b has been used up.
  unsigned want = data_len - r->length;
  unsigned n = b->length < want ? b->length : want;
  memcpy(r->base + r->length, b->data, n);
  r->length += n;
  b->data += n;
  b->length -= n;
  return r->length == data_len;
}

// A session's own buffers on a connection it joined: a normal send buffer
// of the connection's capacity, a one-byte urgent send buffer and the
// urgent receive byte of its association body.
int join_buffers(asf_assoc* a, const asf_assoc* from) {
  sl_session* s = a->sl;
  // The joined session gets a send buffer as large as the connection's own, or one of the default
  // size when there is no transport to copy from.
  const asf_buffer* model = from->transport ? from->transport->drv.buffers[0] : nullptr;
  unsigned cap = model ? model->capacity : static_cast<unsigned>(NET_DEFAULT_BUFFER_SIZE);
  asf_buffer* send = sl_buffer_new(cap);
  asf_buffer* xsend = sl_buffer_new(1);
  asf_buffer* xrecv = static_cast<asf_buffer*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_buffer)));
  // Either all three buffers exist or none is kept. The slots and joined_buffers are filled only
  // after this check, so a failed call leaves nothing for free_join_buffers to find.
  if (!send || !xsend || !xrecv) {
    sl_buffer_free(send);
    sl_buffer_free(xsend);
    if (xrecv) asf_free(ASF_POOL_ASSOC, xrecv);
    return -1;
  }
  // The association's header room is carried over, because sl_send writes the session header in
  // front of the data.
  send->room = a->header_room;
  send->flags = ASF_BUF_HANDED_OUT;
  // The single urgent byte lies in the association body, so only the buffer record is allocated
  // here, and base must not be freed with it.
  xrecv->base = xrecv->data = &a->body->urgent_byte[1];
  xrecv->capacity = 1;
  asf_buffer_put(a, ASF_BUF_SEND, send);
  asf_buffer_put(a, ASF_BUF_SEND | ASF_BUF_EXPEDITED, xsend);
  asf_buffer_put(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED, xrecv);
  // These entries record what the session itself owns. free_join_buffers goes by them and so
  // leaves the connection's own buffers alone.
  s->joined_buffers[0] = send;
  s->joined_buffers[1] = xsend;
  s->joined_buffers[2] = xrecv;
  return 0;
}

// Frees just the buffers made by join_buffers. Each slot that still points to one is cleared
// first, so that no slot is left with a freed pointer, and the entry is nulled, so that a second
// call does nothing.
void free_join_buffers(asf_assoc* a) {
  sl_session* s = a->sl;
  asf_buffer** slots[4] = {&a->send_slot, &a->recv_slot, &a->xrecv_slot, &a->xsend_slot};
  for (int i = 0; i < 3; ++i) {
    asf_buffer* b = s->joined_buffers[i];
    if (!b) continue;
    for (auto* slot : slots)
      if (*slot == b) *slot = nullptr;
    // Entry 2 is the urgent receive record, whose byte belongs to the association body.
    // sl_buffer_free would try to free that byte too.
    if (i == 2) asf_free(ASF_POOL_ASSOC, b);
    else sl_buffer_free(b);
    s->joined_buffers[i] = nullptr;
  }
}

// Takes a free slot (1..63) of c for a: the slot index, or -1.
int take_slot(slcommon* c, asf_assoc* a) {
  // Finding and claiming the slot happen under one lock, so two sessions cannot get the same
  // number. The search starts at 1 because slot 0 is the connection's owner. With no free slot the
  // result is -1, and sl_connect opens a connection of its own.
  asf_mutex_lock(c->ctl);
  int slot = -1;
  for (int i = 1; i < SL_MAX_SESSIONS; ++i)
    if (!c->slots[i].assoc) {
      slot = i;
      c->slots[i].assoc = a;
      // A failure mark left by an earlier user of the slot would make sl_receive turn the new
      // session away.
      c->slots[i].turn = 0;
      c->sessions += 1;
      break;
    }
  asf_mutex_unlock(c->ctl);
  return slot;
}

// Leaves a joined connection without closing it.
void leave(asf_assoc* a) {
  // Undoes a join: the slot, the session count and any reader or writer claim go back under the
  // lock, then the session's own buffers are freed. The transport pointer is only dropped, since
  // other sessions still use the connection. The slot number is cleared last because the steps
  // before need it.
  sl_session* s = a->sl;
  slcommon* c = s->common;
  if (c) {
    asf_mutex_lock(c->ctl);
    c->slots[s->slot].assoc = nullptr;
    c->sessions -= 1;
    if (c->reader == a) c->reader = nullptr;
    if (c->writer == a) c->writer = nullptr;
    asf_mutex_unlock(c->ctl);
  }
  free_join_buffers(a);
  a->transport = nullptr;
  a->transport_size = 0;
  s->common = nullptr;
  s->slot = 0;
}

// Old peers' replies, decided from their first bytes and the open kind:
// the header fields for the rest of the connect step.
bool old_reply(const unsigned char* p, unsigned n, int open_kind, sl_header* h,
               unsigned* drop) {
  // With fewer than 2 bytes the word reads as 0, which is not an acceptance.
  uint16_t w0 = n >= 2 ? net_wire::get16(p) : 0;
  switch (open_kind) {
    case SL_OPEN_1:
      // For this kind the word 15 alone is not enough. The bytes 0 15 0 15 are an acceptance with
      // 4 bytes dropped, while 0 15 0 1 falls through to a refusal that drops 2 and keeps 0 1 as
      // data.
      if (n >= 4 && w0 == 15 && p[3] == 15) {
        h->type = SL_T_OLD_ACCEPTED;
        *drop = 4;
        return true;
      }
      break;
    case SL_OPEN_2:
    case SL_OPEN_4:
      if (w0 == 15) {
        h->type = SL_T_OLD_ACCEPTED;
        *drop = open_kind == SL_OPEN_2 ? 2 : n;
        return true;
      }
      break;
    default:
      // For any other open kind no bare reply is known, and the caller reports a bad header.
      return false;
  }
  h->type = SL_T_OLD_REFUSED;
  *drop = w0 == 15 ? 2 : 0;
  return true;
}

// Acts only when header mode is off. Room below 6 bytes is left alone, so the unsigned field
// cannot wrap around.
void leave_header_room(sl_session* s, asf_assoc* a) {
  // Data messages go without a header: the send buffer needs no room.
  if (!header_mode(s) && a->send_slot && a->send_slot->room >= SL_HEADER_SIZE) {
    a->send_slot->room -= SL_HEADER_SIZE;
    asf_buffer_reset(a->send_slot);
  }
}

}  // namespace

extern "C" {

// Allocates one byte more than the capacity, so that sl_accept can put a zero behind a request
// that fills the buffer. For the same reason a capacity of 0 still gives a valid base.
asf_buffer* sl_buffer_new(unsigned capacity) {
  asf_buffer* b = static_cast<asf_buffer*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_buffer)));
  if (!b) return nullptr;
  b->base = static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, capacity + 1));
  if (!b->base) {
    asf_free(ASF_POOL_ASSOC, b);
    return nullptr;
  }
  b->capacity = capacity;
  b->data = b->base;
  b->length = 0;
  return b;
}

// Accepts null. The storage is freed through base, because data moves forward as bytes are used.
void sl_buffer_free(asf_buffer* b) {
  if (!b) return;
  asf_free(ASF_POOL_ASSOC, b->base);
  asf_free(ASF_POOL_ASSOC, b);
}

// Opens a session either as a slot on join's connection or on a connection of its own, then lets
// sl_connect_step run the exchange. The loop goes round at most twice: a refused join is followed
// by one try with a new connection. The buffer stored in *reply passes to the caller, on a refusal
// too, when it holds the peer's refusal data.
int sl_connect(asf_service_block* sb, int form, const net_connect_params* params, int version,
               const asf_buffer* request, asf_buffer** reply, asf_assoc* join) {
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  if (!params || !request || !reply || request->length > SL_CONNECT_MAX - SL_HEADER_SIZE)
    return status(sb, ASF_E_BAD_ARGUMENT);
  asf_assoc* a = sb->association;
  *reply = nullptr;
  // Sharing needs a different, valid association that has a transport and whose session already
  // runs multiplexed.
  bool may_join = asf_assoc_valid(join) && join != a && join->sl && join->sl->common &&
                  join->transport && (join->sl->flags & SL_SF_MULTIPLEXED);
  for (;;) {
    s->state = SL_S_SEND_REQUEST;
    memset(&s->send, 0, sizeof s->send);
    memset(&s->recv, 0, sizeof s->recv);
    if (asf_event_create(&s->mux_recv_event, "sl_mux_recv") != 0) return status(sb, ASF_E_NOMEM);
    // take_slot gives 1 to 63 or -1, so a positive value alone marks a join. A full connection
    // leads to the path with a new connection.
    int slot = may_join ? take_slot(join->sl->common, a) : -1;
    int rc;
    bool is_join = slot > 0;
    if (is_join) {
      slcommon* c = join->sl->common;
      s->common = c;
      s->slot = slot;
      s->flags = SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED;
      // In a join the flags name the chosen slot instead of a version. A request of 100 bytes on
      // slot 3 announces length 106 and flags 3.
      s->out_header = {request->length + SL_HEADER_SIZE, SL_T_JOIN, slot, 0};
      // The common record and the slot are already set at this point, which leave needs in order
      // to give the slot back.
      if (asf_transport_share(join, a) != 0 || join_buffers(a, join) != 0) {
        leave(a);
        return status(sb, ASF_E_NOMEM, 12);
      }
      asf_set_status(sb, 0, 0);
      rc = 0;
    } else {
      slcommon* c = common_new(a, params->peer.text);
      if (!c) return status(sb, ASF_E_NO_SESSION_SETUP);
      s->common = c;
      s->slot = 0;
      // A version under 60 is stored as 0, and sl_connect_step then sends the request without a
      // header.
      c->version = version >= OLD_PEER_VERSION ? version : 0;
      s->out_header = {request->length + SL_HEADER_SIZE, SL_T_CONNECT, c->version & 0x7f, 0};
      s->flags = 0;
      // Multiplexing is only asked for here. If the reply lacks the header flag, sl_connect_step
      // switches both modes off again.
      if (params->options && params->options->multiplex) {
        s->flags = SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED;
        s->out_header.flags |= SL_FLAG_HEADERS;
      }
      rc = net_connect(sb, params);
      s->flags |= SL_SF_OPENER;
      c->writer = nullptr;
    }
    // The low byte is the open kind that sl_connect_step uses to read older replies. A join keeps
    // just that byte and goes out in binary form, even if the caller asked for text.
    s->send_form = is_join ? (SL_FORM_BINARY | (form & 0xff)) : form;
    // The request is not copied, so it must stay valid until the exchange is over. The cast only
    // fits the field's type; sl_connect_step reads it as const.
    s->send.message = const_cast<asf_buffer*>(request);
    s->send.count = 0;
    s->recv.place = reply;
    // The connection record stays attached to the failed session, and sl_close lets it go.
    if (rc != 0) {
      s->state = SL_S_FAILED;
      return -1;
    }
    rc = sl_connect_step(sb);
    // Status "connect again" on a join means the peer answered with a join refusal. Every other
    // outcome, good or bad, is final.
    if (rc == 0 || sb->status != ASF_ST_CONNECT_AGAIN || !is_join) return rc;
    // The server will not multiplex this session: connect on its own.
    sl_buffer_free(*reply);
    *reply = nullptr;
    // Leaving resets slot and common, so the second round starts as an ordinary session in slot 0.
    // With may_join cleared it cannot try to join again.
    leave(a);
    may_join = false;
  }
}

// Works through the connect exchange by the stored state: send the request, send what did not fit,
// read the reply. The state and the header progress outlive the call, so after "would block" a
// joined session is still waiting for its reply and the step can be called again.
int sl_connect_step(asf_service_block* sb) {
  sl_session* s = session_of(sb);
  if (!s || !s->common) return status(sb, ASF_E_BAD_ASSOC);
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  const asf_buffer* rq = s->send.message;
  int open_kind = s->send_form & 0xff;
  while (s->state != SL_S_REFUSED && s->state != SL_S_OPEN && s->state != SL_S_FAILED) {
    if (s->state == SL_S_SEND_REQUEST) {
      // For a join this is the shared transport, which must still be open.
      if (!a->transport || a->transport->state != NET_TS_OPEN) {
        s->state = SL_S_FAILED;
        break;
      }
      s->state = SL_S_SEND_REST;
      asf_buffer* b = nullptr;
      if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0) return status(sb, ASF_E_NO_BUFFER);
      // sl_header_put adds its 6 bytes to the length, so the length has to start at 0 to count
      // only what is really sent.
      b->length = 0;  // the message is built up from nothing
      // A joined session is framed whatever the version, because the peer tells sessions apart by
      // the header alone.
      bool framed = c->version >= OLD_PEER_VERSION || s->slot != 0;
      if (framed) {
        if (sl_header_put(b, &s->out_header) != 0) {
          asf_buffer_put(a, ASF_BUF_SEND, b);
          return status(sb, ASF_E_BAD_HEADER);
        }
        if (s->send_form & SL_FORM_TEXT) {
          // "db" and the codec text in place of the 6 bytes: 10 in all.
          char text[SL_TEXT_HEADER_SIZE];
          sl_text_header_encode(&s->out_header, text);
          // The text form takes 10 bytes instead of the 6 just written, so the message is started
          // afresh at the beginning of the storage.
          b->data = b->base;
          memcpy(b->data, text, sizeof text);
          b->length = sizeof text;
        }
      }
      // The space left is the capacity less what lies before data and what is already filled. With
      // a capacity of 1000 and a binary header at base, 994 request bytes fit, and the rest goes
      // out in the next state.
      unsigned room = b->capacity - static_cast<unsigned>(b->data - b->base) - b->length;
      unsigned n = rq->length < room ? rq->length : room;
      memcpy(b->data + b->length, rq->data, n);
      b->length += n;
      s->send.count = n;
      if (!header_mode(s) && b->room >= SL_HEADER_SIZE) b->room -= SL_HEADER_SIZE;
      if (send_all(sb, b) != 0) {
        s->state = SL_S_FAILED;
        return -1;
      }
    } else if (s->state == SL_S_SEND_REST) {
      // The remaining parts carry no header of their own, since the first one announced the length
      // of the whole message. A request that fitted at once skips this loop.
      while (s->send.count < rq->length) {
        asf_buffer* b = nullptr;
        if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0) return status(sb, ASF_E_NO_BUFFER);
        unsigned n = rq->length - s->send.count;
        // A buffer just taken from the send slot has its usable size in length, which is read here
        // as the limit before it is overwritten.
        if (n > b->length) n = b->length;
        memcpy(b->data, rq->data + s->send.count, n);
        b->length = n;
        s->send.count += n;
        if (send_all(sb, b) != 0) {
          s->state = SL_S_FAILED;
          return -1;
        }
      }
      s->state = SL_S_READ_REPLY;
      // The reply must be read with an empty header progress, or sl_header_get would return an old
      // header.
      memset(&c->in_header, 0, sizeof c->in_header);
    } else if (s->state == SL_S_READ_REPLY) {
      asf_buffer* b = nullptr;
      if (fill(sb, &b) != 0) {
        s->state = SL_S_FAILED;
        return -1;
      }
      sl_header h{};
      unsigned drop = SL_HEADER_SIZE;
      bool old = false;
      // An older peer's reply needs no 6 bytes to be known for open kind 4.
      if (s->slot == 0 && c->in_header.count == 0 && open_kind == SL_OPEN_4 && b->length >= 2 &&
          net_wire::get16(b->data) == 15) {
        // With open kind 4 and the word 15 this is an acceptance, and every byte that arrived is
        // dropped.
        old = old_reply(b->data, b->length, open_kind, &h, &drop);
      } else if (s->slot == 0 && c->in_header.count == 0 && b->length >= SL_HEADER_SIZE &&
                 (sl_header_decode(b->data, &h), h.length < OLD_REPLY_SHORT)) {
        // Fewer than 16 bytes announced: a bare reply of an older peer.
        old = old_reply(b->data, b->length, open_kind, &h, &drop);
        // The length was too small for a real header and the open kind has no bare reply, so the
        // answer cannot be read.
        if (!old) {
          park_recv(a, b);
          s->state = SL_S_FAILED;
          return status(sb, ASF_E_BAD_HEADER);
        }
      } else {
        // The bytes of a split header are collected in the connection record, so the used buffer
        // can be parked and the loop can receive again.
        if (sl_header_get(b, &c->in_header) != 0) {
          park_recv(a, b);
          continue;  // more header bytes to come
        }
        h = c->in_header.header;
        // A refused join names no slot (flags 0x80): it answers the join.
        if (s->slot != 0 && h.type != SL_T_JOIN_REFUSED &&
            !(h.type == SL_T_JOIN_ACCEPTED && (h.flags & 0x7f) == s->slot)) {
          // Another session's message comes first: it stays for its owner.
          c->in_left = h.length > SL_HEADER_SIZE ? h.length - SL_HEADER_SIZE : 0;
          // The header stays in in_header and its data size in in_left, so the owner's next
          // receive starts right at the data. A length of 106 leaves 100 bytes to come. The state
          // stays at reading the reply.
          return status(sb, ASF_ST_WOULD_BLOCK);
        }
      }
      unsigned data_len;
      if (old) {
        if (drop > b->length) drop = b->length;
        b->data += drop;
        b->length -= drop;
        // A bare reply announces no length, so what arrived in this receive counts as the whole
        // reply. The length field is then filled in to match.
        data_len = b->length;
        h.length = data_len + SL_HEADER_SIZE;
        h.flags = 0;
        // Version 0 marks the connection as one without headers, and both header mode and
        // multiplexing end with it.
        c->peer_version = 0;
        c->version = 0;
        s->flags &= static_cast<unsigned char>(~(SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED));
      } else {
        bool allowed = h.type == SL_T_ACCEPTED || h.type == SL_T_REFUSED ||
                       h.type == SL_T_JOIN_ACCEPTED || h.type == SL_T_JOIN_REFUSED;
        if (h.length < 1 || h.length > SL_CONNECT_MAX || h.length < SL_HEADER_SIZE || !allowed) {
          park_recv(a, b);
          s->state = SL_S_FAILED;
          return status(sb, ASF_E_BAD_HEADER);
        }
        // The peer decides: without this flag in the reply, data messages go bare even if the
        // request asked for headers.
        if (!(h.flags & SL_FLAG_HEADERS))
          s->flags &= static_cast<unsigned char>(~(SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED));
        // In join replies the low bits name a slot, not a version, so the version agreed by the
        // connection's first session is left alone. Otherwise the lower one counts: with 64 here
        // and 62 there, both use 62.
        if (h.type != SL_T_JOIN_ACCEPTED && h.type != SL_T_JOIN_REFUSED) {
          c->peer_version = h.flags & 0x7f;
          if (c->peer_version < c->version) c->version = c->peer_version;
        }
        data_len = h.length - SL_HEADER_SIZE;
      }
      asf_buffer* r = sl_buffer_new(data_len);
      if (!r) {
        park_recv(a, b);
        s->state = SL_S_FAILED;
        return status(sb, ASF_E_NOMEM, PF_ENOMEM);
      }
      // Gather the announced bytes across receives.
      while (!take_into(r, b, data_len)) {
        // take_into returned false, so this buffer is used up and can be parked before the next
        // receive.
        park_recv(a, b);
        if (fill(sb, &b) != 0) {
          sl_buffer_free(r);
          s->state = SL_S_FAILED;
          return -1;
        }
      }
      // Bytes behind the reply: an error, except on a shared connection
      // where they are the next message.
      bool extra = b->length > 0 && s->slot == 0;
      // On a connection of its own the leftover bytes are discarded before parking, so that a
      // later receive cannot take them for data. A joined session leaves them for the next reader.
      if (s->slot == 0) b->length = 0;
      park_recv(a, b);
      if (extra) {
        sl_buffer_free(r);
        s->state = SL_S_FAILED;
        return status(sb, ASF_E_BAD_HEADER);
      }
      // Together with zeroing in_header below, this puts the connection between messages, where
      // the next reader expects a new header.
      c->in_left = 0;
      r->data = r->base;
      *s->recv.place = r;
      memset(&c->in_header, 0, sizeof c->in_header);
      if (h.type == SL_T_ACCEPTED || h.type == SL_T_OLD_ACCEPTED ||
          h.type == SL_T_JOIN_ACCEPTED) {
        s->state = SL_S_OPEN;
        leave_header_room(s, a);
        asf_set_status(sb, 0, 0);
        return 0;
      }
      s->state = SL_S_REFUSED;
      int st = h.type == SL_T_JOIN_REFUSED ? ASF_ST_CONNECT_AGAIN : ASF_ST_REFUSED;
      // Only a session that owns its connection closes it on a refusal. A refused join must leave
      // the connection to the others, and sl_connect then tries again.
      if (st != ASF_ST_CONNECT_AGAIN && s->slot == 0) {
        int keep_status = st;
        net_close(sb, 10);
        // The status is set after the close, so that the caller sees the refusal and not the
        // outcome of closing.
        asf_set_status(sb, keep_status, 0);
      } else {
        asf_set_status(sb, st, 0);
      }
      return -1;
    } else {
      s->state = SL_S_FAILED;
      return status(sb, ASF_E_NO_SESSION_SETUP);
    }
  }
  return s->state == SL_S_OPEN ? 0 : -1;
}

// Sets up one of two kinds of listener. An ordinary one listens through the transport. One whose
// address ends in "|chanmux" opens no transport, but enters the process-wide list and gets its
// requests from take_join_request.
int sl_listen(asf_service_block* sb, const net_connect_params* params, int version, int flags) {
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  asf_assoc* a = sb->association;
  memset(&s->send, 0, sizeof s->send);
  memset(&s->recv, 0, sizeof s->recv);
  asf_event_create(&s->mux_recv_event, "sl_mux_recv");
  slcommon* c = common_new(a, params ? params->peer.text : nullptr);
  if (!c) return status(sb, ASF_E_NOMEM, PF_ENOMEM);
  s->common = c;
  if (flags != 0 && flags != SL_LISTEN_LOCKED) return status(sb, ASF_E_NO_SESSION_SETUP);
  s->state = SL_S_LISTENING;
  c->version = version >= OLD_PEER_VERSION ? version : 0;
  s->flags |= SL_SF_HEADER_MODE;
  const char* text = params ? params->peer.text : nullptr;
  // The last bar counts, so the text before it may contain bars as well.
  const char* bar = text ? strrchr(text, '|') : nullptr;
  if (!bar || strcmp(bar + 1, "chanmux") != 0) {
    if (net_listen(sb, params, NET_LISTEN_OPEN) != 0) {
      s->state = SL_S_FAILED;
      return -1;
    }
    return 0;
  }
  s->flags |= SL_SF_MULTIPLEXED;
  asf_global* g = asf_global_get();
  if (!g) return status(sb, ASF_E_MUTEX);
  sl_mux_listener* m =
      static_cast<sl_mux_listener*>(asf_alloc(ASF_POOL_GLOBAL, sizeof(sl_mux_listener)));
  if (!m || asf_mutex_create(&m->lock, "slglobal_lock", 0) != 0) {
    if (m) asf_free(ASF_POOL_GLOBAL, m);
    return status(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  asf_event_create(&m->available_event, "muxcon_available");
  m->listener = a;
  asf_mutex_lock(g->mutex);
  // New listeners go to the end of the list, under the global mutex. take_join_request serves the
  // first entry, so the listener registered earliest keeps getting the requests.
  sl_mux_listener** tail = reinterpret_cast<sl_mux_listener**>(&g->mux_listeners);
  while (*tail) tail = &(*tail)->next;
  *tail = m;
  asf_mutex_unlock(g->mutex);
  return 0;
}

// Gives new_assoc a session and returns its connect request. A multiplexer listener takes a queued
// join and puts the session on the connection it came from. Any other listener accepts a new
// connection and reads the request in one of its three forms. The request buffer passes to the
// caller and has a zero byte behind its data.
int sl_accept(asf_service_block* sb, asf_assoc* new_assoc, asf_buffer** request,
              net_formatted_address* peer) {
  sl_session* ls = session_of(sb);
  if (!ls || !asf_assoc_valid(new_assoc) || !new_assoc->sl || !request)
    return status(sb, ASF_E_BAD_ASSOC);
  *request = nullptr;
  sl_session* s = new_assoc->sl;
  if (ls->flags & SL_SF_MULTIPLEXED) {
    // A multiplexer listener: the first waiting request joins its connection.
    asf_global* g = asf_global_get();
    sl_mux_listener* m = g ? static_cast<sl_mux_listener*>(g->mux_listeners) : nullptr;
    while (m && m->listener != sb->association) m = m->next;
    if (!m) return status(sb, ASF_E_MUTEX);
    asf_mutex_lock(m->lock);
    sl_mux_request* rq = static_cast<sl_mux_request*>(m->queue_head);
    if (rq) {
      // When the last entry goes, the tail must be cleared too, because take_join_request links
      // new entries through it.
      m->queue_head = rq->next;
      if (!m->queue_head) m->queue_tail = nullptr;
    }
    asf_mutex_unlock(m->lock);
    // An empty queue is reported at once; this path does not wait for a request to arrive.
    if (!rq) return status(sb, ASF_E_MUTEX);
    asf_assoc* conn = rq->connection;
    const sl_header h = rq->header;
    asf_buffer* data = rq->data;
    // Connection, header and data were copied out above, so the queue entry can go. From here on
    // each failing path has to free data itself.
    asf_free(ASF_POOL_GLOBAL, rq);
    int slot = h.flags & 0x7f;
    // Time may have passed since the request was queued, so the connection is checked again before
    // it is used.
    bool usable = asf_assoc_valid(conn) && conn->sl && conn->sl->common && conn->transport;
    // The peer chose the slot, so it must lie in 1 to 63, and the length must announce at least
    // one byte behind the header.
    if (!usable || h.type != SL_T_JOIN || h.length <= SL_HEADER_SIZE || slot < 1 ||
        slot >= SL_MAX_SESSIONS) {
      sl_buffer_free(data);
      return status(sb, usable ? ASF_E_BAD_MESSAGE : ASF_E_MUTEX);
    }
    slcommon* c = conn->sl->common;
    asf_mutex_lock(c->ctl);
    // The session has to take the very number the peer chose, because messages are routed by it.
    // Test and claim share one lock, and a number already in use turns the request down.
    bool free_slot = !c->slots[slot].assoc;
    if (free_slot) {
      c->slots[slot].assoc = new_assoc;
      c->sessions += 1;
    }
    asf_mutex_unlock(c->ctl);
    if (!free_slot) {
      sl_buffer_free(data);
      return status(sb, ASF_E_BAD_MESSAGE);
    }
    *s = *ls;
    s->common = c;
    s->slot = slot;
    s->flags = SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED;
    // The copy of the listener's session also copied these pointers. They are cleared before the
    // share below can fail, as leave would otherwise free buffers that belong to the listener.
    memset(s->joined_buffers, 0, sizeof s->joined_buffers);
    if (asf_transport_share(conn, new_assoc) != 0 || join_buffers(new_assoc, conn) != 0) {
      sl_buffer_free(data);
      leave(new_assoc);
      s->state = SL_S_FAILED;
      return status(sb, ASF_E_NOMEM, 12);
    }
    c->reader = new_assoc;
    if (peer && c->remote_address) {
      peer->kind = NET_ADDR_KIND_NAME;
      strncpy(peer->text, c->remote_address, sizeof peer->text - 1);
    }
    data->data = data->base;
    // Uses the extra byte that sl_buffer_new allocates behind the capacity.
    data->base[data->length] = '\0';
    s->state = SL_S_REQUEST_READ;
    *request = data;
    return 0;
  }
  *s = *ls;
  s->flags = 0;
  slcommon* c = common_new(new_assoc, nullptr);
  if (!c) {
    s->state = SL_S_FAILED;
    return status(sb, ASF_E_MUTEX);
  }
  // The listener's version is the highest this session will use; the request can only lower it.
  c->version = ls->common ? ls->common->version : 0;
  s->common = c;
  s->slot = 0;
  net_formatted_address local_peer{};
  net_formatted_address* pa = peer ? peer : &local_peer;
  if (net_accept(sb, new_assoc, pa) != 0) {
    s->state = SL_S_FAILED;
    return -1;
  }
  // The peer's address is known only after net_accept has filled it in, which is why the record
  // was made without one.
  c->remote_address = asf_strdup(ASF_POOL_ASSOC, pa->text);
  s->state = SL_S_READ_REQUEST;

  // Receiving needs a block whose association is the new one, while the caller's block still names
  // the listener. Errors are copied back to the caller's block.
  asf_service_block nsb = *sb;
  nsb.association = new_assoc;
  // A negative time-out is replaced by a fixed wait, applied to each receive, for a peer that
  // connects and then sends nothing.
  int wait = sb->timeout < 0 ? SL_ACCEPT_WAIT_MS : sb->timeout;
  auto receive = [&](asf_buffer** b) {
    if (fill(&nsb, b, wait) == 0) return 0;
    // A time-out while waiting for the request gets a status of its own, so the caller can tell it
    // from "would block".
    int st = nsb.status == ASF_ST_WOULD_BLOCK ? ASF_E_ACCEPT_TIMEOUT : nsb.status;
    asf_set_status(sb, st, nsb.secondary);
    s->state = SL_S_FAILED;
    return -1;
  };
  asf_buffer* b = nullptr;
  sl_header_progress hp{};
  sl_header h{};
  unsigned data_len = 0;
  for (;;) {
    if (receive(&b) != 0) return -1;
    if (hp.count == 0 && b->length >= 4 && memcmp(b->data, "dbho", 4) == 0) {
      // A text-form request without any header: a type-1 message of the
      // length that arrived.
      h.type = SL_T_CONNECT;
      h.flags = 0;
      // Nothing is taken off the front, so "dbho" stays part of the request. The length covers
      // only what arrived in this receive, and flags 0 makes the peer count as version 0.
      data_len = b->length;
      h.length = data_len + SL_HEADER_SIZE;
      break;
    }
    if (hp.count == 0 && b->length >= 2 && b->data[0] == 'd' && b->data[1] == 'b') {
      while (b->length < SL_TEXT_HEADER_SIZE) {
        // The text header itself arrives in pieces: gather it.
        asf_buffer* more = nullptr;
        unsigned char got[SL_TEXT_HEADER_SIZE];
        unsigned n = b->length;
        // The bytes are copied out before the buffer is parked, because the next receive may fill
        // the same buffer again.
        memcpy(got, b->data, n);
        b->length = 0;
        park_recv(new_assoc, b);
        if (receive(&more) != 0) return -1;
        // Takes no more than the header still lacks. With 4 bytes gathered and 20 in the new
        // buffer, 6 complete the header and 14 stay as request data.
        unsigned k = SL_TEXT_HEADER_SIZE - n < more->length ? SL_TEXT_HEADER_SIZE - n : more->length;
        memcpy(got + n, more->data, k);
        more->data += k;
        more->length -= k;
        if (n + k == SL_TEXT_HEADER_SIZE) {
          if (sl_text_header_decode(reinterpret_cast<char*>(got), &h) != 0) {
            park_recv(new_assoc, more);
            s->state = SL_S_FAILED;
            return status(sb, ASF_E_BAD_MESSAGE);
          }
          b = more;
          goto have_header;
        }
        b = more;
        // The header is still short, so everything in this buffer went into got and its storage is
        // free to hold the pieces. The loop then goes on as if they had arrived together.
        memmove(b->base, got, n + k);
        b->data = b->base;
        b->length = n + k;
      }
      if (sl_text_header_decode(reinterpret_cast<char*>(b->data), &h) != 0) {
        park_recv(new_assoc, b);
        s->state = SL_S_FAILED;
        return status(sb, ASF_E_BAD_MESSAGE);
      }
      b->data += SL_TEXT_HEADER_SIZE;
      b->length -= SL_TEXT_HEADER_SIZE;
      goto have_header;
    }
    // Once some binary header bytes are held, count is above 0 and the two text tests are passed
    // over. Later bytes that happen to read "db" are thus not taken for a text header.
    if (sl_header_get(b, &hp) == 0) {
      h = hp.header;
      goto have_header;
    }
    park_recv(new_assoc, b);
  }
  // The request without a header has no announced length to check, so it skips the header test.
  goto have_length;
have_header:
  // Only a plain connect may open a connection. A length of 7 is the header and one byte of data.
  if (h.type != SL_T_CONNECT || h.length < 7 || h.length > SL_CONNECT_MAX) {
    b->length = 0;
    park_recv(new_assoc, b);
    s->state = SL_S_FAILED;
    return status(sb, ASF_E_BAD_MESSAGE);
  }
  data_len = h.length - SL_HEADER_SIZE;
have_length : {
  int peer_version = h.flags & 0x7f;
  c->peer_version = peer_version;
  // The lower version counts, and anything below 60 ends up as 0. With 64 here and 50 from the
  // peer, the version becomes 50 on this line and 0 on the next.
  if (peer_version < c->version) c->version = peer_version;
  if (c->version < OLD_PEER_VERSION) c->version = peer_version < OLD_PEER_VERSION ? 0 : c->version;
  asf_global* g = asf_global_get();
  bool mux = g && g->mux_listeners;
  // Multiplexing needs both the peer's header flag and a multiplexer listener in this process. If
  // either is missing, data messages go bare, and sl_reply tells the peer by leaving the flag out.
  s->flags = (h.flags & SL_FLAG_HEADERS) && mux ? (SL_SF_HEADER_MODE | SL_SF_MULTIPLEXED) : 0;
  asf_buffer* r = sl_buffer_new(data_len);
  if (!r) {
    park_recv(new_assoc, b);
    s->state = SL_S_FAILED;
    return status(sb, ASF_E_NOMEM, PF_ENOMEM);
  }
  while (!take_into(r, b, data_len)) {
    park_recv(new_assoc, b);
    if (receive(&b) != 0) {
      sl_buffer_free(r);
      return -1;
    }
  }
  // The peer has to wait for the reply before it sends more, so bytes behind the request are an
  // error.
  bool extra = b->length > 0;
  b->length = 0;
  park_recv(new_assoc, b);
  if (extra) {
    sl_buffer_free(r);
    s->state = SL_S_FAILED;
    return status(sb, ASF_E_BAD_HEADER);
  }
  r->base[data_len] = '\0';
  r->data = r->base;
  s->state = SL_S_REQUEST_READ;
  *request = r;
  return 0;
}
}

// Answers the request read by sl_accept and works only in that state, so a request is answered
// once. The whole reply must fit into one send buffer; it is not spread over several as a connect
// request is.
int sl_reply(asf_service_block* sb, int kind, int refuse, const asf_buffer* reply) {
  asf_assoc* a = sb ? sb->association : nullptr;
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  if (s->state != SL_S_REQUEST_READ || !s->common) return status(sb, ASF_E_BAD_STATE);
  if (!reply) return status(sb, ASF_E_BAD_ARGUMENT);
  slcommon* c = s->common;
  asf_buffer* b = nullptr;
  if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0) return status(sb, ASF_E_NO_BUFFER);
  if (c->version >= OLD_PEER_VERSION) {
    if (reply->length > b->length) {
      asf_buffer_put(a, ASF_BUF_SEND, b);
      return status(sb, ASF_E_BAD_HEADER);
    }
    memcpy(b->data, reply->data, reply->length);
    b->length = reply->length;
    // The first session of a multiplexed connection sits in slot 0 and is answered as a plain
    // connect. Only the sessions that joined get the join types.
    bool mux = (s->flags & SL_SF_MULTIPLEXED) != 0 && s->slot != 0;
    sl_header h;
    h.length = reply->length + SL_HEADER_SIZE;
    h.type = mux ? (refuse ? SL_T_JOIN_REFUSED : SL_T_JOIN_ACCEPTED)
                 : (refuse ? SL_T_REFUSED : SL_T_ACCEPTED);
    // A join reply names the slot, which the peer compares with the one it asked for. A plain
    // reply carries the agreed version.
    h.flags = mux ? s->slot : (c->version & 0x7f);
    if (header_mode(s)) h.flags |= SL_FLAG_HEADERS;
    // Tells the peer the size of this send buffer. sl_header_put turns down a value above 0xffff.
    h.extra = b->capacity;
    if (sl_header_put(b, &h) != 0) {
      asf_buffer_put(a, ASF_BUF_SEND, b);
      return status(sb, ASF_E_BAD_HEADER);
    }
    if (!header_mode(s) && b->room >= SL_HEADER_SIZE) b->room -= SL_HEADER_SIZE;
  } else {
    // An older peer: no header; an acceptance carries the reply kind's prefix.
    static const unsigned char prefix1[] = {0, 15, 0, 15};
    static const unsigned char prefix2[] = {0, 15};
    const unsigned char* pre = nullptr;
    unsigned plen = 0;
    // A refusal has no prefix. An acceptance of kind 1 starts with 0 15 0 15 and any other kind
    // with 0 15, which are the forms old_reply recognises on the connecting side.
    if (!refuse) {
      pre = kind == 1 ? prefix1 : prefix2;
      plen = kind == 1 ? 4 : 2;
    }
    // Without a header no room is needed in front, so the message starts at base and may use the
    // full capacity.
    b->data = b->base;
    b->length = b->capacity;
    b->room = 0;
    if (plen + reply->length > b->length) {
      asf_buffer_put(a, ASF_BUF_SEND, b);
      return status(sb, ASF_E_BAD_HEADER);
    }
    if (plen) memcpy(b->data, pre, plen);
    memcpy(b->data + plen, reply->data, reply->length);
    b->length = plen + reply->length;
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
    fill(sb, &in, sb->timeout < 0 ? SL_REFUSED_WAIT_MS : sb->timeout);
    if (in) {
      in->length = 0;
      park_recv(a, in);
    }
    // The result of the wait does not matter and its status is cleared below. The failed state
    // lets a later sl_close release the connection.
    s->state = SL_S_FAILED;
    asf_set_status(sb, 0, 0);
  }
  return 0;
}

// Sends one data message. In header mode the header goes into the room in front of b's data, so b
// must have those 6 bytes free. On slot 2, 50 bytes go out with length 56 and flags 2; without
// multiplexing the flags are 0.
int sl_send(asf_service_block* sb, asf_buffer* b) {
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  if (s->state != SL_S_OPEN) return status(sb, ASF_E_BAD_STATE);
  if (!b) return status(sb, ASF_E_BAD_ARGUMENT);
  if (header_mode(s)) {
    sl_header h{b->length + SL_HEADER_SIZE, SL_T_DATA,
                (s->flags & SL_SF_MULTIPLEXED) ? s->slot : 0, 0};
    if (sl_header_put(b, &h) != 0) return status(sb, ASF_E_BAD_HEADER);
  }
  slcommon* c = s->common;
  bool mux = c && (s->flags & SL_SF_MULTIPLEXED);
  if (mux) {
    // The lock is held until the send is over, so that messages of different sessions do not mix
    // on the shared connection.
    asf_mutex_lock(c->send_q.mutex);
    if (c->writer && c->writer != sb->association) {
      asf_mutex_unlock(c->send_q.mutex);
      return status(sb, ASF_E_BAD_HEADER);
    }
    c->writer = sb->association;
  }
  int rc = net_send(sb, b);
  if (mux) {
    c->writer = nullptr;
    asf_mutex_unlock(c->send_q.mutex);
  }
  if (rc == 0) memset(&s->send, 0, sizeof s->send);
  return rc;
}

// A connect request for a new session arrived on this connection: queue it
// for the process's first multiplexer listener, or refuse it with a type-12
// message.  The request's data is taken off the connection either way.
static int take_join_request(asf_service_block* sb, sl_session* s) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  // The header is copied because in_header is zeroed once the data has been read.
  const sl_header h = c->in_header.header;
  asf_buffer* data = sl_buffer_new(c->in_left);
  if (!data) return status(sb, ASF_E_NOMEM, 12);
  // The data is taken off before it is decided whether to queue or refuse, since the next header
  // can only be found behind it.
  while (c->in_left > 0) {
    asf_buffer* b = nullptr;
    if (fill(sb, &b) != 0) {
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
  memset(&c->in_header, 0, sizeof c->in_header);
  asf_global* g = asf_global_get();
  sl_mux_listener* m = g ? static_cast<sl_mux_listener*>(g->mux_listeners) : nullptr;
  if (m) {
    sl_mux_request* rq =
        static_cast<sl_mux_request*>(asf_alloc(ASF_POOL_GLOBAL, sizeof(sl_mux_request)));
    if (rq) {
      rq->header = h;
      rq->data = data;
      rq->connection = a;
      asf_mutex_lock(m->lock);
      // A null tail means an empty queue, in which case the entry also becomes the head. sl_accept
      // clears the tail when it takes the last entry.
      if (m->queue_tail) static_cast<sl_mux_request*>(m->queue_tail)->next = rq;
      else m->queue_head = rq;
      m->queue_tail = rq;
      asf_mutex_unlock(m->lock);
      // Posted after the entry is in the queue and the lock is free, so whoever wakes up finds the
      // request.
      asf_event_post(&m->available_event);
      // The queue now owns the data, and sl_accept or the listener's sl_close disposes of it. The
      // reading session carries on with the next message.
      return 0;
    }
  }
  sl_buffer_free(data);
  asf_buffer* out = nullptr;
  if (asf_buffer_take(a, ASF_BUF_SEND, &out) != 0) return status(sb, ASF_E_NO_BUFFER);
  asf_buffer_reset(out);
  // The refusal has a body of 16 bytes, which with the 6-byte header gives the 22 announced below.
  out->length = 16;
  sl_header refusal{22, SL_T_JOIN_REFUSED, SL_FLAG_HEADERS, 0};
  if (sl_header_put(out, &refusal) != 0) {
    asf_buffer_put(a, ASF_BUF_SEND, out);
    return status(sb, ASF_E_BAD_HEADER);
  }
  int keep = sb->timeout;
  // The reading session's own time-out does not apply to this reply, which is sent on the
  // connection's behalf. It is put back afterwards.
  sb->timeout = -1;
  int rc = net_send(sb, out);
  sb->timeout = keep;
  return rc;
}

// Reads the next part of a message for this session. The progress is kept in the connection
// record, not in the session, so another session can go on where this one stopped. With 100 bytes
// announced and 60 in the buffer, the first call returns 60 and leaves in_left at 40; the next
// call skips the header and returns what follows.
static int receive_framed(asf_service_block* sb, sl_session* s, asf_buffer** out) {
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  const int mine = (s->flags & SL_SF_MULTIPLEXED) ? s->slot : 0;
  for (;;) {
    asf_buffer* b = nullptr;
    // Zero means that no message is open and a header comes next. Otherwise the header was read
    // earlier, possibly by another session.
    if (c->in_left == 0) {
      if (fill(sb, &b) != 0) {
        // Sessions waiting on this connection cannot go on either.
        if (sb->status != ASF_ST_WOULD_BLOCK)
          for (auto& slot : c->slots)
            if (slot.turn == 1) slot.turn = 2;
        return -1;
      }
      if (sl_header_get(b, &c->in_header) != 0) {
        park_recv(a, b);
        continue;
      }
      park_recv(a, b);
      const sl_header& h = c->in_header.header;
      // Each message must announce at least one byte behind the header. Otherwise in_left would be
      // 0 with a header still pending, and the two states could not be told apart.
      if (h.length < 7) {
        memset(&c->in_header, 0, sizeof c->in_header);
        return status(sb, ASF_E_BAD_HEADER);
      }
      c->in_left = h.length - SL_HEADER_SIZE;
    }
    const sl_header& h = c->in_header.header;
    int owner = h.flags & 0x7f;
    bool shared = (s->flags & SL_SF_MULTIPLEXED) != 0;
    switch (h.type) {
      case SL_T_DATA:
        if (owner == mine) {
          if (fill(sb, &b) != 0) return -1;
          unsigned n = b->length < c->in_left ? b->length : c->in_left;
          // Copies the buffer record, not the bytes. The result points into the connection's
          // receive buffer and holds only until the next receive on it.
          s->own = *b;
          s->own.flags = 0;
          s->own.length = n;
          b->data += n;
          b->length -= n;
          c->in_left -= n;
          // The message is complete, so the header progress must start again. With count still at
          // 6, sl_header_get would return this header once more.
          if (c->in_left == 0) memset(&c->in_header, 0, sizeof c->in_header);
          park_recv(a, b);
          *out = &s->own;
          return 0;
        }
        [[fallthrough]];
      case SL_T_JOIN_ACCEPTED:
      case SL_T_JOIN_REFUSED:
        // On a connection that is not shared there is no other session to leave the message to, so
        // it is an error.
        if (!shared) {
          memset(&c->in_header, 0, sizeof c->in_header);
          c->in_left = 0;
          return status(sb, h.type == SL_T_DATA ? ASF_E_BAD_HEADER : ASF_E_BAD_MESSAGE);
        }
        // No session here holds the named slot, so nobody would ever fetch the message.
        if (owner >= SL_MAX_SESSIONS || !c->slots[owner].assoc) {
          memset(&c->in_header, 0, sizeof c->in_header);
          c->in_left = 0;
          return status(sb, ASF_E_BAD_HEADER);
        }
        // The message is another session's: the reader token goes to it.
        c->reader = c->slots[owner].assoc;
        // in_header and in_left are left as they are, so the owner finds the header already read.
        // A session waiting for its join reply picks it up in sl_connect_step.
        return status(sb, ASF_ST_WOULD_BLOCK);
      case SL_T_JOIN:
        // A join request is handled here by whichever session happens to read it, and the loop
        // then looks for this session's own message.
        if (take_join_request(sb, s) != 0) return -1;
        continue;
      default:
        memset(&c->in_header, 0, sizeof c->in_header);
        c->in_left = 0;
        return status(sb, ASF_E_BAD_MESSAGE);
    }
  }
}

// Without header mode, whatever has arrived is handed out and message borders are not kept. In
// header mode receive_framed does the work, under the reader mutex if the connection is shared. In
// both cases *out points to the session's own record and is overwritten by its next receive.
int sl_receive(asf_service_block* sb, asf_buffer** out) {
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  if (s->state != SL_S_OPEN || !s->common) return status(sb, ASF_E_BAD_STATE);
  if (!out) return status(sb, ASF_E_BAD_ARGUMENT);
  *out = nullptr;
  asf_assoc* a = sb->association;
  slcommon* c = s->common;
  if (!header_mode(s)) {
    asf_buffer* b = nullptr;
    if (fill(sb, &b) != 0) return -1;
    // The record is copied before the buffer is marked as used up. The bytes themselves stay where
    // they are until the next receive.
    s->own = *b;
    s->own.flags = 0;
    b->data += b->length;
    b->length = 0;
    park_recv(a, b);
    *out = &s->own;
    return 0;
  }
  bool shared = (s->flags & SL_SF_MULTIPLEXED) != 0;
  if (!shared) return receive_framed(sb, s, out);
  // The "slcommon_recv" mutex is the reader token while the session reads.
  if (c->slots[s->slot].turn == 2) return status(sb, ASF_E_BAD_HEADER);
  asf_mutex_lock(c->recv_q.mutex);
  c->reader = a;
  int rc = receive_framed(sb, s, out);
  // receive_framed may have passed the token to the owner of the message it found, and that choice
  // must not be wiped out.
  if (c->reader == a) c->reader = nullptr;
  asf_mutex_unlock(c->recv_q.mutex);
  return rc;
}

// Sends the single urgent byte 'B'. A joined session reports success without sending, and an
// accepted association or one without an urgent buffer gets -1.
int sl_interrupt(asf_service_block* sb) {
  sl_session* s = session_of(sb);
  if (!s || s->state != SL_S_OPEN) return status(sb, ASF_E_BAD_ASSOC);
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
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  if (!o) return status(sb, ASF_E_BAD_ARGUMENT);
  if (o->code == SL_OPT_SESSION_INFO) {
    // The caller gets pointers to the live counter and flags, not copies. The first is null
    // without a connection record, and must not be used after the session has been closed.
    o->value[0] = s->common ? &s->common->sessions : nullptr;
    o->value[1] = &s->flags;
    return 0;
  }
  if (o->code == SL_OPT_NONE_2 || o->code == SL_OPT_NONE_258) return 0;
  // All other codes are answered by the transport, whose numbers are handed back in the
  // pointer-sized values.
  net_option no{o->code, {0, 0}};
  int rc = net_get_option(sb, &no);
  o->value[0] = reinterpret_cast<void*>(static_cast<intptr_t>(no.value[0]));
  o->value[1] = reinterpret_cast<void*>(static_cast<intptr_t>(no.value[1]));
  return rc;
}

// Takes the session off its connection. The last one to leave closes the transport and frees the
// shared record; any earlier one only lets go of its own part.
static int detach(asf_service_block* sb, sl_session* s, int kind) {
  slcommon* c = s->common;
  asf_assoc* a = sb->association;
  int rc = 0;
  if (c) {
    asf_mutex_lock(c->ctl);
    c->sessions -= 1;
    // Decided under the lock, so that of two sessions leaving together only one finds itself the
    // last.
    bool last = c->sessions <= 0;
    // The mark is read before turn is cleared just below.
    bool failed = c->slots[s->slot].turn == 2;
    c->slots[s->slot].assoc = nullptr;
    c->slots[s->slot].turn = 0;
    if (!failed && c->reader == a) c->reader = nullptr;  // the token passes on
    if (c->writer == a) c->writer = nullptr;
    asf_mutex_unlock(c->ctl);
    if (last) {
      unsigned flags = kind == SL_CLOSE_ABORT ? (static_cast<unsigned>(kind) | NET_CLOSE_ABORT)
                                              : static_cast<unsigned>(kind);
      // A multiplexer listener has a connection record but no transport, so there is nothing to
      // close.
      if (a->transport) rc = net_close(sb, flags);
      free_join_buffers(a);
      common_free(c);
    } else {
      // The connection stays with the other sessions.
      if (s->slot != 0) {
        free_join_buffers(a);
      } else {
        // The session that opened the connection leaves before the others. Its buffers belong to
        // the transport's driver and the others still read through them, so the slots are emptied
        // and nothing is freed.
        a->send_slot = a->recv_slot = a->xsend_slot = a->xrecv_slot = nullptr;
      }
      a->transport = nullptr;
      a->transport_size = 0;
    }
    s->common = nullptr;
  }
  // The event belongs to the session, so it goes whether or not the connection stays.
  if (asf_event_destroy(&s->mux_recv_event) != 0) return status(sb, ASF_E_MUTEX);
  return rc;
}

// Ends a session from whatever state it is in. The order of the cases matters: a multiplexer
// listener first leaves the global list, then refused and already closed sessions return 0 for any
// kind, and only then is the kind looked at.
int sl_close(asf_service_block* sb, int kind, asf_buffer* data) {
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  int base_kind = kind & 0xff;
  if (s->state == SL_S_LISTENING && (s->flags & SL_SF_MULTIPLEXED)) {
    // A multiplexer listener leaves the process's list with what it queued.
    asf_global* g = asf_global_get();
    if (g) {
      asf_mutex_lock(g->mutex);
      sl_mux_listener** p = reinterpret_cast<sl_mux_listener**>(&g->mux_listeners);
      while (*p && (*p)->listener != sb->association) p = &(*p)->next;
      sl_mux_listener* m = *p;
      // The listener is unlinked under the global mutex before its queue is emptied, so that a
      // search of the list no longer finds it.
      if (m) *p = m->next;
      asf_mutex_unlock(g->mutex);
      if (m) {
        for (sl_mux_request* rq = static_cast<sl_mux_request*>(m->queue_head); rq;) {
          // The link is read before the entry is freed. Requests still waiting were not accepted,
          // so their data is freed with them.
          sl_mux_request* next = rq->next;
          sl_buffer_free(rq->data);
          asf_free(ASF_POOL_GLOBAL, rq);
          rq = next;
        }
        asf_mutex_destroy(m->lock);
        asf_event_destroy(&m->available_event);
        asf_free(ASF_POOL_GLOBAL, m);
      }
    }
  }
  if (s->state == SL_S_REFUSED && s->slot == 0) {
    s->state = SL_S_CLOSED;
    if (s->common) detach(sb, s, SL_CLOSE_ABORT);
    return 0;
  }
  if (s->state == SL_S_CLOSED) return 0;
  if (base_kind == SL_CLOSE_ABORT) {
    s->state = SL_S_CLOSED;
    return detach(sb, s, SL_CLOSE_ABORT);
  }
  if (base_kind == SL_CLOSE_RELEASE && s->state == SL_S_OPEN) {
    if (data) {
      s->state = SL_S_RELEASING;
      // The last data goes straight to the transport, without the header that sl_send would add.
      // If sending fails, the session stays attached in the failed state, and another sl_close
      // lets the connection go.
      if (net_send(sb, data) != 0) {
        s->state = SL_S_FAILED;
        return -1;
      }
    }
    s->state = SL_S_CLOSED;
    return detach(sb, s, SL_CLOSE_RELEASE);
  }
  if (s->state == SL_S_FAILED || s->state == SL_S_LISTENING) {
    // A failed or listening session still lets its connection go.
    s->state = SL_S_CLOSED;
    return detach(sb, s, base_kind == SL_CLOSE_ABORT ? SL_CLOSE_ABORT : SL_CLOSE_RELEASE);
  }
  return status(sb, ASF_E_BAD_ARGUMENT);
}

// Writes 12 bytes, 4 each for state, version and peer version, followed by the transport's own
// part. sl_restore reads them in the same order.
int sl_save(asf_service_block* sb, asf_serial_buffer* b) {
  sl_session* s = session_of(sb);
  if (!s || !s->common) return status(sb, ASF_E_BAD_ASSOC);
  unsigned char* p = asf_serial_reserve(b, 12, nullptr);
  if (!p) return status(sb, ASF_E_NO_SESSION_SETUP);
  net_wire::put32(p, static_cast<uint32_t>(s->state));
  net_wire::put32(p + 4, static_cast<uint32_t>(s->common->version));
  net_wire::put32(p + 8, static_cast<uint32_t>(s->common->peer_version));
  if (net_save(sb, b) != 0) return -1;
  // Set only after the transport was saved as well. The block already holds the earlier state, so
  // a session saved while open comes back open.
  s->state = SL_S_SAVED;
  return 0;
}

int sl_restore(asf_service_block* sb, asf_serial_buffer* b) {
  sl_session* s = session_of(sb);
  if (!s) return status(sb, ASF_E_BAD_ASSOC);
  unsigned char* p = asf_serial_reserve(b, 12, nullptr);
  if (!p) return status(sb, ASF_E_NO_SESSION_SETUP);
  // The saved state is held back until the transport is restored, so that a failure in between
  // cannot leave a session that looks open.
  int saved = static_cast<int>(net_wire::get32(p));
  s->state = SL_S_RESTORING;
  slcommon* c = common_new(sb->association, nullptr);
  if (!c) return status(sb, ASF_E_MUTEX);
  c->version = static_cast<int>(net_wire::get32(p + 4));
  c->peer_version = static_cast<int>(net_wire::get32(p + 8));
  s->common = c;
  // The session comes back as the only one on a connection record of its own.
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
