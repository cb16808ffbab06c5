// The import program's front end: its options, the log, the message
// printers, the console dialogue, database creation and lock waiting, and
// the run that ties them to the schema loop.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  IMP_DB_NAME_MAX = 128,    // the database name as given (name or name@server)
  IMP_INPUT_DIR_MAX = 105,  // -i
  IMP_DBSPACE_MAX = 128,    // -d
  IMP_LOG_PATH_MAX = 128,   // -l /path
  IMP_DEVICE_MAX = 128,     // -t
  IMP_PASSWORD_MAX = 128    // -w
};

typedef struct imp_options {
  int hex_escapes;  // -X
  int ansi;         // -a
  long block_size;  // -b, bytes
  int continue_on;  // -c
  char dbspace[IMP_DBSPACE_MAX + 1];
  char schema_file[IMP_DB_NAME_MAX + 1];  // -f
  char input_dir[IMP_INPUT_DIR_MAX + 1];  // -i, "." by default
  int input_dir_given;
  int log;                               // -l
  char log_value[IMP_LOG_PATH_MAX + 1];  // "buffered" or a path
  int quiet;                             // -q
  long tape_size;                        // -s, bytes
  int tape;                              // -t
  char device[IMP_DEVICE_MAX + 1];
  char password[IMP_PASSWORD_MAX + 1];
  char database[IMP_DB_NAME_MAX + 1];
  char export_dir[129];
  FILE* schema;      // the opened schema file, or none (tape stream)
  FILE* log_stream;  // tqrestore.out
} imp_options;

extern imp_options imp_opts;

// Parses the command line, opens the log, checks the combinations and
// opens the schema source (mounting the first volume in tape mode).
// 0, or -1 after the usage or a message.
int imp_parse_options(int argc, char** argv);
// CREATE DATABASE with the dbspace, log and ANSI clauses, then CLOSE
// DATABASE.  0 or -1 (reported).
int imp_create_database(void);
// The CREATE DATABASE text for the options.
const char* imp_create_database_text(void);
// SET LOCK MODE TO WAIT.  0 or -1 (reported).
int imp_set_lock_wait(void);

// "%s\n" into the log and on the screen; -1.
int imp_print_error(const char* text);
// The message, the sqlcode's text and the ISAM code's text; -1.
int imp_print_sql_error(const char* message);
// imp_print_sql_error with the catalog text of message 19163: the SQL error
// printer of the database open and close.
int imp_report_sql_error_now(void);
void imp_usage(void);
// Reads an answer from standard input (the interrupt question asked before
// and after when Ctrl-C was pressed): 0, or -1 at the end of input or when
// the user stops.
int imp_read_answer(char* buffer, int size);
// The stop question after Ctrl-C (after_interrupt) or a failure: 0 to go
// on, -1 to stop.
int imp_confirm_interrupt(int after_interrupt);

// Installs the program's hooks into the import's seams, the schema
// module's table and the record reader.
void imp_program_install(void);
// The whole program after the start-up: the exit code.
int tqrestore_run(int argc, char** argv);

#ifdef __cplusplus
}
#endif
