// The table unloader: tqdump's unload hook.  For each table the schema
// module's table pass calls the hook (export_unload), which selects all rows of the table
// through cursor "unldcur" and writes them in the unload format into the
// table's unload file in the export directory, or into the tape stream
// between the table markers.
//
// The runtime calls and the catalog readers it needs come through two
// function tables, filled by the program (unload_glue.cpp) and by tests.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct sqlda;

// Runtime calls by statement or cursor name; each returns the sqlcode it
// left in the sqlca (0, 100 at the end of the rows, or an error).
typedef struct unload_sql_ops {
  int (*prepare)(const char* statement, const char* text);
  int (*describe)(const char* statement, struct sqlda** out);
  int (*declare)(const char* cursor, const char* statement);
  int (*open)(const char* cursor);
  int (*fetch)(const char* cursor, struct sqlda* into);
  int (*close)(const char* cursor);
  int (*free)(const char* name);
  void (*free_sqlda)(struct sqlda* row);
  int (*commit)(void);
} unload_sql_ops;

// Catalog readers of the schema module; each reports its own SQL errors.
typedef struct unload_catalog_ops {
  // Owner and name of a table: 0 or -1.
  int (*table_name)(int tabid, char* owner, size_t owner_size, char* name, size_t name_size);
  // The table's column count: 0, 2 (its rows may not be counted) or -1.
  int (*table_columns)(const char* owner, const char* name, int tabid, int* ncols);
  // The ten-character base of the table's unload file name.
  int (*file_name)(const char* name, int tabid, char* out, size_t size);
  // The table's columns in catalog order: open 0/-1, next 1/0/-1.
  int (*open_columns)(int tabid);
  int (*next_column)(int* colno);
  int (*close_columns)(void);
  // A column's name and type: 0 or -1.
  int (*column_info)(int colno, int tabid, char* name, size_t size, int* coltype);
  // The storage type of a BYTE or TEXT column ("O" optical): 0 or -1.
  int (*blob_storage)(int tabid, int colno, char* type, size_t size);
} unload_catalog_ops;

void unload_set_sql_ops(const unload_sql_ops* ops);
void unload_set_catalog_ops(const unload_catalog_ops* ops);

// The hook: mode 1 all columns, 2 (-d) optical BYTE/TEXT columns as
// descriptors.  0, or -1 (the table pass fails; reported).
int export_unload(int tabid, int mode);

// The cursor run for one table into the unload path (disk mode): 0 or -1.
int unload_select(int tabid, const char* table, const char* owner, const char* path, int mode);

// The mode-2 column list appended to out (a buffer of size bytes): 0 or -1.
int build_column_list(int tabid, char* out, size_t size);

// Fetches and writes every row: 0 at the end of the rows, -1 on failure or
// a stop chosen at the interrupt question.
int write_rows(const char* path, struct sqlda* row);

// A table name made safe as a file name part in place: '/', '\\' and ':'
// and a leading '.' become '_', so no name reaches outside the export
// directory.
void unload_name_safe(char* base);

#ifdef __cplusplus
}
#endif
