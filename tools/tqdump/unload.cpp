// The unload hook and its cursor run: SELECT of every row of a table into
// the bound row blocks, each row written by the row writer.  Every failure
// is reported and returns -1 up to the table pass, which ends the export.
#include "tools/tqdump/unload.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/env.h"
#include "base/ident.h"
#include "oslib/devices/nt_sig.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "tools/tqdump/exp_console.h"
#include "tools/tqdump/exp_names.h"
#include "tools/tqdump/exp_output.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/exp_tape.h"
#include "tools/tqdump/row_binding.h"
#include "tools/tqdump/row_writer.h"

namespace {

// One table is unloaded by building a select text, running it through one named statement and one
// named cursor, and writing each row before the next is fetched. export_unload settles the names
// and the path, unload_select owns the statement, the cursor and the row descriptor, and
// write_rows owns the output file. Both function tables must be set before the first unload. The
// statement and cursor names are fixed, so one table has to be finished before the next begins.
const char* const kStatement = "unldobj";
const char* const kCursor = "unldcur";

enum { NAME_SIZE = 257, BASE_SIZE = 64, SQL_BYTE = 11, SQL_TEXT = 12 };

const unload_sql_ops* sql = nullptr;
const unload_catalog_ops* catalog = nullptr;

// A quote inside the owner is doubled so that it cannot end the identifier: ab"c becomes "ab""c".
std::string owner_quoted(const char* owner) {
  std::string out = "\"";
  for (const char* p = owner; *p; p++) {
    if (*p == '"') out += '"';
    out += *p;
  }
  return out + "\"";
}

// The temp files go first, because finding them needs the row that free_sqlda then releases. A
// null row is accepted.
void drop_statement(sqlda* row) {
  if (row != nullptr) {
    remove_row_temps(row);
    sql->free_sqlda(row);
  }
}

}  // namespace

extern "C" {

void unload_set_sql_ops(const unload_sql_ops* ops) { sql = ops; }
void unload_set_catalog_ops(const unload_catalog_ops* ops) { catalog = ops; }

// Only a dot in first place is replaced: "..a/b" becomes "_.a_b". An empty name stays empty.
void unload_name_safe(char* base) {
  for (char* p = base; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') *p = '_';
  if (base[0] == '.') base[0] = '_';
}

// The list is gathered in a local string and copied in one step at the end, so a failure leaves
// out as it was. On entry out must hold a terminated string, since its length is the place to
// append.
int build_column_list(int tabid, char* out, size_t size) {
  if (catalog->open_columns(tabid) != 0) return -1;
  std::string list;
  int rc = 0;
  int colno = 0;
  bool first = true;
  for (;;) {
    int got = catalog->next_column(&colno);
    if (got == 0) break;
    if (got < 0) {
      rc = -1;
      break;
    }
    char name[NAME_SIZE];
    int coltype = 0;
    if (catalog->column_info(colno, tabid, name, sizeof name, &coltype) != 0) {
      rc = -1;
      break;
    }
    char quoted[IDENT_QUOTE_SIZE(NAME_SIZE)];
    if (exp_quote_name(name, quoted, sizeof quoted) != 0) {
      rc = -1;
      break;
    }
    std::string item = quoted;
    // The type sits in the low byte and higher bits are masked off: 267 (0x10B) gives 11, which is
    // SQL_BYTE.
    int t = coltype & 0xff;
    if (t == SQL_BYTE || t == SQL_TEXT) {
      char type[8] = "";
      // A failed look-up (already reported) fails the list: the column
      // would otherwise be selected under a wrong form.
      if (catalog->blob_storage(tabid, colno, type, sizeof type) != 0) {
        rc = -1;
        break;
      }
      if (type[0] == 'O') item = "descr (" + item + ")";
    }
    // The blank behind every item also parts the last column from the "from" that unload_select
    // appends. Columns a and b give "a , b ".
    list += (first ? "" : ", ") + item + " ";
    first = false;
  }
  // The column cursor is closed after a failure too, and a failed close alone is enough to fail
  // the list.
  if (catalog->close_columns() != 0) rc = -1;
  if (rc != 0) return -1;
  size_t used = strlen(out);
  // The extra 1 is the terminator: 5 characters present and 10 to add need a size of at least 16.
  if (used + list.size() + 1 > size) return report_msg(19003);
  memcpy(out + used, list.c_str(), list.size() + 1);
  return 0;
}

int write_rows(const char* path, sqlda* row) {
  FILE* file = nullptr;
  // In tape mode file stays null, which also skips the flush and close at the end.
  if (!export_settings.tape_mode) {
    file = exp_fopen(path, "w");
    if (file == nullptr) return report_msg(19097);
    // One thread writes the file: a large buffer, taken without locks (a
    // buffer of the stdio's own choice would be one page).
    static char buffer[1 << 16];
    // setvbuf must come before the first output to the file. The buffer is static because the
    // stream uses it until fclose.
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
  }
  int rc = 0;
  for (;;) {
    if ((interrupt_flag_get() & 0xffff) != 0 && confirm_interrupt(1) != 0) {
      rc = -1;
      break;
    }
    // Repeated for every row, since each fetch writes into the same bound buffers.
    if (export_settings.hex_escapes) prefill_varchars(row);
    int code = sql->fetch(kCursor, row);
    if (code == 100) break;
    if (code != 0) {
      rc = report_sql_msg(21293);
      break;
    }
    if (write_row(row, file) != 0) {
      rc = -1;
      break;
    }
  }
  // A stop or a failed write can leave temp files of the current row behind, so they are removed
  // here on every way out of the loop.
  remove_row_temps(row);
  if (file != nullptr) {
    // A full disk shows here at the latest: the table fails.
    if (fflush(file) != 0 || ferror(file)) {
      fclose(file);
      // With rc already -1 the cause has been reported, and no second message is added.
      return rc == 0 ? report_msg(19165) : -1;
    }
    if (fclose(file) != 0 && rc == 0) rc = report_msg(19165);
  }
  return rc;
}

int unload_select(int tabid, const char* table, const char* owner, const char* path, int mode) {
  char quoted[IDENT_QUOTE_SIZE(NAME_SIZE)];
  if (exp_quote_name(table, quoted, sizeof quoted) != 0) return -1;
  std::string text = "select ";
  if (mode == 1) {
    text += "* ";
  } else {
    // The string serves as a zero-filled character buffer, so it begins as the empty text that
    // build_column_list appends to. Taking c_str() below stops at the terminator instead of adding
    // all 65536 bytes.
    std::string list(64 * 1024, '\0');
    if (build_column_list(tabid, list.data(), list.size()) != 0) return -1;
    text += list.c_str();
  }
  text += "from " + owner_quoted(owner) + "." + quoted;
  // Rows travel in blocks of the largest buffer the protocol allows (32 KB,
  // not 4 KB: an eighth of the round trips) unless FET_BUF_SIZE says
  // otherwise.
  if (env_get("FET_BUF_SIZE") == nullptr) env_put("FET_BUF_SIZE", "32767");
  if (sql->prepare(kStatement, text.c_str()) != 0) return report_sql_msg(19199);
  sqlda* row = nullptr;
  if (sql->describe(kStatement, &row) != 0 || row == nullptr) {
    report_sql_msg(21200);
    sql->free(kStatement);
    return -1;
  }
  if (bind_fetch_buffers(row) != 0) {
    drop_statement(row);
    sql->free(kStatement);
    return -1;
  }
  if (sql->declare(kCursor, kStatement) != 0 || sql->open(kCursor) != 0) {
    // Reported before the cleanup, because the calls that free the cursor and statement leave
    // their own sqlcode in the sqlca.
    report_sql_msg(21201);
    drop_statement(row);
    sql->free(kCursor);
    sql->free(kStatement);
    return -1;
  }
  // No message here: write_rows has reported its failure, or the user chose to stop.
  if (write_rows(path, row) != 0) {
    drop_statement(row);
    sql->close(kCursor);
    sql->free(kCursor);
    sql->free(kStatement);
    return -1;
  }
  if (sql->close(kCursor) != 0) {
    report_sql_msg(21202);
    drop_statement(row);
    sql->free(kCursor);
    sql->free(kStatement);
    return -1;
  }
  if (sql->free(kStatement) != 0) {
    report_sql_msg(42303);
    drop_statement(row);
    sql->free(kCursor);
    return -1;
  }
  // The result is held until the descriptor is gone, so both outcomes release it.
  int freed = sql->free(kCursor);
  drop_statement(row);
  if (freed != 0) return report_sql_msg(42304);
  return 0;
}

int export_unload(int tabid, int mode) {
  if (sql == nullptr || catalog == nullptr) return -1;
  char owner[NAME_SIZE] = "";
  char name[NAME_SIZE] = "";
  if (catalog->table_name(tabid, owner, sizeof owner, name, sizeof name) != 0) return -1;
  int ncols = 0;
  // Only -1 stops the unload. A result of 2, rows that may not be counted, goes on.
  if (catalog->table_columns(owner, name, tabid, &ncols) == -1) return -1;
  char base[BASE_SIZE] = "";
  if (catalog->file_name(name, tabid, base, sizeof base) != 0) return report_msg(19094);
  unload_name_safe(base);
  char path[EXP_PATH_MAX + 2];
  int n = snprintf(path, sizeof path, "%s/%s.unl", export_settings.export_dir, base);
  // snprintf returns the length the whole path needs, so a path that would have been cut is
  // refused rather than opened under a shorter name.
  if (n < 0 || n > EXP_PATH_MAX) return report_msg(19094);
  row_writer_set_table(name);
  // The end marker is written only after every row went out; a failed select returns before it.
  if (tape_mark_begin() != 0) return -1;
  if (unload_select(tabid, name, owner, path, mode) != 0) return -1;
  if (tape_mark_end() != 0) return -1;
  sql->commit();
  return 0;
}

}  // extern "C"
