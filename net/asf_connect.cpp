// The client connect: the server lookup into a candidate list, the time
// budget shared by the candidates, the verdict on each failed attempt
// (done, fail, retry the same candidate, next candidate), the reuse of a
// multiplexed connection, the module exchange and the copy of the chosen
// candidate kept in the body.  Only the synchronous mode runs.
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "net/asf_internal.h"
#include "net/asf_records.h"
#include "net/csm.h"
#include "net/sl_session.h"
#include "platform/clock.h"

namespace {

// For a name of seven letters the eighth character compared is its terminator, so the match is
// exact: a service name that goes on with another letter fails.
bool same8(const char* a, const char* b) { return strncmp(a, b, 8) == 0; }

// Rounds up, so a small remainder of time never becomes 0: 7 over 2 gives 4 and 1 over 5 gives 1.
// A divisor of 0 or less gives 0.
int ceil_div(long a, long b) { return b > 0 ? static_cast<int>((a + b - 1) / b) : 0; }

// srv_lookup reports into its own block: its words go into the service
// block.
int lookup(asf_service_block* sb, int no_dbpath, const asf_auth* auth, const asf_server_spec* spec,
           asf_candidate_list** out) {
  srv_status_block st{};
  int rc = srv_lookup(&st, no_dbpath, auth, spec, out);
  sb->status = st.status;
  sb->secondary = st.secondary;
  snprintf(sb->text, sizeof sb->text, "%s", st.text);
  return rc;
}

// Aborts the session of a failed attempt, so that the next one starts clean.
void drop_attempt(asf_service_block* sb) {
  // Closing works on a copy of the block, so the status of the failed attempt survives for the
  // verdict and the final report.
  asf_service_block w = *sb;
  asf_session_close(&w, ASF_RQ_ABORT, ASF_ABORT_ABORTIVE, 0, nullptr);
}

int start_module(asf_service_block* sb, const asf_candidate* c, asf_connect_request* rq) {
  if (csm_config_ensure(sb) != 0) return -1;
  // The module exchange expects a first reply without a database item; one that carries an item
  // fails the connect.
  if (rq->out_peer_item) return asf_fail(sb, ASF_E_CSM_EXCHANGE);
  csm_conn_desc desc{};
  desc.server_name = c->server;
  desc.options = c->options.csm;
  desc.local_name = asf_global_get() ? asf_global_get()->local.host_name : nullptr;
  csm_frame_tokens(1);
  int rc = csm_client_begin(sb, c->options.csm, &desc, 1);
  // Switched off before the result is checked, so a failed exchange does not leave the setting on.
  csm_frame_tokens(0);
  if (rc != 0) return -1;
  return asf_connect_confirm(sb, rq);
}

}  // namespace

long asf_clock_now(void) { return static_cast<long>(pf_time_now()); }

int asf_connect_timing(long start, int total, int retries, int left, long* now, int* budget,
                       int* interval) {
  *budget = 0;
  *interval = 0;
  *now = asf_clock_now();
  if (*now < 0) return ASF_E_CLOCK;
  // A clock set back behind the start would make the remaining time larger than the total, so it
  // is reported as an error.
  if (*now < start) return ASF_E_CLOCK;
  if (total <= 0 || retries <= 0 || left <= 0) return 0;
  // Shares the remaining time among the candidates left. With total 15, 3 seconds gone, 3
  // candidates and 2 retries, rest is 12, the budget 4 and the interval 2. An overrun counts as 0.
  long rest = total + start - *now;
  if (rest < 0) rest = 0;
  *budget = ceil_div(rest, left);
  *interval = ceil_div(*budget, retries);
  return 0;
}

int asf_retry_class(asf_service_block* sb, long candidate_start, int budget, int* verdict) {
  switch (sb->status) {
    case 0: *verdict = ASF_VERDICT_DONE; return 0;
    // A refusal normally ends the connect, since the server has answered; only the secondary code
    // for no servers moves on to the next candidate.
    case ASF_ST_REFUSED:
      *verdict = sb->secondary == ASF_E_NO_SERVERS ? ASF_VERDICT_NEXT : ASF_VERDICT_FAIL;
      return 0;
    case ASF_E_ACCEPT_TIMEOUT:
    case ASF_E_CONNECTION_FAILED:
    case ASF_E_TRANSFER:
    case ASF_E_CONNECT: {
      // Transport failures may pass, so the same candidate is tried again while its budget lasts:
      // with a budget of 5, a failure after 4 seconds retries and one after 5 moves on. A budget
      // of 0 never retries.
      long now = asf_clock_now();
      if (now < 0 || now < candidate_start) return ASF_E_CLOCK;
      *verdict =
          budget > 0 && now - candidate_start < budget ? ASF_VERDICT_RETRY : ASF_VERDICT_NEXT;
      return 0;
    }
    case ASF_E_REFUSED_TRY_NEXT:
    case ASF_E_NOT_ACCEPTED:
    case ASF_E_SERVER_UNAVAILABLE: *verdict = ASF_VERDICT_NEXT; return 0;
    default: *verdict = ASF_VERDICT_FAIL; return 0;
  }
}

asf_assoc* asf_find_reusable(const asf_candidate* c) {
  asf_global* g = asf_global_get();
  if (!g || !c || !c->address.text) return nullptr;
  // The lock covers the whole walk, as the list of clients is shared.
  asf_mutex_lock(g->mutex);
  asf_assoc* found = nullptr;
  for (asf_assoc* a = g->clients; a && !found; a = a->body->next) {
    // An association counts only once its connect has stored a chosen candidate, since that copy's
    // address is what is compared.
    if (!asf_assoc_valid(a) || !a->body->chosen || !a->body->chosen->address.text) continue;
    if (strcmp(a->body->chosen->address.text, c->address.text) != 0) continue;
    if (!a->sl || !a->sl->common) continue;
    asf_service_block w{};
    w.association = a;
    sl_option_rec o{};
    o.code = SL_OPT_SESSION_INFO;
    if (sl_option(&w, &o) != 0 || !o.value[0] || !o.value[1]) continue;
    int sessions = *static_cast<int*>(o.value[0]);
    unsigned char flags = *static_cast<unsigned char*>(o.value[1]);
    // The connection must be multiplexed already and have room for one more session; a full one is
    // passed over and the search goes on.
    if ((flags & SL_SF_MULTIPLEXED) && sessions < SL_MAX_SESSIONS) found = a;
  }
  asf_mutex_unlock(g->mutex);
  return found;
}

namespace {

int connect_sync(asf_service_block* sb, asf_connect_request* rq, asf_candidate_list* list,
                 long start, int total) {
  asf_assoc* a = sb->association;
  const bool razuvir = same8(rq->params->service_name, "razuvir");
  // Compares all twelve bytes, so the name must be padded with zeros to the end of the field.
  const bool dbhostd = memcmp(rq->params->service_name, "dbhostd\0\0\0\0", 12) == 0;
  // The retry count is no limit on attempts: it divides a candidate's budget into pauses, and the
  // elapsed time ends the retries.
  int retries = rq->retry_count > 0 ? rq->retry_count : 1;
  long now = 0;
  int budget = 0, interval = 0;
  int rc = asf_connect_timing(start, total, retries, list->count, &now, &budget, &interval);
  if (rc != 0) return asf_fail(sb, rc);
  int lookup_status = 0;
  int status = ASF_E_NO_SERVERS;
  int last = -1;
  bool done = false;
  const int keep_timeout = sb->timeout;
  for (int i = 0; i < list->count && !done; ++i) {
    asf_candidate* c = &list->items[i];
    // An entry the lookup could not resolve is skipped, but its status is remembered in case no
    // candidate can be tried at all.
    if (c->status != 0) {
      lookup_status = c->status;
      continue;
    }
    last = i;
    long candidate_start = asf_clock_now();
    for (;;) {
      // Kind and password are changed on the candidate for one attempt only and put back after the
      // open, so a retry and the stored copy see the original values.
      int kind = c->auth_kind;
      char* password = c->password;
      if (kind == ASF_AUTH_CURRENT) c->auth_kind = ASF_AUTH_USER;
      bool module = csm_named(c) != 0;
      if (module && !razuvir) c->password = nullptr;
      // Sharing stays possible only for this service name over a protocol other than ipcshm.
      // Unlike kind and password, this change is not undone.
      if (!dbhostd || strcmp(c->protocol, "ipcshm") == 0) c->options.multiplex = 0;
      asf_assoc* join = c->options.multiplex ? asf_find_reusable(c) : nullptr;
      // The reply wait is bounded by what is left of the budget.
      long left_ms = (static_cast<long>(total) + start - asf_clock_now()) * 1000L;
      // Computed anew for each attempt from the overall total, not from the candidate's share. The
      // caller's timeout is restored right after the open.
      sb->timeout = left_ms > 0 ? static_cast<int>(left_ms) : 0;
      sb->status = 0;
      rc = asf_connect_open(sb, c, rq, join);
      sb->timeout = keep_timeout;
      c->auth_kind = kind;
      c->password = password;
      if (rc == 0) {
        const char* code = rq->sent.product_code;
        if (!module || razuvir) {
          // These product codes need a module exchange. When none is to run and the reply brought
          // no item, the opened connection is dropped and the attempt counts as failed.
          if (!rq->out_peer_item &&
              (strcmp(code, "ve") == 0 || strcmp(code, "vl") == 0 || strcmp(code, "kb") == 0)) {
            drop_attempt(sb);
            rc = asf_fail(sb, ASF_E_CSM_EXCHANGE);
          }
        } else {
          rc = start_module(sb, c, rq);
        }
      }
      if (rc == 0) {
        sb->status = 0;
        done = true;
        break;
      }
      int verdict = ASF_VERDICT_FAIL;
      // The verdict is drawn from sb->status, so nothing may overwrite the block between the
      // failed attempt and this call.
      int vrc = asf_retry_class(sb, candidate_start, budget, &verdict);
      if (vrc != 0) {
        drop_attempt(sb);
        return asf_fail(sb, vrc);
      }
      status = sb->status;
      if (verdict == ASF_VERDICT_RETRY && interval > 0) {
        drop_attempt(sb);
        asf_sleep(static_cast<unsigned>(interval));
        continue;
      }
      if (verdict == ASF_VERDICT_RETRY) verdict = ASF_VERDICT_NEXT;
      if (verdict == ASF_VERDICT_FAIL) {
        i = list->count;  // ends the outer loop
        break;
      }
      // The next candidate starts clean; the last one's refusal keeps its
      // records for the caller.
      bool more = false;
      // Only candidates the lookup resolved count as more; entries with an error status would be
      // skipped anyway.
      for (int j = i + 1; j < list->count; ++j) more = more || list->items[j].status == 0;
      if (!more) break;
      drop_attempt(sb);
      // Emptying the body frees the records the request points to, so the three pointers are
      // cleared with it.
      asf_body_free_records(a);
      rq->out_peer_params = nullptr;
      rq->out_peer_item = nullptr;
      rq->out_peer_env = nullptr;
      // Time the failed candidate left unused is spread over the rest: with 12 seconds left and 2
      // entries to go, each gets 6.
      rc = asf_connect_timing(start, total, retries, list->count - i - 1, &now, &budget, &interval);
      if (rc != 0) return asf_fail(sb, rc);
      break;
    }
  }
  if (!done) {
    int st = status;
    int secondary = sb->secondary;
    // The lookup's status is reported only when no candidate was tried; otherwise the last
    // attempt's status stands.
    if (last < 0 && lookup_status != 0) st = lookup_status;
    if (st != ASF_ST_REFUSED) secondary = sb->secondary;
    asf_set_status(sb, st, secondary);
    if (last >= 0 && (st == ASF_E_SERVER_UNAVAILABLE || st == ASF_E_DBPATH_SERVER ||
                      st == ASF_E_CANNOT_CONNECT || st == ASF_E_CONNECT))
      snprintf(sb->text, sizeof sb->text, "%s",
               list->items[last].server ? list->items[last].server : "");
    return -1;
  }
  asf_candidate_free(ASF_POOL_ASSOC, a->body->chosen, 1);
  // The list is freed when the connect ends, so the body keeps its own copy. asf_find_reusable
  // later compares its address.
  a->body->chosen = asf_candidate_copy(ASF_POOL_ASSOC, &list->items[last]);
  if (!a->body->chosen) {
    drop_attempt(sb);
    return asf_fail(sb, ASF_E_NOMEM);
  }
  asf_set_status(sb, 0, 0);
  return 0;
}

}  // namespace

int asf_connect(asf_service_block* sb, asf_connect_request* rq) {
  asf_set_status(sb, 0, 0);
  asf_assoc* a = sb->association;
  if (!rq->params || !rq->open) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  asf_body_reset(a->body);
  rq->out_peer_params = nullptr;
  rq->out_peer_item = nullptr;
  rq->out_peer_env = nullptr;
  asf_conn_params* p = rq->params;
  const bool razuvir = same8(p->service_name, "razuvir");
  // Fails before any lookup when a user is named without a password.
  if (p->auth_kind == ASF_AUTH_USER && p->user && p->user[0] && !p->password && !razuvir)
    return asf_fail(sb, ASF_E_NO_PASSWORD);
  int total;
  if (sb->timeout < 0) {
    // A negative timeout means the default of 15 seconds, and the value stays in the caller's
    // block after the call.
    sb->timeout = 15000;
    total = 15;
  } else {
    // Rounds milliseconds up to whole seconds: 1500 gives 2 and 1 gives 1. A timeout of 0 gives a
    // total of 0, which leaves no budget for retries.
    total = (sb->timeout + 999) / 1000;
  }
  asf_auth auth{};
  auth.kind = p->auth_kind;
  auth.user = p->user;
  auth.password = p->password;
  asf_server_spec spec{rq->spec_kind, rq->spec_text};
  int open_type = rq->open->kind == ASF_ITEM_OPEN && rq->open->detail
                      ? static_cast<asf_open_request*>(rq->open->detail)->open_type
                      : -1;
  asf_candidate_list* list = nullptr;
  if (lookup(sb, open_type == 1, &auth, &spec, &list) != 0) {
    if (sb->status == 0) sb->status = ASF_E_NO_SESSION_SETUP;
    return -1;
  }
  if (!list) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  if (list->count == 0) {
    srv_free_candidates(list);
    return asf_fail(sb, ASF_E_NO_SERVERS);
  }
  // The clock starts after the lookup, so time spent there does not reduce the candidates' budget.
  long start = asf_clock_now();
  if (start < 0) {
    srv_free_candidates(list);
    return asf_fail(sb, ASF_E_CLOCK);
  }
  asf_global* g = asf_global_get();
  // Set before the attempts, because the request is written from this shared local record.
  if (!razuvir && g) g->local.thread_id = static_cast<int>(syscall(SYS_gettid));
  int rc;
  // Odd modes are synchronous. Both branches fall through to the free below, so the list is
  // released whatever the result.
  if (sb->mode % 2 == 1) {
    rc = connect_sync(sb, rq, list, start, total);
  } else {
    rc = asf_fail(sb, ASF_E_BAD_ARGUMENT);  // the asynchronous mode is not built
  }
  srv_free_candidates(list);
  return rc;
}
