// Wiring of tqdump: the unload hook and the tape sink into the schema
// module's hook table, the schema module's catalog readers under the
// unloader, the runtime under the unloader and the statistics pass, and
// the database open, close and object passes under the run.
#include "tools/tqdump/exp_program.h"

#include <string.h>

#include <string>

#include "schema/put_text.h"
#include "schema/schema_db.h"
#include "schema/schema_hooks.h"
#include "schema/schema_passes.h"
#include "schema/stmt_buffer.h"
#include "tools/tqdump/dump_stats.h"
#include "tools/tqdump/exp_main.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_tape.h"
#include "tools/tqdump/unload.h"
#include "tools/tqdump/unload_runtime.h"

namespace {

// Copies a name into a caller's field; a name too long is refused.
int copy_out(const std::string& from, char* out, size_t size) {
  // The terminating NUL needs room too: an 18-character name does not fit an 18-byte field and is
  // refused whole, never cut short.
  if (from.size() >= size) {
    report_msg(19094);
    return -1;
  }
  memcpy(out, from.c_str(), from.size() + 1);
  return 0;
}

int c_table_name(int tabid, char* owner, size_t owner_size, char* name, size_t name_size) {
  std::string o, n;
  if (gettbnm(tabid, o, n) != 0) return -1;
  // The owner is copied first, so a table name that does not fit leaves the owner field already
  // filled; the two are a valid pair only when 0 is returned.
  if (copy_out(o, owner, owner_size) != 0 || copy_out(n, name, name_size) != 0) return -1;
  return 0;
}

int c_table_columns(const char* owner, const char* name, int tabid, int* ncols) {
  table_dims d;
  int rc = gettbdims(owner, name, tabid, &d);
  *ncols = d.ncols;
  return rc;
}

int c_file_name(const char* name, int tabid, char* out, size_t size) {
  std::string base;
  unload_file_name(name, tabid, base);
  return copy_out(base, out, size);
}

int c_open_columns(int tabid) { return open_column_cursor(tabid); }
int c_next_column(int* colno) { return next_column_no(colno); }
int c_close_columns() { return close_column_cursor(); }

int c_column_info(int colno, int tabid, char* name, size_t size, int* coltype) {
  std::string n;
  int collength = 0, colmin = 0;
  // The length and minimum have no place in the unloader's signature, so they are dropped here.
  if (getcinf(colno, tabid, n, coltype, &collength, &colmin) != 0) return -1;
  return copy_out(n, name, size);
}

int c_blob_storage(int tabid, int colno, char* type, size_t size) {
  std::string space, t;
  if (get_blob_space(tabid, colno, space, t) != 0) return -1;
  return copy_out(t, type, size);
}

// Filled by position: the order must follow the members of unload_catalog_ops.
const unload_catalog_ops kCatalog = {c_table_name,  c_table_columns, c_file_name,   c_open_columns,
                                     c_next_column, c_close_columns, c_column_info, c_blob_storage};

// user is read and then written: its text goes in as the name to open with, and whatever
// open_database leaves in u comes back through the same field, so it must hold a terminated string
// on entry.
int db_open(const char* database, char* user, size_t user_size, char* usertype, size_t type_size,
            const char* password) {
  std::string u = user, t;
  if (open_database(database, u, t, password, 1) != 0) return -1;
  // Only the first character of the type is kept, so usertype needs two bytes; an empty type gives
  // an empty string.
  if (copy_out(u, user, user_size) != 0 || copy_out(t.substr(0, 1), usertype, type_size) != 0)
    return -1;
  return 0;
}

int db_close() { return close_database(); }

int db_prepare_buffer() { return stmt_reset(); }

int full_server() { return schema_db.full_server; }

// One pass and the blank line after it: false at the first failure.
bool pass(int rc) { return rc >= 0 && put_text("\n") == 0; }

// Runs the passes in the order their text must appear in the schema. The && chain stops at the
// first failing pass or blank line, so nothing later is written after an error.
int db_passes(int mode) {
  bool ok = pass(dodbprm("", 0));
  if (ok && schema_db.full_server) ok = pass(dodbrl("", 'G')) && pass(dogrrl("", 0));
  ok = ok && pass(dotab("", "", mode)) && pass(doref("", "")) && pass(doprm(0, "", "", "", 0)) &&
       pass(doLsyn(0, "", "", "", 'T')) && pass(doRsyn("", "", "")) && pass(doproc("", "")) &&
       pass(doprocauth("", "", "", nullptr, -1)) && pass(doview("", "")) &&
       pass(dotbprm(0, "", "", "", 'V', nullptr, "SU*ID---", 0)) &&
       pass(doLsyn(0, "", "", "", 'V')) && pass(dotrig("", "")) && pass(dump_update_statistics());
  return ok ? 0 : -1;
}

// db_close and db_prepare_buffer have the same signature, so swapping them would still compile;
// keep them in member order.
const export_db_ops kDb = {db_open, db_close, db_prepare_buffer, db_passes};

}  // namespace

// Must run before the export starts, since the passes and the unloader reach each other only
// through these pointers. The tables have static storage, so their addresses stay good for the
// whole process.
extern "C" void export_program_install(void) {
  schema_hooks.unload = export_unload;
  schema_hooks.tape_put_string = tape_put_string;
  schema_hooks.print_sql_error = exp_print_sql_error;
  unload_set_sql_ops(unload_runtime_ops());
  unload_set_catalog_ops(&kCatalog);
  // Passes the function, not its result: the flag need not be known yet at this point.
  dump_stats_set_source(dist_runtime_source(full_server));
  export_set_db_ops(&kDb);
}
