// The runtime state: created by the first runtime call with the autofree
// and deferred-prepare options from the environment, and on every call the
// check that the client locale is set up.  Also the runtime's per-thread
// block and its operation table.
#include "sql/runtime.h"

#include <string.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"

namespace {

sql_runtime* the_runtime = nullptr;
thread_local sql_thread_block thread_block = {0, "00000", nullptr, 0, 0, 0, 0, 0, 0, 0, {}, {}};

// The statement, cursor and connection code.
const sql_runtime_ops builtin_ops = {
    conn_open_implicit, sql_release_statement, sql_close, sql_free, sql_send_queued,
    blob_fetch_column,  sqli_runtime_put_bytes};
// The table in use: a copy of the one installed, its empty slots filled
// from the built-in one.
sql_runtime_ops current_table = builtin_ops;
const sql_runtime_ops* current_ops = &builtin_ops;

void read_options(sql_runtime* rt) {
  const char* autofree = env_get("QMX_AUTOFREE");
  if (autofree != nullptr && strcmp(autofree, "1") == 0) {
    rt->options =
        static_cast<unsigned char>((rt->options | RT_OPT_AUTOFREE_ON) & ~RT_OPT_AUTOFREE_OFF);
  } else if (autofree != nullptr && strcmp(autofree, "0") == 0) {
    rt->options =
        static_cast<unsigned char>((rt->options | RT_OPT_AUTOFREE_OFF) & ~RT_OPT_AUTOFREE_ON);
  }
  rt->options = static_cast<unsigned char>(rt->options & ~RT_OPT_DEFERRED_PREPARE);
  const char* deferred = env_get("QMX_DEFERRED_PREPARE");
  if (deferred != nullptr && strcmp(deferred, "1") == 0) rt->options |= RT_OPT_DEFERRED_PREPARE;
}

sql_runtime* create_runtime() {
  auto* rt = static_cast<sql_runtime*>(sql_calloc(1, sizeof(sql_runtime)));
  if (rt == nullptr) return nullptr;
  rt->ansiwarn_probe_pending = 1;
  rt->ca = &sqlca;
  rt->thread_sqlcode = &thread_block.sqlcode;
  rt->sqlstate = thread_block.sqlstate;
  the_runtime = rt;
  sql_clear_sqlca(rt);
  read_options(rt);
  return rt;
}

}  // namespace

extern "C" sql_thread_block* sql_thread_block_get(void) { return &thread_block; }

extern "C" sql_runtime* sql_runtime_peek(void) { return the_runtime; }

extern "C" sql_runtime* sql_runtime_state(void) {
  sql_runtime* rt = the_runtime;
  if (rt == nullptr) {
    rt = create_runtime();
    if (rt == nullptr) {
      // Nothing to record the condition in: the code alone.
      sqlca.sqlcode = SQL_E_NOMEM;
      thread_block.sqlcode = SQL_E_NOMEM;
      memcpy(thread_block.sqlstate, "QM000", 6);
      return nullptr;
    }
  }
  if (rt->startup_guard == 0) {
    int status = loc_ensure();
    if (status != 0) {
      rt->startup_guard = 1;
      // The failure is this statement's one condition: an entry point that
      // returns here never reached its own statement start, and conditions
      // must not pile up over failed calls.
      sql_clear_sqlca(rt);
      sql_set_error(status);
      rt->startup_guard = 0;
      return nullptr;
    }
  }
  return rt;
}

extern "C" const sql_runtime_ops* sql_runtime_ops_get(void) { return current_ops; }

extern "C" void sql_runtime_set_ops(const sql_runtime_ops* ops) {
  if (ops == nullptr) {
    current_ops = &builtin_ops;
    return;
  }
  sql_runtime_ops t = *ops;
  if (t.open_implicit == nullptr) t.open_implicit = builtin_ops.open_implicit;
  if (t.release_statement == nullptr) t.release_statement = builtin_ops.release_statement;
  if (t.close_cursor == nullptr) t.close_cursor = builtin_ops.close_cursor;
  if (t.free_cursor == nullptr) t.free_cursor = builtin_ops.free_cursor;
  if (t.send_queued == nullptr) t.send_queued = builtin_ops.send_queued;
  if (t.fetch_blob == nullptr) t.fetch_blob = builtin_ops.fetch_blob;
  if (t.put_bytes == nullptr) t.put_bytes = builtin_ops.put_bytes;
  current_table = t;
  current_ops = &current_table;
}

extern "C" void sql_runtime_forget_for_test(void) { the_runtime = nullptr; }

extern "C" void sql_redirect_free(sql_redirect* r) {
  sql_mem_free(r->server);
  sql_mem_free(r->database);
  sql_mem_free(r->text3);
  sql_mem_free(r->text4);
  r->server = r->database = r->text3 = r->text4 = nullptr;
}
