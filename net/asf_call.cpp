// The request dispatcher: asf_call validates a request, admits it on its
// association (live-handle check, pending-request slot, state table), runs
// the type's handler and post-handler and completes it (status back to the
// caller, slot freed, a pending abort finished, associations that are done
// destroyed).  The handlers themselves live in asf_handlers.cpp.
#include <string.h>

#include "net/asf_internal.h"
#include "net/asf_handlers.h"

namespace {

// Slot class of a request type, or -1 when it uses none.
int slot_of(int type) {
  // One request per class can be pending on an association. A send and a receive can overlap,
  // while a send and a release share a class and the second gets ASF_E_SLOT_BUSY.
  switch (type) {
    case ASF_RQ_CONNECT:
    case ASF_RQ_RESPOND:
    case ASF_RQ_SEND:
    case ASF_RQ_RELEASE:
    case ASF_RQ_GET_SEND_BUFFER: return ASF_SLOT_EXCHANGE;
    case ASF_RQ_LISTEN:
    case ASF_RQ_ACCEPT:
    case ASF_RQ_RECEIVE:
    case ASF_RQ_NOOP17:
    case ASF_RQ_VERIFY_USER: return ASF_SLOT_INBOUND;
    case ASF_RQ_ABORT: return ASF_SLOT_ABORT;
    case ASF_RQ_INTERRUPT:
    case ASF_RQ_OPTION: return ASF_SLOT_CONTROL;
    default: return -1;
  }
}

// These requests skip admission: no association, slot or state step, and the handler gets a null
// association. For an option request the code decides.
bool runs_at_once(const asf_request_block* rq) {
  switch (rq->type) {
    case ASF_RQ_INIT:
    case ASF_RQ_SERVER_INFO:
    case ASF_RQ_TRANSPORT_CONTROL:
    case ASF_RQ_TERMINATE:
    case ASF_RQ_NOOP14:
    case ASF_RQ_NOOP15: return true;
    case ASF_RQ_OPTION:
      return rq->u.option.code == ASF_OPT_INIT_SETTING || rq->u.option.code == 260;
    default: return false;
  }
}

bool any_busy(const asf_assoc_body* b) {
  for (const auto& s : b->pending)
    if (s.busy) return true;
  return false;
}

// unlock tests the same flag, so the flag must not change while the lock is held.
void lock(asf_assoc* a) {
  if (a->flags & ASF_ASSOC_LOCKED) asf_mutex_lock(a->mutex);
}
void unlock(asf_assoc* a) {
  if (a->flags & ASF_ASSOC_LOCKED) asf_mutex_unlock(a->mutex);
}

void copy_back(asf_service_block* caller, const asf_service_block& work) {
  caller->status = work.status;
  caller->secondary = work.secondary;
  // An empty work text leaves the caller's text alone; asf_call cleared that one at the start.
  if (work.text[0]) memcpy(caller->text, work.text, sizeof caller->text);
  caller->text[sizeof caller->text - 1] = 0;
}

// The accept request's new association, when it is alive.
asf_assoc* accepted_of(asf_request_block* rq) {
  asf_assoc* f = rq->u.accept.out;
  return asf_assoc_valid(f) ? f : nullptr;
}

// Takes the association off the list before destroying it, and clears the variable passed in.
// Copies of the pointer held elsewhere keep their old value.
void destroy(asf_assoc*& a) {
  if (!asf_assoc_valid(a)) return;
  asf_list_remove(a);
  asf_assoc_destroy(a);
  a = nullptr;
}

// Completion of an admitted synchronous request.
void complete(asf_service_block* caller, asf_request_block* rq, asf_assoc* a, int slot) {
  asf_assoc_body* b = a->body;
  asf_pending_slot& s = b->pending[slot];
  // The result is copied out first: once the slot is free another request may claim it, and the
  // association that holds it may be destroyed below.
  asf_service_block work = s.work;
  bool finished = false;
  lock(a);
  s.busy = 0;
  s.caller_rq = nullptr;
  s.caller_sb = nullptr;
  // The last request to leave an aborting association finishes the abort. If that is not the abort
  // request itself, the finish works on the status block saved for the abort, and a failure of
  // this request is reported as ASF_ST_ABORTED.
  if (b->state == ASF_AS_ABORTING && !b->abort_finished && !any_busy(b)) {
    if (rq->type != ASF_RQ_ABORT && work.status != 0) asf_set_status(&work, ASF_ST_ABORTED, 0);
    unlock(a);
    asf_service_block fsb = rq->type == ASF_RQ_ABORT ? work : b->saved_abort_sb;
    fsb.association = a;
    asf_abort_finish(&fsb, a);
    // The lock is dropped around asf_abort_finish and taken again to read the outcome.
    lock(a);
  }
  finished = b->abort_finished != 0;
  unlock(a);
  copy_back(caller, work);

  switch (rq->type) {
    case ASF_RQ_LISTEN:
      if (work.status != 0 || finished) {
        destroy(a);
        rq->u.listen.out = nullptr;
        caller->association = nullptr;
      }
      break;
    case ASF_RQ_CONNECT:
      // Only a negative status destroys the association here, so a connect that ends with a
      // positive status keeps it. A listen gives it up on any status but 0.
      if (work.status < 0 || finished) {
        destroy(a);
        rq->u.connect.out = nullptr;
        caller->association = nullptr;
      }
      break;
    case ASF_RQ_ACCEPT: {
      asf_assoc* f = accepted_of(rq);
      // finished is about the listener; the accepted association is judged by the status alone.
      if (finished) destroy(a);
      // A failed user check (status 8) keeps the new association, so
      // that the server can answer the peer with a refusal.
      if (work.status < 0) {
        if (f) {
          asf_abort_finish(nullptr, f);
          destroy(f);
        }
        rq->u.accept.out = nullptr;
      }
      break;
    }
    case ASF_RQ_RESPOND:
      // A refusal ends the association even when it was sent successfully. The abort is finished
      // first unless that has already happened.
      if (rq->u.respond.reply_kind == ASF_REPLY_REFUSE || work.status < 0 || finished) {
        if (!finished) asf_abort_finish(nullptr, a);
        destroy(a);
        caller->association = nullptr;
      }
      break;
    case ASF_RQ_RELEASE:
      // A failed release keeps the association, so the caller can try again or abort.
      if (work.status == 0 || finished) {
        destroy(a);
        caller->association = nullptr;
      }
      break;
    default:
      if (finished) {
        destroy(a);
        caller->association = nullptr;
      }
      break;
  }
}

}  // namespace

int asf_request_init(int type, asf_request_block* rq) {
  // Types 18 and 19 are refused although they lie within the range.
  if (!rq || type < 0 || type > ASF_RQ_VERIFY_USER || type == 18 || type == 19) return -1;
  memset(rq, 0, sizeof *rq);
  rq->type = type;
  return 0;
}

int asf_call(asf_service_block* sb, asf_request_block* rq) {
  if (!sb || !rq) {
    if (sb) sb->status = ASF_E_BAD_ARGUMENT;
    return -1;
  }
  sb->status = ASF_ST_IN_PROGRESS;
  sb->secondary = 0;
  sb->text[0] = '\0';
  if (sb->mode == 0) sb->mode = 1;
  int type = rq->type;
  if (type < 0 || type >= ASF_RQ_TYPES) {
    sb->status = ASF_E_BAD_TYPE;
    return -1;
  }
  // Only the synchronous mode is built: nothing would complete a request
  // that returned before it ended.
  if (sb->mode % 2 == 0) {
    sb->status = ASF_E_BAD_ARGUMENT;
    return -1;
  }
  // The lock bit is masked out, so a locked dynamic listen is still recognised and starts with a
  // new association.
  unsigned listen_kind = rq->u.listen.flags & ~static_cast<unsigned>(ASF_ASSOC_LOCKED);
  if (type == ASF_RQ_CONNECT || type == ASF_RQ_TRANSPORT_CONTROL ||
      (type == ASF_RQ_LISTEN && (listen_kind == 0 || listen_kind == ASF_LISTEN_DYNAMIC)))
    sb->association = nullptr;
  const asf_request_row* row = asf_request_row_of(type);
  nt_errno_set(0);
  if (runs_at_once(rq)) {
    int rc = row && row->handler ? row->handler(sb, nullptr, rq) : 0;
    if (rc == 0 && sb->status == ASF_ST_IN_PROGRESS) sb->status = 0;
    return rc;
  }

  // ---- admission ----
  asf_assoc* a = sb->association;
  bool made = false;
  if (!a && (type == ASF_RQ_CONNECT || type == ASF_RQ_LISTEN)) {
    a = asf_assoc_new(sb, type == ASF_RQ_CONNECT ? ASF_KIND_CLIENT : ASF_KIND_LISTENER,
                      type == ASF_RQ_CONNECT ? rq->u.connect.usable : rq->u.listen.usable);
    if (!a) return -1;
    made = true;
    a->body->kind = a->kind;
    a->body->checked_uid = a->body->checked_gid = -1;
    unsigned f = type == ASF_RQ_CONNECT ? rq->u.connect.flags : rq->u.listen.flags;
    a->flags |= f & ASF_ASSOC_LOCKED;
    if (type == ASF_RQ_CONNECT) {
      a->body->usable_byte = rq->u.connect.usable;
      rq->u.connect.out = a;
    } else {
      rq->u.listen.out = a;
    }
    sb->association = a;
  }
  if (!asf_assoc_valid(a)) {
    sb->status = ASF_E_BAD_ASSOC;
    return -1;
  }
  int slot = slot_of(type);
  // Undoes a failed admission: an association made by this call is destroyed and the pointers to
  // it are cleared, while an existing one is left as it was.
  auto refuse = [&](int status) {
    sb->status = status;
    if (made) {
      asf_assoc_destroy(a);
      sb->association = nullptr;
      if (type == ASF_RQ_CONNECT) rq->u.connect.out = nullptr;
      else rq->u.listen.out = nullptr;
    }
    return -1;
  };
  if (slot < 0) return refuse(ASF_E_BAD_ASSOC);
  asf_assoc_body* body = a->body;
  if (!made) lock(a);
  if (body->pending[slot].busy) {
    if (!made) unlock(a);
    return refuse(ASF_E_SLOT_BUSY);
  }
  // These requests begin a new life for the association, so the state table is entered from idle.
  if (type == ASF_RQ_CONNECT || type == ASF_RQ_ACCEPT || type == ASF_RQ_LISTEN)
    body->state = ASF_AS_IDLE;
  if (type >= ASF_RQ_CONNECT && type <= ASF_RQ_ABORT) {
    // The state step reports into a temporary block, and refuse passes its status on to the
    // caller.
    asf_service_block tmp{};
    if (asf_state_step(&tmp, a, type) != 0) {
      if (!made) unlock(a);
      return refuse(tmp.status);
    }
  }
  asf_pending_slot& ps = body->pending[slot];
  // The slot is claimed before the lock is released, so a second request of the same class finds
  // it busy. The handler then runs without this lock and writes to the slot's own work block,
  // which complete copies back.
  ps.busy = 1;
  ps.caller_sb = sb;
  ps.caller_rq = rq;
  ps.work = asf_service_block{};
  ps.work.mode = sb->mode;
  ps.work.timeout = sb->timeout;
  ps.work.association = a;
  if (!made) unlock(a);

  // ---- handler and post-handler ----
  nt_errno_set(0);
  asf_service_block* work = &ps.work;
  int rc = row && row->handler ? row->handler(work, a, rq) : 0;
  if (rc == 0 && work->status == ASF_ST_IN_PROGRESS) work->status = 0;
  if (row && row->post) {
    asf_assoc* target = type == ASF_RQ_ACCEPT ? accepted_of(rq) : a;
    // The post-handler runs even after the handler failed. For an accept it gets the new
    // association and is skipped if there is none.
    if (target && row->post(work, target, rq) != 0) rc = -1;
  }
  // complete decides by the status and not by rc, so a failure must not reach it with status 0.
  if (rc != 0 && work->status == 0) work->status = ASF_E_BAD_ARGUMENT;
  complete(sb, rq, a, slot);
  // complete works on its own copy of the pointer and may have destroyed the listener, so it is
  // checked again before it goes back to the caller.
  if (type == ASF_RQ_ACCEPT) sb->association = a && asf_assoc_valid(a) ? a : nullptr;
  return rc;
}
