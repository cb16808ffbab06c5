// BYTE and TEXT values on their way from an unload file to the insert
// cursor: the runtime's locator in the shared temp cell that the record
// reader places in its row buffer for each such field, the temp file names
// and the callbacks that read the files back.
#pragma once

#include <stdio.h>

#include "sql/blob_locator.h"
#include "tools/tqdump/blob_temp.h"

#ifdef __cplusplus
extern "C" {
#endif

// The runtime's locator and the shared temp cell: the reader places one
// cell in its row buffer for each BYTE or TEXT field.
typedef struct blob_locator unl_blob_locator;
typedef int (*unl_blob_open_fn)(struct blob_locator* loc, int mode, int size);
typedef int (*unl_blob_close_fn)(struct blob_locator* loc);
typedef int (*unl_blob_read_fn)(struct blob_locator* loc, char* buffer, int n);
typedef int (*unl_blob_write_fn)(struct blob_locator* loc, const char* data, int n);

enum { UNL_LOC_CALLBACKS = LOC_CALLBACKS, UNL_LOC_OPTICAL = LOC_SERVER_FLAG };

enum { UNL_TEMP_NAME_SIZE = BLOB_TEMP_NAME_SIZE };

// A value of at most UNL_BLOB_HOLD bytes is held in its column's memory and
// sent from there (a locator of LOC_MEMORY, no file); a longer one, and
// every value of a column past UNL_BLOB_HOLD_COLUMNS or read while a
// program's own temp-file routines are installed, goes to its temp file.
enum { UNL_BLOB_HOLD = BLOB_TEMP_HOLD, UNL_BLOB_HOLD_COLUMNS = 4096 };
// The bound in bytes (0..UNL_BLOB_HOLD; 0: every value to its file).
void unl_set_blob_hold(int bytes);

// The temp file name of column number col (from 0): the shared temp-file
// names under TMP, TEMP or DBTEMP, unguessable by other processes.
typedef void (*unl_temp_name_fn)(char* out, int col);

typedef struct unl_blob_ops {
  unl_temp_name_fn temp_name;
  unl_blob_open_fn open_fn;
  unl_blob_close_fn close_fn;
  unl_blob_read_fn read_fn;
  unl_blob_write_fn write_fn;
} unl_blob_ops;

// Installs the temp-file routines of the program (null: the defaults).
void unl_set_blob_ops(const unl_blob_ops* ops);
const unl_blob_ops* unl_blob_ops_get(void);

// The defaults.
void unl_temp_name(char* out, int col);
int unl_tmp_open(unl_blob_locator* loc, int mode, int size);
int unl_tmp_close(unl_blob_locator* loc);
int unl_tmp_read(unl_blob_locator* loc, char* buffer, int n);
int unl_tmp_write(unl_blob_locator* loc, const char* buffer, int n);
// Forgets the base name (tests).
void unl_temp_name_reset(void);

// Creates a temp file for writing: exclusively (never onto an existing
// file, never through a link), mode 0600.  NULL on failure.
FILE* unl_temp_create(const char* name);

#ifdef __cplusplus
}
#endif
