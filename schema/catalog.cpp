// Calls through the installed catalog table, and the cursor helpers that
// every pass shares.
#include "schema/catalog.h"

#include "schema/schema_db.h"
#include "schema/sql_error.h"
#include "sql/sqlca.h"

namespace {

// Forwards each catalog call to a table of function pointers and builds the shared query helpers
// on those calls. The table is looked up again on each call, so one installed with cat_set_ops
// also serves cursors opened before it. A query runs through cat_open_query, repeated cat_next and
// cat_close_query, and cat_each_row wraps that whole path. The plain forwarders only return the
// sqlcode, while the query helpers also print errors and reduce the result to a small status.
const cat_ops* g_ops = nullptr;

enum { SQL_E_CURSOR_NOT_OPEN = -259 };

// The installed table, else the one over the SQL runtime.
const cat_ops* ops() { return g_ops != nullptr ? g_ops : cat_runtime_ops(); }

cat_var out_cell(cat_kind kind) {
  cat_var c;
  c.kind = kind;
  return c;
}

}  // namespace

cat_var cat_out_int() { return out_cell(CV_INT); }
cat_var cat_out_short() { return out_cell(CV_SHORT); }
cat_var cat_out_text(int room) {
  cat_var c = out_cell(CV_TEXT);
  c.room = room;
  return c;
}
cat_var cat_out_name(int room) {
  cat_var c = cat_out_text(room);
  c.trim = 1;
  return c;
}
cat_var cat_out_float() { return out_cell(CV_FLOAT); }
cat_var cat_out_date() { return out_cell(CV_DATE); }
cat_var cat_out_blob_text() { return out_cell(CV_BLOB_TEXT); }

void cat_set_ops(const cat_ops* ops) { g_ops = ops; }
const cat_ops* cat_get_ops(void) { return ops(); }

int cat_prepare(const char* name, const std::string& text) {
  return ops()->prepare(name, text.c_str());
}
int cat_execute(const char* name, const cat_vars& in, cat_vars* out) {
  return ops()->execute(name, &in, out);
}
int cat_declare(const char* cursor, const char* statement, int with_hold) {
  return ops()->declare(cursor, statement, with_hold);
}
int cat_open(const char* cursor, const cat_vars& in) { return ops()->open(cursor, &in); }
int cat_fetch(const char* cursor, cat_vars* out) { return ops()->fetch(cursor, out); }
int cat_close(const char* cursor) { return ops()->close(cursor); }
int cat_free(const char* name) { return ops()->free(name); }
int cat_select_into(const std::string& text, const cat_vars& in, cat_vars* out) {
  return ops()->select_into(text.c_str(), &in, out);
}
int cat_exec_immediate(const std::string& text) { return ops()->exec_immediate(text.c_str()); }
int cat_begin_work() { return ops()->begin_work(); }
int cat_commit_work() { return ops()->commit_work(); }
int cat_close_database() { return ops()->close_database(); }

int cat_open_query(const char* name, const char* cursor, const std::string& text,
                   const cat_vars& in, int with_hold) {
  if (cat_prepare(name, text) != 0 || cat_declare(cursor, name, with_hold) != 0 ||
      cat_open(cursor, in) != 0) {
    // The chain stops at its first failure, so no later call has replaced the error that is
    // printed here.
    print_sql_error();
    return -1;
  }
  return 0;
}

int cat_close_query(const char* name, const char* cursor) {
  int rc = cat_close(cursor);
  // In an ANSI-mode database a cursor that is no longer open is accepted, and both names are still
  // freed below.
  if (rc != 0 && !(rc == SQL_E_CURSOR_NOT_OPEN && schema_db.ansi_mode)) {
    print_sql_error();
    return -1;
  }
  if (cat_free(name) != 0 || cat_free(cursor) != 0) {
    print_sql_error();
    return -1;
  }
  return 0;
}

int cat_next(const char* cursor, cat_vars* out) {
  int rc = cat_fetch(cursor, out);
  // 100 is the sqlcode for no more rows, so it ends the walk without a message.
  if (rc == 100) return 0;
  if (rc != 0) {
    print_sql_error();
    return -1;
  }
  return 1;
}

int cat_each_row(const char* prep, const char* cur, const std::string& text, const cat_vars& shape,
                 const std::function<int(const cat_vars&)>& row) {
  if (cat_open_query(prep, cur, text, {}) != 0) return -1;
  int count = 0, rc = 0;
  for (;;) {
    // Each fetch gets a fresh copy of shape, so no text or NULL mark of the previous row carries
    // over.
    cat_vars out = shape;
    int got = cat_next(cur, &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    int n = row(out);
    if (n < 0) {
      rc = -1;
      break;
    }
    // The callback decides what counts: results of 1, 0 and 1 for three rows give 2.
    count += n;
  }
  // The close also runs after a failure, and a failed close turns a finished walk into -1.
  if (cat_close_query(prep, cur) != 0) rc = -1;
  return rc < 0 ? -1 : count;
}
