// The accepting side of the association state machine: reading a peer's
// connect request (binary or text form) into the new association, the
// continue reply of a module exchange and the final reply.  Who the peer
// is comes from the transport and the OS, never from what the peer's
// records say about itself.
#include <string.h>

#include <atomic>
#include <string>

#include "net/asf_internal.h"
#include "net/asf_pdu.h"
#include "net/asf_text_connect.h"
#include "net/net_transport.h"
#include "net/net_wire.h"
#include "net/sl_session.h"
#include "platform/clock.h"

namespace {

// Read and written by separate calls without a lock, hence atomic.
std::atomic<int> g_drop_wait_ms{ASF_DROP_WAIT_DEFAULT_MS};

// The version and final word of a reply: -1 takes the session's value, any
// other value is stored in the session.
void settle(asf_session* s, int* version, int* final_word) {
  // Works in both directions through the pointers, so afterwards the request and the session hold
  // the same two values. With a session version of 50, a request's -1 becomes 50, while a
  // request's 60 makes the session's version 60.
  if (*version == -1) *version = s->tail.version;
  else s->tail.version = *version;
  if (*final_word == -1) *final_word = s->tail.final_word;
  else s->tail.final_word = *final_word;
}

// The peer's local record as far as it may be believed: the host of the
// transport's peer address, and ids and user name only from the OS.
void settle_peer_local(asf_assoc* fresh, const net_formatted_address& peer) {
  // Needs a fresh->body. The old texts are freed first because the fields are refilled, and every
  // id starts at -1, so an OS lookup that fails leaves an unknown user rather than an earlier one.
  asf_assoc_body* body = fresh->body;
  asf_local_record* l = &body->peer_local;
  asf_local_record_free_texts(ASF_POOL_ASSOC, l);
  l->thread_id = -1;
  l->word2 = -1;
  l->user_id = -1;
  l->group_id = -1;
  body->os_verified = 0;
  // Only the part before the first bar is the host: "hostA|x" gives "hostA", and a text without a
  // bar is taken whole.
  const char* bar = strchr(peer.text, '|');
  std::string host =
      bar ? std::string(peer.text, static_cast<size_t>(bar - peer.text)) : std::string(peer.text);
  if (host.empty()) host = "<UNKNOWN-HOST>";
  l->host_name = asf_strdup(ASF_POOL_ASSOC, host.c_str());
  int uid = -1, gid = -1;
  char name[128];
  if (asf_peer_os_identity(fresh, &uid, &gid, name, sizeof name) == 0) {
    l->user_id = uid;
    l->group_id = gid;
    l->user_name = asf_strdup(ASF_POOL_ASSOC, name);
    // Set only when the OS named the user and the copy of the name succeeded. Out of memory
    // therefore counts as not verified, although the ids are already stored.
    body->os_verified = l->user_name != nullptr;
  }
}

// Sends a reply record through the session layer's reply or as a data
// message; 0 or -1.
int send_data(asf_service_block* sb, const unsigned char* p, unsigned n) {
  asf_assoc* a = sb->association;
  asf_buffer* b = nullptr;
  if (asf_buffer_take(a, ASF_BUF_SEND, &b) != 0 || !b) return asf_fail(sb, ASF_E_NO_BUFFER);
  asf_buffer_reset(b);
  // After the reset, length is the room in the buffer; the store below turns it into the bytes
  // used. A record that does not fit gives the buffer back before failing.
  if (n > b->length) {
    asf_buffer_put(a, ASF_BUF_SEND, b);
    return asf_fail(sb, ASF_E_BAD_HEADER);
  }
  memcpy(b->data, p, n);
  b->length = n;
  int rc = sl_send(sb, b);
  // With a send slot set, the buffer is not given back here, whether the send worked or not.
  if (!a->send_slot) asf_buffer_put(a, ASF_BUF_SEND, b);
  return rc;
}

}  // namespace

void asf_set_drop_wait_ms(int ms) {
  // A negative value restores the default; 0 is kept and means no wait.
  g_drop_wait_ms = ms < 0 ? static_cast<int>(ASF_DROP_WAIT_DEFAULT_MS) : ms;
}

int asf_drop_wait_ms(void) { return g_drop_wait_ms; }

int asf_accept_open(asf_service_block* sb, asf_assoc* listener, asf_assoc* fresh,
                    asf_accept_request* rq) {
  // The work copy lets the session record be made on the fresh association while the caller's
  // block keeps its own; a failure is carried back by hand.
  asf_service_block nsb = *sb;
  nsb.association = fresh;
  if (!listener->session) return asf_fail(sb, ASF_E_BAD_ASSOC);
  if (asf_session_record_new(&nsb, 1, listener->product_code, listener->protocol_name) != 0)
    return asf_fail(sb, nsb.status, nsb.secondary);
  asf_session* s = fresh->session;
  *s = *listener->session;
  // Must follow the copy of the listener's session, which also brought the listener's state along.
  s->state = ASF_SS_READING_REQUEST;
  net_formatted_address peer{};
  // A raw session has no connect request to read: the transport accepts, and the peer's record is
  // filled from the address and the OS alone.
  if (s->peer_version == -1) {
    if (net_accept(sb, fresh, &peer) != 0) {
      s->state = ASF_SS_FAILED;
      return -1;
    }
    settle_peer_local(fresh, peer);
    s->state = ASF_SS_ACCEPTED_OLD;
    s->open_type = -1;
    rq->tail = s->tail;
    return 0;
  }
  asf_buffer* request = nullptr;
  if (sl_accept(sb, fresh, &request, &peer) != 0) {
    s->state = ASF_SS_FAILED;
    return -1;
  }
  // A copy of the buffer header, so that skipping the mark or trimming the line leaves the data
  // and length of request as they were for the wipe further down.
  asf_buffer r = *request;
  asf_peer_records got{};
  asf_service_block rsb{};
  int rc;
  // The length test comes first because both 16-bit words are read. Only the mark is skipped and
  // the tag stays in front for the reader, so 100 bytes become 98 starting at the tag.
  if (r.length >= 4 && net_wire::get16(r.data) == ASF_MARK_REQUEST &&
      net_wire::get16(r.data + 2) == ASF_TAG_ASSOC) {
    r.data += 2;
    r.length -= 2;
    rc = asf_pdu_binary(&rsb, ASF_PDU_READ, &r, &got.version, &got.params, &got.item, &got.env,
                        &got.local, &got.rep);
  } else if (r.length >= 2 && r.data[0] == 'd' && r.data[1] == 'b') {
    // The line ends at its NUL, whether the peer sent it or not.
    while (r.length > 0 && r.data[r.length - 1] == '\0') --r.length;
    rc = asf_text_connect(&rsb, ASF_PDU_READ, &r, &got.version, &got.params, &got.item, &got.env,
                          &got.local, &got.rep);
  } else {
    rc = -1;
    rsb.status = ASF_E_BAD_MESSAGE;
  }
  // Done before the result is looked at, so the received bytes, which may hold a password, are
  // wiped after a failed read as well.
  asf_wipe_sl_buffer(request);
  asf_local_record_free_texts(ASF_POOL_ASSOC, &got.local);  // its ids and names are claims
  // A read that reports success without connection parameters is refused too, since params is
  // dereferenced below.
  if (rc != 0 || !got.params) {
    asf_peer_records_free(ASF_POOL_ASSOC, &got);
    s->state = ASF_SS_FAILED;
    return asf_fail(sb, rsb.status ? rsb.status : ASF_E_BAD_MESSAGE, rsb.secondary);
  }
  const int version = got.version;
  asf_conn_params* params = got.params;
  asf_db_item* item = got.item;
  asf_env_list* env = got.env;
  asf_data_rep rep = got.rep;
  // Replaces the value copied from the listener; from here on the session follows the version the
  // peer sent, and asf_reply_final picks the reply form by it.
  s->peer_version = version;
  s->tail.version = version;
  s->data_rep = rep;
  s->open_type = item && item->kind == ASF_ITEM_OPEN && item->detail
                     ? static_cast<asf_open_request*>(item->detail)->open_type
                     : -1;
  asf_assoc_body* body = fresh->body;
  // The body may hold records already, so they are freed before the new ones are stored. The body
  // then owns the records, and the request's out pointers refer to the same memory and must not be
  // freed separately.
  asf_conn_params_free(ASF_POOL_ASSOC, body->peer_params);
  asf_db_item_free(ASF_POOL_ASSOC, body->peer_db_item);
  asf_env_list_free(ASF_POOL_ASSOC, body->env_list);
  body->peer_params = params;
  body->peer_db_item = item;
  body->env_list = env;
  settle_peer_local(fresh, peer);
  rq->out_peer_params = params;
  rq->out_peer_env = env;
  rq->out_peer_item = item;
  rq->tail = params->tail;
  rq->tail.version = version;
  // The state decides what may follow: asf_reply_continue turns an ACCEPTED_OLD session away,
  // while asf_reply_final takes both.
  s->state = version < ASF_VERSION_DEFAULT ? ASF_SS_ACCEPTED_OLD : ASF_SS_ACCEPTED;
  asf_set_status(sb, 0, 0);
  return 0;
}

int asf_reply_continue(asf_service_block* sb, asf_verify_request* rq) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  asf_global* g = asf_global_get();
  if (!s || !g) return asf_fail(sb, ASF_E_BAD_ASSOC);
  if (s->state == ASF_SS_ACCEPTED_OLD) return asf_fail(sb, ASF_E_OLD_PEER);
  if (s->state != ASF_SS_ACCEPTED) return asf_fail(sb, ASF_E_BAD_ASSOC);
  if (s->peer_version == -1) {
    s->state = ASF_SS_OPEN;
    return 0;
  }
  settle(s, &rq->version, &rq->final_word);
  // A copy of the struct, so the session's tail can be put in without changing the caller's
  // parameters. Its pointers still refer to the caller's texts.
  asf_conn_params p = rq->params ? *rq->params : asf_conn_params{};
  p.tail = s->tail;
  unsigned char* buf = asf_request_buffer_new();
  if (!buf) return asf_fail(sb, ASF_E_NOMEM);
  net_wire::put16(buf, ASF_MARK_CONTINUE);
  // The record starts at offset 2, behind the mark, and n counts from the start of the buffer.
  // Item and environment are left out of a continue reply.
  int n = asf_put_record(sb, buf, 2, s->tail.version, &p, nullptr, nullptr, &g->local);
  if (n < 0) {
    asf_request_buffer_free(buf);
    return -1;
  }
  s->state = ASF_SS_SENDING_CONTINUE;
  asf_buffer out{};
  out.base = out.data = buf;
  out.length = static_cast<unsigned>(n);
  out.capacity = ASF_REQUEST_BUFFER;
  int rc = sl_reply(sb, SL_OPEN_1, 0, &out);
  asf_request_buffer_free(buf);
  s->state = rc == 0 ? ASF_SS_CONTINUE_SENT : ASF_SS_FAILED;
  return rc;
}

int asf_reply_final(asf_service_block* sb, asf_respond_request* rq) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  asf_global* g = asf_global_get();
  if (!s || !g) return asf_fail(sb, ASF_E_BAD_ASSOC);
  int from = s->state;
  // A final reply may come straight after the accept or after a continue reply; any other state
  // means there is no request waiting for one.
  if (from != ASF_SS_ACCEPTED && from != ASF_SS_CONTINUE_SENT && from != ASF_SS_ACCEPTED_OLD)
    return asf_fail(sb, ASF_E_BAD_ASSOC);
  bool refuse = rq->reply_kind == ASF_REPLY_REFUSE;
  if (s->peer_version == -1) {
    s->state = refuse ? ASF_SS_FAILED : ASF_SS_OPEN;
    asf_set_status(sb, 0, 0);
    return 0;
  }
  settle(s, &rq->version, &rq->final_word);
  asf_conn_params p = rq->params ? *rq->params : asf_conn_params{};
  p.tail = s->tail;
  // The message writer takes the address of the parameter pointer, so a pointer variable is
  // needed.
  asf_conn_params* pp = &p;
  asf_db_item* item = rq->item;
  unsigned char* buf = asf_request_buffer_new();
  if (!buf) return asf_fail(sb, ASF_E_NOMEM);
  int n = -1;
  int mode = SL_OPEN_1;
  bool names_to_type7 = false;
  // Older peers get a message shaped by the open type instead of a marked record, and that form
  // cannot be written without a reply item.
  if (s->peer_version < ASF_VERSION_RECORDS) {
    if (!item || item->kind != ASF_ITEM_REPLY) {
      asf_request_buffer_free(buf);
      return asf_fail(sb, ASF_E_NO_REPLY_ITEM);
    }
    const auto* d = static_cast<const asf_reply_detail*>(item->detail);
    bool names = d && d->kind == ASF_REPLY_NAMES;
    mode = names || s->open_type == 6 || s->open_type == 7 ? SL_OPEN_2 : SL_OPEN_1;
    names_to_type7 = names && s->open_type == 7;
    // A names reply to open type 7 goes out as accepted even when the caller asked to refuse, so
    // the session ends up open and the wait at the end applies.
    if (names_to_type7 && refuse) refuse = false;
    asf_buffer w{};
    w.base = w.data = buf;
    // On entry length is the room in the buffer; after a successful write it is the bytes used.
    w.length = w.capacity = ASF_REQUEST_BUFFER;
    asf_service_block wsb{};
    int version = s->tail.version;
    asf_env_list* no_env = nullptr;
    if (asf_pdu_message(&wsb, ASF_PDU_WRITE, s->open_type, &w, &version, &pp, &item, &no_env,
                        &g->local, nullptr) == 0)
      n = static_cast<int>(w.length);
    else asf_set_status(sb, wsb.status, wsb.secondary);
  } else if (from == ASF_SS_CONTINUE_SENT) {
    net_wire::put16(buf, ASF_MARK_CONFIRM);
    // A confirm carries its refusal in the message itself, so its record starts at offset 4. The
    // other forms pass the refusal to sl_reply.
    net_wire::put16(buf + 2, refuse ? 1 : 0);
    n = asf_put_record(sb, buf, 4, s->tail.version, pp, item, nullptr, &g->local);
  } else {
    net_wire::put16(buf, ASF_MARK_REQUEST);
    n = asf_put_record(sb, buf, 2, s->tail.version, pp, item, nullptr, &g->local);
  }
  if (n < 0) {
    asf_request_buffer_free(buf);
    return -1;
  }
  int rc;
  // The continue reply has already used the session layer's reply, so the confirm travels as
  // ordinary data.
  if (from == ASF_SS_CONTINUE_SENT) {
    s->state = ASF_SS_SENDING_CONFIRM;
    rc = send_data(sb, buf, static_cast<unsigned>(n));
  } else {
    s->state = ASF_SS_SENDING_FINAL;
    asf_buffer out{};
    out.base = out.data = buf;
    out.length = static_cast<unsigned>(n);
    out.capacity = ASF_REQUEST_BUFFER;
    rc = sl_reply(sb, mode, refuse ? 1 : 0, &out);
  }
  asf_request_buffer_free(buf);
  // A refusal that was sent without trouble still leaves the session FAILED, though the call
  // returns 0.
  s->state = rc == 0 && !refuse ? ASF_SS_OPEN : ASF_SS_FAILED;
  // The client reads the reply before the connection goes (a refused one
  // is dropped once this request returns).
  if (rc == 0 && (names_to_type7 || (refuse && from == ASF_SS_CONTINUE_SENT)))
    pf_sleep_ms(static_cast<uint32_t>(asf_drop_wait_ms()));
  if (rc == 0) asf_set_status(sb, 0, 0);
  return rc;
}
