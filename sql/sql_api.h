// The runtime's entry points as the tools call them: statements, cursors,
// the insert cursor, transactions, databases, connections and the sqlca.
// Every entry point starts the statement (the sqlca cleared), returns
// sqlcode and leaves its outcome in the sqlca.
#pragma once

#include "base/types/typed_value.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Typed input values (used when no sqlvar entries are given).
struct sql_typed_list {
  int count;
  const typed_value* values;
};

// A statement executed from its text, kept by the caller between runs.
struct sql_static_stmt {
  short type;       // 0 before the first execution
  short server_id;  // -1 none
};

// FETCH directions.
enum sql_fetch_direction {
  SQL_FETCH_NEXT = 1,
  SQL_FETCH_PRIOR = 2,
  SQL_FETCH_FIRST = 3,
  SQL_FETCH_LAST = 4,
  SQL_FETCH_CURRENT = 5,
  SQL_FETCH_ABSOLUTE = 6,
  SQL_FETCH_RELATIVE = 7
};

struct sql_fetch_spec {
  int position;   // ABSOLUTE / RELATIVE
  int direction;  // sql_fetch_direction
  int flag;       // 1: a NULL into a host variable without indicator is -467
};

// OPEN modes.
enum { SQL_OPEN_ORDINARY = 0, SQL_OPEN_NO_INSERT = 1, SQL_OPEN_KEPT_BACK = 2 };
// SET AUTOFREE modes (any other value: this record only).
enum { SQL_AUTOFREE_ALL_ON = 1, SQL_AUTOFREE_ALL_OFF = 2, SQL_AUTOFREE_RECORD = 0 };
// DISCONNECT kinds.
enum {
  SQL_DISCONNECT_NAMED = 1,
  SQL_DISCONNECT_ALL = 2,
  SQL_DISCONNECT_CURRENT = 3,
  SQL_DISCONNECT_DEFAULT = 4
};

// ---- records -----------------------------------------------------------
// The statement or cursor record of name on the current connection,
// created when missing (kind STMT_KIND_*); none on failure.
struct sql_stmt* sql_stmt_lookup(const char* name, int kind);

// ---- statements --------------------------------------------------------
// PREPARE name FROM text: the statement record, or none (sqlcode set).
struct sql_stmt* sql_prepare(const char* name, const char* text);
// EXECUTE a prepared statement with inputs (a descriptor name, else the
// sqlda, else typed values) and outputs (descriptor name, else sqlda).
int sql_execute(struct sql_stmt* record, struct sqlda* input, const char* input_desc,
                const struct sql_typed_list* input_values, struct sqlda* output,
                const char* output_desc, int reserved, int flag);
// Runs a statement text (pieces, NULL-terminated) with input host entries.
int sql_exec_static(struct sql_static_stmt* record, char* const* pieces, int input_count,
                    struct sqlvar* inputs, const struct sql_typed_list* input_values);
// Singleton SELECT ... INTO (record none: a work record is used).
int sql_select_into(struct sql_stmt* record, char* const* pieces, int input_count,
                    struct sqlvar* inputs, int output_count, struct sqlvar* outputs, int flag);
// DESCRIBE into a new sqlda (*out, free with sql_free_sqlda) or into the
// named descriptor.
int sql_describe(struct sql_stmt* record, struct sqlda** out, const char* desc_name);
void sql_free_sqlda(struct sqlda* descriptor);
// PREPARE sends nothing while deferred prepare is on (mode 1 on, 0 off).
int sql_set_deferred_prepare(int mode);

// ---- cursors -------------------------------------------------------------
// DECLARE on a text, and DECLARE on a prepared statement (DECLARE_* flags).
int sql_declare(struct sql_stmt* cursor, const char* cursor_name, char* const* text,
                const struct sql_host_list* inputs, const struct sql_host_list* outputs, int flags);
int sql_declare_prepared(struct sql_stmt* cursor, const char* cursor_name,
                         struct sql_stmt* statement, int flags);
// OPEN with inputs (descriptor name, else sqlda, else typed values); mode
// SQL_OPEN_*; flag 1 asks for the newer open message.
int sql_open(struct sql_stmt* record, struct sqlda* input, const char* input_desc,
             const struct sql_typed_list* input_values, int mode, int flag);
// FETCH into the named descriptor, else the sqlda, else the DECLARE's
// outputs; position holds the position variable of a scroll fetch (none
// allowed); spec none is FETCH NEXT.
int sql_fetch(struct sql_stmt* record, const struct sql_host_list* position, struct sqlda* output,
              const char* output_desc, const struct sql_fetch_spec* spec);
int sql_close(struct sql_stmt* record);
// FREE a cursor or statement; the record is gone afterwards.
int sql_free(struct sql_stmt* record);
int sql_set_autofree(struct sql_stmt* record, int mode);

// ---- insert cursor -------------------------------------------------------
// PUT one row (descriptor name, else sqlda, else the OPEN's inputs).
int sql_put(struct sql_stmt* cursor, struct sqlda* values, const char* desc_name);
// FLUSH the buffered rows; sqlerrd[2] holds the rows the server inserted.
int sql_flush(struct sql_stmt* cursor);
// 1: the insert cursor sends a full buffer without waiting for its reply,
// which its next PUT, FLUSH or CLOSE reads (a failure of that buffer is
// reported there, with sqlerrd[2] the rows the server took); 0: every
// send waits for its reply.  0, or -1 for no cursor.
int sql_put_overlap(struct sql_stmt* cursor, int on);
// Reads the reply to the cursor's buffer sent without waiting, if any,
// sending nothing: 0 with sqlerrd[2] the rows the server took, or the
// failure as PUT reports it.
int sql_put_settle(struct sql_stmt* cursor);
// After a PUT, FLUSH or settle that reported the failure of an earlier
// buffer: the rows put after that buffer (the failing call's own row
// included), which were dropped unsent and are the last ones put.
int sql_put_dropped(const struct sql_stmt* cursor);

// ---- transactions and databases -------------------------------------------
int sql_begin_work(void);
int sql_commit_work(void);
int sql_rollback_work(void);
// DATABASE name [EXCLUSIVE]; sqlwarn1 logged, sqlwarn2 ANSI mode.
int sql_database(const char* name, int exclusive);
int sql_close_database(void);

// ---- connections -----------------------------------------------------------
// CONNECT TO target [AS name] [USER user USING password]; target none is
// the default server.
int sql_connect(const char* target, const char* name, const char* user, const char* password);
// SET CONNECTION name; name none or "DEFAULT" is the implicit connection.
int sql_set_connection(const char* name);
// SET CONNECTION CURRENT DORMANT: no connection is current afterwards.
int sql_set_connection_dormant(void);
// DISCONNECT CURRENT / ALL / DEFAULT / name.
int sql_disconnect(int kind, const char* name);

// ---- the sqlca -------------------------------------------------------------
struct sqlca* sql_sqlca(void);
int sql_sqlcode(void);
// sql_sqlstate() is in sql/sqlca.h: the five-character SQLSTATE.

#ifdef __cplusplus
}
#endif
