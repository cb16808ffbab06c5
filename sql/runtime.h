// The runtime's process-wide state, created by the first runtime call and
// never freed; the per-thread block of the runtime (sqlcode copy, SQLSTATE,
// the SQLSTATE map, the DBANSIWARN probe, the DBAPICODE tables); and the
// operation table through which records reach the statement, cursor and
// connection code that sends messages.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sql_conn;
struct sql_stmt;
struct sqlca;
struct diag_area;
struct sqlda;
struct sqlstate_entry;
struct sqlvar;

// Redirection data of reply 86, laid out as a connect request's database item.
struct sql_redirect {
  int kind;
  int flags;
  char* server;
  char* database;
  char* text3;
  char* text4;
  int word1;
  int word2;
};
// Frees the texts of a redirection and forgets them.
void sql_redirect_free(struct sql_redirect* r);

// Named-descriptor table.
struct sql_desc_entry {
  char* name;
  struct sqlda* descriptor;
};
struct sql_desc_node {
  struct sql_desc_node* next;
  struct sql_desc_entry entry;
};
struct sql_desc_table {
  unsigned buckets;
  struct sql_desc_node** heads;
};

enum {
  RT_OPT_DB_STATEMENT = 0x01,  // a database statement runs
  RT_OPT_AUTOFREE_ON = 0x02,
  RT_OPT_AUTOFREE_OFF = 0x04,
  RT_OPT_DEFERRED_PREPARE = 0x08
};

enum { RT_BLOB_BUFFER_SIZE = 1028, RT_CONV_BUFFER_SIZE = 4101, RT_TEXT_STEP = 512 };

struct sql_runtime {
  char* blob_send_buffer;
  char* conv_buffer;
  int conv_out_size;
  char* conv_out;
  unsigned ansiwarn_probe_pending;
  int pending_blobs;
  short reply_pending;
  struct sql_conn* current;
  struct sql_redirect redirect;
  short redirect_pending;
  struct sql_desc_table* descriptors;
  unsigned startup_guard;
  struct diag_area* diag;
  char diag_connection[256];
  char diag_server[256];
  unsigned char options;
  short connect_statement;
  int diag_capacity;
  char* text_buffer;
  int text_buffer_size;
  struct sqlca* ca;
  int* thread_sqlcode;
  char* sqlstate;
};

// The runtime state, or none (the failure is then in sqlcode).
struct sql_runtime* sql_runtime_state(void);
// The state if it exists, without creating it or touching the locale.
struct sql_runtime* sql_runtime_peek(void);

// 1 when DBANSIWARN is set; read once per thread, at the first need.
int sql_dbansiwarn_probe(struct sql_runtime* rt);

// Per-thread block of the runtime.
struct sql_thread_block {
  int sqlcode;
  char sqlstate[6];
  struct sqlstate_entry* map;
  int map_count;
  int map_loaded;
  int ansiwarn_probed;
  int ansiwarn_set;
  int reserved_count;
  int dbapicode_loaded;
  int translate_on;
  unsigned char to_client[256];
  unsigned char to_server[256];
};
struct sql_thread_block* sql_thread_block_get(void);

// What the runtime's record code needs from the code that talks to the
// server.  Each returns sqlcode (0 on success).
struct sql_runtime_ops {
  // Opens the implicit connection and makes it current.
  int (*open_implicit)(struct sql_runtime* rt);
  // Releases the statement's server id (messages 4 and 11) and reads the reply.
  int (*release_statement)(struct sql_stmt* record, struct sql_runtime* rt);
  // CLOSE and FREE of a cursor.
  int (*close_cursor)(struct sql_stmt* record);
  int (*free_cursor)(struct sql_stmt* record);
  // Sends optimised messages still queued on the current connection.
  int (*send_queued)(struct sql_runtime* rt);
  // Fetches one row's BYTE or TEXT column (its 56-byte descriptor in the
  // row) into a locator or a file host variable; *indicator gets -1, 0 or
  // 1 (cut).
  int (*fetch_blob)(struct sql_stmt* record, const unsigned char* column, int length,
                    struct sqlvar* host, short* indicator, struct sql_runtime* rt);
  // Appends bytes to the current connection's send stream; 0 or -1 with
  // sqlcode set.
  int (*put_bytes)(struct sql_runtime* rt, const void* data, int n);
};
const struct sql_runtime_ops* sql_runtime_ops_get(void);
// Installs a table (none puts the built-in one back).
void sql_runtime_set_ops(const struct sql_runtime_ops* ops);

// Forgets the process-wide state (tests only; records are not freed).
void sql_runtime_forget_for_test(void);

#ifdef __cplusplus
}
#endif
