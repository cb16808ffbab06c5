// The schema loop and the table load of the import, over the runtime's
// statements and cursors.  Names reach SQL only in the quoted form rebuilt
// from a table header; every failure is reported and ends the table.
//
// A table without BYTE or TEXT columns loads over an overlapping cursor: a
// full buffer goes out without waiting for its reply, which the next send
// reads.  Before the load reports or asks anything else, or takes an
// interrupt, the reply is read, and a failure of that buffer is reported
// as the PUT that sent it would have; the load then ends there.
#include "tools/tqrestore/imp_load.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/env.h"
#include "sql/sql_api.h"
#include "sql/sql_errors.h"
#include "tools/tqrestore/imp_grow.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/imp_settings.h"
#include "tools/tqrestore/imp_statement.h"
#include "tools/tqrestore/unl_reader.h"

imp_run_settings imp_settings = {};

extern "C" void imp_settings_reset(void) { imp_settings = imp_run_settings{}; }

namespace {

enum {
  MSG_OUT_OF_MEMORY = 19003,
  MSG_PATH_TOO_LONG = 19094,
  MSG_DATA_FILE_UNOPENED = 19103,
  MSG_EXTRA_FIELDS = 19104,
  MSG_PREPARE_OBJECT = 21206,
  MSG_EXECUTE_OBJECT = 21207,
  MSG_PREPARE_LOCK = 21208,
  MSG_EXECUTE_LOCK = 21209,
  MSG_PREPARE_UNLOCK = 21210,
  MSG_EXECUTE_UNLOCK = 21211,
  MSG_PREPARE_INSERT = 21212,
  MSG_OPEN_INSERT = 21214,
  MSG_PUT_ROW = 21216,
  MSG_DATA_MISMATCH = 21261,
  MSG_FREE_OBJECT = 42300,
  MSG_FREE_LOCK = 42301,
  MSG_FREE_UNLOCK = 42302,
  MSG_SQL_ERROR = 19163,
};

enum { SQL_TYPE_VARCHAR = 13, SQL_TYPE_NVARCHAR = 16 };

// Prepares, executes and frees one statement; each failure is reported
// with its own message.  0 or -1.
int run_statement(const char* name, const char* text, int prepare_msg, int execute_msg,
                  int free_msg) {
  sql_stmt* record = sql_prepare(name, text);
  if (record == nullptr || sql_sqlcode() != 0) {
    imp_report_sql_error(prepare_msg);
    return -1;
  }
  int executed = sql_execute(record, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // A database statement in the schema releases every record of the
  // connection: the record is looked up again by its name before it is
  // freed, never used from the pointer.
  record = sql_stmt_lookup(name, STMT_KIND_STATEMENT);
  if (executed != 0) {
    imp_report_sql_error(execute_msg);
    if (record != nullptr) sql_free(record);
    return -1;
  }
  if (record == nullptr || sql_free(record) != 0) {
    imp_report_sql_error(free_msg);
    return -1;
  }
  return 0;
}

int lock_table(const imp_table_header* t) {
  std::string text = std::string("lock table ") + t->name + " in exclusive mode";
  if (run_statement("sqllock", text.c_str(), MSG_PREPARE_LOCK, MSG_EXECUTE_LOCK, MSG_FREE_LOCK) !=
      0) {
    return imp_settings.continue_on_error ? 0 : -1;
  }
  return 0;
}

// The commit ends the table's transaction; a database without
// transactions refuses it, and the table is unlocked instead.
int unlock_table(const imp_table_header* t) {
  if (sql_commit_work() == 0) {
    sql_begin_work();
    return 0;
  }
  std::string text = std::string("unlock table ") + t->name;
  if (run_statement("sqlunlk", text.c_str(), MSG_PREPARE_UNLOCK, MSG_EXECUTE_UNLOCK,
                    MSG_FREE_UNLOCK) != 0) {
    return imp_settings.continue_on_error ? 0 : -1;
  }
  return 0;
}

// Column numbers (from 0) of the table's optical BYTE/TEXT columns.
int find_optical_columns(const imp_table_header* t, std::vector<int>* flags) {
  std::fill(flags->begin(), flags->end(), 0);
  char owner[IMP_OWNER_MAX + 1], table[IMP_TABLE_MAX + 1];
  snprintf(owner, sizeof owner, "%s", t->owner);
  snprintf(table, sizeof table, "%s", t->table);
  int tabid = 0;
  struct sqlvar in[2] = {};
  in[0].type = SQL_HOST_CHAR;
  in[0].length = static_cast<short>(sizeof table);
  in[0].data = table;
  in[1].type = SQL_HOST_CHAR;
  in[1].length = static_cast<short>(sizeof owner);
  in[1].data = owner;
  struct sqlvar out[1] = {};
  out[0].type = SQL_HOST_INT;
  out[0].length = sizeof tabid;
  out[0].data = reinterpret_cast<char*>(&tabid);
  char* pieces[] = {
      const_cast<char*>(" select tabid from quelmara . systables where tabname = ? and owner = ?"),
      nullptr};
  if (sql_select_into(nullptr, pieces, 2, in, 1, out, 0) != 0) {
    imp_report_sql_error(MSG_SQL_ERROR);
    return -1;
  }
  std::string text = "select colno from quelmara.sysblobs where tabid = " + std::to_string(tabid) +
                     " and type = 'O';";
  sql_stmt* get = sql_prepare("blobget", text.c_str());
  if (get == nullptr || sql_sqlcode() != 0) {
    imp_report_sql_error(MSG_SQL_ERROR);
    return -1;
  }
  sql_stmt* cur = sql_stmt_lookup("blobcur", STMT_KIND_CURSOR);
  int rc = 0;
  if (cur == nullptr || sql_declare_prepared(cur, "blobcur", get, 0) != 0 ||
      sql_open(cur, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0) != 0) {
    imp_report_sql_error(MSG_SQL_ERROR);
    rc = -1;
  }
  while (rc == 0) {
    short colno = 0;
    struct sqlvar col[1] = {};
    col[0].type = SQL_HOST_SHORT;
    col[0].length = sizeof colno;
    col[0].data = reinterpret_cast<char*>(&colno);
    struct sqlda row = {};
    row.count = 1;
    row.entries = col;
    int f = sql_fetch(cur, nullptr, &row, nullptr, nullptr);
    if (f == SQL_E_NOT_FOUND) break;
    if (f != 0) {
      imp_report_sql_error(MSG_SQL_ERROR);
      rc = -1;
      break;
    }
    if (colno >= 1 && static_cast<size_t>(colno) <= flags->size()) (*flags)[colno - 1] = 1;
  }
  if (cur != nullptr && (sql_close(cur) != 0 || sql_free(cur) != 0)) {
    imp_report_sql_error(MSG_SQL_ERROR);
    rc = -1;
  }
  if (sql_free(get) != 0) {
    imp_report_sql_error(MSG_SQL_ERROR);
    rc = -1;
  }
  return rc;
}

// The state the schema loop carries from statement to statement.
struct schema_state {
  imp_table_header table{};
  bool have_table = false;
  std::string data_path;
  int rows = 0;
  bool unload_seen = false;
  bool load_pending = false;
  bool optical = false;
  std::vector<int> optical_columns;
};

schema_state g_state;

// The overlapping cursor of the table being loaded.
struct overlap_state {
  sql_stmt* cursor = nullptr;
  bool failed = false;  // its earlier buffer's failure was reported
  bool busy = false;    // reporting: no check
};
overlap_state overlap;

// Reads the reply to the buffer sent without waiting: 0, or 1 once its
// failure is reported.
int settle_put() {
  if (overlap.failed) return 1;
  if (overlap.cursor == nullptr || overlap.busy) return 0;
  overlap.busy = true;
  if (sql_put_settle(overlap.cursor) < 0) {
    imp_report_sql_error(MSG_PUT_ROW);
    overlap.failed = true;
  }
  overlap.busy = false;
  return overlap.failed ? 1 : 0;
}

void overlap_begin(sql_stmt* cursor) {
  overlap = overlap_state{};
  if (sql_put_overlap(cursor, 1) != 0) return;
  overlap.cursor = cursor;
  imp_set_before_report(settle_put);
}

void overlap_end() {
  imp_set_before_report(nullptr);
  overlap = overlap_state{};
}

int insert_rows(const imp_table_header* t, int rows, const char* path) {
  int n = t->columns;
  std::vector<short> indicators(static_cast<size_t>(n), 0);
  if (unl_rd.row_capacity < UNL_ROW_STEP) {
    if (imp_grow_buffer(&unl_rd.row, UNL_ROW_STEP, &unl_rd.row_capacity, UNL_ROW_STEP) < 0)
      return -1;
  }
  std::vector<char> insert(static_cast<size_t>(n) * 3 + 40 + strlen(t->name));
  if (imp_build_insert(t->name, n, insert.data(), insert.size()) == nullptr) {
    imp_report_error(MSG_OUT_OF_MEMORY);
    return -1;
  }
  if (g_state.optical) {
    g_state.optical_columns.assign(static_cast<size_t>(n), 0);
    if (find_optical_columns(t, &g_state.optical_columns) != 0) return -1;
  }
  // Rows travel in blocks of the largest buffer the protocol allows (32 KB,
  // not 4 KB: an eighth of the round trips) unless FET_BUF_SIZE says
  // otherwise.
  if (env_get("FET_BUF_SIZE") == nullptr) env_put("FET_BUF_SIZE", "32767");
  sql_stmt* load = sql_prepare("loadobj", insert.data());
  if (load == nullptr || sql_sqlcode() != 0) {
    imp_report_sql_error(MSG_PREPARE_INSERT);
    return -1;
  }
  struct sqlda* row = nullptr;
  // DESCRIBE leaves the statement's type in sqlcode: only a negative one is
  // an error.
  if (sql_describe(load, &row, nullptr) < 0 || row == nullptr || row->count != n) {
    imp_report_sql_error(MSG_PREPARE_INSERT);
    if (row != nullptr) sql_free_sqlda(row);
    sql_free(load);
    return -1;
  }
  bool large = false;
  for (int i = 0; i < n; i++) {
    struct sqlvar* v = &row->entries[i];
    v->indicator = &indicators[static_cast<size_t>(i)];
    int type = v->type & SQLVAR_TYPE_MASK;
    large = large || type == UNL_SQL_BYTE || type == UNL_SQL_TEXT;
    if (type == SQL_TYPE_VARCHAR || type == SQL_TYPE_NVARCHAR) v->word = UNL_FORMAT_VARCHAR;
    if (type != UNL_SQL_BYTE && type != UNL_SQL_TEXT) v->type = SQL_HOST_FIXCHAR;
  }
  sql_stmt* cur = sql_stmt_lookup("loadcur", STMT_KIND_CURSOR);
  int rc = 0;
  if (cur == nullptr || sql_declare_prepared(cur, "loadcur", load, 0) != 0) {
    imp_report_sql_error(MSG_OPEN_INSERT);
    rc = -1;
  } else if (sql_open(cur, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0) != 0) {
    imp_report_sql_error(MSG_OPEN_INSERT);
    rc = -1;
  }
  if (rc == 0) {
    unl_rd.optical = g_state.optical;
    unl_rd.optical_columns = g_state.optical ? g_state.optical_columns.data() : nullptr;
    unl_rd.optical_count = g_state.optical ? n : 0;
    // BYTE and TEXT values go with their row at once, through files of
    // their own: such tables wait for every reply.
    if (!large && !g_state.optical) overlap_begin(cur);
    rc = imp_row_loop(path, rows, imp_settings.tape_mode ? 2 : 1, row);
    overlap_end();
    // The cursor's close sends what is still buffered.
    if (sql_close(cur) != 0) {
      imp_report_sql_error(MSG_SQL_ERROR);
      rc = -1;
    }
  }
  if (cur != nullptr && sql_free(cur) != 0) {
    imp_report_sql_error(MSG_SQL_ERROR);
    rc = -1;
  }
  if (sql_free(load) != 0) {
    imp_report_sql_error(MSG_SQL_ERROR);
    rc = -1;
  }
  sql_free_sqlda(row);
  return rc;
}

// Counts a table whose data did not match its header, and asks or goes on
// as -c says: 0 to go on, -1 to stop.
int data_mismatch(bool stop_anyway) {
  imp_settings.data_mismatches++;
  imp_report_error(MSG_DATA_MISMATCH);
  if (stop_anyway) return -1;
  if (imp_settings.continue_on_error) return 0;
  return imp_confirm(0);
}

}  // namespace

extern "C" int imp_row_loop(const char* data_path, int rows, int mode, struct sqlda* row) {
  FILE* file = nullptr;
  if (mode == 1) {
    file = fopen(data_path, "rb");
    if (file == nullptr) {
      imp_report_error(MSG_DATA_FILE_UNOPENED);
      return -1;
    }
  }
  unl_rd.tape_mode = mode == 2;
  int rc = 0;
  sql_stmt* cur = sql_stmt_lookup("loadcur", STMT_KIND_CURSOR);
  for (int r = 0; r < rows && rc == 0; r++) {
    unl_begin_row();
    for (int c = 0; c < row->count; c++) {
      if (unl_read_field(file, &row->entries[c], row->entries, c) != 0) {
        rc = -1;
        break;
      }
    }
    if (rc != 0) {
      // Fewer records than the header said, or a field that cannot be read
      // (unless an earlier buffer failed first).
      if (settle_put() == 0) data_mismatch(true);
      break;
    }
    if (!unl_expect_newline(file)) {
      if (settle_put() != 0) {
        rc = -1;
        break;
      }
      imp_report_error(MSG_EXTRA_FIELDS);
      imp_settings.data_mismatches++;
      if (!imp_settings.continue_on_error && imp_confirm(0) != 0) {
        rc = -1;
        break;
      }
      if (unl_skip_line(file) != 0) {
        rc = -1;
        break;
      }
    }
    if (cur == nullptr || sql_put(cur, row, nullptr) != 0) {
      // Nothing is left unread after a failed PUT: no check.
      overlap.busy = true;
      imp_report_sql_error(MSG_PUT_ROW);
      overlap.busy = false;
      rc = -1;
    }
    unl_remove_blob_temps(row->entries, row->count);
  }
  // The last buffer sent is answered before the end is checked.
  if (rc == 0 && settle_put() != 0) rc = -1;
  if (rc == 0 && !unl_at_end_of_data(file)) {
    rc = settle_put() != 0 ? -1 : data_mismatch(mode == 2);
  }
  if (file != nullptr) fclose(file);
  return rc;
}

extern "C" int imp_load_table(const imp_table_header* table, int rows, const char* data_path) {
  if (lock_table(table) != 0) return -1;
  if (insert_rows(table, rows, data_path) != 0) return -1;
  return unlock_table(table) != 0 ? -1 : 0;
}

extern "C" int imp_process_schema(void) {
  g_state = schema_state{};
  for (;;) {
    if (imp_poll_interrupt() != 0) return -1;
    if (imp_read_statement() != 0) return -1;
    const char* text = imp_stmt.text;
    switch (imp_classify(text)) {
      case IMP_CLASS_END: return 0;
      case IMP_CLASS_DATABASE: {
        char delimiter = 0;
        if (imp_parse_database_header(text, &delimiter) != 0) {
          imp_report_error(MSG_DATA_MISMATCH);
          return -1;
        }
        unl_rd.delimiter = static_cast<unsigned char>(delimiter);
        break;
      }
      case IMP_CLASS_TABLE:
        if (imp_parse_table_header(text, &g_state.table) != 0) {
          imp_report_error(MSG_DATA_MISMATCH);
          return -1;
        }
        g_state.have_table = true;
        break;
      case IMP_CLASS_UNLOAD: {
        char name[IMP_FILE_NAME_MAX + 1];
        if (imp_parse_unload_header(text, name, sizeof name, &g_state.rows) != 0) {
          imp_report_error(MSG_DATA_MISMATCH);
          return -1;
        }
        g_state.data_path = std::string(imp_settings.export_dir) + "/" + name;
        if (g_state.data_path.size() > IMP_PATH_MAX) {
          imp_report_error(MSG_PATH_TOO_LONG);
          return -1;
        }
        g_state.unload_seen = true;
        if (!imp_settings.tape_mode) g_state.load_pending = true;
        break;
      }
      case IMP_CLASS_OPTICAL: g_state.optical = true; break;
      case IMP_CLASS_TAPE_DATA:
        if (!g_state.have_table) {
          imp_report_error(MSG_DATA_MISMATCH);
          return -1;
        }
        if (imp_load_table(&g_state.table, g_state.rows, nullptr) != 0) return -1;
        break;
      case IMP_CLASS_COMMENT: break;
      case IMP_CLASS_SQL: {
        if (g_state.unload_seen && imp_settings.full_server &&
            imp_add_extent_sizes(g_state.table.row_size, g_state.table.index_size, g_state.rows) !=
                0) {
          return -1;
        }
        g_state.unload_seen = false;
        if (run_statement("sqlobj", imp_stmt.text, MSG_PREPARE_OBJECT, MSG_EXECUTE_OBJECT,
                          MSG_FREE_OBJECT) != 0) {
          return -1;
        }
        if (g_state.load_pending) {
          g_state.load_pending = false;
          if (!g_state.have_table ||
              imp_load_table(&g_state.table, g_state.rows, g_state.data_path.c_str()) != 0) {
            return -1;
          }
        }
        break;
      }
    }
  }
}
