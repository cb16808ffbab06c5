// The bulk loader's front end: its options, the prompts for missing
// settings, the usage text, and the run over an installed SQL table.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the option reader made of the command line.
enum { LD_OPTIONS_OK = 0, LD_OPTIONS_USAGE = 1 };

typedef struct ld_options {
  int given_c, given_d, given_l, given_e, given_i, given_n;
  int hex, prompt, syntax, exclusive, no_locks;
  long error_limit, skip_rows, batch_size;
  char database[144];
  char command_file[144];
  char error_log[140];
} ld_options;

// Reads argv[1..]: LD_OPTIONS_OK, or LD_OPTIONS_USAGE for bad usage (an
// argument that is no option, an option given twice, a missing value, a
// value too long for its setting, or a count that is no decimal in range).
int ld_read_options(int argc, char** argv, ld_options* out);
// Asks for the missing database, command file and error log on `out`,
// reading each answer from `in` up to a blank or newline: 0, or -1 when an
// answer is empty or longer than its setting.
int ld_prompt_missing(ld_options* o, FILE* in, FILE* out);
// Prints the usage text.
void ld_usage(void);
// Everything after the process start-up: options, database, the command
// file and its units.  Returns the exit code (fatal errors end through the
// exit hook).
int ld_front_run(int argc, char** argv);

#ifdef __cplusplus
}
#endif
