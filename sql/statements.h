// What the statement, cursor and insert-cursor code shares inside the
// runtime: resolving input and output values, the ANSI-mode value check,
// the prepare step, releasing a statement on the server, the database
// statement step and the end of a transaction for cursors.
#pragma once

#include "base/types/typed_value.h"
#include "sql/sqlda.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sql_runtime;
struct sql_stmt;
struct sql_typed_list;

// The values of one statement: host entries, or typed values when there
// are no entries.
struct sql_values {
  struct sql_host_list hosts;
  const typed_value* values;
  int value_count;
  struct sqlda* descriptor;  // the named descriptor or the sqlda given, or none
};

// Inputs: the named descriptor (-469 when there is none), else the sqlda,
// else the record's own list (fallback), else the typed values.  0 or -1.
int sql_resolve_values(const char* desc_name, struct sqlda* given,
                       const struct sql_host_list* fallback, const struct sql_typed_list* typed,
                       struct sql_values* out);

// ANSI-mode check that character inputs hold a NUL within their length:
// 0 or -1 (-766 set).  Nothing is checked outside ANSI-mode databases.
int sql_check_values(const struct sql_values* values, struct sql_runtime* rt);
// The statement type a text begins with: 2, 6, 56 or -1.
int sql_statement_type_guess(const char* text);

// Sends the prepare of text for record (message 2, then 111 or 22, and
// 49); reads the reply unless the statement is deferred.  0 or -1.
int sql_prepare_send(struct sql_stmt* record, const char* text, struct sql_runtime* rt);
// The deferred PREPARE: nothing is sent.
struct sql_stmt* sql_prepare_deferred(const char* name, const char* text);

// Binds (message 5) and the blob inputs that follow them: 0 or the
// failure (not yet set in the sqlca, so that the reply can be read first).
int sql_send_values(const struct sql_values* values, struct sql_runtime* rt);

// Messages 4 and 11 for the record's server id, and the reply.
int sql_release_statement(struct sql_stmt* record, struct sql_runtime* rt);
// Sends the optimised messages queued on the current connection (CLOSE and
// statement releases under OPTMSG=1) with an end of request and reads
// their reply: 1 when there were any, else 0.  Nothing is sent while a
// request is being written after them.
int sql_send_queued(struct sql_runtime* rt);

// After a database statement of type succeeded.
int sql_database_step(int type, struct sql_runtime* rt);
// COMMIT (35) or ROLLBACK (36): insert cursors send or drop their rows,
// cursors without hold are closed.  Returns sqlcode.
int sql_cursors_at_txn_end(int type, struct sql_runtime* rt);

// 1 when the optimised open applies to record.
int sql_optofc_applies(const struct sql_stmt* record, struct sql_runtime* rt);
// Fills a named descriptor with record's columns (DESCRIBE INTO): 0, or
// sqlcode (-479 when it holds too few entries).
int sql_describe_into(const struct sql_stmt* record, struct sqlda* descriptor,
                      struct sql_runtime* rt);
// 1 when record is an insert cursor with rows waiting.
int sql_insert_rows_waiting(const struct sql_stmt* record);
// Sends an insert cursor's waiting rows and reads the reply: sqlcode.
int sql_insert_flush_rows(struct sql_stmt* record, struct sql_runtime* rt);
// Drops an insert cursor's waiting rows (and the outcome of a sent buffer
// not yet reported).
void sql_insert_drop_rows(struct sql_stmt* record);
// Reads the reply to the current connection's unanswered insert buffer,
// if any, and keeps its outcome for the cursor; sqlca stays as it was.
void sql_insert_settle_aside(struct sql_runtime* rt);
// A record about to be emptied: its unanswered reply is read and its kept
// outcome dropped.
void sql_insert_forget(struct sql_stmt* record);

// A record whose connection ended: the error it gives.
// The error of a use of a retired record (-25587 or -404), set.
int sql_lost_record(const struct sql_stmt* record);

// Frees the runtime and everything it holds (tests).
void sql_runtime_reset_for_test(void);
void sql_client_reset_for_test(void);
void conn_server_exit(struct sql_runtime* rt);

#ifdef __cplusplus
}

// Brackets an entry point: a connection lost inside is freed on return.
struct SqlEntry {
  SqlEntry();
  ~SqlEntry();
  SqlEntry(const SqlEntry&) = delete;
  SqlEntry& operator=(const SqlEntry&) = delete;
};
#endif
