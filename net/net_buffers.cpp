// The four buffer records of a transport connection: normal send and
// receive with data areas of the connection's buffer size, a one-byte
// urgent send buffer, and the urgent receive buffer over the association
// body's expedited byte.  Data areas are wiped before they are freed.
#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "platform/error_codes.h"

namespace {
enum { B_SEND, B_RECV, B_XRECV, B_XSEND };

asf_buffer* make(unsigned capacity, int room, unsigned char* area) {
  asf_buffer* b = static_cast<asf_buffer*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_buffer)));
  if (!b) return nullptr;
  if (!area) {
    area = static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, capacity));
    if (!area) {
      asf_free(ASF_POOL_ASSOC, b);
      return nullptr;
    }
  }
  b->base = area;
  b->capacity = capacity;
  b->room = room;
  b->flags = 0;
  asf_buffer_reset(b);
  return b;
}

// Frees a buffer record (and its data area when it owns one).  The area is
// wiped first: a connect request with its password passes through it.
void drop(asf_buffer* b, bool own_area) {
  if (!b) return;
  if (own_area && b->base) {
    volatile unsigned char* p = b->base;
    for (unsigned i = 0; i < b->capacity; ++i) p[i] = 0;
    asf_free(ASF_POOL_ASSOC, b->base);
  }
  asf_free(ASF_POOL_ASSOC, b);
}

void unpark(asf_assoc* a, asf_buffer* b) {
  if (!asf_assoc_valid(a) || !b) return;
  asf_buffer** slots[4] = {&a->send_slot, &a->recv_slot, &a->xrecv_slot, &a->xsend_slot};
  for (auto* s : slots)
    if (*s == b) *s = nullptr;
}
}  // namespace

extern "C" {

int net_alloc_buffers(net_driver_part* d, asf_assoc* a, asf_service_block* sb) {
  if (!d || !asf_assoc_valid(a) || !a->body) {
    asf_set_status(sb, ASF_E_BAD_ASSOC, 0);
    return -1;
  }
  unsigned size = d->buffer_size > 0 ? static_cast<unsigned>(d->buffer_size)
                                     : static_cast<unsigned>(NET_DEFAULT_BUFFER_SIZE);
  int room = a->header_room;
  asf_buffer* b[4] = {make(size, room, nullptr), make(size, room, nullptr),
                      make(1, 0, &a->body->urgent_byte[1]), make(1, 0, nullptr)};
  if (!b[0] || !b[1] || !b[2] || !b[3]) {
    int err = nt_errno_get() ? nt_errno_get() : PF_ENOMEM;
    drop(b[B_SEND], true);
    drop(b[B_RECV], true);
    drop(b[B_XRECV], false);
    drop(b[B_XSEND], true);
    asf_set_status(sb, ASF_E_NOMEM, err);
    return -1;
  }
  // Receive buffers start with nothing in them.
  for (int i = B_RECV; i <= B_XRECV; ++i) {
    b[i]->data = b[i]->base;
    b[i]->length = 0;
  }
  asf_buffer_put(a, ASF_BUF_SEND, b[B_SEND]);
  asf_buffer_put(a, ASF_BUF_RECV, b[B_RECV]);
  asf_buffer_put(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED, b[B_XRECV]);
  asf_buffer_put(a, ASF_BUF_SEND | ASF_BUF_EXPEDITED, b[B_XSEND]);
  for (int i = 0; i < 4; ++i) d->buffers[i] = b[i];
  return 0;
}

int net_free_buffers(net_driver_part* d, asf_service_block* sb) {
  if (!d) return -1;
  asf_assoc* a = sb ? sb->association : nullptr;
  for (int i = 0; i < 4; ++i) {
    unpark(a, d->buffers[i]);
    drop(d->buffers[i], i != B_XRECV);
    d->buffers[i] = nullptr;
  }
  if (d->data) asf_free(ASF_POOL_ASSOC, d->data);
  d->data = nullptr;
  return 0;
}

}  // extern "C"
