// The load of the bulk loader: its run settings, the seam to the SQL
// runtime (a table of entry points, so that the load runs over a recording
// fake in tests), and the entry points of a load unit.
#pragma once

#include <stdio.h>

#include "sql/sqlca.h"
#include "sql/sqlda.h"

#ifdef __cplusplus
extern "C" {
#endif

// Settings of the run (options and what the DATABASE statement said).
typedef struct ld_run_settings {
  int hex_escapes;      // -X
  int error_limit;      // -e
  int skip_rows;        // -i
  int batch_size;       // -n
  int exclusive_locks;  // -k
  int no_locks;         // -r
  int prompt;           // -p
  int logged;           // sqlwarn1 of DATABASE
  char user[33];        // the current user of an ANSI database
} ld_run_settings;

extern ld_run_settings ld_run;

// Result codes the load tells apart.
enum { LD_SQL_NOT_FOUND = 100, LD_SQL_NO_TRANSACTIONS = -256, LD_SQL_TXN_OPEN = -535 };

typedef void* ld_stmt;

// The runtime entry points the load calls; every one returns sqlcode (or a
// handle, none on failure) and leaves its outcome in the sqlca.
typedef struct ld_sql_ops {
  int (*begin_work)(void);
  int (*commit_work)(void);
  int (*rollback_work)(void);
  int (*database)(const char* name);
  int (*close_database)(void);
  ld_stmt (*prepare)(const char* name, const char* text);
  // DESCRIBE into a new sqlda (freed with free_sqlda).
  int (*describe)(ld_stmt stmt, struct sqlda** out);
  void (*free_sqlda)(struct sqlda* d);
  // DECLARE cursor_name FOR stmt and OPEN it: the cursor, none on failure.
  ld_stmt (*declare_open)(const char* cursor_name, ld_stmt stmt);
  int (*open)(ld_stmt cursor);
  int (*put)(ld_stmt cursor, struct sqlda* row);
  int (*flush)(ld_stmt cursor);
  int (*close)(ld_stmt cursor);
  int (*free)(ld_stmt stmt);
  int (*execute)(ld_stmt stmt);
  // A singleton SELECT with input and output host entries.
  int (*select_into)(const char* text, int nin, struct sqlvar* in, int nout, struct sqlvar* out);
  struct sqlca* (*sqlca)(void);
  // Optional (none: every send waits for its reply).  overlap lets the
  // cursor send a full buffer without waiting for its reply; settle reads
  // that reply (as put reports it); dropped is, after a put, flush or
  // settle that reported an earlier buffer's failure, how many of the last
  // rows put were dropped unsent.
  int (*overlap)(ld_stmt cursor, int on);
  int (*settle)(ld_stmt cursor);
  int (*dropped)(ld_stmt cursor);
} ld_sql_ops;

// Installs the table the load calls (the program: ld_runtime_sql_ops()).
void ld_set_sql_ops(const ld_sql_ops* ops);
const ld_sql_ops* ld_sql(void);
// The runtime's own table (in the program's link only).
const ld_sql_ops* ld_runtime_sql_ops(void);

// Runs the current load unit of the parser's job lists to its end.
void ld_run_load_unit(void);

// Prints the current SQL error (and its ISAM line), closes the database
// and ends the program with 1.
[[noreturn]] void ld_sql_fatal(void);
// Closes the data file and the error log.
void ld_close_files(void);
// The error log of the run (opened with the first unit), or null.
FILE* ld_error_log(void);
// Rejected records of the run so far.
long ld_error_count(void);
// Forgets everything the load keeps between units (end of a run, tests).
void ld_load_reset(void);

// The text of an SQL error: its catalog text formatted with sqlerrm when
// it takes one text argument, with a fallback when the number is unknown.
void ld_sql_error_text(int code, const char* sqlerrm, char* out, int size);

#ifdef __cplusplus
}
#endif
