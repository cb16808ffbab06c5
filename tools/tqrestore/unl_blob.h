// BYTE and TEXT values on their way from an unload file to the insert
// cursor: the locator that tells the runtime where a value lives (the
// runtime's layout, kept here until its own header is linked in), the temp
// cell that the record reader places in its row buffer for each such
// field, the temp file names and the callbacks that read the files back.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct unl_blob_locator;
typedef int (*unl_blob_open_fn)(struct unl_blob_locator* loc, int mode, int size);
typedef int (*unl_blob_close_fn)(struct unl_blob_locator* loc);
typedef int (*unl_blob_io_fn)(struct unl_blob_locator* loc, char* buffer, int n);

enum { UNL_LOC_CALLBACKS = 4, UNL_LOC_OPTICAL = 0x20 };

typedef struct unl_blob_locator {
  short location;     // 4: the program's callbacks
  int buffer_size;
  char* buffer;
  int position;       // files: the handle
  unsigned end_offset;
  int null_word;      // -1 NULL, 0 a value
  unsigned sql_type;  // 11 BYTE or 12 TEXT
  int size;           // bytes of the value, -1 unknown
  int status;
  void* user_data;    // the temp cell's name
  int transferred;
  unl_blob_open_fn open_fn;
  unl_blob_close_fn close_fn;
  unl_blob_io_fn read_fn;
  unl_blob_io_fn write_fn;
  unsigned flags;     // 0x20: an optical descriptor
} unl_blob_locator;

enum { UNL_TEMP_NAME_SIZE = 132 };

typedef struct blob_temp_cell {
  unl_blob_locator locator;
  char name[UNL_TEMP_NAME_SIZE];
  int open_flags;  // 0 read; the export writes with 0x301
  int handle;      // -1 while closed
} blob_temp_cell;

// The temp file name of column number col: "%s/dbx%d" from TMP, TEMP or
// DBTEMP and the thread id (built once), then "%s_%d" with col.
typedef void (*unl_temp_name_fn)(char* out, int col);

typedef struct unl_blob_ops {
  unl_temp_name_fn temp_name;
  unl_blob_open_fn open_fn;
  unl_blob_close_fn close_fn;
  unl_blob_io_fn read_fn;
  unl_blob_io_fn write_fn;
} unl_blob_ops;

// Installs the temp-file routines of the program (null: the defaults).
void unl_set_blob_ops(const unl_blob_ops* ops);
const unl_blob_ops* unl_blob_ops_get(void);

// The defaults.
void unl_temp_name(char* out, int col);
int unl_tmp_open(unl_blob_locator* loc, int mode, int size);
int unl_tmp_close(unl_blob_locator* loc);
int unl_tmp_read(unl_blob_locator* loc, char* buffer, int n);
int unl_tmp_write(unl_blob_locator* loc, char* buffer, int n);
// Forgets the base name (tests).
void unl_temp_name_reset(void);

// Creates (or empties) a temp file for writing: never through a symbolic
// link, mode 0600, a regular file only.  NULL on failure.
FILE* unl_temp_create(const char* name);

#ifdef __cplusplus
}
#endif
