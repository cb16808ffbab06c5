// The unloader's and the statistics pass's runtime calls over the SQL
// runtime's entry points, by statement and cursor name.
#include "tools/tqdump/unload_runtime.h"

#include <string.h>

#include "sql/sql_api.h"
#include "sql/stmt.h"
#include "tools/tqdump/dump_stats.h"
#include "tools/tqdump/unload.h"

namespace {

// Callers name statements and cursors, and each call here turns the name into the runtime's
// record, runs one entry point and returns the resulting sqlcode. One record outlives a call:
// u_open keeps the opened cursor for u_fetch, and calls that may change records drop it first. The
// statistics pass's d_ functions forward to the same u_ functions, so both users share that one
// kept cursor.
sql_stmt* record(const char* name, int kind) { return sql_stmt_lookup(name, kind); }

// The cursor of the fetch loop, looked up once at its OPEN: a look-up by
// name costs more than a fetch from the row buffer.  Every other call
// forgets it.
struct {
  char name[64];
  sql_stmt* cursor;
} open_cursor = {"", nullptr};

// Clearing the pointer is enough; the old name may stay, because u_fetch tests the pointer before
// it compares names.
void forget_cursor() { open_cursor.cursor = nullptr; }

int code() { return sqlca.sqlcode; }

int u_prepare(const char* statement, const char* text) {
  forget_cursor();
  sql_prepare(statement, text);
  return code();
}
int u_describe(const char* statement, sqlda** out) {
  forget_cursor();
  sql_stmt* r = record(statement, STMT_KIND_STATEMENT);
  if (r == nullptr) return code();
  sql_describe(r, out, nullptr);
  return code();
}
int u_declare(const char* cursor, const char* statement) {
  forget_cursor();
  sql_stmt* c = record(cursor, STMT_KIND_CURSOR);
  sql_stmt* s = record(statement, STMT_KIND_STATEMENT);
  // A failed look-up has no record to work on, so the sqlcode held in the sqlca is the result,
  // here as in the other calls.
  if (c == nullptr || s == nullptr) return code();
  return sql_declare_prepared(c, cursor, s, 0);
}
int u_open(const char* cursor) {
  forget_cursor();
  sql_stmt* c = record(cursor, STMT_KIND_CURSOR);
  if (c == nullptr) return code();
  int rc = sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0);
  // Names of up to 63 characters fit with their terminator. A longer one is not kept, and its
  // fetches look the record up each time.
  if (rc == 0 && strlen(cursor) < sizeof open_cursor.name) {
    strcpy(open_cursor.name, cursor);
    open_cursor.cursor = c;
  }
  return rc;
}
int u_fetch(const char* cursor, sqlda* into) {
  // The name is compared because a fetch may be for a cursor other than the one opened last; that
  // one takes the slower look-up and leaves the kept cursor in place.
  sql_stmt* c = open_cursor.cursor != nullptr && strcmp(open_cursor.name, cursor) == 0
                    ? open_cursor.cursor
                    : record(cursor, STMT_KIND_CURSOR);
  if (c == nullptr) return code();
  return sql_fetch(c, nullptr, into, nullptr, nullptr);
}
int u_close(const char* cursor) {
  forget_cursor();
  sql_stmt* c = record(cursor, STMT_KIND_CURSOR);
  if (c == nullptr) return code();
  return sql_close(c);
}
int u_free(const char* name) {
  forget_cursor();
  // The caller passes a bare name that may be a cursor's or a statement's, as unload_select does
  // with both, so either kind is accepted.
  sql_stmt* r = record(name, STMT_KIND_EITHER);
  if (r == nullptr) return code();
  return sql_free(r);
}
void u_free_sqlda(sqlda* row) { sql_free_sqlda(row); }
int u_commit() {
  forget_cursor();
  return sql_commit_work();
}

// Filled by position, so the order must follow unload_sql_ops. Members such as close and free have
// the same signature, and swapping them would still compile.
const unload_sql_ops kUnloadOps = {u_prepare, u_describe, u_declare,    u_open,  u_fetch,
                                   u_close,   u_free,     u_free_sqlda, u_commit};

// The statistics pass's row: six outputs into the fields of a dist_row.
struct dist_binding {
  sqlvar vars[6];
  short ind[6];
  sqlda da;
};

int d_prepare(void*, const char* statement, const char* text) { return u_prepare(statement, text); }
int d_declare(void*, const char* cursor, const char* statement) {
  return u_declare(cursor, statement);
}
int d_open(void*, const char* cursor) { return u_open(cursor); }
// The descriptor is rebuilt on the stack for each fetch and points straight into the caller's row,
// so the values arrive there without a copy. Its pointers hold only until this call returns.
int d_fetch(void*, const char* cursor, dist_row* row) {
  dist_binding b;
  memset(&b, 0, sizeof b);
  // The two name columns of fixed type are bound one byte shorter than their arrays, which keeps
  // the last byte out of the value. The owner is bound as a string with its full array size.
  struct out {
    short type;
    short length;
    char* data;
  } outs[6] = {
      {SQL_HOST_FIXCHAR, static_cast<short>(sizeof row->tabname - 1), row->tabname},
      {SQL_HOST_STRING, static_cast<short>(sizeof row->owner), row->owner},
      {SQL_HOST_FIXCHAR, static_cast<short>(sizeof row->colname - 1), row->colname},
      {SQL_HOST_FIXCHAR, 1, &row->mode},
      {SQL_HOST_FLOAT, sizeof(float), reinterpret_cast<char*>(&row->resolution)},
      {SQL_HOST_FLOAT, sizeof(float), reinterpret_cast<char*>(&row->confidence)},
  };
  for (int i = 0; i < 6; i++) {
    b.vars[i].type = outs[i].type;
    b.vars[i].length = outs[i].length;
    b.vars[i].data = outs[i].data;
    b.vars[i].indicator = &b.ind[i];
  }
  // The count must match the filled entries and the six columns of the select.
  b.da.count = 6;
  b.da.entries = b.vars;
  return u_fetch(cursor, &b.da);
}
int d_close(void*, const char* cursor) { return u_close(cursor); }
int d_free(void*, const char* name) { return u_free(name); }

int (*full_server_fn)(void) = nullptr;
// Without an installed function the answer is 0.
int d_full(void*) { return full_server_fn != nullptr ? full_server_fn() : 0; }

const dist_row_source kDistSource = {nullptr, d_prepare, d_declare, d_open,
                                     d_fetch, d_close,   d_free,    d_full};

}  // namespace

extern "C" const unload_sql_ops* unload_runtime_ops(void) { return &kUnloadOps; }

// There is one source and one function pointer, so a later call changes the answer for holders of
// an earlier result too.
extern "C" const dist_row_source* dist_runtime_source(int (*full_server)(void)) {
  full_server_fn = full_server;
  return &kDistSource;
}
