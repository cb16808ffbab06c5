// The per-connection message stream: 16-bit big-endian codes and values
// written straight into the association's send buffer and read straight
// out of its receive buffer.  The association layer is reached through a
// transport table (buffers, send and receive, and the start, connect,
// release, abort and server-info requests of connection set-up), so that
// the runtime can run over the real layer or over an in-memory peer.
#pragma once

#include <stdint.h>

#include "base/types/decimal.h"
#include "base/types/typed_value.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sql_conn;
struct sql_runtime;
struct client_state;

enum { SQLI_SERVICE_TEXT_SIZE = 264, SQLI_SECRET_RANGES = 8 };

// States of the service block that the stream acts on.
enum { SQLI_ST_DONE = 0, SQLI_ST_NOT_FINISHED = 6 };

// The status block of every call into the association layer, embedded in
// the stream: the same fields, in the same order, as the layer's own.
struct sqli_service {
  int status;     // 0 done, a negative error number, 6 not finished
  int secondary;  // OS or peer error number
  char text[SQLI_SERVICE_TEXT_SIZE];
  void* association;  // the connection's association (the trace's identifier)
  int mode;           // 1 synchronous
  int timeout;        // -1 the layer's default; set back after every request
};

// The stream's view of one buffer record of the layer.  For a send buffer
// data is where the bytes to send begin and length their count (on a
// partial send the layer moves data past what went out); for a receive
// buffer data and length are the bytes received.
struct sqli_buffer {
  unsigned char* data;
  int length;
  void* layer_record;  // the layer's own record, never touched here
};

// What the connect request (request 3) carries, as the connection code
// fills it; the adapter hands the records to the association layer as
// they are.
struct asf_conn_params;
struct asf_env_list;
struct asf_db_item;

enum { SQLI_SPEC_DATABASE = 3, SQLI_SPEC_DEFAULT = 7 };

struct sqli_connect_request {
  int flags;                         // 0
  int spec_kind;                     // SQLI_SPEC_DATABASE or SQLI_SPEC_DEFAULT
  const char* spec_text;             // database@server, or none
  int retry_count;                   // at least 1
  unsigned char* usable;             // the connection's usable byte
  struct asf_conn_params* params;    // the client's connection parameters
  struct asf_env_list* environment;  // the database environment list
  struct asf_db_item* open_item;     // the open record
};

// The server's connect reply, as far as the runtime looks at it.  The
// adapter copies the peer's database item into it; nothing here is owned.
enum { SQLI_REPLY_ENTRY_TEXT = 72 };
struct sqli_connect_reply {
  int item_kind;    // 2 a database reply (ASF_ITEM_REPLY), anything else is wrong
  int detail_kind;  // 2 a status record (ASF_REPLY_STATUS)
  int error;        // 0 accepted
  int error2;
  int warning;  // the status's warning word
  int entry_count;
  int entry_value;   // the first entry's value
  int entry_length;  // bytes of the first entry (at most SQLI_REPLY_ENTRY_TEXT - 1 kept)
  char entry_text[SQLI_REPLY_ENTRY_TEXT];
};

// The server candidate the association layer chose (request 12, option 7).
enum { SQLI_SERVER_NAME_SIZE = 129, SQLI_ADDRESS_TEXT_SIZE = 300, SQLI_ADDRESS_TEXTUAL = 1 };
struct sqli_server_info {
  char server_name[SQLI_SERVER_NAME_SIZE];
  int address_kind;  // SQLI_ADDRESS_TEXTUAL, or anything else
  char host[SQLI_ADDRESS_TEXT_SIZE];
  char service[SQLI_ADDRESS_TEXT_SIZE];
  char protocol[SQLI_ADDRESS_TEXT_SIZE];
};

// One candidate of the default server's list (request 2), for the DBPATH
// text: its server name and directory (none or empty for no directory).
typedef int (*sqli_candidate_fn)(void* context, const char* server, const char* directory);

// The association layer as the runtime uses it.  Each call returns 0 or
// -1 with the outcome in the service block; status 6 means "not finished,
// call again".  The association a call acts on is sb->association; connect
// stores the new one there.
struct sqli_transport {
  // Request 16: a fresh, empty send buffer into *out (data, capacity).
  int (*get_send_buffer)(struct sqli_service* sb, struct sqli_buffer* out);
  // Request 6: send record->length bytes from record->data.
  int (*send)(struct sqli_service* sb, struct sqli_buffer* record);
  // Request 7: the next received buffer into *out.
  int (*receive)(struct sqli_service* sb, struct sqli_buffer* out);
  // Request 0 (init): flags (0x11 added by the runtime), settings A, B and
  // C (10, 0, 100) and one protocol record {empty, -1, empty, -1}.
  int (*start)(struct sqli_service* sb, int flags, int setting_a, int setting_b, int setting_c);
  // Request 2 (server info) for the default server: each candidate is
  // handed to each() in order; a non-zero return from each() stops.
  int (*server_candidates)(struct sqli_service* sb, sqli_candidate_fn each, void* context);
  // Request 3 (connect).  Status 7 is a refusal whose reason is in *reply;
  // on status 0 *reply holds the accepting status and sb->association the
  // new association.
  int (*connect)(struct sqli_service* sb, const struct sqli_connect_request* request,
                 struct sqli_connect_reply* reply);
  // Request 9 (release) of sb->association.
  int (*release)(struct sqli_service* sb);
  // Request 10 (abort) of sb->association with flags (0x8000 abortive close).
  int (*abort)(struct sqli_service* sb, int flags);
  // Request 12, option 7: the chosen server candidate of sb->association.
  int (*server_info)(struct sqli_service* sb, struct sqli_server_info* out);
};

// The transport new connections use.  Without one set, the association
// layer's adapter is used when it is linked in; otherwise every request
// fails ("no association layer").
const struct sqli_transport* sqli_transport_get(void);
// Installs a transport (none puts the default back).
void sqli_transport_set(const struct sqli_transport* transport);

struct sqli_secret_range {
  int begin;  // first secret byte
  int end;    // one past the last
};

struct sqli_stream {
  int recv_count;  // bytes not yet read in the receive buffer
  int send_space;  // free bytes left in the send buffer
  const unsigned char* recv_cursor;
  unsigned char* send_cursor;
  unsigned char* send_data;     // start of the current send buffer
  unsigned char* unsent_start;  // first byte not yet handed to the layer
  struct sqli_service service;
  struct sqli_buffer* send_record;  // &send_buffer, or none
  struct sqli_buffer* recv_record;  // &recv_buffer, or none
  struct sql_conn* owner;
  struct client_state* trace;
  const struct sqli_transport* transport;
  struct sqli_buffer send_buffer;
  struct sqli_buffer recv_buffer;
  int recv_broken;  // a receive failed in this reply
  // Where secrets (the password of a DATABASE statement) lie in the current
  // send buffer, as offsets from send_data: the protocol trace shows those
  // bytes as '*'.  A secret split by a flush has a range in each buffer.
  // With more ranges than room the trace masks the whole buffer.
  struct sqli_secret_range secret_ranges[SQLI_SECRET_RANGES];
  int secret_range_count;
  int secret_mask_all;
  long written;  // bytes written to the stream so far
  // Messages held back by an optimised-message connection; queued_mark is
  // what written was when they were queued.
  int queued;
  long queued_mark;
};

// A new stream over transport for association; none after -406.
struct sqli_stream* sqli_stream_new(const struct sqli_transport* transport, void* association,
                                    struct sql_conn* owner);
void sqli_stream_free(struct sqli_stream* s);
// Prepares the stream of a new or re-used connection: 0 or -1.
int sqli_stream_reset(struct sqli_stream* s);

// Writers: 0, or -1 when a flush failed (sqlcode set).
int sqli_put_short(struct sqli_stream* s, int value);
int sqli_put_long(struct sqli_stream* s, int32_t value);
int sqli_put_byte(struct sqli_stream* s, int value);
int sqli_put_pad(struct sqli_stream* s);
int sqli_put_bytes(struct sqli_stream* s, const void* data, int n);
int sqli_put_padded(struct sqli_stream* s, const void* data, int n);
int sqli_put_counted(struct sqli_stream* s, const void* data, int n);
int sqli_put_float(struct sqli_stream* s, double value);
int sqli_put_double(struct sqli_stream* s, double value);
int sqli_put_decimal(struct sqli_stream* s, const decimal_value* value);
int sqli_put_blob_desc(struct sqli_stream* s, const blob_desc* desc);

// Readers.  A failed receive reads as 0xFF bytes (a code of -1).
int sqli_get_short(struct sqli_stream* s);
int sqli_get_ushort(struct sqli_stream* s);
int32_t sqli_get_long(struct sqli_stream* s);
int sqli_get_byte(struct sqli_stream* s);
void sqli_get_bytes(struct sqli_stream* s, void* buffer, int n);
void sqli_get_padded(struct sqli_stream* s, void* buffer, int n);
void sqli_skip(struct sqli_stream* s, int n);
void sqli_skip_shorts(struct sqli_stream* s, int n);
// Discards count blob values sent as chunks; -1 when a chunk does not
// begin with code 39.
int sqli_skip_blob_chunks(struct sqli_stream* s, int count);

// Writes n bytes as sqli_put_bytes does, as a secret: the protocol trace
// shows each of them as '*', in whichever send buffer it falls.
int sqli_put_secret(struct sqli_stream* s, const void* data, int n);

// Hands the unsent bytes to the layer and gets a fresh send buffer.
int sqli_flush(struct sqli_stream* s);

// Stable trace: the connection identifier printed in the protocol trace is
// 0x1 instead of the association handle, so that traces can be compared.
void sqli_trace_set_stable(int on);

// The current connection's stream, or none after -1803.
struct sqli_stream* sqli_current_stream(struct sql_runtime* rt);
// Appends bytes to the current connection's stream (the put_bytes slot of
// the runtime's operation table): 0 or -1 with sqlcode set.
int sqli_runtime_put_bytes(struct sql_runtime* rt, const void* data, int n);

#ifdef __cplusplus
}
#endif
