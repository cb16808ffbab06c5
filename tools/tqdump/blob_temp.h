// Temporary files through which BYTE and TEXT values pass while they are
// unloaded (tqdump) or loaded (tqrestore, tqbulk): the cell that a program
// places in its row buffer for each such column, the file names, and the
// four locator callbacks the runtime calls during FETCH and PUT.
//
// Every file is created exclusively (never through a link, never onto an
// existing file), mode 0600, under a name no other process can guess, and
// the owner of the cell removes it (blob_temp_remove) after each value and
// on every way out.
#pragma once

#include "sql/blob_locator.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BLOB_TEMP_NAME_SIZE = 132,  // bytes of a name with its terminator
  BLOB_TEMP_READ = 0,         // open flags: read an existing file
  BLOB_TEMP_WRITE = 0x301,    // write, create, truncate
  // Write, the value held in memory while it fits BLOB_TEMP_HOLD bytes: the
  // file is created only for a longer value (which then goes to it whole).
  BLOB_TEMP_WRITE_HELD = 0x1301,
  BLOB_TEMP_HOLD = 256 * 1024
};

typedef struct blob_temp_cell {
  struct blob_locator locator;  // callbacks kind; user data -> name
  char name[BLOB_TEMP_NAME_SIZE];
  int open_flags;
  int handle;  // -1 while closed
  // Held mode: the value's bytes while it fits (grown as it comes, freed
  // by blob_temp_remove), and whether the value went to the file.
  char* held;
  int held_length;
  int held_room;
  int in_file;
} blob_temp_cell;

// The temp file name of a column (counted from 1): the base built on the
// first call from the directory of TMP, else TEMP, else DBTEMP, then "_%d"
// with the column.  0, or -1 (out empty) when the directory is empty or
// too long for the name.
int blob_temp_name(char* out, int column);

// Sets up a cell for a BYTE (11) or TEXT (12) column: callbacks locator,
// the column's name, the open flags, closed.  0, or -1 when no name could
// be built.
int blob_temp_cell_init(blob_temp_cell* cell, int sql_type, int column, int open_flags);

// Creates name for writing: exclusively, mode 0600, no link followed.  The
// handle, or -1.
int blob_temp_create(const char* name);

// Closes the cell's file when open and removes it (a missing file is
// fine): 0, or -1 when it could not be removed.  A held value's memory is
// freed.
int blob_temp_remove(blob_temp_cell* cell);

// The value of a held-mode cell when it is in memory (*data, *length) and
// not in the file: 1, else 0.
int blob_temp_held(const blob_temp_cell* cell, const char** data, int* length);

// The locator callbacks; each stores its result in the locator's status.
// open with write flags creates the file (exclusively); with read flags it
// opens the existing file.  read of n < 0 is refused.
int blob_tmp_open(struct blob_locator* loc, int mode, int size);
int blob_tmp_close(struct blob_locator* loc);
int blob_tmp_read(struct blob_locator* loc, char* buffer, int n);
int blob_tmp_write(struct blob_locator* loc, const char* data, int n);

// Forgets the base name, so the next name is built afresh (tests).
void blob_temp_reset(void);

#ifdef __cplusplus
}
#endif
