// The schema-file statement reader: turns the lines of an exported schema
// (from the schema file or from the tape stream) back into one complete
// statement at a time, echoing every line it reads.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { IMP_LINE_SIZE = 1024, IMP_STMT_STEP = 512 };

// The statement of the last call: text (NULL at the end of the schema),
// capacity and length.  The schema loop may edit and grow it in place.
typedef struct imp_statement_buffer {
  char* text;
  int capacity;
  int length;
} imp_statement_buffer;

extern imp_statement_buffer imp_stmt;

// Where the schema comes from: the schema file (disk mode, or tape mode
// with a schema file) or the tape stream.
typedef struct imp_schema_source {
  FILE* schema;
  int tape_mode;
  int schema_file;  // -f given
} imp_schema_source;

extern imp_schema_source imp_schema;

// 0 with a statement in imp_stmt, or with imp_stmt.text NULL at the end of
// the schema file; -1 at the end of the tape stream, on a read error or a
// stop, or for a statement that is not valid text of the client code set.
int imp_read_statement(void);

// One schema line of at most 1023 bytes with its newline: mode 1 from the
// schema file (a carriage return before the newline is dropped), mode 2
// from the tape stream through the reader's get-character function.
int imp_read_line(char* buffer, int mode);

// Frees the statement buffer (tests, and the end of a run).
void imp_statement_reset(void);

#ifdef __cplusplus
}
#endif
