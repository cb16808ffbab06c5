// The association layer's one entry, asf_call: the typed request block with
// the parameters of each request type, the request types and option codes,
// and the entry points.  A caller fills a service block (asf_service.h) and
// a request block and calls asf_call; the result is always in the service
// block.  Only the synchronous mode is built: an asynchronous request (mode
// even and non-zero) is refused with -25563.
#pragma once

#include "net/asf_buffer.h"
#include "net/asf_conn_params.h"
#include "net/asf_service.h"
#include "net/asf_session.h"
#include "net/srv_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

struct asf_assoc;

enum {
  ASF_RQ_INIT = 0,
  ASF_RQ_LISTEN = 1,
  ASF_RQ_SERVER_INFO = 2,
  ASF_RQ_CONNECT = 3,
  ASF_RQ_ACCEPT = 4,
  ASF_RQ_RESPOND = 5,
  ASF_RQ_SEND = 6,
  ASF_RQ_RECEIVE = 7,
  ASF_RQ_INTERRUPT = 8,
  ASF_RQ_RELEASE = 9,
  ASF_RQ_ABORT = 10,
  ASF_RQ_TRANSPORT_CONTROL = 11,
  ASF_RQ_OPTION = 12,
  ASF_RQ_TERMINATE = 13,
  ASF_RQ_NOOP14 = 14,
  ASF_RQ_NOOP15 = 15,
  ASF_RQ_GET_SEND_BUFFER = 16,
  ASF_RQ_NOOP17 = 17,
  ASF_RQ_VERIFY_USER = 20,
  ASF_RQ_TYPES = 21,
};

// Init flags.
enum { ASF_INIT_CREATE = 0x10, ASF_INIT_TAKE_OVER = 0x10000 };
// Hand-off kinds of the init request's pairs, in their order.
enum { ASF_HANDOFF_LISTENER = 0, ASF_HANDOFF_SERVER = 1, ASF_HANDOFF_CLIENT = 2 };
// Listen kinds (low two bits of the flags).
enum {
  ASF_LISTEN_PLAIN = 0,
  ASF_LISTEN_CONTROL1 = 1,
  ASF_LISTEN_CONTROL2 = 2,
  ASF_LISTEN_DYNAMIC = 3
};
// Authentication modes of a listener.
enum {
  ASF_AUTH_MODE_NONE = 0,
  ASF_AUTH_MODE_USER = 1,
  ASF_AUTH_MODE_CSM = 16,
  ASF_AUTH_MODE_PER_ENTRY = 0x1000000
};
// Reply kind of a respond that refuses the association.
enum { ASF_REPLY_REFUSE = 7 };
// Abort flag: an abortive close of the transport.
enum { ASF_ABORT_ABORTIVE = 0x8000 };
// Terminate flag: hand the associations down to a child process.
enum { ASF_TERM_HAND_DOWN = 0x1 };

// Option codes of request 12 (the "set" codes are the "get" codes + 256).
enum {
  ASF_OPT_PARAM_TAIL = 2,
  ASF_OPT_PEER_LOCAL = 3,
  ASF_OPT_INIT_SETTING = 4,
  ASF_OPT_PEER_PARAMS = 5,
  ASF_OPT_CANDIDATE = 7,
  ASF_OPT_FLAGS = 8,
  ASF_OPT_SET_FLAGS = 264,
};

typedef struct asf_handoff_pair {
  unsigned char* owner;   // the caller's owner data (two bytes) for a taken-over association
  struct asf_assoc* out;  // the taken-over association
} asf_handoff_pair;

typedef struct asf_init_request {
  unsigned flags;
  int unread1[2];
  int setting_a, setting_b, setting_c;
  int protocol_count;
  const void* protocols;  // protocol_count records, copied and not otherwise used
  int unread2;
  int settings_dj[7];
  int unread3;
  asf_handoff_pair handoff[3];  // listener, server, client
} asf_init_request;

typedef struct asf_listen_request {
  unsigned flags;
  struct asf_assoc* out;
  unsigned char* usable;
  int auth_mode;
  int spec_kind;
  char* spec_text;  // a dynamic listen rewrites it (room: spec_size bytes)
  char product_code[ASF_CODE_SIZE];
  int version;
  char protocol_name[ASF_CODE_SIZE];
  int final_word;
  int spec_size;
} asf_listen_request;

typedef struct asf_server_info_request {
  unsigned flags;
  int spec_kind;
  const char* spec_text;
  int unread[2];
  asf_candidate_list* out;
} asf_server_info_request;

typedef struct asf_connect_request {
  unsigned flags;
  int spec_kind;
  const char* spec_text;
  int retry_count;
  unsigned char* usable;
  struct asf_assoc* parent;
  asf_conn_params* params;
  asf_env_list* env;
  asf_db_item* open;
  asf_conn_params* out_peer_params;
  asf_env_list* out_peer_env;
  asf_db_item* out_peer_item;
  struct asf_assoc* out;
  asf_param_tail sent;  // what was sent, defaults filled in
} asf_connect_request;

typedef struct asf_accept_request {
  unsigned flags;
  unsigned char* usable;
  asf_conn_params* out_peer_params;
  asf_env_list* out_peer_env;
  asf_db_item* out_peer_item;
  struct asf_assoc* out;
  asf_param_tail tail;  // the peer's; version: the lower of peer's and listener's
} asf_accept_request;

typedef struct asf_respond_request {
  int reply_kind;
  int unread1[2];
  int version;
  int unread2[2];
  int final_word;
  int unread3;
  asf_conn_params* params;
  asf_env_list* env;
  asf_db_item* item;
} asf_respond_request;

typedef struct asf_data_request {
  int unread;
  short must_be_minus1;
  asf_buffer* buffer;  // send: the buffer to send; receive: out
} asf_data_request;

typedef struct asf_flags_request {
  unsigned flags;
} asf_flags_request;

typedef struct asf_release_request {
  unsigned flags;
  short data_flag;
  asf_buffer* data;
} asf_release_request;

typedef struct asf_control_request {
  int operation;
  void* args[2];
} asf_control_request;

typedef struct asf_option_request {
  int code;
  void* value;
} asf_option_request;

typedef struct asf_buffer_request {
  int unread;
  asf_buffer* out;
} asf_buffer_request;

typedef struct asf_verify_request {
  int unread1[3];
  int version;
  int unread2[2];
  int final_word;
  int unread3;
  asf_conn_params* params;
} asf_verify_request;

typedef struct asf_request_block {
  int type;
  union {
    asf_init_request init;
    asf_listen_request listen;
    asf_server_info_request info;
    asf_connect_request connect;
    asf_accept_request accept;
    asf_respond_request respond;
    asf_data_request data;    // send, receive
    asf_flags_request flags;  // interrupt, abort, terminate
    asf_release_request release;
    asf_control_request control;
    asf_option_request option;
    asf_buffer_request buffer;  // get send buffer
    asf_verify_request verify;
  } u;
} asf_request_block;

// The layer's entry: 0, or -1 when the request failed (the reason in sb).
int asf_call(asf_service_block* sb, asf_request_block* rq);
// Sets the type and clears its parameters: 0, or -1 for 18, 19 and above 20.
int asf_request_init(int type, asf_request_block* rq);

// How long the accepting side waits, after its last reply, before it drops
// a client it refused after a module exchange, or answered an open of type
// 7 with a list of names, so that the client reads the reply before the
// connection goes: milliseconds, ASF_DROP_WAIT_DEFAULT_MS unless set.  The
// wait holds only the thread that sent the reply.  A negative value sets
// the default again.
enum { ASF_DROP_WAIT_DEFAULT_MS = 3000 };
void asf_set_drop_wait_ms(int ms);
int asf_drop_wait_ms(void);

// The association a live handle names, checked against the registry of
// live associations; its generation number (0 for a dead handle).
unsigned asf_assoc_generation(const struct asf_assoc* a);
// 1 when a is alive and still the association of that generation.
int asf_assoc_check(const struct asf_assoc* a, unsigned generation);

#ifdef __cplusplus
}
#endif
