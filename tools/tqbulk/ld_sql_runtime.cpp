// The load's SQL entry points over the runtime (sql/sql_api.h).
#include "sql/sql_api.h"
#include "tools/tqbulk/ld_load.h"

namespace {

// Adapts the SQL runtime's calls to the table of entry points that the load runs on. The wrappers
// cast opaque handles back to statements, fill in the arguments the load does not vary and pass
// the runtime's result on; rt_prepare and rt_declare_open turn a failure into a null handle. The
// program hands the table to ld_set_sql_ops before the first call of ld_sql.
sql_stmt* S(ld_stmt s) { return static_cast<sql_stmt*>(s); }

int rt_database(const char* name) { return sql_database(name, 0); }

ld_stmt rt_prepare(const char* name, const char* text) {
  sql_stmt* s = sql_prepare(name, text);
  // The SQLCODE decides, not the pointer: a negative code gives null even when a statement came
  // back.
  return sql_sqlcode() < 0 ? nullptr : s;
}

int rt_describe(ld_stmt s, sqlda** out) { return sql_describe(S(s), out, nullptr); }

ld_stmt rt_declare_open(const char* name, ld_stmt stmt) {
  sql_stmt* c = sql_stmt_lookup(name, STMT_KIND_CURSOR);
  if (c == nullptr) return nullptr;
  if (sql_declare_prepared(c, name, S(stmt), 0) != 0) return nullptr;
  if (sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0) != 0) return nullptr;
  return c;
}

int rt_open(ld_stmt c) { return sql_open(S(c), nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0); }
int rt_put(ld_stmt c, sqlda* row) { return sql_put(S(c), row, nullptr); }
int rt_flush(ld_stmt c) { return sql_flush(S(c)); }
int rt_close(ld_stmt c) { return sql_close(S(c)); }
int rt_free(ld_stmt c) { return sql_free(S(c)); }
int rt_execute(ld_stmt s) {
  return sql_execute(S(s), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

int rt_overlap(ld_stmt c, int on) { return sql_put_overlap(S(c), on); }
int rt_settle(ld_stmt c) { return sql_put_settle(S(c)); }
int rt_dropped(ld_stmt c) { return sql_put_dropped(S(c)); }

int rt_select_into(const char* text, int nin, sqlvar* in, int nout, sqlvar* out) {
  // The runtime takes the text as a list of pieces ended by a null pointer; here there is one
  // piece.
  char* pieces[] = {const_cast<char*>(text), nullptr};
  return sql_select_into(nullptr, pieces, nin, in, nout, out, 0);
}

// Filled by position, so the order must match ld_sql_ops; rt_open, rt_flush and rt_close share one
// signature, and swapping them would still compile.
const ld_sql_ops runtime_ops = {
    sql_begin_work, sql_commit_work, sql_rollback_work, rt_database,     sql_close_database,
    rt_prepare,     rt_describe,     sql_free_sqlda,    rt_declare_open, rt_open,
    rt_put,         rt_flush,        rt_close,          rt_free,         rt_execute,
    rt_select_into, sql_sqlca,       rt_overlap,        rt_settle,       rt_dropped};

}  // namespace

extern "C" const ld_sql_ops* ld_runtime_sql_ops(void) { return &runtime_ops; }
