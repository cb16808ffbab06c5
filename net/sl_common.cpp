// The session layer's shared helpers: the connection record (slcommon) and
// its reader token, receiving into and parking back the connection's
// receive buffer, the buffers of a session that joined another's
// connection, and the session layer's own buffers (wiped when freed).
#include <string.h>

#include <chrono>

#include "net/sl_internal.h"
#include "platform/error_codes.h"

namespace sl {

// The writes go through a volatile pointer so that the compiler cannot drop them as dead stores,
// even when the memory is freed right afterwards.
void wipe(void* p, size_t n) {
  volatile unsigned char* q = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) q[i] = 0;
}

sl_session* session_of(asf_service_block* sb) {
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!asf_assoc_valid(a) || !a->sl) return nullptr;
  return a->sl;
}

// The result is -1 whatever the status, so a caller can set the status and leave in one return
// statement.
int fail(asf_service_block* sb, int status, int secondary) {
  asf_set_status(sb, status, secondary);
  return -1;
}

namespace {
// The order here must match kMutexLabels, and both must have kMutexCount entries: creation and
// destruction walk them by the same index.
asf_mutex* mutexes_of(slcommon* c, int i) {
  asf_mutex* all[] = {&c->ctl, &c->send_q.mutex, &c->recv_q.mutex, &c->xsend_q.mutex,
                      &c->xrecv_q.mutex};
  return all[i];
}
const char* const kMutexLabels[] = {"slcommon_ctl", "slcommon_send", "slcommon_recv",
                                    "slcommon_xsend", "slcommon_xrecv"};
constexpr int kMutexCount = 5;
}  // namespace

void common_free(slcommon* c) {
  if (!c) return;
  for (int i = 0; i < kMutexCount; ++i) asf_mutex_destroy(*mutexes_of(c, i));
  if (c->remote_address) asf_free(ASF_POOL_ASSOC, c->remote_address);
  delete c->token;
  asf_free(ASF_POOL_ASSOC, c);
}

// The new record counts its owner in slot 0 as one session; take_slot adds to that count, and the
// detach that brings it to zero frees the record. *status is written only on failure.
slcommon* common_new(asf_assoc* owner, const char* address, int* status) {
  slcommon* c = static_cast<slcommon*>(asf_alloc(ASF_POOL_ASSOC, sizeof(slcommon)));
  if (!c) {
    *status = ASF_E_NOMEM;
    return nullptr;
  }
  for (int i = 0; i < kMutexCount; ++i)
    if (asf_mutex_create(mutexes_of(c, i), kMutexLabels[i], 0) != 0) {
      common_free(c);
      *status = ASF_E_MUTEX;
      return nullptr;
    }
  c->token = new (std::nothrow) sl_wait;
  if (address) c->remote_address = asf_strdup(ASF_POOL_ASSOC, address);
  if (!c->token || (address && !c->remote_address)) {
    common_free(c);
    *status = ASF_E_NOMEM;
    return nullptr;
  }
  c->slots[0].assoc = owner;
  c->sessions = 1;
  return c;
}

namespace {
// The receive buffer of the connection (the one its driver made).
asf_buffer* connection_buffer(const asf_assoc* a) {
  return a->transport ? a->transport->drv.buffers[1] : nullptr;
}

// BLOCK_TIMEOUT keeps the service block's own time-out. Another value replaces it for this one
// receive, and the old one is put back whether or not the receive succeeds.
int receive_waiting(asf_service_block* sb, asf_buffer** b, int ms) {
  int keep = sb->timeout;
  if (ms != BLOCK_TIMEOUT) sb->timeout = ms;
  int rc = net_receive(sb, b);
  sb->timeout = keep;
  return rc;
}
}  // namespace

int receive_into(asf_service_block* sb, asf_buffer** b, int ms) {
  asf_assoc* a = sb->association;
  *b = nullptr;
  if (joined(a)) {
    asf_buffer* cb = connection_buffer(a);
    if (!cb) return fail(sb, ASF_E_NO_BUFFER);
    *b = cb;
    // Bytes an earlier reader left in the shared buffer are used up before anything more is read.
    if (cb->length > 0) return 0;
    return receive_waiting(sb, b, ms);
  }
  // The parked buffer is looked at first and taken out of its slot only when it still holds bytes.
  if (asf_buffer_take(a, ASF_BUF_RECV | ASF_BUF_PEEK, b) == 0 && (*b)->length > 0) {
    asf_buffer_take(a, ASF_BUF_RECV, b);
    return 0;
  }
  *b = nullptr;
  return receive_waiting(sb, b, ms);
}

// A joined session reads straight from the connection's buffer, so it has nothing to park: unread
// bytes simply stay there for the next reader.
void park_recv(asf_assoc* a, asf_buffer* b) {
  if (!b || joined(a)) return;
  if (a->recv_slot != b) asf_buffer_put(a, ASF_BUF_RECV, b);
}

// Appends to r until it holds want bytes or b is empty; the surplus stays in b. With want 16, 10
// bytes in r and 9 in b, 6 are copied, 3 stay and the result is true. r must not already hold more
// than want, or the unsigned lack wraps.
bool take_into(asf_buffer* r, asf_buffer* b, unsigned want) {
  unsigned lack = want - r->length;
  unsigned n = b->length < lack ? b->length : lack;
  memcpy(r->base + r->length, b->data, n);
  r->length += n;
  b->data += n;
  b->length -= n;
  return r->length == want;
}

enum { J_SEND, J_XSEND, J_XRECV };

int join_buffers(asf_assoc* a, const asf_assoc* from) {
  sl_session* s = a->sl;
  const asf_buffer* model = from->transport ? from->transport->drv.buffers[0] : nullptr;
  unsigned cap = model ? model->capacity : static_cast<unsigned>(NET_DEFAULT_BUFFER_SIZE);
  asf_buffer* send = sl_buffer_new(cap);
  asf_buffer* xsend = sl_buffer_new(1);
  // Only the descriptor is allocated, as its single data byte lies in the association body.
  asf_buffer* xrecv = static_cast<asf_buffer*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_buffer)));
  if (!send || !xsend || !xrecv) {
    sl_buffer_free(send);
    sl_buffer_free(xsend);
    if (xrecv) asf_free(ASF_POOL_ASSOC, xrecv);
    return -1;
  }
  send->room = a->header_room;
  send->flags = ASF_BUF_HANDED_OUT;
  xrecv->base = xrecv->data = &a->body->urgent_byte[1];
  xrecv->capacity = 1;
  asf_buffer_put(a, ASF_BUF_SEND, send);
  asf_buffer_put(a, ASF_BUF_SEND | ASF_BUF_EXPEDITED, xsend);
  asf_buffer_put(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED, xrecv);
  // The session remembers its buffers apart from the slots, so they can be freed even while one is
  // taken out of its slot.
  s->joined_buffers[J_SEND] = send;
  s->joined_buffers[J_XSEND] = xsend;
  s->joined_buffers[J_XRECV] = xrecv;
  return 0;
}

void free_join_buffers(asf_assoc* a) {
  sl_session* s = a->sl;
  asf_buffer** slots[4] = {&a->send_slot, &a->recv_slot, &a->xrecv_slot, &a->xsend_slot};
  for (int i = J_SEND; i <= J_XRECV; ++i) {
    asf_buffer* b = s->joined_buffers[i];
    if (!b) continue;
    // Slots still pointing at the buffer are cleared before it is freed, so none is left dangling.
    for (auto* slot : slots)
      if (*slot == b) *slot = nullptr;
    if (i == J_XRECV) asf_free(ASF_POOL_ASSOC, b);  // its data is the association body's byte
    else sl_buffer_free(b);
    s->joined_buffers[i] = nullptr;
  }
}

int take_slot(slcommon* c, asf_assoc* a) {
  asf_mutex_lock(c->ctl);
  int slot = -1;
  // Slot 0 belongs to the session that made the connection, so joins search from 1. Finding and
  // claiming happen under one lock, which keeps two joins from getting the same slot.
  for (int i = 1; i < SL_MAX_SESSIONS; ++i)
    if (!c->slots[i].assoc) {
      slot = i;
      c->slots[i].assoc = a;
      c->slots[i].turn = TURN_NONE;
      c->sessions += 1;
      break;
    }
  asf_mutex_unlock(c->ctl);
  return slot;
}

// Undoes a join, after a failed set-up or when the server refuses it. The transport is forgotten,
// not closed, because the other sessions still use it, and slot 0 readies the session for a
// connection of its own.
void leave(asf_assoc* a) {
  sl_session* s = a->sl;
  slcommon* c = s->common;
  if (c) {
    asf_mutex_lock(c->ctl);
    c->slots[s->slot].assoc = nullptr;
    c->slots[s->slot].turn = TURN_NONE;
    c->sessions -= 1;
    if (c->writer == a) c->writer = nullptr;
    asf_mutex_unlock(c->ctl);
    token_release(c, a);
  }
  free_join_buffers(a);
  a->transport = nullptr;
  a->transport_size = 0;
  s->common = nullptr;
  s->slot = 0;
}

void drop_header_room(const sl_session* s, asf_assoc* a) {
  if (!header_mode(s) && a->send_slot && a->send_slot->room >= SL_HEADER_SIZE) {
    a->send_slot->room -= SL_HEADER_SIZE;
    asf_buffer_reset(a->send_slot);
  }
}

// ---- the reader token ------------------------------------------------------

int token_take(asf_service_block* sb, slcommon* c, int slot) {
  asf_assoc* me = sb->association;
  std::unique_lock<std::mutex> lock(c->token->m);
  sl_slot& mine = c->slots[slot];
  // The deadline is fixed once, so wake-ups meant for others do not lengthen the wait: with a
  // time-out of 500 ms, a wake-up after 300 leaves 200.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(sb->timeout > 0 ? sb->timeout : 0);
  while (c->reader && c->reader != me && mine.turn != TURN_FAILED) {
    if (sb->timeout == 0) break;
    // token_fail_waiters fails only slots marked as waiting, so the mark must be set before the
    // wait.
    mine.turn = TURN_WAITING;
    if (sb->timeout < 0) c->token->cv.wait(lock);
    else if (c->token->cv.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  // Clearing the mark reports the failure once; a later call can try for the token again.
  if (mine.turn == TURN_FAILED) {
    mine.turn = TURN_NONE;
    return fail(sb, ASF_E_BAD_HEADER);
  }
  mine.turn = TURN_NONE;
  // Reached after a time-out too: if the token has become free or was passed to this session
  // meanwhile, it is still taken.
  if (c->reader && c->reader != me) return fail(sb, ASF_ST_WOULD_BLOCK);
  c->reader = me;
  return 0;
}

void token_pass(slcommon* c, asf_assoc* from, int slot) {
  {
    std::lock_guard<std::mutex> lock(c->token->m);
    // Once passed, the token no longer belongs to the giver, so the token_release that its caller
    // makes afterwards leaves the new reader in place.
    if (c->reader == from) c->reader = c->slots[slot].assoc;
  }
  c->token->cv.notify_all();
}

void token_release(slcommon* c, asf_assoc* a) {
  if (!c || !c->token) return;
  {
    std::lock_guard<std::mutex> lock(c->token->m);
    if (c->reader == a) c->reader = nullptr;
  }
  c->token->cv.notify_all();
}

void token_fail_waiters(slcommon* c) {
  {
    std::lock_guard<std::mutex> lock(c->token->m);
    for (auto& slot : c->slots)
      if (slot.turn == TURN_WAITING) slot.turn = TURN_FAILED;
  }
  c->token->cv.notify_all();
}

}  // namespace sl

extern "C" {

asf_buffer* sl_buffer_new(unsigned capacity) {
  asf_buffer* b = static_cast<asf_buffer*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_buffer)));
  if (!b) return nullptr;
  // The extra byte keeps the request above zero for a capacity of 0, as for a framed reply that is
  // only a header. sl_buffer_free wipes the same capacity + 1 bytes, so capacity must not change
  // in between.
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

void sl_buffer_free(asf_buffer* b) {
  if (!b) return;
  // Connect requests and replies carry passwords: nothing stays behind.
  sl::wipe(b->base, b->capacity + 1);
  asf_free(ASF_POOL_ASSOC, b->base);
  asf_free(ASF_POOL_ASSOC, b);
}

}  // extern "C"
