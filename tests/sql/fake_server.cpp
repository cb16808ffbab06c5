// Stand-in operations for the record tests (see fake_server.h).
#include "tests/sql/fake_server.h"

#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/stmt.h"

namespace sqltest {
namespace {

// Replaces the server operations with functions that note each close, release and free in this one
// shared object and report success unless close_result says otherwise. install_fake_server has to
// run first: it clears the notes and registers the table. The implicit connection is then a bare
// record marked as open.
FakeServer server;

int open_implicit(sql_runtime* rt) {
  server.opens++;
  sql_conn* c = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
  if (c == nullptr) return sqlca.sqlcode;
  sql_conn_state* st = sql_conn_state_get();
  st->state = 1;
  st->default_conn = c;
  st->default_kind = 1;
  conn_make_current(c, rt);
  client_side_set(1);
  return 0;
}

int release(sql_stmt* r, sql_runtime*) {
  server.released.push_back(r->name ? r->name : "");
  return 0;
}

int close_cursor(sql_stmt* r) {
  server.closed.push_back(r->name ? r->name : "");
  // The name is noted before this check, so a failing close is counted too, and the cursor keeps
  // STMT_OPEN.
  if (server.close_result != 0) return sql_set_error(server.close_result);
  r->flags = static_cast<unsigned short>(r->flags & ~STMT_OPEN);
  return 0;
}

int free_cursor(sql_stmt* r) {
  server.freed.push_back(r->name ? r->name : "");
  // The record is gone after this call; callers must look it up again.
  sql_stmt_destroy(r, sql_runtime_peek());
  return 0;
}

int nothing_queued(sql_runtime*) { return 0; }

int put_bytes(sql_runtime*, const void* data, int n) {
  const auto* p = static_cast<const unsigned char*>(data);
  server.sent.insert(server.sent.end(), p, p + n);
  return 0;
}

const sql_runtime_ops ops = {open_implicit,  release, close_cursor, free_cursor,
                             nothing_queued, nullptr, put_bytes};

}  // namespace

FakeServer& install_fake_server() {
  // Assigned in place, so references from earlier installs stay valid but see empty notes.
  server = FakeServer{};
  sql_runtime_set_ops(&ops);
  return server;
}

sql_runtime* connected_runtime() {
  sql_runtime* rt = sql_runtime_state();
  if (rt != nullptr && rt->current == nullptr) conn_ensure(nullptr, rt);
  return rt;
}

}  // namespace sqltest
