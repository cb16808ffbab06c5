// The connection statements: CONNECT TO a database (or the default server)
// with a name, user and password; SET CONNECTION to a named or the default
// connection, or making the current one dormant; DISCONNECT of the
// current, the default, a named or every connection.
#include <string.h>

#include "base/env.h"
#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"

namespace {

enum { ABORT_CLOSE_WORD = 1 };

const char kDefault[] = "DEFAULT";

// Null counts as the default name, and so does DEFAULT in any mix of ASCII upper and lower case.
// The length is compared first, so the loop cannot run past the end of name.
bool is_default_name(const char* name) {
  if (name == nullptr) return true;
  if (strlen(name) != sizeof kDefault - 1) return false;
  for (size_t i = 0; kDefault[i]; i++) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kDefault[i]) return false;
  }
  return true;
}

// Searches the named connections only, by exact case; the default connection is not in this list.
sql_conn* find_named(const char* name) {
  for (sql_conn* c = sql_conn_state_get()->named; c != nullptr; c = c->next) {
    if (c->name != nullptr && strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

sql_runtime* start() {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  if (sql_clear_sqlca(rt) != 0) return nullptr;
  return rt;
}

// Gives -1 when a start failed without setting an sqlcode, so the caller does not get 0 for it.
int result_of() { return sqlca.sqlcode != 0 ? sqlca.sqlcode : -1; }

// Ends c (its transaction must be closed) and frees it.
int end_and_free(sql_conn* c, sql_runtime* rt) {
  // A connection that is not current is marked busy before the work and unmarked again when the
  // work fails; the current one is busy already. On failure c is not freed and the caller still
  // has it.
  bool was_current = rt->current == c;
  if (!was_current && conn_busy_mark(c) != 0) return sqlca.sqlcode;
  if (conn_transaction_open(c, SQL_E_TXN_OPEN, rt) != 0 || conn_end_one(c, 0, rt) != 0) {
    if (!was_current) conn_busy_clear(c);
    return sqlca.sqlcode < 0 ? sqlca.sqlcode : -1;
  }
  conn_free(c);
  return 0;
}

void after_disconnect(sql_runtime* rt) {
  sql_conn_state* st = sql_conn_state_get();
  // Client-side handling is switched off only when no connection of any kind is left.
  if (rt->current == nullptr && st->default_conn == nullptr && st->named == nullptr) {
    client_side_set(0);
  }
  if (rt->current != nullptr) diag_set_names(rt->current->name, rt->current->server_name, rt);
  else diag_set_names(nullptr, nullptr, rt);
  diag_record_condition(rt);
  sql_warn_bits(0x10, rt);
}

}  // namespace

// Opens the association, makes it current and only then exchanges versions, as that exchange runs
// over the current stream. A connection enters the named list or the default slot after all of
// this has succeeded.
extern "C" int sql_connect(const char* target, const char* name, const char* user,
                           const char* password) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  if (sql_client_start(rt) != 0) return sqlca.sqlcode;
  sql_mark_connect_statement(rt);
  sql_conn_state* st = sql_conn_state_get();
  bool implicit_name = name == nullptr;
  if (!implicit_name && find_named(name) != nullptr) return sql_set_error(SQL_E_CONN_EXISTS);
  if (implicit_name && target == nullptr && st->default_conn != nullptr) {
    return sql_set_error(SQL_E_CONN_BUSY);
  }
  // Without a name the connection is known by its target.
  const char* known_as = name != nullptr ? name : target;
  // An unnamed CONNECT is checked under its target, so connecting to stores twice without names
  // fails while the first connection exists.
  if (known_as != nullptr && find_named(known_as) != nullptr)
    return sql_set_error(SQL_E_CONN_EXISTS);
  sql_conn* c = conn_new(target, known_as, user, password, rt);
  if (c == nullptr) return sqlca.sqlcode;
  c->busy = 1;
  // Kept so that a failed CONNECT can put the former connection back.
  sql_conn* before = rt->current;
  if (conn_open_association(c, nullptr, rt) != 0 || conn_server_info(c, rt) != 0 ||
      conn_activate(c, rt) != 0) {
    // conn_open_association sets the association to null after a failed connect, so this abort is
    // for failures of the two later steps.
    if (c->stream->service.association != nullptr) conn_abort(c, ABORT_CLOSE_WORD, rt);
    // The new connection is taken out of rt before it is freed, so that rt does not point at freed
    // memory.
    if (rt->current == c) conn_make_current(nullptr, rt);
    conn_free(c);
    conn_make_current(before, rt);
    return sqlca.sqlcode != 0 ? sqlca.sqlcode : sql_set_error(SQL_E_NO_CONNECTION);
  }
  // The former connection is let go only now that the new one works; it stays connected and can be
  // selected again.
  if (before != nullptr && before != c) conn_busy_clear(before);
  int flags = 0;
  if (conn_version_exchange(rt, &flags) != 0) return sqlca.sqlcode;
  c->capabilities = flags;
  // A server without CONN_CAP_V6 is noted in the connection's flags, and the caller is told
  // through sqlwarn[4].
  if ((flags & CONN_CAP_V6) == 0) {
    c->db_flags[CONN_FLAG_FLOAT_DECIMAL] = 1;
    sqlca.sqlwarn[4] = 'W';
  }
  if (known_as == nullptr) {
    // CONNECT TO DEFAULT: the default connection.
    st->default_conn = c;
    st->default_kind = 2;
  } else {
    c->next = st->named;
    st->named = c;
  }
  st->state = 1;
  c->db_open = target != nullptr ? 1 : 0;
  const char* optofc = env_get("OPTOFC");
  c->optofc = optofc != nullptr && strcmp(optofc, "1") == 0;
  const char* optmsg = env_get("OPTMSG");
  c->optmsg = optmsg != nullptr && strcmp(optmsg, "1") == 0;
  c->delimident = env_get("DELIMIDENT");
  client_side_set(1);
  diag_set_names(c->name, c->server_name, rt);
  diag_record_condition(rt);
  env_session_send(c, rt);
  return sqlca.sqlcode;
}

extern "C" int sql_set_connection(const char* name) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  sql_mark_connect_statement(rt);
  sql_conn_state* st = sql_conn_state_get();
  sql_conn* c = is_default_name(name) ? st->default_conn : find_named(name);
  if (c == nullptr)
    return sql_set_error(is_default_name(name) ? SQL_E_NO_CONNECTION : SQL_E_CONN_UNKNOWN);
  if (c == rt->current) {
    diag_record_condition(rt);
    return sqlca.sqlcode;
  }
  // Marking the target comes first: when that is refused, the present connection stays current and
  // busy.
  if (conn_busy_mark(c) != 0) return sqlca.sqlcode;
  conn_busy_clear(rt->current);
  conn_make_current(c, rt);
  diag_set_names(c->name, c->server_name, rt);
  diag_record_condition(rt);
  return sqlca.sqlcode;
}

// The connection stays open and in its place, so SET CONNECTION can find it again.
extern "C" int sql_set_connection_dormant(void) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  sql_mark_connect_statement(rt);
  if (rt->current == nullptr) return sql_set_error(SQL_E_NO_CONNECTION);
  conn_busy_clear(rt->current);
  conn_make_current(nullptr, rt);
  diag_set_names(nullptr, nullptr, rt);
  diag_record_condition(rt);
  return sqlca.sqlcode;
}

extern "C" int sql_disconnect(int kind, const char* name) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  sql_mark_connect_statement(rt);
  sql_conn_state* st = sql_conn_state_get();
  switch (kind) {
    case SQL_DISCONNECT_CURRENT:
    case SQL_DISCONNECT_DEFAULT: {
      sql_conn* c = kind == SQL_DISCONNECT_CURRENT ? rt->current : st->default_conn;
      if (c == nullptr) return sql_set_error(SQL_E_NO_CONNECTION);
      // The default connection ends through conn_disconnect, and this path returns without calling
      // after_disconnect.
      if (c == st->default_conn || kind == SQL_DISCONNECT_DEFAULT) {
        return conn_disconnect(
            kind == SQL_DISCONNECT_CURRENT ? CONN_DISCONNECT_CURRENT : CONN_DISCONNECT_IMPLICIT,
            nullptr, 0, 1);
      }
      if (end_and_free(c, rt) != 0) return sqlca.sqlcode;
      break;
    }
    case SQL_DISCONNECT_NAMED: {
      if (name == nullptr) return sql_set_error(SQL_E_CONN_UNKNOWN);
      if (is_default_name(name)) return sql_disconnect(SQL_DISCONNECT_DEFAULT, nullptr);
      sql_conn* c = find_named(name);
      if (c == nullptr) return sql_set_error(SQL_E_CONN_UNKNOWN);
      if (end_and_free(c, rt) != 0) return sqlca.sqlcode;
      break;
    }
    case SQL_DISCONNECT_ALL: {
      // Every connection is ended; the first failure is kept, the rest go on.
      int first = 0;
      // Each round has to take the head off the list or the loop would not end, hence the forced
      // end and conn_free when the orderly way fails.
      while (st->named != nullptr) {
        sql_conn* c = st->named;
        sql_clear_sqlca(rt);
        if (end_and_free(c, rt) != 0) {
          if (first == 0) first = sqlca.sqlcode;
          if (st->named == c) {
            // It could not be ended orderly: it is aborted.
            conn_end_one(c, ABORT_CLOSE_WORD, rt);
            conn_free(c);
          }
        }
      }
      if (st->default_conn != nullptr) {
        sql_clear_sqlca(rt);
        sql_conn* c = st->default_conn;
        if (conn_disconnect(CONN_DISCONNECT_IMPLICIT, nullptr, 0, 1) < 0) {
          if (first == 0) first = sqlca.sqlcode;
          if (st->default_conn == c) {
            conn_end_one(c, ABORT_CLOSE_WORD, rt);
            conn_free(c);
          }
        }
      }
      conn_make_current(nullptr, rt);
      sql_clear_sqlca(rt);
      after_disconnect(rt);
      // Set last, because sqlca is cleared for the closing steps; the caller thus gets the first
      // failure even if later connections ended well.
      if (first != 0) sql_set_error(first);
      return sqlca.sqlcode;
    }
    default: return sql_set_error(SQL_E_NO_CONNECTION);
  }
  after_disconnect(rt);
  return sqlca.sqlcode;
}
