// Connection records and the process-wide connection state: making and
// freeing a record with its stream, changing the current connection (the
// reply-pending mark travels with it), the check before every statement
// that a current connection exists, and the connections lost inside a
// reply, which are freed only when the outermost entry point returns.
#include "sql/conn.h"

#include <string.h>

#include <initializer_list>

#include "base/client_state.h"
#include "base/env.h"
#include "sql/client_side.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"

namespace {

// A record sits on at most one of the named, lost and retired lists, because all three link
// through its next field. A connection that ends inside a reply moves from named or default to
// lost, then to retired, where its memory stays until conn_free_all.
sql_conn_state conn_state = {0, nullptr, 0, nullptr, nullptr, nullptr, 0};

// A null source counts as success and leaves null, so false means only that memory ran out.
bool copy_text(const char* src, char** dst) {
  *dst = nullptr;
  if (src == nullptr) return true;
  *dst = sql_strdup(src);
  return *dst != nullptr;
}

void free_secret(char* s) {
  if (s == nullptr) return;
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead stores
  // ahead of the free.
  volatile char* p = s;
  while (*p) *p++ = '\0';
  sql_mem_free(s);
}

// Does nothing when c is not on the list, which lets conn_free try all the lists without knowing
// where the record is.
void unlink_from(sql_conn** head, sql_conn* c) {
  for (sql_conn** link = head; *link != nullptr; link = &(*link)->next) {
    if (*link == c) {
      *link = c->next;
      c->next = nullptr;
      return;
    }
  }
}

}  // namespace

extern "C" sql_conn_state* sql_conn_state_get(void) { return &conn_state; }

extern "C" int conn_ensure(sql_conn*, sql_runtime* rt) {
  if (sqlca.sqlcode < 0) return sqlca.sqlcode;
  env_nls_setup();
  // The side word drops to 0 when the last connection goes, so the next statement opens the
  // default one again even though state is still 1. Connections that exist with none current give
  // the error below instead.
  if (conn_state.state == 0 || client_side_get() == 0) {
    return sql_runtime_ops_get()->open_implicit(rt);
  }
  if (rt->current == nullptr) return sql_set_error(SQL_E_NO_CONNECTION);
  return 0;
}

extern "C" sql_conn* conn_new(const char* target, const char* name, const char* user,
                              const char* password, sql_runtime*) {
  auto* c = static_cast<sql_conn*>(sql_calloc(1, sizeof(sql_conn)));
  if (c == nullptr) {
    sql_set_error(SQL_E_NOMEM);
    return nullptr;
  }
  c->release_word = 1;
  // The record was zeroed by sql_calloc, so after a failed copy conn_free sees null for the texts
  // not yet reached.
  if (!copy_text(target, &c->target) || !copy_text(name, &c->name) || !copy_text(user, &c->user) ||
      !copy_text(password, &c->password)) {
    conn_free(c);
    sql_set_error(SQL_E_NOMEM);
    return nullptr;
  }
  c->stream = sqli_stream_new(sqli_transport_get(), nullptr, c);
  if (c->stream == nullptr) {
    conn_free(c);
    return nullptr;
  }
  return c;
}

extern "C" void conn_free(sql_conn* c) {
  if (c == nullptr) return;
  sql_runtime* rt = sql_runtime_peek();
  // Every shared pointer to the record is cleared before its parts are freed; changing the current
  // connection still writes to the record.
  if (rt != nullptr && rt->current == c) conn_make_current(nullptr, rt);
  if (conn_state.default_conn == c) conn_state.default_conn = nullptr;
  unlink_from(&conn_state.named, c);
  unlink_from(&conn_state.lost, c);
  unlink_from(&conn_state.retired, c);
  // Statement records die with their connection.
  for (sql_stmt_cell** list : {&c->statements, &c->retired_statements}) {
    while (*list != nullptr) {
      sql_stmt_cell* cell = *list;
      *list = cell->next;
      sql_text_free(cell->stmt.text);
      // Cleared so that sql_stmt_reset does not meet the text just freed.
      cell->stmt.text = nullptr;
      sql_stmt_reset(&cell->stmt);
      sql_mem_free(cell->stmt.name);
      sql_mem_free(cell);
    }
  }
  sqli_stream_free(c->stream);
  sql_mem_free(c->target);
  sql_mem_free(c->name);
  sql_mem_free(c->user);
  free_secret(c->password);
  sql_mem_free(c->server_name);
  sql_mem_free(c);
}

extern "C" void conn_make_current(sql_conn* r, sql_runtime* rt) {
  if (rt == nullptr || rt->current == r) return;
  // The mark is parked in the outgoing record and reloaded from the incoming one: leaving A with 1
  // for B with 0 and coming back restores 1.
  if (rt->current != nullptr) rt->current->saved_reply_pending = rt->reply_pending;
  rt->current = r;
  rt->reply_pending = r ? r->saved_reply_pending : 0;
  if (r != nullptr && r->stream != nullptr) {
    r->stream->owner = r;
    r->stream->trace = client_state_peek();
  }
}

extern "C" void conn_mark_lost(sql_runtime* rt) {
  sql_conn* c = rt != nullptr ? rt->current : nullptr;
  if (c == nullptr) return;
  conn_make_current(nullptr, rt);
  rt->reply_pending = 0;
  if (conn_state.default_conn == c) conn_state.default_conn = nullptr;
  unlink_from(&conn_state.named, c);
  c->busy = 0;
  c->lost = 1;
  c->next = conn_state.lost;
  conn_state.lost = c;
  // Tested only after c has left both the default slot and the named list, so it is not counted as
  // remaining.
  if (conn_state.default_conn == nullptr && conn_state.named == nullptr) client_side_set(0);
  if (conn_state.entry_depth == 0) conn_reap_lost();
}

extern "C" void conn_reap_lost(void) {
  if (conn_state.entry_depth > 0) return;
  while (conn_state.lost != nullptr) {
    sql_conn* c = conn_state.lost;
    conn_state.lost = c->next;
    for (sql_stmt_cell* cell = c->statements; cell != nullptr; cell = cell->next) {
      // Live statements are retired in full, while those already retired only have their lost mark
      // changed.
      sql_stmt_retire(&cell->stmt, STMT_LOST_CONNECTION);
    }
    for (sql_stmt_cell* cell = c->retired_statements; cell != nullptr; cell = cell->next) {
      cell->stmt.lost = STMT_LOST_CONNECTION;
    }
    sqli_stream_free(c->stream);
    // The record outlives its stream, so the pointer is cleared to keep the later conn_free from
    // freeing it twice.
    c->stream = nullptr;
    c->next = conn_state.retired;
    conn_state.retired = c;
  }
}

extern "C" void sql_entry_begin(void) { conn_state.entry_depth++; }

extern "C" void sql_entry_end(void) {
  // An unmatched end stays at 0 instead of going negative. With two nested begins, a connection
  // lost inside waits through the first end and is reaped by the second.
  if (conn_state.entry_depth > 0) conn_state.entry_depth--;
  if (conn_state.entry_depth == 0) conn_reap_lost();
}

extern "C" void conn_free_all(void) {
  // Forced to 0 because conn_reap_lost does nothing while an entry point counts as running.
  conn_state.entry_depth = 0;
  conn_reap_lost();
  while (conn_state.retired != nullptr) conn_free(conn_state.retired);
  while (conn_state.named != nullptr) conn_free(conn_state.named);
  // The default and current connections may be on no list. If they are the same record, conn_free
  // clears both pointers, so the test below does not free it again.
  if (conn_state.default_conn != nullptr) conn_free(conn_state.default_conn);
  sql_runtime* rt = sql_runtime_peek();
  if (rt != nullptr && rt->current != nullptr) conn_free(rt->current);
  conn_state = sql_conn_state{0, nullptr, 0, nullptr, nullptr, nullptr, 0};
}
