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
  CONN_FLAG_ANSI = 1,          // sqlwarn2: ANSI-mode database
  CONN_FLAG_W3 = 2,
  CONN_FLAG_FLOAT_DECIMAL = 3, // sqlwarn4: floats go to the server as DECIMAL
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
  short saved_reply_pending;
  int release_word;
  struct sqli_stream* stream;
  unsigned char usable;
  char* server_name;
  const char* delimident;
  int busy;
};

struct sql_conn_state {
  int state;                   // 0 before the first connection, then 1
  struct sql_conn* default_conn;
  int default_kind;
};
struct sql_conn_state* sql_conn_state_get(void);

// Makes sure a current connection exists; returns sqlcode.
int conn_ensure(struct sql_conn* record, struct sql_runtime* rt);
// A new record (texts copied, none allowed); none after -406.
struct sql_conn* conn_new(const char* target, const char* name, const char* user,
                          const char* password, struct sql_runtime* rt);
// Frees the record, its texts and its statement records.
void conn_free(struct sql_conn* record);
void conn_make_current(struct sql_conn* record, struct sql_runtime* rt);

#ifdef __cplusplus
}
#endif
