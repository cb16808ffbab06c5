// Entry points of the runtime that are not built yet: each fails with
// "no current connection" so that a caller never takes it for a success.
#include "sql/sql_api.h"
#include "sql/sql_errors.h"

namespace {
// Statement, cursor, transaction and connection calls here end in not_yet, which reports -1803
// through sql_set_error, so sqlcode and the SQLSTATE are set just as for any other failure.
// Arguments are ignored, and output areas stay as the caller left them. Only sql_sqlca and
// sql_sqlcode hand out real state: the process-wide sqlca that not_yet has written.
int not_yet() { return sql_set_error(SQL_E_NO_CONNECTION); }
}  // namespace

extern "C" {
// The code from not_yet is dropped because a pointer result cannot carry it; a caller that gets
// null reads the reason from sqlcode.
sql_stmt* sql_prepare(const char*, const char*) { not_yet(); return nullptr; }
int sql_execute(sql_stmt*, sqlda*, const char*, const sql_typed_list*, sqlda*, const char*, int,
                int) { return not_yet(); }
int sql_exec_static(sql_static_stmt*, char* const*, int, sqlvar*, const sql_typed_list*) {
  return not_yet();
}
int sql_select_into(sql_stmt*, char* const*, int, sqlvar*, int, sqlvar*, int) { return not_yet(); }
int sql_describe(sql_stmt*, sqlda**, const char*) { return not_yet(); }
// Leaves the sqlca alone, so an error reported before the call can still be read after it.
void sql_free_sqlda(sqlda*) {}
int sql_open(sql_stmt*, sqlda*, const char*, const sql_typed_list*, int, int) { return not_yet(); }
int sql_fetch(sql_stmt*, const sql_host_list*, sqlda*, const char*, const sql_fetch_spec*) {
  return not_yet();
}
int sql_close(sql_stmt*) { return not_yet(); }
int sql_free(sql_stmt*) { return not_yet(); }
int sql_set_autofree(sql_stmt*, int) { return not_yet(); }
int sql_put(sql_stmt*, sqlda*, const char*) { return not_yet(); }
int sql_flush(sql_stmt*) { return not_yet(); }
int sql_begin_work(void) { return not_yet(); }
int sql_commit_work(void) { return not_yet(); }
int sql_rollback_work(void) { return not_yet(); }
int sql_database(const char*, int) { return not_yet(); }
int sql_close_database(void) { return not_yet(); }
int sql_connect(const char*, const char*, const char*, const char*) { return not_yet(); }
int sql_set_connection(const char*) { return not_yet(); }
int sql_set_connection_dormant(void) { return not_yet(); }
int sql_disconnect(int, const char*) { return not_yet(); }
struct sqlca* sql_sqlca(void) { return &sqlca; }
int sql_sqlcode(void) { return sqlca.sqlcode; }
}
