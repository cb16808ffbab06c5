// The request handlers and post-handlers of asf_call: thin steps that hand
// each request to the association services and the session flows and keep
// the association's state, lists and the caller's usable byte in order.
#include <string.h>

#include "net/asf_handlers.h"
#include "net/csm.h"
#include "net/net_transport.h"

namespace {

// Carries out the requests of the association layer through a table indexed by request type, which
// asf_request_row_of looks up. A handler checks its arguments and passes the work to the session,
// network or hand-off code; a post-handler then reads the status in the service block and settles
// the association's state, its list membership and the caller's usable byte. That byte is set to 1
// while an association is being made or after it is gone, and to 0 once a plain listen or a
// respond succeeds. Failures are returned as -1 with the reason in the service block.
void set_usable(asf_assoc* a, unsigned char v) {
  if (a && a->body->usable_byte) *a->body->usable_byte = v;
}

// Aborts an association whose request failed: its session and records go,
// the object stays until completion destroys it.
void abort_quietly(asf_service_block* sb, asf_assoc* a) {
  // The close runs on a copy of the block, so the status that made the request fail stays in the
  // caller's block.
  asf_service_block w = *sb;
  w.association = a;
  asf_session_close(&w, ASF_RQ_ABORT, ASF_ABORT_ABORTIVE, 0, nullptr);
  asf_body_free_records(a);
}

int h_init(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  asf_init_request* r = &rq->u.init;
  asf_global* g = asf_global_get();
  // The process record is made only if there is none yet. The debug scan follows at once because
  // the settings it fills live in that record, and both failure paths destroy the record again, so
  // a later init starts from nothing.
  if ((r->flags & ASF_INIT_CREATE) && !g) {
    if (asf_global_create() != 0) return asf_fail(sb, ASF_E_NOMEM);
    g = asf_global_get();
    if (asf_debug_init() != 0) {
      asf_global_destroy();
      return asf_fail(sb, ASF_E_BAD_DEBUG);
    }
    if (asf_global_init(sb, r) != 0) {
      asf_global_destroy();
      return -1;
    }
  }
  // This part also runs when the record already existed, so a repeated create refreshes the local
  // record.
  if (r->flags & ASF_INIT_CREATE) {
    if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
    int e = asf_local_record_fill(&g->local);
    if (e != 0) return asf_fail(sb, e);
  }
  if (asf_init_hook(sb) != 0) return -1;
  net_init_entry all[] = {{""}};
  net_init_params p{NET_INIT_LAYER_START, 1, all};
  // The transport is started once per process; a later init finds it running and skips the start.
  if (!net_started() && net_start(sb, &p) != 0) return -1;
  // Settings come first, then one association of each kind. The flag test relies on the check
  // above, which guarantees that g is not null whenever create was asked for.
  if ((r->flags & ASF_INIT_CREATE) && (r->flags & ASF_INIT_TAKE_OVER)) {
    if (asf_handoff_get_global(sb) != 0) return -1;
    if (asf_handoff_get(ASF_KIND_ACCEPTED, sb, r) != 0) return -1;
    if (asf_handoff_get(ASF_KIND_LISTENER, sb, r) != 0) return -1;
    if (asf_handoff_get(ASF_KIND_CLIENT, sb, r) != 0) return -1;
    // asf_handoff_get_global copied the parent's value into this field, and each asf_handoff_get
    // may have left its association in the block; both are cleared before the request ends.
    g->handoff_state = 0;
    sb->association = nullptr;
  }
  asf_set_status(sb, 0, 0);
  return 0;
}

int h_listen(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  asf_listen_request* r = &rq->u.listen;
  // The locked bit travels in the same word as the listen kind and is masked off before the kind
  // is compared.
  unsigned kind = r->flags & ~static_cast<unsigned>(ASF_ASSOC_LOCKED);
  if (kind > ASF_LISTEN_DYNAMIC) return asf_fail(sb, ASF_E_OLD_PEER);
  // The two control kinds open no listener: the kind number itself is passed to the network layer
  // as the control argument.
  if (kind == ASF_LISTEN_CONTROL1 || kind == ASF_LISTEN_CONTROL2) {
    int k = static_cast<int>(kind);
    return net_control(sb, &k);
  }
  a->body->kind = ASF_KIND_LISTENER;
  a->body->usable_byte = r->usable;
  // The listener is put on the list before listening starts, so the failure path below has to take
  // it off again as well as abort it.
  if (asf_list_insert(a, ASF_KIND_LISTENER, nullptr) != 0) return asf_fail(sb, ASF_E_BAD_ASSOC);
  if (asf_listen(sb, r) != 0) {
    abort_quietly(sb, a);
    asf_list_remove(a);
    a->body->state = ASF_AS_FAILED;
    if (kind == ASF_LISTEN_DYNAMIC && r->usable) *r->usable |= 1;
    return -1;
  }
  if (kind == ASF_LISTEN_PLAIN && r->usable) *r->usable = 0;
  // A listener is open: it can be aborted, and accepts step it anew.
  a->body->state = ASF_AS_OPEN;
  r->out = a;
  return 0;
}

int h_server_info(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  asf_server_info_request* r = &rq->u.info;
  if (r->flags != 0) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  asf_server_spec spec{r->spec_kind, r->spec_text};
  // With neither a kind nor a text given, the lookup falls back to the default specification.
  if (r->spec_kind == 0 && !r->spec_text) spec.kind = SRV_SPEC_DEFAULT;
  srv_status_block st{};
  asf_auth auth{};
  asf_candidate_list* list = nullptr;
  int rc = srv_lookup(&st, 0, &auth, &spec, &list);
  // The lookup reports in its own status block. Its result is copied before rc is tested, so the
  // caller gets the reason for a failure too.
  sb->status = st.status;
  sb->secondary = st.secondary;
  snprintf(sb->text, sizeof sb->text, "%s", st.text);
  if (rc != 0) return -1;
  r->out = list;
  return 0;
}

int h_connect(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  a->body->kind = ASF_KIND_CLIENT;
  set_usable(a, 1);
  return asf_connect(sb, &rq->u.connect);
}

int p_connect(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  asf_connect_request* r = &rq->u.connect;
  // A refusal is not treated like other errors: the association is still listed and handed to the
  // caller in r->out, but in the failed state and with -1 returned.
  if (sb->status != 0 && sb->status != ASF_ST_REFUSED) {
    abort_quietly(sb, a);
    a->body->state = ASF_AS_FAILED;
    set_usable(a, 1);
    return -1;
  }
  // The parent is passed on only if it is still a valid association; otherwise the new one is
  // inserted without a parent.
  int e = asf_list_insert(a, ASF_KIND_CLIENT, asf_assoc_valid(r->parent) ? r->parent : nullptr);
  if (e != 0) {
    abort_quietly(sb, a);
    a->body->state = ASF_AS_FAILED;
    return asf_fail(sb, e);
  }
  r->out = a;
  a->body->state = sb->status == 0 ? ASF_AS_OPEN : ASF_AS_FAILED;
  return sb->status == 0 ? 0 : -1;
}

int h_accept(asf_service_block* sb, asf_assoc* listener, asf_request_block* rq) {
  asf_accept_request* r = &rq->u.accept;
  if (r->usable) *r->usable = 1;
  // The new association is made on a copy of the block, and only the copy's status and secondary
  // code are carried back if that fails.
  asf_service_block nsb = *sb;
  asf_assoc* fresh = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, r->usable);
  if (!fresh) return asf_fail(sb, nsb.status, nsb.secondary);
  fresh->body->kind = ASF_KIND_ACCEPTED;
  fresh->body->usable_byte = r->usable;
  fresh->body->checked_uid = fresh->body->checked_gid = -1;
  fresh->flags |= r->flags & ASF_ASSOC_LOCKED;
  // The new association takes over the step the listener had reached, and the listener goes back
  // to open below, ready for the next accept.
  fresh->body->state = listener->body->state;
  // Set before the accept runs, so the caller has the object even when asf_accept fails.
  r->out = fresh;
  int rc = asf_accept(sb, fresh, r);
  // Only a negative status aborts the new association; with a nonzero result and a status of zero
  // or above its session and records are kept.
  if (rc != 0 && sb->status < 0) abort_quietly(sb, fresh);
  listener->body->state = ASF_AS_OPEN;
  return rc;
}

int p_accept(asf_service_block* sb, asf_assoc* fresh, asf_request_block*) {
  if (sb->status != 0) return 0;
  if (asf_list_insert(fresh, ASF_KIND_ACCEPTED, nullptr) != 0) return asf_fail(sb, ASF_E_BAD_ASSOC);
  // An accepted association is only opening here; p_respond makes it open once a reply other than
  // a refusal has gone out.
  fresh->body->state = ASF_AS_OPENING;
  return 0;
}

int h_respond(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  a->body->kind = ASF_KIND_ACCEPTED;
  return asf_respond(sb, &rq->u.respond);
}

int p_respond(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  if (sb->status == 0 && rq->u.respond.reply_kind != ASF_REPLY_REFUSE) {
    a->body->state = ASF_AS_OPEN;
    set_usable(a, 0);
    return 0;
  }
  // Reached both when the respond failed and when a refusal was sent as asked. The association is
  // finished off in either case, but a refusal that went out still counts as success.
  asf_abort_finish(sb, a);
  return sb->status == 0 ? 0 : -1;
}

int h_send(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  asf_data_request* r = &rq->u.data;
  asf_assoc_body* b = a->body;
  // Only the buffer handed out by h_get_send_buffer may be sent. On a mismatch the outstanding
  // buffer is reset and, unless send_slot is set, returned to its pool, so the caller must fetch a
  // new one.
  if (!r->buffer || r->buffer != b->handed_send) {
    if (b->handed_send) {
      asf_buffer_reset(b->handed_send);
      if (!a->send_slot) asf_buffer_put(a, ASF_BUF_SEND, b->handed_send);
      b->handed_send = nullptr;
    }
    return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  }
  // Cleared before sending, so the same buffer cannot be sent twice without being handed out
  // again.
  b->handed_send = nullptr;
  asf_buffer* buf = r->buffer;
  buf->flags = 0;
  // An empty buffer sends nothing and counts as success; it is recycled as in the mismatch case.
  if (buf->length == 0) {
    asf_buffer_reset(buf);
    if (!a->send_slot) asf_buffer_put(a, ASF_BUF_SEND, buf);
    return 0;
  }
  return asf_session_send(sb, r);
}

int h_receive(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  if (asf_session_receive(sb, &rq->u.data) != 0) return -1;
  rq->u.data.buffer->flags = ASF_BUF_HANDED_OUT;
  return 0;
}

int h_interrupt(asf_service_block* sb, asf_assoc*, asf_request_block*) {
  return asf_session_interrupt(sb);
}

// Used after interrupt and verify: returns 0 whatever the status is, and leaves the association's
// state alone.
int p_succeed(asf_service_block*, asf_assoc*, asf_request_block*) { return 0; }

int h_release(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  asf_release_request* r = &rq->u.release;
  return asf_release(sb, ASF_RQ_RELEASE, r->flags, r->data_flag, r->data);
}

int p_release(asf_service_block* sb, asf_assoc* a, asf_request_block*) {
  // After a failed release the association stays on its list, marked failed; only a successful one
  // is taken off and marked released.
  if (sb->status != 0) {
    a->body->state = ASF_AS_FAILED;
    return 0;
  }
  asf_list_remove(a);
  a->body->state = ASF_AS_RELEASED;
  set_usable(a, 1);
  return 0;
}

int h_abort(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  asf_assoc_body* b = a->body;
  // The request pointer is kept, not copied, so the request block must stay valid until the
  // pending work completes. With no slot busy nothing is saved here.
  if (b->pending[ASF_SLOT_EXCHANGE].busy || b->pending[ASF_SLOT_INBOUND].busy ||
      b->pending[ASF_SLOT_CONTROL].busy) {
    // Finished when the last pending request completes.
    b->saved_abort = rq;
    b->saved_abort_sb = *sb;
  }
  asf_set_status(sb, 0, 0);
  return 0;
}

int h_control(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  int rc = net_control(sb, rq->u.control.args);
  sb->association = nullptr;
  return rc;
}

int h_option(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  asf_option_request* r = &rq->u.option;
  switch (r->code) {
    // This option hands out the address of the setting, not its value, so the caller's pointer is
    // good only while the process record exists.
    case ASF_OPT_INIT_SETTING: {
      asf_global* g = asf_global_get();
      if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
      if (!r->value) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
      *static_cast<int**>(r->value) = &g->setting_a;
      return 0;
    }
    case 260: return 0;
    case ASF_OPT_FLAGS:
      if (!r->value) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
      *static_cast<uint32_t**>(r->value) = &a->flags;
      return 0;
    // Replaces the whole flag word, including the locked bit; to change one flag, the caller has
    // to read the word first.
    case ASF_OPT_SET_FLAGS:
      if (!r->value) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
      a->flags = *static_cast<uint32_t*>(r->value);
      return 0;
    case ASF_OPT_PEER_LOCAL:
    case ASF_OPT_PEER_PARAMS:
    case ASF_OPT_CANDIDATE:
    case 259:
    case 261:
    case 263: {
      if (!a || !a->body) return asf_fail(sb, ASF_E_BAD_ASSOC);
      if (!r->value) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
      void** out = static_cast<void**>(r->value);
      // The pointers handed out still belong to the association. Codes 259, 261 and 263 match no
      // branch here, so they succeed and leave the caller's value as it was.
      if (r->code == ASF_OPT_PEER_LOCAL) *out = &a->body->peer_local;
      else if (r->code == ASF_OPT_PEER_PARAMS) *out = a->body->peer_params;
      else if (r->code == ASF_OPT_CANDIDATE)
        *out = a->kind == ASF_KIND_ACCEPTED ? nullptr : a->body->chosen;
      return 0;
    }
    default:
      if (!a || !a->session) return asf_fail(sb, ASF_E_BAD_ASSOC);
      return asf_session_option(sb, r);
  }
}

int h_terminate(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  asf_global* g = asf_global_get();
  sb->association = nullptr;
  if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  if (rq->u.flags.flags & ASF_TERM_HAND_DOWN) {
    // Settings go first, then the kinds one by one, stopping at the first failure. Each successful
    // put has already destroyed the parent's association.
    if (asf_handoff_put_global(sb) != 0 || asf_handoff_put(ASF_KIND_ACCEPTED, sb) != 0 ||
        asf_handoff_put(ASF_KIND_CLIENT, sb) != 0 || asf_handoff_put(ASF_KIND_LISTENER, sb) != 0) {
      sb->association = nullptr;
      return -1;
    }
  } else {
    asf_abort_list(ASF_KIND_CLIENT, sb);
    asf_abort_list(ASF_KIND_LISTENER, sb);
    asf_abort_list(ASF_KIND_ACCEPTED, sb);
  }
  sb->association = nullptr;
  // The lists are dealt with before the local texts, the hook, the transport and the modules are
  // taken down, because closing associations still needs those layers.
  asf_local_record_free_texts(ASF_POOL_GLOBAL, &g->local);
  if (asf_term_hook(sb) != 0) return -1;
  net_stop(sb, nullptr);
  if (csm_config_unload(sb) != 0) {
    // The modules could not be shut down: the layer stays as it is.
    if (sb->status >= 0) sb->status = ASF_E_CSM_EXCHANGE;
    return -1;
  }
  g->handoff_state = 1;
  if (asf_global_free(sb) != 0) return -1;
  asf_set_status(sb, 0, 0);
  return 0;
}

int h_succeed(asf_service_block* sb, asf_assoc*, asf_request_block*) {
  asf_set_status(sb, 0, 0);
  return 0;
}

int h_get_send_buffer(asf_service_block* sb, asf_assoc* a, asf_request_block* rq) {
  asf_assoc_body* b = a->body;
  asf_buffer* buf = b->handed_send;
  // At most one send buffer is out per association: asking again before sending returns the same
  // buffer, emptied.
  if (!buf && asf_buffer_take(a, ASF_BUF_SEND, &buf) != 0) return asf_fail(sb, ASF_E_NO_BUFFER);
  asf_buffer_reset(buf);
  buf->flags = ASF_BUF_HANDED_OUT;
  b->handed_send = buf;
  rq->u.buffer.out = buf;
  return 0;
}

int h_verify(asf_service_block* sb, asf_assoc*, asf_request_block* rq) {
  return asf_verify_user(sb, &rq->u.verify);
}

// Rows are found by position, so their order must follow the request numbers: row 3 is connect,
// row 6 send, row 20 verify. Rows 18 and 19 have no handler.
const asf_request_row kRows[ASF_RQ_TYPES] = {
    {h_init, nullptr},      {h_listen, nullptr},          {h_server_info, nullptr},
    {h_connect, p_connect}, {h_accept, p_accept},         {h_respond, p_respond},
    {h_send, nullptr},      {h_receive, nullptr},         {h_interrupt, p_succeed},
    {h_release, p_release}, {h_abort, nullptr},           {h_control, nullptr},
    {h_option, nullptr},    {h_terminate, nullptr},       {h_succeed, nullptr},
    {h_succeed, nullptr},   {h_get_send_buffer, nullptr}, {h_succeed, nullptr},
    {nullptr, nullptr},     {nullptr, nullptr},           {h_verify, p_succeed},
};

}  // namespace

const asf_request_row* asf_request_row_of(int type) {
  // An empty row is reported like a number out of range, so type 18 gives null just as -1 does.
  if (type < 0 || type >= ASF_RQ_TYPES || !kRows[type].handler) return nullptr;
  return &kRows[type];
}
