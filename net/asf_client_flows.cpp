// The client's half of the association state machine: the listener set-up
// that both sides share, the open (text or binary form of the connect
// request, the reply read into the association body) and the confirm reply
// that follows a module exchange.  The caller's connection parameters are
// never changed: the values sent are a copy with the defaults filled in.
#include <string.h>

#include "net/asf_internal.h"
#include "net/asf_pdu.h"
#include "net/asf_text_connect.h"
#include "net/net_transport.h"
#include "net/net_wire.h"
#include "net/sl_session.h"

namespace {

// The text after the second '|' of an address, or null.
const char* address_protocol(const char* text) {
  // Both searches pass null along, so a null address or one with fewer than two bars gives null.
  // "a|b|c" gives a pointer to "c" inside the same text, while "a|b|" gives an empty text, which
  // is not null and so passes the caller's check.
  const char* b1 = text ? strchr(text, '|') : nullptr;
  const char* b2 = b1 ? strchr(b1 + 1, '|') : nullptr;
  return b2 ? b2 + 1 : nullptr;
}

// Fills the tail's empty fields from the candidate; false when the
// candidate's address lacks its protocol.
bool settle_tail(asf_param_tail* t, const asf_candidate* c) {
  if (!t->product_code[0]) asf_copy_code(t->product_code, c->product);
  if (t->version == -1) t->version = ASF_VERSION_DEFAULT;
  if (!t->protocol_name[0]) asf_copy_code(t->protocol_name, c->protocol);
  if (t->final_word == -1) t->final_word = 1;
  // A protocol found in the address replaces whatever the name field held. The tail is already
  // partly filled when this check fails, so callers must drop it on false.
  const char* proto = address_protocol(c->address.text);
  if (!proto) return false;
  asf_copy_code(t->protocol_name, proto);
  return true;
}

// The open mode that joins the send flags.
int open_mode(const asf_db_item* item) {
  // Anything that is not an open request with its detail gets the plain mode, so opaque items need
  // no check of their own before the call.
  if (!item || item->kind != ASF_ITEM_OPEN || !item->detail) return SL_OPEN_1;
  const auto* o = static_cast<const asf_open_request*>(item->detail);
  if (o->open_type == 6) return SL_OPEN_4;
  if (o->open_type == 7) return SL_OPEN_2;
  // Type 11 depends on the database name: with "sales" it falls through to SL_OPEN_1, with a null
  // or empty name it joins type 6 in SL_OPEN_4. The candidate's database must therefore be merged
  // in before this is asked.
  if (o->open_type == 11 && (!o->database_name || !o->database_name[0])) return SL_OPEN_4;
  return SL_OPEN_1;
}

int open_type_of(const asf_db_item* item) {
  if (!item || item->kind != ASF_ITEM_OPEN || !item->detail) return -1;
  return static_cast<const asf_open_request*>(item->detail)->open_type;
}

// The error number of a reply's status item, 0 without one.
int status_error(const asf_db_item* item) {
  if (!item || item->kind != ASF_ITEM_REPLY || !item->detail) return 0;
  const auto* r = static_cast<const asf_reply_detail*>(item->detail);
  return r->kind == ASF_REPLY_STATUS ? r->error : 0;
}

// Replaces the body's peer records by what a reply brought.
void keep_reply(asf_assoc* a, asf_connect_request* rq, asf_conn_params* params, asf_db_item* item,
                asf_env_list* env, asf_local_record* local) {
  asf_assoc_body* body = a->body;
  // The old records go first, because a second reply on the same association (the confirm after a
  // module exchange) replaces those of the first. Pointers a caller took from the request before
  // that are dead afterwards.
  asf_conn_params_free(ASF_POOL_ASSOC, body->peer_params);
  asf_db_item_free(ASF_POOL_ASSOC, body->peer_db_item);
  asf_env_list_free(ASF_POOL_ASSOC, body->env_list);
  asf_local_record_free_texts(ASF_POOL_ASSOC, &body->peer_local);
  body->peer_params = params;
  body->peer_db_item = item;
  body->env_list = env;
  body->peer_local = *local;
  // The body owns these records and the request only borrows them; freeing them through the
  // request would free them twice.
  rq->out_peer_params = params;
  rq->out_peer_item = item;
  rq->out_peer_env = env;
}

// Reads a reply record (marker skipped) or the message form.
int read_reply(asf_service_block* sb, asf_assoc* a, asf_connect_request* rq, asf_buffer* r,
               bool record, int open_type) {
  // Starting from zeros lets the failure path free whatever part was decoded before the error.
  asf_peer_records got{};
  asf_service_block rsb{};
  int rc = record ? asf_pdu_binary(&rsb, ASF_PDU_READ, r, &got.version, &got.params, &got.item,
                                   &got.env, &got.local, &got.rep)
                  : asf_pdu_message(&rsb, ASF_PDU_READ, open_type, r, &got.version, &got.params,
                                    &got.item, &got.env, &got.local, &got.rep);
  // The decoder reports into its own block, so its status reaches the caller's block only when
  // decoding failed. A refusal that decoded well is not an error here: it returns 1 with its
  // records kept.
  if (rc != 0) {
    asf_peer_records_free(ASF_POOL_ASSOC, &got);
    return asf_fail(sb, rsb.status, rsb.secondary);
  }
  a->session->peer_version = got.version;
  a->session->data_rep = got.rep;
  keep_reply(a, rq, got.params, got.item, got.env, &got.local);
  return rsb.status == ASF_ST_REFUSED ? 1 : 0;
}

}  // namespace

void asf_copy_code(char dst[ASF_CODE_SIZE], const char* src) {
  // Clearing the whole field first pads it with zeros, and copying one byte less than its size
  // keeps it terminated even when the source is too long. The source must not overlap the field,
  // or it would be wiped before it is read.
  memset(dst, 0, ASF_CODE_SIZE);
  if (src) memcpy(dst, src, strnlen(src, ASF_CODE_SIZE - 1));
}

int asf_raw_product(const char* code) {
  // These codes bypass the association exchange: connect and listen then go straight to the net
  // layer, and no request record is built. A null code counts as not raw.
  return code && (strcmp(code, "raw") == 0 || strcmp(code, "dr") == 0);
}

unsigned char* asf_request_buffer_new(void) {
  return static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, ASF_REQUEST_BUFFER));
}

// Takes only blocks from asf_request_buffer_new, since it wipes the full fixed size without
// knowing how much was used. The volatile writes stay in place although the memory is freed right
// after, which a plain memset would not guarantee.
void asf_request_buffer_free(unsigned char* p) {
  if (!p) return;
  volatile unsigned char* v = p;
  for (int i = 0; i < ASF_REQUEST_BUFFER; ++i) v[i] = 0;
  asf_free(ASF_POOL_ASSOC, p);
}

void asf_wipe_sl_buffer(asf_buffer* b) {
  if (!b) return;
  if (b->base) {
    // Wiping runs from base over the whole capacity, not from data over length, so bytes already
    // skipped by a reader are cleared too.
    volatile unsigned char* v = b->base;
    for (unsigned i = 0; i < b->capacity; ++i) v[i] = 0;
  }
  sl_buffer_free(b);
}

// Writes the record after the first lead bytes of a request buffer and closes it with the end tag.
// The result is the total length counted from p, lead and tag included; callers take a negative
// value as failure.
int asf_put_record(asf_service_block* sb, unsigned char* p, unsigned lead, int version,
                   asf_conn_params* params, asf_db_item* item, asf_env_list* env,
                   asf_local_record* local) {
  if (lead + 4 > ASF_REQUEST_BUFFER) return asf_fail(sb, ASF_E_NOMEM);
  asf_buffer w{};
  w.base = w.data = p + lead;
  // Two bytes are held back from the writer so that the end tag fits even behind a record that
  // fills all its room.
  w.length = w.capacity = ASF_REQUEST_BUFFER - lead - 2;
  asf_service_block wsb{};
  if (asf_pdu_binary(&wsb, ASF_PDU_WRITE, &w, &version, &params, &item, &env, local, nullptr) != 0)
    return asf_fail(sb, wsb.status ? wsb.status : ASF_E_BAD_MESSAGE, wsb.secondary);
  // The writer leaves the record's size in w.length. With a lead of 2 and a record of 100 bytes,
  // the tag goes to offset 102 and the result is 104.
  unsigned used = lead + w.length;
  net_wire::put16(p + used, ASF_TAG_END);
  return static_cast<int>(used + 2);
}

int asf_listen_open(asf_service_block* sb, const asf_candidate* c, asf_listen_request* rq) {
  asf_assoc* a = sb->association;
  // The lock flag is taken out before the comparison, so it may accompany either listen kind, but
  // any other extra bit makes the request fail.
  unsigned kind = rq->flags & ~static_cast<unsigned>(ASF_ASSOC_LOCKED);
  if (kind != ASF_LISTEN_PLAIN && kind != ASF_LISTEN_DYNAMIC)
    return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  asf_param_tail tail{};
  memcpy(tail.product_code, rq->product_code, ASF_CODE_SIZE);
  // The request's fields are copied as raw bytes, so termination is forced before they are used as
  // texts.
  tail.product_code[ASF_CODE_SIZE - 1] = 0;
  tail.version = rq->version;
  memcpy(tail.protocol_name, rq->protocol_name, ASF_CODE_SIZE);
  tail.protocol_name[ASF_CODE_SIZE - 1] = 0;
  tail.final_word = rq->final_word;
  if (!settle_tail(&tail, c)) return asf_fail(sb, ASF_E_BAD_ADDRESS);
  if (asf_session_record_new(sb, 1, tail.product_code, tail.protocol_name) != 0) return -1;
  asf_session* s = a->session;
  memset(s, 0, sizeof *s);
  s->state = ASF_SS_LISTENING;
  s->open_type = -1;
  s->tail = tail;
  // Unlike the connect, the listener writes the settled values back into the request, so the
  // caller sees which defaults were used.
  memcpy(rq->product_code, tail.product_code, ASF_CODE_SIZE);
  memcpy(rq->protocol_name, tail.protocol_name, ASF_CODE_SIZE);
  rq->version = tail.version;
  rq->final_word = tail.final_word;
  net_listen_params np{{NET_PEER_TEXT, c->address.text}, &c->options};
  int rc;
  if (asf_raw_product(tail.product_code)) {
    // -1 marks a session without an association protocol version, as in the raw branch of the
    // connect.
    s->peer_version = -1;
    rc = net_listen(sb, &np, NET_LISTEN_OPEN);
  } else {
    rc = sl_listen(sb, &np, tail.version, static_cast<int>(rq->flags & ASF_ASSOC_LOCKED));
  }
  if (rc != 0) s->state = ASF_SS_FAILED;
  return rc;
}

int asf_connect_open(asf_service_block* sb, const asf_candidate* c, asf_connect_request* rq,
                     asf_assoc* join) {
  asf_assoc* a = sb->association;
  asf_global* g = asf_global_get();
  if (!g || !rq->params || !rq->open) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  // The parameters as they go out: the caller's record stays as it was.
  asf_conn_params p = *rq->params;
  if (!settle_tail(&p.tail, c)) return asf_fail(sb, ASF_E_BAD_ADDRESS);
  // Kind, user and password are taken from the candidate together, so a user from one source is
  // never paired with a password from the other.
  if (p.auth_kind == ASF_AUTH_NONE || !p.password) {
    p.auth_kind = static_cast<short>(c->auth_kind);
    p.user = c->user;
    p.password = c->password;
  }
  if (p.auth_kind == ASF_AUTH_CURRENT) p.auth_kind = ASF_AUTH_USER;
  asf_db_item item = *rq->open;
  asf_open_request open{};
  if (item.kind == ASF_ITEM_OPEN && item.detail) {
    open = *static_cast<const asf_open_request*>(item.detail);
    // The candidate's names win only when they are not empty. The changed request lives on this
    // stack frame and item.detail points at it, so the item must not outlive the call.
    if (c->server && c->server[0]) open.server_name = c->server;
    if (c->database && c->database[0]) open.database_name = c->database;
    item.detail = &open;
  }
  // Recorded before any traffic, so the caller can read the settled product code even after a
  // failed attempt; connect_sync uses it to decide whether a module exchange was required.
  rq->sent = p.tail;
  rq->sent.spare = 0;

  if (asf_session_record_new(sb, 1, p.tail.product_code, p.tail.protocol_name) != 0) return -1;
  asf_session* s = a->session;
  memset(s, 0, sizeof *s);
  s->state = ASF_SS_CONNECTING;
  s->tail = p.tail;
  s->open_type = open_type_of(&item);
  net_connect_params np{{NET_PEER_TEXT, c->address.text}, &c->options};

  if (asf_raw_product(p.tail.product_code)) {
    if (net_connect(sb, &np) != 0) {
      s->state = ASF_SS_FAILED;
      return -1;
    }
    s->state = ASF_SS_OPEN;
    s->peer_version = -1;
    s->tail.version = -1;
    // A raw connection brings no reply, so results of an earlier attempt must not stay visible in
    // the request or in the body's local record.
    rq->out_peer_params = nullptr;
    rq->out_peer_item = nullptr;
    rq->out_peer_env = nullptr;
    asf_local_record_free_texts(ASF_POOL_ASSOC, &a->body->peer_local);
    memset(&a->body->peer_local, 0, sizeof a->body->peer_local);
    memset(&s->data_rep, 0, sizeof s->data_rep);
    asf_set_status(sb, 0, 0);
    return 0;
  }

  if (item.kind != ASF_ITEM_OPEN && item.kind != ASF_ITEM_OPAQUE)
    return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  unsigned char* buf = asf_request_buffer_new();
  if (!buf) return asf_fail(sb, ASF_E_NOMEM);
  int form = 0;
  unsigned length = 0;
  asf_db_item* ip = &item;
  asf_env_list* env = rq->env;
  asf_conn_params* pp = &p;
  // The text form only when every value reads back as itself.
  if (item.kind == ASF_ITEM_OPEN && asf_text_eligible(&p, &item, env) == 0) {
    asf_buffer tb{};
    tb.base = tb.data = buf;
    tb.length = tb.capacity = ASF_REQUEST_BUFFER;
    asf_service_block tsb{};
    int version = p.tail.version;
    if (asf_text_connect(&tsb, ASF_PDU_WRITE, &tb, &version, &pp, &ip, &env, &g->local, nullptr) ==
            0 &&
        tb.length > 1) {
      // The identity record must have gone out: it is the last token.
      const char* line = reinterpret_cast<const char*>(buf);
      // Accepts the line only if its last token starts with a colon, as in "... :x"; otherwise
      // form stays 0 and the binary form is built instead.
      const char* last = strrchr(line, ' ');
      // The line goes with its NUL, as peers that read to it expect.
      if (last && last[1] == ':') {
        form = SL_FORM_TEXT;
        length = tb.length;
      }
    }
    // The same buffer serves the binary form, so leftovers of the rejected text are cleared first.
    if (!form) memset(buf, 0, ASF_REQUEST_BUFFER);
  }
  if (!form) {
    // The marker takes bytes 0 and 1, which is the lead of 2 passed on the next line.
    net_wire::put16(buf, ASF_MARK_REQUEST);
    int n = asf_put_record(sb, buf, 2, p.tail.version, pp, ip, env, &g->local);
    if (n < 0) {
      asf_request_buffer_free(buf);
      s->state = ASF_SS_FAILED;
      return -1;
    }
    form = SL_FORM_BINARY;
    length = static_cast<unsigned>(n);
  }
  form |= open_mode(&item);
  asf_buffer request{};
  request.base = request.data = buf;
  request.length = length;
  request.capacity = ASF_REQUEST_BUFFER;
  asf_buffer* reply = nullptr;
  int rc = sl_connect(sb, form, &np, p.tail.version, &request, &reply, join);
  // Done before the result is looked at, so every path below leaves without the request, which was
  // built from parameters that include the password.
  asf_request_buffer_free(buf);
  // A refusal does not end here, because its reply is still to be read for the reason.
  if (rc != 0 && sb->status != ASF_ST_REFUSED) {
    if (sb->status == ASF_E_CONNECT && open.server_name)
      snprintf(sb->text, sizeof sb->text, "%s", open.server_name);
    asf_wipe_sl_buffer(reply);
    s->state = ASF_SS_FAILED;
    return -1;
  }
  bool refused = rc != 0;
  if (!reply) {
    s->state = ASF_SS_FAILED;
    return asf_fail(
        sb, refused ? static_cast<int>(ASF_ST_REFUSED) : static_cast<int>(ASF_E_BAD_MESSAGE));
  }
  // A second view of the reply: skipping the marker moves only this copy, and the original keeps
  // its base for the wipe and the free.
  asf_buffer r = *reply;
  // A reply shorter than two bytes gets marker 0 and is read as the message form.
  uint16_t marker = r.length >= 2 ? net_wire::get16(r.data) : 0;
  bool record = marker == ASF_MARK_REQUEST || marker == ASF_MARK_CONTINUE;
  if (record) {
    r.data += 2;
    r.length -= 2;
  }
  int got = read_reply(sb, a, rq, &r, record, s->open_type);
  asf_wipe_sl_buffer(reply);
  if (got < 0) {
    s->state = ASF_SS_FAILED;
    return -1;
  }
  // Refusal may come from the session layer or from the decoded reply. Its error number goes out
  // as the secondary status, which asf_retry_class reads to choose between giving up and trying
  // the next candidate.
  if (refused || got == 1) {
    s->state = ASF_SS_FAILED;
    return asf_fail(sb, ASF_ST_REFUSED, status_error(a->body->peer_db_item));
  }
  // A continue marker leaves the association half open: asf_connect_confirm must run before it
  // counts as open.
  s->state = marker == ASF_MARK_CONTINUE ? ASF_SS_AWAIT_CONFIRM : ASF_SS_OPEN;
  asf_set_status(sb, 0, 0);
  return 0;
}

int asf_connect_confirm(asf_service_block* sb, asf_connect_request* rq) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  if (!s || s->state != ASF_SS_AWAIT_CONFIRM) return asf_fail(sb, ASF_E_BAD_ASSOC);
  if (s->peer_version == -1) {
    s->state = ASF_SS_OPEN;
    return 0;
  }
  // The confirm reply is the first data message after the exchange.
  asf_buffer* m = nullptr;
  if (sl_receive(sb, &m) != 0 || !m) {
    s->state = ASF_SS_FAILED;
    return -1;
  }
  asf_buffer r = *m;
  // The message starts with a two-byte marker and a two-byte verdict, so four bytes are the least
  // that can be read.
  if (r.length < 4 || net_wire::get16(r.data) != ASF_MARK_CONFIRM) {
    s->state = ASF_SS_FAILED;
    return asf_fail(sb, ASF_E_BAD_MESSAGE);
  }
  // The verdict is signed: the bytes FF FF become -1, not 65535. Any value but 0 refuses.
  int verdict = static_cast<int16_t>(net_wire::get16(r.data + 2));
  r.data += 4;
  r.length -= 4;
  // The records are read before the verdict is judged, because the refusal below takes its error
  // number from the item stored here.
  if (read_reply(sb, a, rq, &r, true, s->open_type) < 0) {
    s->state = ASF_SS_FAILED;
    return -1;
  }
  if (verdict != 0) {
    s->state = ASF_SS_FAILED;
    return asf_fail(sb, ASF_ST_REFUSED, status_error(a->body->peer_db_item));
  }
  s->state = ASF_SS_OPEN;
  asf_set_status(sb, 0, 0);
  return 0;
}
