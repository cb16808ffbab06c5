// The SQL messages: the codes the client sends and the reply codes it
// parses, the writers of the statement-level requests, and the reply loop
// with one reader per reply code.  Every request is a run of messages
// ended by code 12; its reply is read up to the server's code 12 (or 56).
#pragma once

#include "base/types/typed_value.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sql_runtime;
struct sql_stmt;
struct sql_host_list;
struct sqli_stream;

enum sqli_client_messages {
  SQ_COMMAND = 1,  // statement text
  SQ_PREPARE = 2,
  SQ_CURNAME = 3,
  SQ_ID = 4,
  SQ_BIND = 5,
  SQ_OPEN = 6,
  SQ_EXECUTE = 7,
  SQ_FETCH = 9,
  SQ_CLOSE = 10,
  SQ_RELEASE = 11,
  SQ_EOT = 12,        // end of request
  SQ_FETCH_ONE = 16,  // singleton SELECT
  SQ_INSERT_ROWS = 17,
  SQ_COMMIT = 19,
  SQ_ROLLBACK = 20,
  SQ_DESCRIBE = 22,
  SQ_SCROLL_FETCH = 23,
  SQ_SCROLL = 24,
  SQ_BEGIN = 35,
  SQ_DBOPEN = 36,
  SQ_DBCLOSE = 37,
  SQ_BLOB_FETCH = 38,
  SQ_BLOB_CHUNK = 39,
  SQ_BLOB_ABORT = 40,
  SQ_BLOB_INPUTS = 41,
  SQ_HOLD = 43,
  SQ_AFTER_DESCRIBE = 49,
  SQ_VERSION = 53,
  SQ_EXIT = 56,
  SQ_PROC_VALUES = 59,
  SQ_ENVIRONMENT = 81,
  SQ_TXN_QUERY = 84,
  SQ_OPEN2 = 87,
  SQ_BLOB_REFETCH = 92,
  SQ_AUTOFREE = 108,
  SQ_DEFERRED_DESCRIBE = 111
};

enum sqli_server_messages {
  SR_DESCRIBE = 8,
  SR_CLOSED = 10,
  SR_EOT = 12,
  SR_ERROR = 13,
  SR_TUPLE = 14,
  SR_DONE = 15,
  SR_ERROR_ROWS = 18,
  SR_POSITION = 25,
  SR_BLOB_CHUNK = 39,
  SR_VERSION = 53,
  SR_VALUES = 55,
  SR_EXIT = 56,
  SR_TXN_STATE = 84,
  SR_REDIRECT = 86
};

// Error numbers of the requests and replies.
enum {
  SQLI_E_INVALID_CHAR = -202,
  SQLI_E_TUPLE_SIZE = -403,
  SQLI_E_NOMEM = -406,
  SQLI_E_NO_ERROR_CODE = -407,
  SQLI_E_PROTOCOL = -408,
  SQLI_E_TOO_LONG = -460,
  SQLI_E_IGNORED = -619,          // an error reply whose rest is read and dropped
  SQLI_E_NO_TEXT = -368,          // an error reply without a message part
  SQLI_E_NOT_CONVERTIBLE = -1260  // a bind of an unknown host type or an out-of-range DECIMAL
};

enum { SQLI_TEXT_MAX = 65535 };

// ---- requests --------------------------------------------------------------
// Each writer returns 0, or -1 with sqlcode set (nothing is written when a
// text check fails).
int sql_count_markers(char* const* pieces);
int sqli_send_text(char* const* pieces, int markers, struct sql_runtime* rt);
int sqli_send_prepare(const char* text, struct sql_runtime* rt);
int sqli_send_id(int server_id, struct sql_runtime* rt);
// Message code (5) with the count and the items: the host list when it
// has entries, else count typed values.
int sqli_send_bind(int code, const struct sql_host_list* hosts, const typed_value* values,
                   int count, struct sql_runtime* rt);
int sqli_send_cursor_name(const struct sql_stmt* record, struct sql_runtime* rt);
int sqli_send_fetch(int size, struct sql_runtime* rt);
int sqli_send_scroll_fetch(int direction, int position, int size, struct sql_runtime* rt);
int sqli_send_insert_rows(const struct sql_stmt* record, struct sql_runtime* rt);
int sqli_send_open_database(const char* name, int exclusive, struct sql_runtime* rt);
int sqli_send_rollback(struct sql_runtime* rt);
// One code without a body (6, 7, 10, 11, 16, 19, 22, 24, 35, 37, 43, 49,
// 56, 59, 87, 108, 111).
int sqli_send_code(int code, struct sql_runtime* rt);
// Writes 12, flushes and marks the reply pending.
int sqli_end_request(struct sql_runtime* rt);

// ---- replies ---------------------------------------------------------------
// Reply modes.  SQLI_REPLY_QUEUE, on a connection made with OPTMSG=1,
// holds the request's messages back in the send buffer: they go with the
// next request, whose reply answers them too (or with the flush of
// sql_set_error, sql_send_queued).
// SQLI_REPLY_SENT reads the reply to a request already ended and sent.
enum { SQLI_REPLY_NOW = 0, SQLI_REPLY_QUEUE = 1, SQLI_REPLY_SENT = 2 };
// Ends the request and reads the reply into the record (none allowed);
// the outcome is in the sqlca.
void sqli_read_reply(struct sql_stmt* record, int mode, struct sql_runtime* rt);
void sqli_read_simple_reply(struct sql_runtime* rt);
// Error replies while they come, then 12 ends, 56 is a server exit, any
// other code a protocol error.
void sqli_reply_tail(int code, struct sql_runtime* rt);

// Readers of one reply each, the code already read.  0, or -1 when the
// reply is garbled and the stream can no longer be trusted.
int sqli_read_error(struct sqli_stream* s, struct sql_runtime* rt);
int sqli_read_error_rows(struct sqli_stream* s, struct sql_runtime* rt);
int sqli_read_values(struct sqli_stream* s, struct sql_runtime* rt);
int sqli_read_done(struct sqli_stream* s, struct sql_stmt* record, struct sql_runtime* rt);
int sqli_read_describe(struct sqli_stream* s, struct sql_stmt* record, struct sql_runtime* rt);
int sqli_read_tuple(struct sqli_stream* s, struct sql_stmt* record, struct sql_runtime* rt);
int sqli_read_position(struct sqli_stream* s, struct sql_stmt* record, struct sql_runtime* rt);
int sqli_read_redirect(struct sqli_stream* s, struct sql_runtime* rt);

// The process-wide fetch-array size (0: one row a FETCH).
int sql_fetch_array_size(void);
void sql_set_fetch_array_size(int rows);
// Message 36 with the database name (converted to the server code set
// when a converter is loaded and no DBAPICODE translation is on) and the
// exclusive flag; nothing is written when the conversion fails.
int sqli_send_database(const char* name, int exclusive, struct sql_runtime* rt);

// The size of the fetch buffer of a described record.
int sql_fetch_buffer_size(const struct sql_stmt* record, int has_blob);

// What the reply loop asks of the connection manager.  The defaults end
// the current connection locally (its stream and record freed, the side
// word 0, so that the next statement connects again).
struct sqli_conn_hooks {
  // After reply 56 has been acknowledged.
  void (*server_exit)(struct sql_runtime* rt);
  // After a protocol error (an unknown or garbled reply, a failed send).
  void (*protocol_error)(struct sql_runtime* rt);
};
void sqli_set_conn_hooks(const struct sqli_conn_hooks* hooks);
// A protocol error: -408 unless an error is already set, then the
// connection is ended through the hooks.
void sqli_protocol_error(struct sql_runtime* rt);
// The built-in end of the current connection.
void sqli_drop_current_locally(struct sql_runtime* rt);

#ifdef __cplusplus
}
#endif
