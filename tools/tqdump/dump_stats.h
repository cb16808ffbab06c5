// The export's statistics pass: one UPDATE STATISTICS statement for each
// group of column distributions in the catalog, written through put_text.
// The rows come from a row source: a function table over the cursor
// "distcurs", so that the pass runs over the SQL runtime's cursors or over
// any other supplier of the same rows.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One fetched distribution row.
typedef struct dist_row {
  char tabname[19];  // character array, blank padded
  char owner[9];     // string
  char colname[19];  // character array, blank padded
  char mode;         // 'H' high, 'M' medium, 'L' low
  float resolution;
  float confidence;
} dist_row;

// The cursor operations the pass needs.  Each returns the sqlcode it left
// in the sqlca: 0, 100 (fetch: no more rows) or a negative error number.
typedef struct dist_row_source {
  void* context;
  int (*prepare)(void* context, const char* statement_name, const char* text);
  int (*declare)(void* context, const char* cursor_name, const char* statement_name);
  int (*open)(void* context, const char* cursor_name);
  int (*fetch)(void* context, const char* cursor_name, dist_row* row);
  int (*close)(void* context, const char* cursor_name);
  int (*free)(void* context, const char* name);
  // Nonzero on a server of the full kind: tables are named with owners.
  int (*full_server)(void* context);
} dist_row_source;

// The catalog query of the pass.
extern const char* const dist_query_text;

// Installs the row source (null: none; the pass then fails).
void dump_stats_set_source(const dist_row_source* source);

// 0, or -1 after an SQL error (printed with print_sql_error), a number
// that does not fit its text (sqlcode -1273) or a failed write.
int dump_update_statistics(void);

#ifdef __cplusplus
}
#endif
