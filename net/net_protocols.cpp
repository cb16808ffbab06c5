// The protocol table: protocol names to transport drivers, the driver
// operation tables by protocol id, and the lookup of an address's protocol.
#include <string.h>

#include "net/net_npipe_ops.h"
#include "net/net_socket_driver.h"
#include "net/net_transport.h"

namespace {
// Maps a protocol to the code that runs it, by name and by id. net_find_protocol turns the last
// part of an address into a row index, a row supplies the start-up, connect and parse functions,
// and net_load_driver_ops copies the full operation table into the driver part. Calls through
// d->ops use that copy, so it has to be loaded first.
const net_family internet_family = {2, "internet"};

// The named-pipe row's functions come from its operation table.
int np_init(asf_service_block* sb, const net_init_params* p, int id, const char* n) {
  return npipe_ops.init(sb, p, id, n);
}
int np_term(asf_service_block* sb, const net_init_params* p, int id, const char* n) {
  return npipe_ops.terminate(sb, p, id, n);
}
int np_connect(net_driver_part* d, const net_connect_params* p, asf_service_block* sb) {
  return npipe_ops.connect(d, p, sb);
}
int np_listen(net_driver_part* d, const net_listen_params* p, int m, asf_service_block* sb) {
  return npipe_ops.listen(d, p, m, sb);
}
int np_restore(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb) {
  return npipe_ops.restore(d, b, sb);
}
}  // namespace

extern "C" {

// A scan by name stops at the row with the null name, so that row has to stay last.
const net_protocol_row net_protocol_table[] = {
    {"ipcnmp", NET_PROTO_IPCNMP, nullptr, "namedpipe", np_init, np_term, np_connect, np_listen,
     np_restore, nullptr, nullptr},
    {"soctcp", NET_PROTO_SOCTCP, &internet_family, "socket", soc_init, soc_terminate, soc_connect,
     soc_listen, soc_restore, soc_parse_tcp, soc_format_tcp},
    {"socosi", NET_PROTO_SOCOSI, nullptr, "socket", soc_init, soc_terminate, soc_connect,
     soc_listen, soc_restore, soc_parse_osi, soc_format_osi},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

int net_not_supported(asf_service_block* sb) {
  asf_set_status(sb, ASF_E_NOT_SUPPORTED, 0);
  return -1;
}

const net_driver_ops* net_driver_ops_for(int protocol_id) {
  switch (protocol_id) {
    case NET_PROTO_SOCTCP: return &soc_tcp_ops;
    case NET_PROTO_SOCOSI: return &soc_osi_ops;
    case NET_PROTO_IPCNMP: return &npipe_ops;
    default: return nullptr;
  }
}

// A null d or an unknown id gives -1 and leaves d unchanged.
int net_load_driver_ops(net_driver_part* d) {
  const net_driver_ops* ops = d ? net_driver_ops_for(d->protocol_id) : nullptr;
  if (!ops) return -1;
  d->ops = *ops;
  d->ops_loaded = 1;
  return 0;
}

// With this table active, "hosta|80|soctcp" gives 1. The match is case-sensitive, and the index
// counts rows of net_active_protocols, so it is to be used with that table.
int net_find_protocol(const char* address) {
  if (!address) return -1;
  const char* bar = strrchr(address, '|');
  if (!bar) return -1;
  const net_protocol_row* rows = net_active_protocols();
  for (int i = 0; rows[i].name; ++i)
    if (strcmp(rows[i].name, bar + 1) == 0) return i;
  return -1;
}

}  // extern "C"
