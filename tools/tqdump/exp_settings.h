// The export's run settings: what the command line and DBDELIMITER chose,
// the paths built from them, the run's error count, the log stream and the
// console streams through which the program talks to the user.  One record
// per process, reset by check_delimiter before the options are read.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EXP_PATH_MAX = 128,     // export directory, schema and unload paths
  EXP_OUTDIR_MAX = 105,   // the -o value
  EXP_NAME_MAX = 255,     // database name, device and -f file name
  EXP_PASSWORD_MAX = 128  // the -w value
};

struct export_settings {
  char delimiter;        // field delimiter of the unload format
  int hex_escapes;       // -X
  long long block_size;  // -b, in bytes
  long long tape_size;   // -s, in bytes
  int server_syntax;     // -ss
  int c_option;          // -c: accepted, no effect
  int descriptors;       // -d: optical BYTE/TEXT as descriptors (unload mode 2)
  int schema_to_file;    // -f
  int no_echo;           // -q
  int tape_mode;         // -t
  int output_dir_given;  // -o seen
  char device[EXP_NAME_MAX + 1];
  char password[EXP_PASSWORD_MAX + 1];
  char output_dir[EXP_OUTDIR_MAX + 1];
  char database[EXP_NAME_MAX + 1];  // exactly as typed, server part included
  char export_dir[EXP_PATH_MAX + 1];
  char schema_path[EXP_PATH_MAX + 1];
  int error_count;    // failures reported during the run
  FILE* log;          // "tqdump.out", or null
  FILE* console_in;   // null: standard input
  FILE* console_out;  // null: standard output
};

extern struct export_settings export_settings;

// Every setting back to its start (flags 0, paths empty, error count 0) with
// delimiter as the field delimiter.  The log is closed; the console streams
// are kept.
void export_settings_reset(char delimiter);

// The console streams in force.
FILE* exp_console_in(void);
FILE* exp_console_out(void);

#ifdef __cplusplus
}
#endif
