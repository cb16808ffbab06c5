// A transport over memory for fuzz targets and tests of the session layer:
// the protocol "memory" (addresses "host|service|memory"), whose peer is a
// byte string handed out in receives of chosen sizes, and whose sends are
// collected.  Single-threaded: one peer at a time (memory_transport::peer).
#pragma once

#include <string.h>

#include <vector>

#include "net/asf_objects.h"
#include "net/net_transport.h"

namespace memory_transport {

struct Peer {
  std::vector<unsigned char> in;  // what the session receives
  std::vector<size_t> splits;     // sizes of the receives, in order; then the rest at once
  size_t pos = 0;
  size_t split = 0;
  std::vector<unsigned char> out;  // what the session sent
  int receives = 0;
};

inline Peer*& peer() {
  static Peer* current = nullptr;
  return current;
}

inline int fail(asf_service_block* sb, int status) {
  asf_set_status(sb, status, 0);
  return -1;
}

inline int mem_send(net_driver_part*, asf_buffer* b, asf_service_block* sb) {
  Peer* p = peer();
  if (!p || !b) return fail(sb, ASF_E_TRANSFER);
  p->out.insert(p->out.end(), b->data, b->data + b->length);
  if (b->flags != ASF_BUF_NO_PARK) asf_buffer_put(sb->association, ASF_BUF_SEND, b);
  return 0;
}

// The next piece of the peer's bytes.  Nothing left: "would block" when the
// caller set a time limit, else the peer has closed.
inline int mem_receive(net_driver_part*, asf_buffer** bp, asf_service_block* sb) {
  Peer* p = peer();
  asf_assoc* a = sb ? sb->association : nullptr;
  asf_buffer* b = *bp;
  bool taken = false;
  if (!b) {
    if (asf_buffer_take(a, ASF_BUF_RECV, &b) != 0) return fail(sb, ASF_E_NO_BUFFER);
    taken = true;
  }
  size_t left = p ? p->in.size() - p->pos : 0;
  if (left == 0) {
    if (taken) asf_buffer_put(a, ASF_BUF_RECV, b);
    return fail(sb, sb->timeout >= 0 ? static_cast<int>(ASF_ST_WOULD_BLOCK)
                                     : static_cast<int>(ASF_E_TRANSFER));
  }
  size_t n = p->split < p->splits.size() ? p->splits[p->split++] : left;
  if (n == 0 || n > left) n = left;
  if (n > b->capacity) n = b->capacity;
  memcpy(b->base, p->in.data() + p->pos, n);
  p->pos += n;
  p->receives += 1;
  b->data = b->base;
  b->length = static_cast<unsigned>(n);
  *bp = b;
  return 0;
}

// The urgent byte is recorded like data; its buffer stays in its own slot.
inline int mem_send_urgent(net_driver_part*, asf_buffer* b, asf_service_block* sb) {
  Peer* p = peer();
  if (!p || !b) return fail(sb, ASF_E_TRANSFER);
  p->out.insert(p->out.end(), b->data, b->data + b->length);
  return 0;
}

inline int mem_close(net_driver_part* d, unsigned, asf_service_block* sb) {
  net_free_buffers(d, sb);
  d->data = nullptr;
  return 0;
}

inline int mem_unsupported(net_driver_part*, void*, asf_service_block* sb) {
  return net_not_supported(sb);
}

net_driver_ops ops();

// Gives a driver part the memory operations, driver data and buffers.
inline int attach(net_driver_part* d, asf_assoc* a, asf_service_block* sb) {
  d->ops = ops();
  d->ops_loaded = 1;
  d->buffer_size = NET_DEFAULT_BUFFER_SIZE;
  d->data = asf_alloc(ASF_POOL_ASSOC, sizeof(int));
  if (!d->data) return fail(sb, ASF_E_NOMEM);
  return net_alloc_buffers(d, a, sb);
}

inline int mem_connect(net_driver_part* d, const net_connect_params*, asf_service_block* sb) {
  d->flags |= NET_DRV_CONNECTING;
  return attach(d, sb->association, sb);
}

inline int mem_listen(net_driver_part* d, const net_listen_params*, int, asf_service_block*) {
  d->flags |= NET_DRV_LISTENER;
  d->ops = ops();
  d->ops_loaded = 1;
  d->buffer_size = NET_DEFAULT_BUFFER_SIZE;
  return 0;
}

inline int mem_accept(net_driver_part*, asf_assoc* na, net_formatted_address* peer_address,
                      asf_service_block* sb) {
  asf_service_block nsb = *sb;
  nsb.association = na;
  net_driver_part* d = &na->transport->drv;
  d->flags |= NET_DRV_ACCEPTED;
  if (attach(d, na, &nsb) != 0) return fail(sb, nsb.status);
  if (peer_address) {
    peer_address->kind = NET_ADDR_KIND_NAME;
    strcpy(peer_address->text, "memory|0|memory");
  }
  return 0;
}

inline int mem_no_start(asf_service_block*, const net_init_params*, int, const char*) { return 0; }

inline int mem_no_restore(net_driver_part*, asf_serial_buffer*, asf_service_block* sb) {
  return net_not_supported(sb);
}

inline int mem_get_option(net_driver_part*, net_option*, asf_service_block* sb) {
  return net_not_supported(sb);
}

inline net_driver_ops ops() {
  net_driver_ops o{};
  o.init = mem_no_start;
  o.terminate = mem_no_start;
  o.connect = mem_connect;
  o.listen = mem_listen;
  o.accept = mem_accept;
  o.send = mem_send;
  o.receive = mem_receive;
  o.send_urgent = mem_send_urgent;
  o.close = mem_close;
  o.restore = mem_no_restore;
  o.get_option = mem_get_option;
  o.control = mem_unsupported;
  o.noop16 = mem_unsupported;
  o.noop21 = mem_unsupported;
  return o;
}

// The protocol table with the one row "memory".
inline const net_protocol_row* table() {
  static const net_protocol_row rows[] = {
      {"memory", 99, nullptr, "memory", mem_no_start, mem_no_start, mem_connect, mem_listen,
       mem_no_restore, nullptr, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return rows;
}

// Uses the memory table while it lives.
struct Use {
  Peer p;
  Use() {
    net_set_active_protocols(table());
    peer() = &p;
  }
  ~Use() {
    peer() = nullptr;
    net_set_active_protocols(nullptr);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
};

}  // namespace memory_transport
