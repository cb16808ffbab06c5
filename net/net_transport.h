// The transport layer: the protocol table that maps a protocol name to a
// driver, the 22-operation driver table, the per-association transport
// block, and the dispatch functions through which the session layer and
// the association services reach the drivers.
//
// A network address is the text host '|' service '|' protocol; its
// protocol is the text after the last '|', compared exactly.
#pragma once

#include <stdint.h>

#include "net/asf_buffer.h"
#include "net/asf_service.h"
#include "net/srv_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

struct asf_assoc;
struct net_driver_part;

enum { NET_PROTO_SOCTCP = 1, NET_PROTO_SOCOSI = 13, NET_PROTO_IPCNMP = 16 };

// ---- addresses -------------------------------------------------------------
enum { NET_OSI_HOST_SIZE = 32, NET_ADDRESS_TEXT_MAX = 400 };

// An address record in the driver's own form.  TCP: a 12-byte head, the
// IPv4 address and the port, both in network order.  OSI: the host name from
// the 13th byte on and the 2-byte transport selector 44 bytes in.  Named
// pipes keep their path in the OSI host area's place (their own record).
typedef struct net_address {
  unsigned char head[12];
  union {
    struct {
      uint32_t addr;  // network order
      uint32_t port;  // network order, 16 bits used
    } tcp;
    struct {
      char host[NET_OSI_HOST_SIZE];
      uint16_t selector;  // network order
    } osi;
  } u;
} net_address;

enum { NET_ADDR_KIND_HEX = 2, NET_ADDR_KIND_NAME = 8 };

// A formatted address: kind (8 host name, 2 hexadecimal address) and text.
typedef struct net_formatted_address {
  int kind;
  char text[NET_ADDRESS_TEXT_MAX + 1];
} net_formatted_address;

// The peer address of a connect or listen: kind 1 = address text.
enum { NET_PEER_TEXT = 1 };
typedef struct net_peer_address {
  int kind;
  const char* text;
} net_peer_address;

typedef struct net_connect_params {
  net_peer_address peer;
  const sqlhosts_options* options;  // may be null: the defaults
} net_connect_params;

typedef net_connect_params net_listen_params;

// Init parameters of the driver start.
typedef struct net_init_entry {
  const char* protocol_name;
} net_init_entry;

typedef struct net_init_params {
  unsigned flags;  // 0x10: start of the association layer
  int count;
  const net_init_entry* entries;
} net_init_params;
enum { NET_INIT_LAYER_START = 0x10 };

typedef struct net_option {
  int code;
  int value[2];
} net_option;

// ---- driver operations -----------------------------------------------------
typedef struct net_driver_ops {
  // 0, 1: called once for the process, so they take the start parameters
  // in place of a driver part.
  int (*init)(asf_service_block* sb, const net_init_params* params, int protocol_id,
              const char* protocol_name);
  int (*terminate)(asf_service_block* sb, const net_init_params* params, int protocol_id,
                   const char* protocol_name);
  int (*connect)(struct net_driver_part* d, const net_connect_params* p, asf_service_block* sb);
  int (*listen)(struct net_driver_part* d, const net_listen_params* p, int mode,
                asf_service_block* sb);
  int (*accept)(struct net_driver_part* d, struct asf_assoc* new_assoc, net_formatted_address* peer,
                asf_service_block* sb);
  int (*send)(struct net_driver_part* d, asf_buffer* b, asf_service_block* sb);
  int (*receive)(struct net_driver_part* d, asf_buffer** b, asf_service_block* sb);
  int (*send_urgent)(struct net_driver_part* d, asf_buffer* b, asf_service_block* sb);
  int (*take_urgent)(struct net_driver_part* d, asf_buffer** b, asf_service_block* sb);
  int (*close)(struct net_driver_part* d, unsigned flags, asf_service_block* sb);
  int (*save)(struct net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb);
  int (*restore)(struct net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb);
  int (*get_option)(struct net_driver_part* d, net_option* o, asf_service_block* sb);
  int (*control)(struct net_driver_part* d, void* arg, asf_service_block* sb);
  int (*parse_address)(struct net_driver_part* d, const char* text, net_address* out,
                       asf_service_block* sb);
  int (*format_address)(struct net_driver_part* d, const net_address* a, net_formatted_address* out,
                        asf_service_block* sb);
  int (*noop16)(struct net_driver_part* d, void* arg, asf_service_block* sb);
  // Native address into native (room for *len bytes; *len gets the size).
  int (*to_native)(struct net_driver_part* d, const net_address* a, void* native, int* len,
                   asf_service_block* sb);
  int (*from_native)(struct net_driver_part* d, const void* native, int len, net_address* a,
                     asf_service_block* sb);
  int (*set_options)(struct net_driver_part* d, int handle, int option_word, asf_service_block* sb);
  int (*arm_urgent)(struct net_driver_part* d, struct asf_assoc* a, asf_service_block* sb);
  int (*noop21)(struct net_driver_part* d, void* arg, asf_service_block* sb);
} net_driver_ops;

enum { NET_DRIVER_OPS_SLOTS = 22 };

// Driver flags.
enum {
  NET_DRV_CONNECTING = 0x1,
  NET_DRV_ACCEPTED = 0x2,
  NET_DRV_CLOSED = 0x20,
  NET_DRV_LISTENER = 0x40,
  NET_DRV_ZERO_TIMEOUT = 0x80,
  NET_DRV_URGENT_ARMED = 0x100,
};

// Socket option flags.
enum { NET_SOCKOPT_KEEPALIVE = 0x4, NET_SOCKOPT_LINGER = 0x8, NET_SOCKOPT_NODELAY = 0x10 };

enum { NET_DEFAULT_BUFFER_SIZE = 4096 };

typedef struct net_driver_part {
  unsigned flags;
  net_driver_ops ops;
  int ops_loaded;  // set once the operations were copied in
  void* data;      // the driver's own record (socket, pipe)
  int protocol_id;
  const char* protocol_name;  // into the table row
  const char* class_name;     // into the table row
  unsigned option_flags;
  int buffer_size;
  net_address peer;   // the address asked for
  net_address local;  // the other end
  // The four buffer records made for this connection (normal send, normal
  // receive, urgent receive, urgent send), kept here so that they are freed
  // even while one of them is out of its slot.
  asf_buffer* buffers[4];
} net_driver_part;

// Transport flags and states.
enum {
  NET_TP_LISTENER = 0x1,
  NET_TP_CONNECTING = 0x2,
  NET_TP_FAILED_OP = 0x4,
  NET_TP_SAVED = 0x8,
  NET_TP_LISTENER2 = 0x10,
};
enum {
  NET_TS_FAILED = 1,
  NET_TS_LISTENING = 2,
  NET_TS_CONNECTING = 3,
  NET_TS_ACCEPTING = 4,
  NET_TS_OPEN = 6,
  NET_TS_CLOSED = 7,
  NET_TS_SAVED = 8,
  NET_TS_RESTORED = 9,
};

typedef struct asf_transport {
  unsigned flags;
  int state;
  int protocol_index;
  net_driver_part drv;
  int restore_buffer_size;
} asf_transport;

// ---- the protocol table ----------------------------------------------------
typedef struct net_family {
  int family;
  const char* name;
} net_family;

typedef struct net_protocol_row {
  const char* name;
  int id;
  const net_family* family;
  const char* class_name;
  int (*init)(asf_service_block*, const net_init_params*, int, const char*);
  int (*terminate)(asf_service_block*, const net_init_params*, int, const char*);
  int (*connect)(net_driver_part*, const net_connect_params*, asf_service_block*);
  int (*listen)(net_driver_part*, const net_listen_params*, int, asf_service_block*);
  int (*restore)(net_driver_part*, asf_serial_buffer*, asf_service_block*);
  int (*parse_address)(net_driver_part*, const char*, net_address*, asf_service_block*);
  int (*format_address)(net_driver_part*, const net_address*, net_formatted_address*,
                        asf_service_block*);
} net_protocol_row;

// The built-in table, ended by a row whose name is null.
extern const net_protocol_row net_protocol_table[];
// The active table: every lookup goes through it.
const net_protocol_row* net_active_protocols(void);
// Points the active table at rows (null: the built-in table again), for
// tests and fuzz targets that run the layer over a transport of their own.
// A later first start of the association layer points it back.
void net_set_active_protocols(const net_protocol_row* rows);

// Row index of the protocol after the address's last '|', or -1.
int net_find_protocol(const char* address);
// Copies the operations of d->protocol_id into d: 0, or -1 for an unknown id.
int net_load_driver_ops(net_driver_part* d);
// The operations of a protocol id, or null.
const net_driver_ops* net_driver_ops_for(int protocol_id);

// ---- dispatch --------------------------------------------------------------
enum { NET_LISTEN_OPEN = 0, NET_LISTEN_CLOSE = 1, NET_LISTEN_REARM = 2 };
enum { NET_CLOSE_ABORT = 0x8000, NET_CLOSE_LISTENER = 0x200, NET_CLOSE_SAVED = 0x100 };
enum { NET_OPT_ZERO = 1, NET_OPT_UNTOUCHED = 257 };
enum { NET_SNAPSHOT_SIZE = 28 };
// The status of a hand-off (save or restore) whose serial buffer has no room
// for its record or whose driver cannot copy its data; the secondary code
// is the OS error.
enum { NET_ST_HANDOFF_FAILED = -1 };

int net_start(asf_service_block* sb, const net_init_params* params);
int net_stop(asf_service_block* sb, const net_init_params* params);
// Whether the drivers were started (and not stopped) in this process.
int net_started(void);
int net_connect(asf_service_block* sb, const net_connect_params* p);
int net_listen(asf_service_block* sb, const net_listen_params* p, int mode);
int net_accept(asf_service_block* sb, struct asf_assoc* new_assoc, net_formatted_address* peer);
int net_send(asf_service_block* sb, asf_buffer* b);
int net_receive(asf_service_block* sb, asf_buffer** b);
int net_send_urgent(asf_service_block* sb, asf_buffer* b);
int net_save(asf_service_block* sb, asf_serial_buffer* b);
int net_restore(asf_service_block* sb, asf_serial_buffer* b);
int net_close(asf_service_block* sb, unsigned flags);
int net_control(asf_service_block* sb, void* arg);
int net_get_option(asf_service_block* sb, net_option* o);

// The four buffer records of a connection, parked in the slots of the
// association (for free: of the service block's association); free takes
// them back and also frees the driver data.
int net_alloc_buffers(net_driver_part* d, struct asf_assoc* a, asf_service_block* sb);
int net_free_buffers(net_driver_part* d, asf_service_block* sb);

// The operation every unsupported slot holds: status -25592, -1.
int net_not_supported(asf_service_block* sb);

#ifdef __cplusplus
}
#endif
