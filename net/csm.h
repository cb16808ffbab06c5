// Communication support modules: outside libraries loaded at run time that
// authenticate a connection and transform its messages.  This header holds
// the plug-in interface a module sees (services, entry points, error block,
// states), the framework that reads the module configuration, loads and
// runs modules on a connection, and the association layer's configuration
// loading.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- what a module sees ------------------------------------------------

typedef struct csm_buffer {
  void* data;
  size_t size;
} csm_buffer;

enum { CSM_TEXT_SIZE = 256, CSM_NAME_MAX = 31, CSM_LINE_MAX = 1023 };

// Filled by a module: on failure its code, secondary code and text; on
// success |word| carries the module's state (CSM_STATE_...).
typedef struct csm_error_block {
  int code;
  int word;
  int secondary;
  char text[CSM_TEXT_SIZE];
} csm_error_block;

// Module state after a begin, encode, decode or end call.
enum {
  CSM_STATE_DONE = 1,          // no output; finished
  CSM_STATE_DONE_WAITING = 2,  // no output; finished, a message waits
  CSM_STATE_REPLY = 3,         // output; the peer's reply is awaited
  CSM_STATE_MORE = 4,          // output; call again at once
  CSM_STATE_AWAIT = 5,         // no output; the peer's reply is awaited
};

typedef struct csm_mem_ops {
  void* (*alloc)(size_t size);  // zero-filled
  void (*free)(void* p);
  int (*zero)(void);
  void (*nothing)(void);
} csm_mem_ops;

typedef struct csm_buffer_ops {
  csm_buffer* (*new_record)(void);
  csm_buffer* (*new_sized)(size_t size);
  int (*alloc_data)(csm_buffer* b, size_t size);  // 0 or -1
  void (*clear)(csm_buffer* b);                   // frees nothing
  void (*release)(csm_buffer* b);
  void (*free_record)(csm_buffer* b);
} csm_buffer_ops;

typedef struct csm_services {
  int version;  // 1
  const csm_mem_ops* mem;
  const csm_buffer_ops* buffers;
} csm_services;

// What the framework tells a module about the connection.
typedef struct csm_conn_desc {
  const char* local_name;
  const char* server_name;
  const char* options;
  void* service_block;
} csm_conn_desc;

typedef int (*csm_shutdown_fn)(void* module, csm_error_block* err);
typedef int (*csm_properties_fn)(void* conn, unsigned* flags, csm_error_block* err);
typedef int (*csm_client_begin_fn)(void** conn, void* module, const csm_conn_desc* desc,
                                   csm_buffer* token_in, csm_buffer** token_out, int client_flag,
                                   const char* conn_options, csm_error_block* err);
typedef int (*csm_server_begin_fn)(void** conn, void* module, const csm_conn_desc* desc,
                                   csm_buffer* token_in, csm_buffer** token_out,
                                   const char* conn_options, csm_error_block* err);
typedef int (*csm_code_fn)(void* conn, csm_buffer* in, csm_buffer** out, csm_error_block* err);
typedef int (*csm_end_fn)(void* conn, csm_buffer* token_in, csm_buffer** token_out,
                          csm_error_block* err);
typedef int (*csm_abort_fn)(void* conn, const char* text, csm_error_block* err);
typedef int (*csm_free_fn)(void* conn, csm_buffer* b, csm_error_block* err);

// Module flags from a module's connection properties.  A server-side module
// sets CSM_USER_CHECKED once its begin has authenticated the peer's user;
// the accepting side lets no one in through a module that did not.
enum {
  CSM_ENCODES = 0x1,
  CSM_DECODES = 0x2,
  CSM_USER_CHECKED = 0x4,
  CSM_FLAGS_RESTRICTED = 0x30000
};

typedef struct csm_entry_points {
  int version;  // at most 1
  csm_shutdown_fn shutdown;
  csm_properties_fn properties;
  csm_client_begin_fn client_begin;
  csm_server_begin_fn server_begin;
  csm_code_fn encode;
  csm_code_fn decode;
  csm_end_fn end;
  csm_abort_fn abort;
  csm_free_fn free_buffer;
} csm_entry_points;

// The function every module exports under the name "csm_init".
typedef int (*csm_init_fn)(void** module, const csm_services* services, csm_entry_points* entries,
                           const char* global_options, unsigned* module_flags,
                           csm_error_block* err);

// ---- framework ----------------------------------------------------------

typedef struct csm_status {
  int kind;
  int error;
  int extra;
  int secondary;
  char text[CSM_TEXT_SIZE];
} csm_status;

// Functions with which the framework reaches the peer.  write returns the
// bytes accepted or -1; read hands a buffer and returns its length or -1;
// give_back returns 1, any other value is a failure code.
typedef struct csm_transport {
  void* user;
  int (*give_back)(void* user, csm_buffer* b);
  int (*read)(void* user, csm_buffer** out);
  int (*write)(void* user, const csm_buffer* b);
} csm_transport;

typedef struct csm_config csm_config;
typedef struct csm_conn csm_conn;

int csm_config_read(csm_config** out, const char* file_name, csm_status* st);
// The same parser over text in memory; name is used in messages.
int csm_config_parse(csm_config** out, const char* text, size_t length, csm_status* st);
int csm_config_free(csm_config* cfg, csm_status* st);

int csm_client_begin_run(csm_conn** out, csm_config* cfg, const csm_transport* tp,
                         const csm_conn_desc* desc, const char* server_info, int client_flag,
                         unsigned* out_flags, csm_status* st);
int csm_server_begin_run(csm_conn** out, csm_config* cfg, const csm_transport* tp,
                         const csm_conn_desc* desc, const char* server_info, unsigned* out_flags,
                         csm_status* st);
int csm_encode(csm_conn* c, csm_buffer* in, csm_buffer** out, csm_status* st);
int csm_decode(csm_conn* c, csm_buffer* in, csm_buffer** out, csm_status* st);
int csm_free_output(csm_conn* c, csm_buffer* b, int direction, csm_status* st);
int csm_end_run(csm_conn* c, csm_status* st);
int csm_abort_run(csm_conn* c, const char* text, csm_status* st);

int csm_load_library(const char* path, csm_init_fn* out);
// Sets the number and the catalogue text (with the first argument when the
// text takes one); -1.
int csm_error(csm_status* st, int number, const char* arg);

// ---- the association layer's configuration -----------------------------

struct asf_service_block;

// The configuration file's name into buf: QUELMARACONCSMCFG, else
// QUELMARADIR + "/etc/concsm.cfg".  0, 1 when neither is set, -1 when it
// does not fit.
int csm_config_file_name(char* buf, size_t size);
int csm_config_load(struct asf_service_block* sb);
int csm_config_ensure(struct asf_service_block* sb);
int csm_config_loaded(void);
csm_config* csm_config_current(void);
int csm_config_unload(struct asf_service_block* sb);
void csm_status_copy(struct asf_service_block* sb, const csm_status* st);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The code a module reports in its error block when its side of the
// exchange has ended.
enum { CSM_MODULE_ENDED = -5008 };

// The framework's error numbers (their texts are in the css catalog).
enum csm_error_codes {
  CSM_E_FAILED = -14500,               // a module failed (with its reason)
  CSM_E_NOMEM = -14501,                // out of memory, or the module options cannot be read
  CSM_E_NOT_CONFIGURED = -14502,       // the module is not in the configuration
  CSM_E_LOAD = -14503,                 // the library cannot be loaded
  CSM_E_INTERFACE = -14504,            // the module interface is not supported
  CSM_E_UNKNOWN_STATE = -14506,        // the module returned an unknown state
  CSM_E_EXCHANGE_ENDED = -14507,       // the exchange with the peer has ended
  CSM_E_RELAY_NO_PRODUCER = -14510,    // a relay has no producer
  CSM_E_NO_ENTRY = -14511,             // the library has no csm_init
  CSM_E_NO_LIBRARY_PATH = -14512,      // no library path for the module
  CSM_E_AWAIT_FIRST = -14513,          // a module waited before it wrote anything
  CSM_E_NO_MODULE_NAMED = -14551,      // no module was named
  CSM_E_NO_GIVE_BACK = -14562,         // the transport has no give-back function
  CSM_E_NO_WRITE = -14564,             // the transport has no write function
  CSM_E_READ_FAILED = -14565,          // the transport read failed or gave no buffer
  CSM_E_NO_READ = -14566,              // the transport has no read function
  CSM_E_GIVE_BACK_FAILED = -14567,     // the give-back function failed
  CSM_E_SERVER_NO_TRANSPORT = -14572,  // a server-side module has no transport functions
  CSM_E_CONFIG_OPEN = -14574,          // the configuration file cannot be opened or is not safe
  CSM_E_BAD_OPTIONS = -14575,          // the connection options are not valid
  CSM_E_NO_CONNECTION = -14576,        // no module connection
  CSM_E_NO_BUFFER = -14577,            // no buffer to free
  CSM_E_NO_LAYER = -14578,             // no module layer for the call
  CSM_E_LOCKED = -14579,               // the connection is locked or used the wrong way
  CSM_E_CONFIG_SYNTAX = -14581,        // a syntax error in the configuration file
  CSM_E_CONFIG_DUPLICATE = -14582,     // a name defined twice or used wrongly
  CSM_E_CONFIG_UNDEFINED = -14583,     // a name without definition
  CSM_E_CONFIG_NO_PATH = -14584,       // a module without library path
  CSM_E_CONFIG_PARSE = -14585,         // the configuration file cannot be parsed
  CSM_E_CONFIG_NO_NAME = -14586,       // an entry without a name
  CSM_E_CONFIG_CYCLE = -14587,         // a module list that contains itself
  CSM_E_MODULE_NO_LIBRARY = -14588,    // a module without library
};

// ---- a module on an association ------------------------------------------

enum {
  CSM_E_NO_MODULE_TEXT = -28081,
  CSM_E_ALREADY_ACTIVE = -28082,
  CSM_E_NOT_ACTIVE = -28083,
  CSM_E_OTHER_BUFFER = -28084,
  CSM_E_UNKNOWN_KIND = -28086,
  CSM_E_BAD_STATE = -28087,
  CSM_E_READ_PENDING = -28089,
  CSM_E_NO_CONFIG = -14571,  // no configuration could be loaded
  // The framework's "the transport did not accept all bytes": a module
  // write cut short, which csm_send reports as status 6.
  CSM_E_CUT_SHORT = -14563,
};

// Context states.
enum {
  CSM_CTX_BEGINNING = 1,
  CSM_CTX_IDLE = 2,
  CSM_CTX_ENCODING = 3,
  CSM_CTX_WRITING = 4,
  CSM_CTX_REENCODE = 5,
  CSM_CTX_REWRITE = 6,
  CSM_CTX_READING = 7,
  CSM_CTX_DECODING = 8,
  CSM_CTX_PEER_ENDED = 9,
  CSM_CTX_BROKEN = 10,
};

struct asf_buffer;

int csm_client_begin(struct asf_service_block* sb, const char* module_text,
                     const csm_conn_desc* desc, int client_flag);
int csm_server_begin(struct asf_service_block* sb, const char* module_text,
                     const csm_conn_desc* desc);
int csm_active(const struct asf_service_block* sb);
int csm_encodes(const struct asf_service_block* sb);
int csm_decodes(const struct asf_service_block* sb);
// Whether the association's module marked the peer's user as checked.
int csm_user_checked(const struct asf_service_block* sb);
// The context's state, 0 without one.
int csm_state(const struct asf_service_block* sb);
int csm_send(struct asf_service_block* sb, struct asf_buffer* b);
// *out gets the decoded message; it stays the module's until the next
// receive or the end.
int csm_receive(struct asf_service_block* sb, csm_buffer** out);
int csm_end(struct asf_service_block* sb);
int csm_abort(struct asf_service_block* sb);
struct asf_candidate;
// Whether the candidate's server entry options name a module.
int csm_named(const struct asf_candidate* candidate);
// The caller's send buffer back into the association's send slot.
void csm_buffer_back(struct asf_service_block* sb, struct asf_buffer* b);
// A wire buffer back into the receive slot; the read is no longer pending.
void csm_read_back(struct asf_service_block* sb, struct asf_buffer* b);

// How a context reaches the transport (the driver's send and receive);
// tests put their own in place.
typedef struct csm_wire_ops {
  int (*send)(struct asf_service_block* sb, struct asf_buffer* b);
  int (*receive)(struct asf_service_block* sb, struct asf_buffer** b);
} csm_wire_ops;
void csm_set_wire_ops(const csm_wire_ops* ops);  // null: the driver's
// On this thread, begins that follow frame their tokens (the association
// layer's own exchange, whose peer frames them too): on 1, off 0.
void csm_frame_tokens(int on);

#ifdef __cplusplus
}
#endif
