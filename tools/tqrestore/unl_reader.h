// The delimited-record reader: turns the unload format back into field
// values, one field at a time, into a row buffer shared by all fields of
// the row, and points each field's cell at its value.  Characters come
// from the program's get-character function.
#pragma once

#include <stdio.h>

#include "tools/tqrestore/unl_blob.h"
#include "tools/tqrestore/unl_cell.h"

#ifdef __cplusplus
extern "C" {
#endif

// One byte of input: 1 with the byte in *out, 0 at the end of the data
// (*out = -1), -1 on a stop or a read error.  Mode 1 reads file, mode 2
// the tape stream (file is NULL).
typedef int (*unl_getc_fn)(FILE* file, int* out, int mode);

enum {
  UNL_ROW_STEP = 1024,
  // Longest field text: what a cell's length can hold.
  UNL_FIELD_MAX = 32767,
  UNL_CHAR_ROOM = 8,  // a character and its terminator, with room to spare
  // Bytes read straight from a file between two polls of the interrupt flag
  // (the first byte of every row polls as well).
  UNL_POLL_BYTES = 4096
};

typedef struct unl_reader {
  char* row;  // row buffer
  int row_capacity;
  int row_pos;  // write position
  int delimiter;
  int hex_escapes;  // -X
  int pending;
  char held[UNL_CHAR_ROOM];
  int held_len;
  int optical;                 // optical columns are read as TEXT
  const int* optical_columns;  // per column (from 0), when optical
  int optical_count;
  int tape_mode;  // the end of a table's data is a marker line
  unl_getc_fn getc_fn;
  // 1 (the default): in mode 1 the get-character function reads files as
  // unl_getc_file does, so the reader reads them itself, straight from the
  // stream's buffer with the same carriage-return rule, polling the
  // interrupt flag at each row and every UNL_POLL_BYTES bytes.  0: every
  // byte comes through getc_fn.
  int direct_files;
  int poll_countdown;
  // The character tests as the current row sees them: the longest
  // character, and whether every byte 0x01-0x7F is a character of its own.
  // Taken again at each row start when the tests or the locale changed.
  int char_max;
  int ascii_single;
  const void* chars_seen;
  const void* locale_seen;
  // Bytes that stand for themselves in a character field (1): characters
  // of one byte other than NUL, the delimiter, a backslash, a carriage
  // return and a newline; for plain_delimiter.
  int plain_delimiter;
  unsigned char plain[256];
  // 1 when the delimiter is a character of one byte that no other rule
  // treats apart (not NUL, a backslash, a carriage return or a newline):
  // then a field's end and its escapes of one-byte characters are read
  // straight from the stream as well.  escaped_plain: the bytes that
  // stand for themselves after a backslash (characters of one byte other
  // than NUL and a carriage return).
  int plain_escapes;
  unsigned char escaped_plain[256];
  // plain holds every byte but NUL, the delimiter, a backslash, a carriage
  // return, a newline and (unless plain_high) the bytes from 0x80 up: it
  // can be scanned 16 bytes at a time (unl_plain_prefix).
  int plain_wide;
  int plain_high;
  // Pairs of bytes (first << 8 | second, one bit each) that the character
  // tests have found to be a whole character of two bytes, neither byte
  // NUL nor a carriage return: such a pair joins a run without asking
  // again.  Cleared whenever the tests are taken again.
  unsigned char known_pairs[8192];
} unl_reader;

extern unl_reader unl_rd;

// Puts the reader back to its start (frees the row buffer).
void unl_reader_reset(void);
// Starts a row: write position to the buffer start, no held character.
void unl_begin_row(void);

int unl_read_field(FILE* file, unl_cell* cell, unl_cell* first, int col);
int unl_read_text_field(FILE* file, unl_cell* cell, unl_cell* first);
int unl_read_blob_field(FILE* file, unl_cell* cell, unl_cell* first, int col);
int unl_read_escaped(FILE* file, char* out, int mode, int* escaped, int type);
int unl_read_char(FILE* file, char* out, int mode);
int unl_take_pending(char* out, char* held, int* pending);
int unl_hex_byte(int hi, int lo);
int unl_grow_row_buffer(int n, unl_cell* current, unl_cell* first);
int unl_expect_newline(FILE* file);
int unl_skip_line(FILE* file);
int unl_at_end_of_data(FILE* file);
void unl_remove_blob_temps(unl_cell* cells, int count);

// The get-character function for data files: polls the interrupt flag,
// folds a carriage return and line feed into a line feed, pushes back the
// byte after a lone carriage return.  Mode 2 has no source here: -1.
int unl_getc_file(FILE* file, int* out, int mode);

#ifdef __cplusplus
}
#endif
