// The export's run after start-up: delimiter and options, the database
// opened exclusively, the rights check, the output prepared, the header,
// the schema passes with every table's rows, the end of the output and the
// reports.  The database steps come through a function table that the
// program fills (the schema module's open, close and passes) and tests
// replace.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct export_db_ops {
  // Opens the database exclusively: user is in/out (empty: the server is
  // asked for the current user), usertype gets the user's type letter.
  // 0 or -1 (reported).
  int (*open)(const char* database, char* user, size_t user_size, char* usertype, size_t type_size,
              const char* password);
  int (*close)(void);
  // Sets up the schema module's statement buffer: 0 or -1.
  int (*prepare_buffer)(void);
  // The object passes over the whole database (tables unloaded in mode 1,
  // or 2 under -d): 0 or -1.
  int (*passes)(int unload_mode);
} export_db_ops;

void export_set_db_ops(const export_db_ops* ops);

// The statement buffer, then the export directory or the tape: 0 or -1.
int prepare_output(void);
// The schema passes through the table: 0 or -1.
int export_schema(void);

// Runs the export with the command line: the program's exit code (0, or
// -1 after any failure, and after a run that counted errors).
int tqdump_run(int argc, char** argv);

#ifdef __cplusplus
}
#endif
