// The process-wide sqlca, the start of a statement and the routines that
// report an outcome into the sqlca, the diagnostics area and the SQLSTATE.
#include "sql/sqlca.h"

#include <string.h>

#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_errors.h"
#include "sql/sqlstate_map.h"
#include "sql/statements.h"

struct sqlca sqlca = {0, "", "", {0, 0, 0, 0, 0, 0}, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};

namespace {

void set_sqlstate(const char* state) {
  char* buf = sql_thread_block_get()->sqlstate;
  memcpy(buf, state, 5);
  buf[5] = '\0';
}

void set_code(int code) {
  sqlca.sqlcode = code;
  sql_thread_block_get()->sqlcode = code;
}

// The SQLSTATE of the outcome now in sqlcode, from the map file.  The
// condition just recorded takes it as well, so that the diagnostics area
// tells the same as the SQLSTATE text.
void sqlstate_from_map(sql_runtime* rt, diag_condition* recorded) {
  int status = sqlstate_map_load();
  if (status != 0) {
    // Without the map the outcome stays what it is (a fetch loop still
    // sees 100); only its SQLSTATE is unknown, and the map's failure is
    // kept as a further condition.
    set_sqlstate("QM000");
    if (recorded != nullptr) memcpy(recorded->sqlstate, "QM000", 6);
    if (rt != nullptr) {
      int kept = sql_thread_block_get()->sqlcode;
      sql_thread_block_get()->sqlcode = status;
      diag_record_condition(rt);
      sql_thread_block_get()->sqlcode = kept;
    }
    return;
  }
  const sqlstate_entry* e = sqlstate_map_find(sqlca.sqlcode);
  diag_area* area = rt ? rt->diag : nullptr;
  diag_condition* first = area && area->count > 0 ? &area->records[0] : nullptr;
  if (e == nullptr) {
    set_sqlstate("QM000");
  } else if (sqlca.sqlcode != 0 || first == nullptr || first->sqlstate[0] == '\0') {
    set_sqlstate(e->sqlstate);
  } else if (strncmp(first->sqlstate, "01", 2) == 0) {
    set_sqlstate(first->sqlstate);
  } else {
    set_sqlstate(e->sqlstate);
  }
  if (recorded != nullptr && sqlca.sqlcode != 0) {
    memcpy(recorded->sqlstate, sql_thread_block_get()->sqlstate, 6);
  }
}

// The condition that the last recording filled, or none.
diag_condition* last_condition(sql_runtime* rt) {
  if (rt == nullptr || rt->diag == nullptr || rt->diag->count == 0) return nullptr;
  return &rt->diag->records[rt->diag->count - 1];
}

// A secondary code belongs to an error: on success sqlerrd[1] holds a value
// of the done reply, which is no condition.
void record_secondary(sql_runtime* rt, int code) {
  if (sqlca.sqlerrd[1] == 0 || code == 0 || rt == nullptr) return;
  sql_thread_block_get()->sqlcode = sqlca.sqlerrd[1];
  diag_record_condition(rt);
  sql_thread_block_get()->sqlcode = code;
}

}  // namespace

extern "C" int sql_clear_sqlca(sql_runtime* rt) {
  // A statement starts: an insert buffer's unread reply is read first.
  if (rt != nullptr && rt->current != nullptr && rt->current->unanswered != nullptr)
    sql_insert_settle_aside(rt);
  set_code(0);
  sqlca.sqlerrd[1] = 0;
  memset(sqlca.sqlwarn, ' ', sizeof sqlca.sqlwarn);
  sqlca.sqlerrm[0] = '\0';
  if (rt != nullptr) {
    sqlstate_reset(rt);
    if (rt->reply_pending != 0) set_code(SQL_E_REPLY_PENDING);
  } else {
    set_sqlstate("00000");
  }
  return sqlca.sqlcode;
}

extern "C" int sql_set_error(int code) {
  sql_runtime* rt = sql_runtime_peek();
  if (rt != nullptr && rt->current != nullptr && rt->current->optmsg != 0 &&
      rt->reply_pending == 0) {
    // Messages held back on the connection go out first; their error wins.
    const sql_runtime_ops* ops = sql_runtime_ops_get();
    if (ops->send_queued != nullptr) {
      // The reply may end the connection: its record stays valid (retired),
      // but it is no longer current.
      sql_conn* c = rt->current;
      short saved = c->optmsg;
      c->optmsg = 0;
      int queued = ops->send_queued(rt);
      c->optmsg = saved;
      if (queued != 0 && sqlca.sqlcode != 0) return sql_thread_block_get()->sqlcode;
    }
  }
  set_code(code);
  if (rt == nullptr) {
    set_sqlstate(code == 0 ? "00000" : "QM000");
    return code;
  }
  diag_record_condition(rt);
  if (sqlca.sqlcode != code) return sql_thread_block_get()->sqlcode;  // the area failed
  sqlstate_from_map(rt, code != 0 ? last_condition(rt) : nullptr);
  record_secondary(rt, sqlca.sqlcode);
  return sql_thread_block_get()->sqlcode;
}

extern "C" int sql_set_error_400(int n) { return sql_set_error(n - 400); }

extern "C" int sql_set_error_text(int code, int secondary, const char* text) {
  sql_runtime* rt = sql_runtime_peek();
  if (text != nullptr) {
    size_t n = strnlen(text, SQLERRM_SIZE - 1);
    memcpy(sqlca.sqlerrm, text, n);
    sqlca.sqlerrm[n] = '\0';
  }
  set_code(code);
  if (rt == nullptr) {
    set_sqlstate(code == 0 ? "00000" : "QM000");
    sqlca.sqlerrd[1] = static_cast<short>(secondary);
    return code;
  }
  diag_record_condition(rt);
  if (sqlca.sqlcode != code) return sql_thread_block_get()->sqlcode;
  sqlstate_from_map(rt, code != 0 ? last_condition(rt) : nullptr);
  sqlca.sqlerrd[1] = static_cast<short>(secondary);
  record_secondary(rt, sqlca.sqlcode);
  return sql_thread_block_get()->sqlcode;
}

extern "C" int sql_set_error_state(int code, sql_runtime*) {
  set_code(code);
  set_sqlstate("QM000");
  return code;
}

extern "C" const char* sql_sqlstate(void) { return sql_thread_block_get()->sqlstate; }

extern "C" int sql_thread_sqlcode(void) { return sql_thread_block_get()->sqlcode; }
