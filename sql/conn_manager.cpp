// The connection manager: the implicit connection to the default server,
// activating a connection, the busy mark, the transaction query (84), the
// orderly and abortive end of a connection, the end after a server exit or
// a protocol error, and following a redirection (86) after a database
// statement.
#include <string.h>

#include <string>

#include "base/env.h"
#include "net/asf_conn_params.h"
#include "net/asf_service.h"
#include "net/srv_lookup.h"
#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"

namespace {

enum {
  // ABORT_CLOSE is the flag given to the transport's abort. The word 2 makes conn_abort pass 0
  // instead, and a redirection of kind 5 is opened only to be aborted.
  ABORT_CLOSE = 0x8000,
  ABORT_WORD_REDIRECT = 2,
  REDIRECT_ABORT_KIND = 5,
  WARN_DISCONNECT = 0x10
};

// Only the exact text 1 switches an option on; an unset variable or a value such as 01 leaves it
// off.
bool env_is_one(const char* name) {
  const char* v = env_get(name);
  return v != nullptr && strcmp(v, "1") == 0;
}

void take_db_flags(sql_conn* c) {
  // Maps flag slots to sqlwarn positions, skipping 5: slot 3 reads sqlwarn[4], but slot 4 reads
  // sqlwarn[6].
  static const int warn_index[CONN_FLAG_COUNT] = {1, 2, 3, 4, 6, 7};
  for (int i = 0; i < CONN_FLAG_COUNT; i++) {
    c->db_flags[i] = sqlca.sqlwarn[warn_index[i]] == 'W' ? 1 : 0;
  }
}

void old_server_flags(sql_conn* c) {
  if ((c->capabilities & CONN_CAP_V6) == 0) {
    // Has to run after conn_activate, whose take_db_flags would otherwise overwrite this flag from
    // sqlwarn.
    c->db_flags[CONN_FLAG_FLOAT_DECIMAL] = 1;
    sqlca.sqlwarn[4] = 'W';
  }
}

void set_diag_names(sql_conn* c, sql_runtime* rt) {
  if (c == nullptr) diag_set_names(nullptr, nullptr, rt);
  else diag_set_names(c->name, c->server_name, rt);
}

// The rest of a connection once its association is open: version,
// switches, the side word and the environment.
int finish_connection(sql_conn* c, sql_runtime* rt) {
  int flags = 0;
  // The exchange is given only rt, so both callers make c current through conn_activate first.
  if (conn_version_exchange(rt, &flags) != 0) return -1;
  c->capabilities = flags;
  old_server_flags(c);
  c->optofc = env_is_one("OPTOFC") ? 1 : 0;
  c->optmsg = env_is_one("OPTMSG") ? 1 : 0;
  // The pointer from env_get is kept as it is; conn_free does not release it.
  c->delimident = env_get("DELIMIDENT");
  client_side_set(1);
  return 0;
}

}  // namespace

extern "C" int conn_busy_mark(sql_conn* c) {
  // The mark does not nest: a second one fails, and a single clear removes it.
  if (c->busy) return sql_set_error(SQL_E_CONN_BUSY);
  c->busy = 1;
  return 0;
}

extern "C" void conn_busy_clear(sql_conn* c) {
  if (c != nullptr) c->busy = 0;
}

extern "C" int conn_activate(sql_conn* c, sql_runtime* rt) {
  conn_make_current(c, rt);
  sqli_stream_reset(c->stream);
  // Any nonzero sqlcode, positive ones included, stops the activation and leaves no connection
  // current. Callers that had one before must put it back.
  if (sqlca.sqlcode != 0) {
    conn_make_current(nullptr, rt);
    return sqlca.sqlcode;
  }
  // Reads the warnings that the preceding conn_server_info left in sqlca, so nothing may overwrite
  // sqlca between the two.
  take_db_flags(c);
  return 0;
}

extern "C" int env_session_send(sql_conn* c, sql_runtime* rt) {
  // A server without this capability is sent nothing, and that counts as success.
  if ((c->capabilities & CONN_CAP_V6) == 0) return 0;
  env_list list{};
  if (env_session_list(&list) != 0) {
    env_list_free(&list);
    return sql_set_error(SQL_E_NOMEM);
  }
  int rc = sqli_send_environment(&list, rt);
  env_list_free(&list);
  return rc;
}

extern "C" int conn_open_implicit(sql_runtime* rt) {
  if (sql_clear_sqlca(rt) != 0) return sqlca.sqlcode;
  if (sql_client_start(rt) != 0) return sqlca.sqlcode;
  sql_mark_connect_statement(rt);
  sql_conn_state* st = sql_conn_state_get();
  if (st->default_conn != nullptr) return sql_set_error(SQL_E_CONN_BUSY);
  sql_conn* c = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
  if (c == nullptr) return sqlca.sqlcode;
  c->busy = 1;
  // The connection is entered in the shared state before it is known to work, so the old values
  // are kept for the failure path.
  int saved_state = st->state, saved_kind = st->default_kind;
  st->default_conn = c;
  st->state = 1;
  st->default_kind = 1;
  sql_conn* before = rt->current;
  if (conn_open_association(c, nullptr, rt) != 0 || conn_server_info(c, rt) != 0 ||
      conn_activate(c, rt) != 0) {
    sqli_service* sb = &c->stream->service;
    // The association is ended first, while the stream that holds it still exists; conn_free then
    // releases the stream.
    if (sb->association != nullptr && c->stream->transport->abort != nullptr) {
      c->stream->transport->abort(sb, ABORT_CLOSE);
    }
    st->state = saved_state;
    st->default_kind = saved_kind;
    st->default_conn = nullptr;
    // The earlier connection returns before c is freed; otherwise conn_free would leave none
    // current.
    if (rt->current == c) conn_make_current(before, rt);
    conn_free(c);
    return sqlca.sqlcode != 0 ? sqlca.sqlcode : sql_set_error(SQL_E_NO_CONNECTION);
  }
  // The earlier connection gives up its busy mark only once the new one is active, so a failed
  // attempt leaves it as it was.
  if (before != nullptr && before != c) conn_busy_clear(before);
  if (finish_connection(c, rt) != 0) return sqlca.sqlcode;
  c->db_open = 1;
  diag_set_names(nullptr, nullptr, rt);
  diag_record_condition(rt);
  env_session_send(c, rt);
  return sqlca.sqlcode;
}

extern "C" int conn_transaction_open(sql_conn* c, int code, sql_runtime* rt) {
  if ((c->capabilities & CONN_CAP_V6) == 0) {
    // The transaction query is not sent to such a server, so an open database is taken to mean an
    // open transaction and the caller's code is reported.
    if (c->db_open) {
      sql_set_error(code);
      return -1;
    }
    return 0;
  }
  sql_conn* before = rt->current;
  conn_make_current(c, rt);
  int result = 0;
  // From here the result is 0 for no open transaction and -1 for an open one or any failure. The
  // query runs on c as the current connection, because the request calls work through rt.
  sqli_stream* s = c->stream;
  if (sqli_send_code(SQ_TXN_QUERY, rt) != 0 || sqli_end_request(rt) != 0) {
    sqli_protocol_error(rt);
    result = -1;
  } else {
    int reply = sqli_get_short(s);
    if (reply == SR_ERROR) {
      if (sqli_read_error(s, rt) != 0) {
        sqli_protocol_error(rt);
        result = -1;
      } else {
        sqli_reply_tail(sqli_get_short(s), rt);
      }
    } else if (reply == SR_TXN_STATE) {
      if (sqli_get_short(s) != 0) result = -1;
      sqli_reply_tail(sqli_get_short(s), rt);
      // The reply's tail is read first, and a server error found there is kept in preference to
      // the caller's code.
      if (result == -1 && sqlca.sqlcode >= 0) sql_set_error(code);
    } else {
      sqli_protocol_error(rt);
      result = -1;
    }
  }
  // If a protocol error took c out of use, it is no longer current and the earlier connection is
  // not put back.
  if (rt->current == c && before != c) conn_make_current(before, rt);
  if (sqlca.sqlcode < 0) result = -1;
  return result;
}

namespace {

// A failed release or abort: the layer's status (a transfer failure when
// it gave none), secondary code and text.
void report_layer_failure(const sqli_service* sb) {
  char text[SQLI_SERVICE_TEXT_SIZE];
  memcpy(text, sb->text, sizeof text);
  // Ends the copy even if the layer filled the whole array, at the cost of its last character.
  text[sizeof text - 1] = '\0';
  sql_set_error_text(sb->status != 0 ? sb->status : ASF_E_TRANSFER, sb->secondary,
                     text[0] ? text : nullptr);
}

}  // namespace

extern "C" int conn_release(sql_conn* c, sql_runtime*) {
  sqli_service* sb = &c->stream->service;
  const sqli_transport* t = c->stream->transport;
  if (sb->association == nullptr || t->release == nullptr) return 0;
  sb->status = 0;
  if (t->release(sb) == 0) {
    sb->association = nullptr;
    return 0;
  }
  // Reported before the abort, which works on the same service block and may change its status and
  // text.
  report_layer_failure(sb);
  if (t->abort != nullptr) t->abort(sb, ABORT_CLOSE);
  // After a failed release the association is given up all the same, so a later release or abort
  // finds nothing to do. A failed conn_abort, by contrast, keeps it.
  sb->association = nullptr;
  return -1;
}

extern "C" int conn_abort(sql_conn* c, int abort_word, sql_runtime*) {
  sqli_service* sb = &c->stream->service;
  const sqli_transport* t = c->stream->transport;
  if (sb->association == nullptr || t->abort == nullptr) return 0;
  sb->status = 0;
  // A redirection's abort passes 0, while other abort words pass ABORT_CLOSE.
  if (t->abort(sb, abort_word == ABORT_WORD_REDIRECT ? 0 : ABORT_CLOSE) == 0) {
    sb->association = nullptr;
    return 0;
  }
  report_layer_failure(sb);
  return -1;
}

extern "C" int conn_end_one(sql_conn* c, int abort_word, sql_runtime* rt) {
  sql_conn* before = rt->current;
  conn_make_current(c, rt);
  int rc = 0;
  if (abort_word == 0) {
    if ((c->capabilities & CONN_CAP_V6) && c->stream->service.association != nullptr) {
      sqli_stream* s = c->stream;
      // The server's answer to the exit is read and dropped; a failed send does not stop the
      // release that follows.
      if (sqli_put_short(s, SQ_EXIT) == 0 && sqli_flush(s) == 0) sqli_get_short(s);
    }
    rc = conn_release(c, rt);
    if (rc == 0) sql_clear_sqlca(rt);
  } else {
    rc = conn_abort(c, abort_word, rt);
  }
  if (rc == 0) {
    c->db_flags[CONN_FLAG_ANSI] = 0;
    c->db_flags[CONN_FLAG_FLOAT_DECIMAL] = 0;
    c->db_flags[CONN_FLAG_W7] = 0;
    // Runs while c is still current, before the earlier connection is restored.
    sql_free_all(rt);
  }
  conn_make_current(before == c ? c : before, rt);
  return rc;
}

extern "C" int conn_is_implicit_current(sql_runtime* rt) {
  sql_conn_state* st = sql_conn_state_get();
  // Being the default connection is not enough: default_kind must also be 1, as conn_open_implicit
  // and conn_redirect set it.
  return rt->current != nullptr && rt->current == st->default_conn && st->default_kind == 1;
}

extern "C" int conn_disconnect(int kind, const char* name, int abort_word, int no_start) {
  (void)name;
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode;
  if (!no_start && sql_clear_sqlca(rt) != 0) return sqlca.sqlcode;
  sql_conn_state* st = sql_conn_state_get();
  sql_conn* c = nullptr;
  bool was_current = false;
  if (kind == CONN_DISCONNECT_CURRENT) {
    c = rt->current;
    if (c == nullptr) return sql_set_error(SQL_E_NO_CONNECTION);
    was_current = true;
  } else {
    c = st->default_conn;
    if (c == nullptr) return sql_set_error(SQL_E_NO_CONNECTION);
    was_current = rt->current == c;
    // A default connection that is not current is reserved while it is being ended, and one
    // already in use is refused.
    if (!was_current && conn_busy_mark(c) != 0) return sqlca.sqlcode;
  }
  int rc;
  if (abort_word == 0) {
    // An orderly end is refused while a transaction is open; a nonzero abort word skips the
    // question.
    rc = conn_transaction_open(c, SQL_E_TXN_OPEN, rt) != 0 ? -1 : conn_end_one(c, 0, rt);
  } else {
    rc = conn_end_one(c, abort_word, rt);
  }
  if (rc != 0) {
    if (!was_current) conn_busy_clear(c);
    return -1;
  }
  if (was_current) conn_make_current(nullptr, rt);
  conn_free(c);
  // Tested after conn_free, which has by then cleared default_conn and unlinked the record.
  if (rt->current == nullptr && st->default_conn == nullptr && st->named == nullptr) {
    client_side_set(0);
  }
  set_diag_names(rt->current, rt);
  diag_record_condition(rt);
  sql_warn_bits(WARN_DISCONNECT, rt);
  return sqlca.sqlcode;
}

// After the server's exit (56, already acknowledged): the statement fails,
// the association is released and the connection goes out of use.
extern "C" void conn_server_exit(sql_runtime* rt) {
  if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_CONN_LOST);
  sql_conn* c = rt->current;
  if (c == nullptr) return;
  // The statement's own error is saved so that a failed release cannot replace it.
  int code = sqlca.sqlcode;
  if (conn_release(c, rt) != 0) sql_set_error(code);
  conn_mark_lost(rt);
}

extern "C" void conn_drop_current(sql_runtime* rt) {
  sql_conn* c = rt->current;
  if (c == nullptr) return;
  // An error already set is kept. The association is aborted rather than released, since the two
  // sides no longer agree on the stream.
  if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_PROTOCOL);
  int code = sqlca.sqlcode;
  if (conn_abort(c, 1, rt) != 0) sql_set_error(code);
  conn_mark_lost(rt);
}

namespace {

// A redirection is followed only to a server of the sqlhosts entries, with
// names inside their limits.
bool redirect_allowed(const sql_redirect* r) {
  if (r->server == nullptr) return true;
  size_t n = strlen(r->server);
  // The limits count the terminator: size 19 admits server names of up to 18 characters, and size
  // 129 admits database names of up to 128.
  if (n == 0 || n >= DB_SPEC_SERVER_SIZE) return false;
  if (r->database != nullptr && strlen(r->database) >= DB_SPEC_DATABASE_SIZE) return false;
  sqlhosts_entry entry{};
  return sqlhosts_find(r->server, &entry) == 0;
}

}  // namespace

extern "C" int conn_redirect(sql_runtime* rt) {
  if (rt->current == nullptr) return -1;
  if (!rt->redirect_pending) return 0;
  // Cleared before any work, so that a redirection that fails is not tried again by the next call.
  rt->redirect_pending = 0;
  sql_redirect* r = &rt->redirect;
  if (!redirect_allowed(r)) {
    sql_redirect_free(r);
    sql_set_error(SQL_E_BAD_DB_SPEC);
    return -1;
  }
  // Database stores and server alpha give stores@alpha; without a database the target is @alpha.
  std::string target = r->database ? r->database : "";
  if (r->server != nullptr) target += std::string("@") + r->server;
  sql_conn* c = conn_new(target.c_str(), nullptr, nullptr, nullptr, rt);
  if (c == nullptr) {
    sql_redirect_free(r);
    return -1;
  }
  asf_open_request open{};
  open.open_type = static_cast<short>(r->kind);
  open.open_flags = r->flags;
  // The request borrows the redirection's texts, so sql_redirect_free must wait until the
  // association has been tried.
  open.server_name = r->server;
  open.database_name = r->database;
  open.option_text[0] = r->text3;
  open.option_text[1] = r->text4;
  asf_db_item item{ASF_ITEM_OPEN, &open};
  int result = -1;
  if (r->kind == REDIRECT_ABORT_KIND) {
    // This kind only opens the new association and ends it at once; the default connection is not
    // replaced.
    if (conn_open_association(c, &item, rt) == 0) conn_abort(c, ABORT_WORD_REDIRECT, rt);
    conn_free(c);
    sql_redirect_free(r);
    return sqlca.sqlcode;
  }
  sql_conn_state* st = sql_conn_state_get();
  if (conn_open_association(c, &item, rt) == 0 && conn_server_info(c, rt) == 0) {
    // The new server's warnings sit in sqlca and conn_disconnect overwrites them, so they are
    // restored for conn_activate to read.
    struct sqlca saved = sqlca;
    c->busy = 1;
    sql_conn* old = st->default_conn;
    if (old != nullptr) {
      // The old connection ends only after the new server has answered, so a failure up to then
      // leaves it in place. The abort word skips the transaction query, and the last 1 keeps sqlca
      // from being cleared at the start.
      conn_disconnect(CONN_DISCONNECT_IMPLICIT, nullptr, ABORT_WORD_REDIRECT, 1);
    }
    sqlca = saved;
    c->optofc = env_is_one("OPTOFC") ? 1 : 0;
    if (conn_activate(c, rt) == 0 && finish_connection(c, rt) == 0) {
      st->default_conn = c;
      st->default_kind = 1;
      st->state = 1;
      c->db_open = 1;
      set_diag_names(c, rt);
      diag_record_condition(rt);
      env_session_send(c, rt);
      result = sqlca.sqlcode < 0 ? -1 : 0;
      // The shared state now holds the record; null keeps the cleanup below from aborting and
      // freeing it.
      c = nullptr;
    }
  }
  if (c != nullptr) {
    sqli_service* sb = &c->stream->service;
    if (sb->association != nullptr) conn_abort(c, 1, rt);
    conn_free(c);
  }
  sql_redirect_free(r);
  return result;
}
