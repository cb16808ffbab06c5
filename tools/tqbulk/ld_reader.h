// The command-file reader: cuts the file into statements at each ';'
// outside quotes and brace comments and parses each one.
#pragma once

#include <stdio.h>

#include "tools/tqbulk/ld_charset.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LD_STATEMENT_CHARS 4096  // characters of one statement
#define LD_STATEMENT_BYTES 4096  // bytes of its multibyte text

// A command file being read, with the bytes read ahead that formed no
// character (they are read again as the start of the next one).
typedef struct ld_cmd_source {
  FILE* file;
  unsigned char back[4];
  int nback;
} ld_cmd_source;

// Reads and parses the command file `name`: 0, or -1 when it cannot be
// opened (16209), a statement is too long (16207) or a comment between
// statements is not closed (16205).  A statement that does not parse is
// reported (its text, 16218, 16219 with line and column); without the
// syntax-only option the database is closed and the program ends with 1.
int ld_read_command_file(const char* name);
// The same over an open stream (not closed here).
int ld_read_command_stream(FILE* file);

// One character of the client code set, or -1 at the end of the file or on
// a read error.  A byte sequence that forms no character gives a blank.
// Every byte counts in *column and *bytes; a newline adds a line and sets
// the column to 0.
long ld_cmd_getc(ld_cmd_source* src, int* line, int* column, long* bytes);

// Statements of the last command file that did not parse (-s goes on).
int ld_cmd_failed_statements(void);

// 1 when the last command file read held no statement.
int ld_cmd_no_statement(void);

#ifdef __cplusplus
}
#endif
