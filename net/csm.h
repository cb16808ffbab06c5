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
                                   csm_buffer* token_in, csm_buffer** token_out,
                                   int client_flag, const char* conn_options,
                                   csm_error_block* err);
typedef int (*csm_server_begin_fn)(void** conn, void* module, const csm_conn_desc* desc,
                                   csm_buffer* token_in, csm_buffer** token_out,
                                   const char* conn_options, csm_error_block* err);
typedef int (*csm_code_fn)(void* conn, csm_buffer* in, csm_buffer** out, csm_error_block* err);
typedef int (*csm_end_fn)(void* conn, csm_buffer* token_in, csm_buffer** token_out,
                          csm_error_block* err);
typedef int (*csm_abort_fn)(void* conn, const char* text, csm_error_block* err);
typedef int (*csm_free_fn)(void* conn, csm_buffer* b, csm_error_block* err);

// Module flags from a module's connection properties.
enum { CSM_ENCODES = 0x1, CSM_DECODES = 0x2, CSM_FLAGS_RESTRICTED = 0x30000 };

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
typedef int (*csm_init_fn)(void** module, const csm_services* services,
                           csm_entry_points* entries, const char* global_options,
                           unsigned* module_flags, csm_error_block* err);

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
                         const csm_conn_desc* desc, const char* server_info,
                         int client_flag, unsigned* out_flags, csm_status* st);
int csm_server_begin_run(csm_conn** out, csm_config* cfg, const csm_transport* tp,
                         const csm_conn_desc* desc, const char* server_info,
                         unsigned* out_flags, csm_status* st);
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

// ---- a module on an association ------------------------------------------

enum {
  CSM_E_NO_MODULE_TEXT = -28081,
  CSM_E_ALREADY_ACTIVE = -28082,
  CSM_E_NOT_ACTIVE = -28083,
  CSM_E_OTHER_BUFFER = -28084,
  CSM_E_UNKNOWN_KIND = -28086,
  CSM_E_BAD_STATE = -28087,
  CSM_E_READ_PENDING = -28089,
  CSM_E_NO_CONFIG = -14571,       // no configuration could be loaded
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
