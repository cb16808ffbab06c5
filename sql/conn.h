// The connection record and the process-wide connection state: the record
// holds the statement list, the database flags learned from the server and
// the switches read from the environment when the connection was made.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sql_runtime;
struct sql_stmt_cell;
struct sqli_stream;

// Indices of the database flags (sqlwarn1, 2, 3, 4, 6 and 7).
enum {
  CONN_FLAG_W1 = 0,
  CONN_FLAG_ANSI = 1,  // sqlwarn2: ANSI-mode database
  CONN_FLAG_W3 = 2,
  CONN_FLAG_FLOAT_DECIMAL = 3,  // sqlwarn4: floats go to the server as DECIMAL
  CONN_FLAG_W6 = 4,
  CONN_FLAG_W7 = 5,
  CONN_FLAG_COUNT = 6
};

enum { CONN_CAP_V6 = 0x01, CONN_CAP_AUTOFREE = 0x02, CONN_CAP_DEFERRED_DESCRIBE = 0x40 };

struct sql_conn {
  char* target;
  char* name;
  char* user;
  char* password;
  int capabilities;
  int db_open;
  short db_flags[CONN_FLAG_COUNT];
  short optofc;
  short optmsg;
  struct sql_stmt_cell* statements;
  struct sql_stmt_cell* retired_statements;  // released by a database statement, still held
  short saved_reply_pending;
  int release_word;
  struct sqli_stream* stream;
  unsigned char usable;
  char* server_name;
  const char* delimident;
  int busy;
  struct sql_conn* next;  // the list of named connections, or of lost ones
  int lost;               // the association has ended; freed when the entry point returns
  // The insert cursor whose last buffer went out with its reply unread,
  // and 1 while that cursor's own PUT or FLUSH starts (the reply is its).
  struct sql_stmt* unanswered;
  short unanswered_hold;
};

struct sql_conn_state {
  int state;  // 0 before the first connection, then 1
  struct sql_conn* default_conn;
  int default_kind;
  struct sql_conn* named;    // connections made by CONNECT TO, newest first
  struct sql_conn* lost;     // connections ended inside a reply, not yet retired
  struct sql_conn* retired;  // ended connections whose records callers may still hold
  int entry_depth;           // entry points running (nested calls count)
};
struct sql_conn_state* sql_conn_state_get(void);

// Makes sure a current connection exists; returns sqlcode.
int conn_ensure(struct sql_conn* record, struct sql_runtime* rt);
// A new record (texts copied, none allowed); none after -406.
struct sql_conn* conn_new(const char* target, const char* name, const char* user,
                          const char* password, struct sql_runtime* rt);
// Frees the record, its texts, its statement records and its stream.
void conn_free(struct sql_conn* record);
void conn_make_current(struct sql_conn* record, struct sql_runtime* rt);

// ---- connection set-up ---------------------------------------------------
// Starts the association layer once per thread: 0 or -1 (sqlcode set).
int sql_client_start(struct sql_runtime* rt);
struct sqli_connect_reply;
struct asf_db_item;
// Opens the association of record (item: a ready database item, or none).
int conn_open_association(struct sql_conn* record, const struct asf_db_item* item,
                          struct sql_runtime* rt);
int conn_check_reply(const struct sqli_connect_reply* reply, struct sql_runtime* rt);
int conn_server_info(struct sql_conn* record, struct sql_runtime* rt);
int conn_version_exchange(struct sql_runtime* rt, int* flags);
// The capability flags of a server version text.
int conn_capabilities_of(const char* version);
struct env_list;
int sqli_send_environment(const struct env_list* list, struct sql_runtime* rt);
enum { DB_SPEC_SERVER_SIZE = 19, DB_SPEC_DATABASE_SIZE = 129 };
int db_spec_split(const char* text, char* server, char* database, int* path_flag,
                  int* double_slash);
// The DBPATH text (free with sql_mem_free), or none with sqlcode set.
char* dbpath_from_servers(struct sql_runtime* rt);

// ---- connection manager ----------------------------------------------------
int conn_open_implicit(struct sql_runtime* rt);
int conn_activate(struct sql_conn* record, struct sql_runtime* rt);
int conn_busy_mark(struct sql_conn* record);
void conn_busy_clear(struct sql_conn* record);
int conn_transaction_open(struct sql_conn* record, int code, struct sql_runtime* rt);
enum { CONN_DISCONNECT_CURRENT = 3, CONN_DISCONNECT_IMPLICIT = 4 };
int conn_disconnect(int kind, const char* name, int abort_word, int no_start);
int conn_end_one(struct sql_conn* record, int abort_word, struct sql_runtime* rt);
int conn_release(struct sql_conn* record, struct sql_runtime* rt);
int conn_abort(struct sql_conn* record, int abort_word, struct sql_runtime* rt);
void conn_drop_current(struct sql_runtime* rt);
int conn_redirect(struct sql_runtime* rt);
int conn_is_implicit_current(struct sql_runtime* rt);
int env_session_send(struct sql_conn* record, struct sql_runtime* rt);
// Takes the current connection out of use after its association ended in
// a reply: it is freed when the outermost entry point returns.
void conn_mark_lost(struct sql_runtime* rt);
// Retires the lost connections (nothing while an entry point runs): their
// streams and the data of their records are freed, and the records are
// marked lost, so that a caller still holding one gets an error instead of
// reading freed memory.  The records' memory goes with conn_free_all.
void conn_reap_lost(void);
// Entry points bracket their work with these, so that a connection lost
// inside is freed only when the outermost one returns.
void sql_entry_begin(void);
void sql_entry_end(void);
// Frees every connection (tests).
void conn_free_all(void);

#ifdef __cplusplus
}
#endif
