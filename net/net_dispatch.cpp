// Transport dispatch: driver start and stop for the process, and the thin
// functions through which connect, listen, accept, send, receive, urgent
// send, save, restore, close, control and option requests reach the driver
// of an association's transport block.
#include <string.h>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "net/net_wire.h"
#include "platform/error_codes.h"

namespace {

const net_protocol_row* g_active;  // written only by the first start
int* g_started;                    // the started mark
// One bit per row index, so a table can have no more rows than an unsigned has bits. The bits mean
// rows of the table in use at start, so stop has to see the same table.
unsigned g_rows_started;           // bit i: row i's init succeeded (stop undoes only these)

// Start and stop both pass over the row of this name. A null name is simply not a match.
bool is_chanmux(const char* name) { return name && strcmp(name, "chanmux") == 0; }

// The service block's association with its transport block, or null with
// ASF_E_BAD_ASSOC in the block.
asf_transport* transport_of(asf_service_block* sb) {
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!asf_assoc_valid2(a) || !a->transport) {
    asf_set_status(sb, ASF_E_BAD_ASSOC, 0);
    return nullptr;
  }
  return a->transport;
}

// The driver of sb's transport with its operations loaded, or nullptr with
// the status set.
net_driver_part* loaded_driver(asf_service_block* sb) {
  // The second test matters because a transport block can exist before a driver has filled in its
  // operations; calling through ops then would use unset pointers.
  asf_transport* t = transport_of(sb);
  if (!t) return nullptr;
  if (!t->drv.ops_loaded) {
    net_not_supported(sb);
    return nullptr;
  }
  return &t->drv;
}

// Asks for less than transport_of: open and restore call it before the association has a
// transport, as they create it themselves.
bool assoc_ok(asf_service_block* sb) {
  if (!sb || !asf_assoc_valid2(sb->association)) {
    asf_set_status(sb, ASF_E_BAD_ASSOC, 0);
    return false;
  }
  return true;
}

// The row of an address of kind 1: its index, or -1 with +25507.
int row_of(asf_service_block* sb, const char* text) {
  int i = net_find_protocol(text);
  if (i < 0) asf_set_status(sb, ASF_ST_NO_PROTOCOL, 0);
  return i;
}

// Starts row i once (a row already started is not started again).
int start_row(asf_service_block* sb, const net_init_params* p, const net_protocol_row* rows,
              int i) {
  if (g_rows_started & (1u << i)) return 0;
  // The bit is set only after init succeeds, so a failed row can be tried again and is not
  // terminated by stop. Row 2, for example, owns the mask 4.
  if (rows[i].init(sb, p, rows[i].id, rows[i].name) == -1) return -1;
  g_rows_started |= 1u << i;
  return 0;
}

// The names are kept as pointers into the row, so the protocol table must outlive the transport.
void take_row(net_driver_part* d, const net_protocol_row& row) {
  d->protocol_id = row.id;
  d->class_name = row.class_name;
  d->protocol_name = row.name;
}

// A plain function pointer, so the lambdas passed for it cannot capture. Connect and listen share
// it, which requires net_listen_params to be the same type as net_connect_params.
typedef int (*open_fn)(const net_protocol_row& row, net_driver_part* d, const net_connect_params* p,
                       asf_service_block* sb);

// What connect and listen share: a new transport block with the flags and
// the state while opening; for an address text, the protocol's row opens
// it (the driver's connect or listen) and the block takes the open state.
int open_transport(asf_service_block* sb, const net_connect_params* p, unsigned flags, int opening,
                   int opened, open_fn open) {
  if (!assoc_ok(sb)) return -1;
  if (!p) {
    asf_set_status(sb, ASF_E_BAD_ARGUMENT, 0);
    return -1;
  }
  // From here on a failure leaves the new transport on the association; the caller releases it
  // with net_close.
  if (asf_transport_new(sb) != 0) return -1;
  asf_transport* t = sb->association->transport;
  t->flags |= flags;
  t->state = opening;
  // Any other kind of peer stops here with success: the block stays in its opening state and no
  // driver is attached.
  if (p->peer.kind != NET_PEER_TEXT) return 0;
  int i = row_of(sb, p->peer.text);
  if (i < 0) return -1;
  const net_protocol_row& row = net_active_protocols()[i];
  // Filled in before the open call, so the driver already finds its protocol's id and names in its
  // part.
  take_row(&t->drv, row);
  if (open(row, &t->drv, p, sb) == -1) {
    t->flags |= NET_TP_FAILED_OP;
    t->state = NET_TS_FAILED;
    return -1;
  }
  t->protocol_index = i;
  t->state = opened;
  return 0;
}

}  // namespace

extern "C" {

// A null g_active means the built-in table, so rows can be looked up before any start.
const net_protocol_row* net_active_protocols(void) {
  return g_active ? g_active : net_protocol_table;
}

// Stores the pointer without copying, so rows must stay valid while in use; null goes back to the
// built-in table. The first layer start also sets the built-in table, so a replacement has to be
// installed after it.
void net_set_active_protocols(const net_protocol_row* rows) { g_active = rows; }

int net_started(void) { return g_started != nullptr; }

// Can be called repeatedly: the layer mark is made once and started rows are skipped. When a row
// fails, those started before it stay started with their bits set, and net_stop undoes them.
int net_start(asf_service_block* sb, const net_init_params* p) {
  if (!p) {
    asf_set_status(sb, ASF_E_BAD_ARGUMENT, 0);
    return -1;
  }
  if ((p->flags & NET_INIT_LAYER_START) && !g_started) {
    g_started = static_cast<int*>(asf_alloc(ASF_POOL_GLOBAL, sizeof(int)));
    if (!g_started) {
      asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
      return -1;
    }
    *g_started = 1;
    g_active = net_protocol_table;
  }
  const net_protocol_row* rows = net_active_protocols();
  if (p->count <= 0 || !p->entries) {
    asf_set_status(sb, ASF_E_BAD_ARGUMENT, 0);
    return -1;
  }
  // A single entry without a name asks for the whole table apart from chanmux. Among several
  // entries, a null name matches no row and fails with ASF_ST_NO_PROTOCOL.
  if (p->count == 1 && (!p->entries[0].protocol_name || !p->entries[0].protocol_name[0])) {
    for (int i = 0; rows[i].name; ++i) {
      if (is_chanmux(rows[i].name)) continue;
      if (start_row(sb, p, rows, i) == -1) return -1;
    }
    return 0;
  }
  for (int e = 0; e < p->count; ++e) {
    const char* name = p->entries[e].protocol_name;
    if (is_chanmux(name)) continue;
    int found = -1;
    for (int i = 0; name && rows[i].name; ++i)
      if (strcmp(rows[i].name, name) == 0) {
        found = i;
        break;
      }
    if (found < 0) {
      asf_set_status(sb, ASF_ST_NO_PROTOCOL, 0);
      return -1;
    }
    if (start_row(sb, p, rows, found) == -1) return -1;
  }
  return 0;
}

int net_stop(asf_service_block* sb, const net_init_params* p) {
  const net_protocol_row* rows = net_active_protocols();
  int rc = 0;
  for (int i = 0; rows[i].name; ++i) {
    if (is_chanmux(rows[i].name) || !(g_rows_started & (1u << i))) continue;
    // A failing row does not stop the loop, and its bit is cleared all the same, so the remaining
    // rows are still terminated and none is terminated twice. The failure shows only in the
    // result.
    if (rows[i].terminate(sb, p, rows[i].id, rows[i].name) == -1) rc = -1;
    g_rows_started &= ~(1u << i);
  }
  if (g_started) asf_free(ASF_POOL_GLOBAL, g_started);
  g_started = nullptr;
  return rc;
}

int net_connect(asf_service_block* sb, const net_connect_params* p) {
  // The connect function comes from the row because the new driver part has no operations yet; the
  // driver loads them while connecting, as mem_connect does through attach.
  return open_transport(
      sb, p, NET_TP_CONNECTING, NET_TS_CONNECTING, NET_TS_OPEN,
      [](const net_protocol_row& row, net_driver_part* d, const net_connect_params* q,
         asf_service_block* b) { return row.connect(d, q, b); });
}

int net_listen(asf_service_block* sb, const net_listen_params* p, int mode) {
  if (mode == NET_LISTEN_OPEN)
    return open_transport(
        sb, p, NET_TP_LISTENER | NET_TP_LISTENER2, NET_TS_LISTENING, NET_TS_LISTENING,
        [](const net_protocol_row& row, net_driver_part* d, const net_listen_params* q,
           asf_service_block* b) { return row.listen(d, q, NET_LISTEN_OPEN, b); });
  asf_transport* t = transport_of(sb);
  if (!t) return -1;
  // Closes the listening end but keeps the transport block, which net_close frees later. The state
  // changes even when no driver is loaded.
  if (mode == NET_LISTEN_CLOSE) {
    t->state = NET_TS_FAILED;
    if (!t->drv.ops_loaded) return 0;
    return t->drv.ops.close(&t->drv, NET_CLOSE_LISTENER, sb);
  }
  if (mode == NET_LISTEN_REARM) {
    t->state = NET_TS_LISTENING;
    if (!t->drv.ops_loaded) return 0;
    return t->drv.ops.listen(&t->drv, p, NET_LISTEN_REARM, sb);
  }
  asf_set_status(sb, ASF_E_BAD_ARGUMENT, 0);
  return -1;
}

int net_accept(asf_service_block* sb, asf_assoc* new_assoc, net_formatted_address* peer) {
  asf_transport* lt = transport_of(sb);
  if (!lt) return -1;
  if (!asf_assoc_valid2(new_assoc) || !lt->drv.ops_loaded) {
    asf_set_status(sb, ASF_E_BAD_ASSOC, 0);
    return -1;
  }
  // A copy of the block aimed at the new association, so the transport is created there while sb
  // keeps pointing at the listener. A failure status has to be copied back for the caller to see
  // it.
  asf_service_block nsb = *sb;
  nsb.association = new_assoc;
  if (asf_transport_new(&nsb) != 0) {
    asf_set_status(sb, nsb.status, nsb.secondary);
    return -1;
  }
  asf_transport* nt = new_assoc->transport;
  *nt = *lt;
  // The copy brings over the listener's protocol and operations, but its driver data and buffers
  // still belong to the listener. Left in place, they would be freed by both closes.
  nt->drv.data = nullptr;
  for (auto& b : nt->drv.buffers) b = nullptr;
  nt->state = NET_TS_ACCEPTING;
  // The driver gets the listener's block and the new association separately. On failure the
  // listener is flagged but keeps its state, and the failed transport stays on new_assoc for
  // net_close.
  if (lt->drv.ops.accept(&lt->drv, new_assoc, peer, sb) == -1) {
    lt->flags |= NET_TP_FAILED_OP;
    nt->state = NET_TS_FAILED;
    return -1;
  }
  nt->state = NET_TS_OPEN;
  return 0;
}

int net_send(asf_service_block* sb, asf_buffer* b) {
  net_driver_part* d = loaded_driver(sb);
  return d ? d->ops.send(d, b, sb) : -1;
}

int net_receive(asf_service_block* sb, asf_buffer** b) {
  net_driver_part* d = loaded_driver(sb);
  return d ? d->ops.receive(d, b, sb) : -1;
}

int net_send_urgent(asf_service_block* sb, asf_buffer* b) {
  net_driver_part* d = loaded_driver(sb);
  return d ? d->ops.send_urgent(d, b, sb) : -1;
}

int net_control(asf_service_block* sb, void* arg) {
  net_driver_part* d = loaded_driver(sb);
  return d ? d->ops.control(d, arg, sb) : -1;
}

int net_get_option(asf_service_block* sb, net_option* o) {
  asf_transport* t = transport_of(sb);
  if (!t) return -1;
  if (!o) {
    asf_set_status(sb, ASF_E_BAD_ARGUMENT, 0);
    return -1;
  }
  // These two codes are answered before the driver check, so they work on a transport without
  // loaded operations.
  if (o->code == NET_OPT_ZERO) {
    o->value[0] = 0;
    return 0;
  }
  if (o->code == NET_OPT_UNTOUCHED) return 0;
  if (!t->drv.ops_loaded) return net_not_supported(sb);
  return t->drv.ops.get_option(&t->drv, o, sb);
}

// Writes seven 32-bit words at offsets 0 to 24, 28 bytes in all, and lets the driver append its
// own data after them. NET_SNAPSHOT_SIZE must cover the words, and net_restore reads them in the
// same order.
int net_save(asf_service_block* sb, asf_serial_buffer* b) {
  asf_transport* t = transport_of(sb);
  if (!t) return -1;
  unsigned char* p = asf_serial_reserve(b, NET_SNAPSHOT_SIZE, nullptr);
  if (!p) {
    asf_set_status(sb, NET_ST_HANDOFF_FAILED, nt_errno_get());
    return -1;
  }
  const uint32_t words[7] = {t->flags,
                             static_cast<uint32_t>(t->state),
                             static_cast<uint32_t>(t->protocol_index),
                             t->drv.flags,
                             static_cast<uint32_t>(t->drv.protocol_id),
                             static_cast<uint32_t>(t->drv.buffer_size),
                             t->drv.data ? 1u : 0u};
  for (int i = 0; i < 7; ++i) net_wire::put32(p + 4 * i, words[i]);
  if (t->drv.data && t->drv.ops_loaded && t->drv.ops.save(&t->drv, b, sb) == -1) {
    asf_set_status(sb, NET_ST_HANDOFF_FAILED, sb->secondary);
    return -1;
  }
  // Set after the words were written, so the snapshot carries the earlier state for the restoring
  // side. Here the mark makes net_close take its saved path.
  t->state = NET_TS_SAVED;
  return 0;
}

int net_restore(asf_service_block* sb, asf_serial_buffer* b) {
  if (!assoc_ok(sb)) return -1;
  unsigned char* p = asf_serial_reserve(b, NET_SNAPSHOT_SIZE, nullptr);
  if (!p) {
    asf_set_status(sb, NET_ST_HANDOFF_FAILED, nt_errno_get());
    return -1;
  }
  uint32_t w[7];
  for (int i = 0; i < 7; ++i) w[i] = net_wire::get32(p + 4 * i);
  // The row index comes from another process's bytes: it must name a row.
  const net_protocol_row* rows = net_active_protocols();
  int count = 0;
  while (rows[count].name) ++count;
  // The cast turns a word such as 0xFFFFFFFF into -1, which the range test refuses; with two rows,
  // index 2 is refused too. Testing before asf_transport_new means a bad snapshot leaves no
  // transport behind.
  int index = static_cast<int>(w[2]);
  if (index < 0 || index >= count || static_cast<int>(w[5]) < 0) {
    asf_set_status(sb, ASF_E_BAD_ARGUMENT, 0);
    return -1;
  }
  asf_assoc* a = sb->association;
  if (asf_transport_new(sb) != 0) return -1;
  asf_transport* t = a->transport;
  t->state = NET_TS_RESTORED;
  t->flags = w[0];
  t->state = static_cast<int>(w[1]);
  t->protocol_index = index;
  t->drv.flags = w[3];
  t->drv.protocol_id = static_cast<int>(w[4]);
  t->drv.buffer_size = static_cast<int>(w[5]);
  t->restore_buffer_size = t->drv.buffer_size;
  // Pointers mean nothing in another process, so the names are taken from this process's table by
  // the checked index.
  t->drv.protocol_name = rows[index].name;
  t->drv.class_name = rows[index].class_name;
  // The last word tells whether driver data follows. The row's restore is used because the new
  // block has no loaded operations yet.
  if (w[6] && rows[index].restore(&t->drv, b, sb) == -1) return -1;
  return 0;
}

int net_close(asf_service_block* sb, unsigned flags) {
  asf_transport* t = transport_of(sb);
  if (!t) return -1;
  asf_assoc* a = sb->association;
  // A saved transport keeps its state, and the flag tells the driver that the connection was
  // handed on. Here the driver's close also needs driver data; otherwise just the buffers are
  // freed.
  if (t->state == NET_TS_SAVED) {
    t->flags |= NET_TP_SAVED;
    flags |= NET_CLOSE_SAVED;
    if (t->drv.data && t->drv.ops_loaded) t->drv.ops.close(&t->drv, flags, sb);
    else net_free_buffers(&t->drv, sb);
  } else {
    t->state = NET_TS_CLOSED;
    // Loaded operations are enough here, even without driver data: a memory listener has none, yet
    // its close still runs.
    if (t->drv.ops_loaded) t->drv.ops.close(&t->drv, flags, sb);
    else net_free_buffers(&t->drv, sb);
  }
  // The driver's close result is ignored, so the block is freed even when that close fails.
  return asf_transport_free(a);
}

}  // extern "C"
