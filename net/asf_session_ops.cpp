// The open association's session steps: release and abort through the
// session layer (or the transport, for raw sessions), finishing an abort,
// send, receive, interrupt, session options, and the session part of the
// hand-off.  A communication support module active on the association
// encodes what is sent and decodes what is received.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "net/csm.h"
#include "net/asf_internal.h"
#include "net/net_transport.h"
#include "net/sl_session.h"

namespace {

// A raw session has no session layer records on the wire, so its calls go to the transport or the
// module directly.
bool raw(const asf_session* s) { return s->peer_version == -1; }

int session_state_fail(asf_service_block* sb) { return asf_fail(sb, ASF_E_BAD_ASSOC); }

}  // namespace

int asf_init_hook(asf_service_block*) { return 0; }
int asf_term_hook(asf_service_block*) { return 0; }

int asf_session_close(asf_service_block* sb, int type, unsigned flags, short data_flag,
                      asf_buffer* data) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  // Without made records there is no session to shut down in order. A release fails, while an
  // abort still closes the transport if there is one and counts as done.
  if (!s || a->records_state != ASF_RECORDS_MADE) {
    if (type == ASF_RQ_RELEASE) return asf_fail(sb, ASF_E_MUTEX);
    if (a->transport) net_close(sb, NET_CLOSE_ABORT);
    return 0;
  }
  unsigned abortive = flags & ASF_ABORT_ABORTIVE;
  if (raw(s)) {
    s->state = ASF_SS_CLOSING;
    // The module is ended or aborted before net_close, while the transport under it is still open.
    if (csm_active(sb)) {
      if (type == ASF_RQ_RELEASE) csm_end(sb);
      else csm_abort(sb);
    }
    if (a->transport) net_close(sb, static_cast<unsigned>(type) | abortive);
  } else if (type == ASF_RQ_ABORT) {
    // An abort that finds the session already CLOSING does not close the session layer a second
    // time, but still goes on to the transport check and the freeing of the record.
    if (s->state != ASF_SS_CLOSING) {
      s->state = ASF_SS_CLOSING;
      sl_close(sb, SL_CLOSE_ABORT | static_cast<int>(abortive), nullptr);  // aborts a module too
      // Asked again after sl_close, which normally has aborted the module; this catches one that
      // is still active.
      if (csm_active(sb)) csm_abort(sb);
    }
    if (a->transport && !(a->sl && a->sl->common)) net_close(sb, NET_CLOSE_ABORT);
  } else if (s->state == ASF_SS_OPEN) {
    s->state = ASF_SS_CLOSING;
    // The session layer ends an active module.
    if (sl_close(sb, SL_CLOSE_RELEASE, data_flag == -1 ? data : nullptr) != 0) {
      // The session record is kept here, so a later abort can still clean up; a second release
      // gets ASF_ST_ABORTED.
      s->state = ASF_SS_FAILED;
      return -1;
    }
  } else if (s->state == ASF_SS_FAILED) {
    return asf_fail(sb, ASF_ST_ABORTED);
  } else {
    return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  }
  // Reached only when the close went through; the error returns above leave the record in place.
  asf_session_record_free(a);
  asf_set_status(sb, 0, 0);
  return 0;
}

int asf_abort_finish(asf_service_block* sb, asf_assoc* a) {
  // Works on a copy because sb may be null and because the close writes its own status. The
  // caller's two words are saved as well and put back at the end, so the reason for the abort
  // survives.
  asf_service_block work = sb ? *sb : asf_service_block{};
  work.association = a;
  int keep_status = sb ? sb->status : 0, keep_secondary = sb ? sb->secondary : 0;
  asf_session_close(&work, ASF_RQ_ABORT, ASF_ABORT_ABORTIVE, 0, nullptr);
  asf_body_free_records(a);
  a->body->state = ASF_AS_ABORTING;
  // The association leaves the list while it is ABORTING and is marked ABORTED only afterwards.
  asf_list_remove(a);
  a->body->state = ASF_AS_ABORTED;
  a->body->abort_finished = 1;
  if (a->body->handoff_set) {
    while (close(a->body->handoff_fd) != 0 && errno == EINTR) {
    }
    // The flag, not the number, tells whether a descriptor is held, since 0 is a valid descriptor.
    // Clearing it keeps a second call from closing a descriptor it no longer owns.
    a->body->handoff_set = 0;
    a->body->handoff_fd = 0;
  }
  asf_set_status(sb, keep_status, keep_secondary);
  return 0;
}

int asf_session_send(asf_service_block* sb, asf_data_request* rq) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  if (!s || s->state != ASF_SS_OPEN) return session_state_fail(sb);
  if (rq->must_be_minus1 != -1) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  asf_buffer* b = rq->buffer;
  // Nothing is sent for an empty buffer, but it is still given back, so the caller must not use it
  // afterwards.
  if (b->length == 0) {
    asf_buffer_put(a, ASF_BUF_SEND, b);
    return 0;
  }
  int rc;
  if (!raw(s)) {
    // The session layer also runs an active module.
    rc = sl_send(sb, b);
    if (rc != 0 && sb->status == ASF_ST_WOULD_BLOCK) return -1;  // call again with b
  } else if (csm_active(sb) && csm_encodes(sb)) {
    rc = csm_send(sb, b);
    if (rc != 0 && sb->status == ASF_ST_WOULD_BLOCK) return -1;  // call again with b
    // The module's hold on the buffer is ended before the buffer goes back to the association
    // below. With a send slot set, neither step is done.
    if (!a->send_slot) csm_buffer_back(sb, b);
    asf_buffer_reset(b);
  } else {
    rc = net_send(sb, b);
  }
  if (!a->send_slot) asf_buffer_put(a, ASF_BUF_SEND, b);
  if (rc == 0) asf_set_status(sb, 0, 0);
  return rc;
}

int asf_session_receive(asf_service_block* sb, asf_data_request* rq) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  // Cleared before any check, so a failed receive never leaves an old buffer in the request.
  rq->buffer = nullptr;
  if (!s || s->state != ASF_SS_OPEN) return session_state_fail(sb);
  asf_buffer* out = nullptr;
  if (!raw(s)) {
    if (sl_receive(sb, &out) != 0 || !out) return -1;
  } else if (csm_active(sb) && csm_decodes(sb)) {
    csm_buffer* m = nullptr;
    if (csm_receive(sb, &m) != 0 || !m) return -1;
    // Only a header kept in the body: it points at the module's memory without copying, and the
    // next receive through this path overwrites it.
    asf_buffer* r = &a->body->received;
    *r = asf_buffer{};
    r->base = r->data = static_cast<unsigned char*>(m->data);
    r->length = r->capacity = static_cast<unsigned>(m->size);
    out = r;
  } else {
    asf_buffer* b = nullptr;
    if (net_receive(sb, &b) != 0 || !b) return -1;
    asf_buffer* r = &a->body->received;
    *r = *b;
    r->flags = 0;
    // Marks the transport's buffer as used up while r keeps the range. With 100 bytes received, r
    // covers those 100 and b stands behind them with length 0.
    b->data += b->length;
    b->length = 0;
    if (a->recv_slot != b) asf_buffer_put(a, ASF_BUF_RECV, b);
    out = r;
  }
  rq->buffer = out;
  rq->must_be_minus1 = -1;
  asf_set_status(sb, 0, 0);
  return 0;
}

int asf_session_interrupt(asf_service_block* sb) {
  asf_session* s = sb->association->session;
  if (!s || s->state != ASF_SS_OPEN) return session_state_fail(sb);
  return sl_interrupt(sb);
}

int asf_session_option(asf_service_block* sb, asf_option_request* rq) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  if (!s) return session_state_fail(sb);
  // Hands out a pointer into the session record itself, so writes through it change the session
  // and it ends with the record.
  if (rq->code == ASF_OPT_PARAM_TAIL) {
    if (!rq->value) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
    *static_cast<asf_param_tail**>(rq->value) = &s->tail;
    return 0;
  }
  if (rq->code == SL_OPT_NONE_258) return 0;
  sl_option_rec o{};
  o.code = rq->code;
  int rc = sl_option(sb, &o);
  // Copies the full size of o.value whatever the option, so the caller must provide that much
  // room.
  if (rc == 0 && rq->value) memcpy(rq->value, o.value, sizeof o.value);
  return rc;
}

// ---- the session part of the hand-off -----------------------------------------
enum { SESSION_SAVE_SIZE = 64 };
// The 12 bytes of the three leading ints and these 52 fill SESSION_SAVE_SIZE exactly; a changed
// field would break the fixed offsets used by save and restore.
static_assert(sizeof(asf_param_tail) + sizeof(asf_data_rep) == 52, "hand-off layout");

int asf_session_save(asf_service_block* sb, asf_serial_buffer* b) {
  asf_assoc* a = sb->association;
  asf_session* s = a->session;
  if (!s) return session_state_fail(sb);
  unsigned char* p = asf_serial_reserve(b, SESSION_SAVE_SIZE, nullptr);
  if (!p) return asf_fail(sb, ASF_E_HANDOFF);
  // Taken before the state changes to HANDED_DOWN, so the receiving side gets the state the
  // session really had.
  int words[3] = {s->state, s->peer_version, s->open_type};
  memcpy(p, words, sizeof words);
  memcpy(p + 12, &s->tail, sizeof s->tail);
  memcpy(p + 12 + sizeof s->tail, &s->data_rep, sizeof s->data_rep);
  // Written behind the session's own 64 bytes; asf_session_restore must read in the same order.
  int rc = raw(s) ? net_save(sb, b) : sl_save(sb, b);
  if (rc != 0) return -1;
  s->state = ASF_SS_HANDED_DOWN;
  return 0;
}

int asf_session_restore(asf_service_block* sb, asf_serial_buffer* b) {
  unsigned char* p = asf_serial_reserve(b, SESSION_SAVE_SIZE, nullptr);
  if (!p) return asf_fail(sb, ASF_E_HANDOFF);
  int words[3];
  asf_param_tail tail;
  asf_data_rep rep;
  memcpy(words, p, sizeof words);
  memcpy(&tail, p + 12, sizeof tail);
  memcpy(&rep, p + 12 + sizeof tail, sizeof rep);
  // The names come from raw bytes and are used as strings next, so their end is forced.
  tail.product_code[ASF_CODE_SIZE - 1] = 0;
  tail.protocol_name[ASF_CODE_SIZE - 1] = 0;
  if (asf_session_record_new(sb, 0, tail.product_code, tail.protocol_name) != 0) return -1;
  asf_session* s = sb->association->session;
  memset(s, 0, sizeof *s);
  s->peer_version = words[1];
  s->open_type = words[2];
  s->tail = tail;
  s->data_rep = rep;
  int rc = raw(s) ? net_restore(sb, b) : sl_restore(sb, b);
  // The saved state is set last, only once the lower layer is back. The test for raw above relies
  // on peer_version being filled in already.
  s->state = rc == 0 ? words[0] : ASF_SS_FAILED;
  return rc;
}
