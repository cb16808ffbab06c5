// The row writer of the unload format: one record per row, each column's
// text followed by the delimiter, then a newline.  It reads a row as the
// fetch left it in an sqlda bound by bind_fetch_buffers (host types 103,
// 104, 105, 107, 108, 111, 114, and BYTE/TEXT temp cells), and writes
// through unl_put_char / unl_put_bytes (the unload file or the tape).
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct sqlda;

// One fetched row: 0, or -1 after a reported failure (a write, a value
// that cannot be written, a temp file).  BYTE and TEXT temp files are
// removed once written.
int write_row(const struct sqlda* row, FILE* file);

// A character value of host type 108 or 114 in its data area of bound
// length L (plus one byte): trailing blanks cut as the type wants, escaped.
// The area is changed (a terminator is stored behind the kept text).
int write_char_value(char* data, int length, int host_type, FILE* file);

// The contents of a temp file as two hexadecimal digits per byte (BYTE), or
// escaped character by character (TEXT): 0, or -1 after a reported failure.
int write_byte_hex(const char* name, FILE* file);
int write_text_escaped(const char* name, FILE* file);

// The two upper-case hexadecimal digits of byte into out[0], out[1].
void hex_byte(int byte, char* out);

// The table whose rows are written, named in the reports of the writer.
void row_writer_set_table(const char* name);
// Bytes left out because they form no character (reported once per table).
int row_writer_dropped_bytes(void);

#ifdef __cplusplus
}
#endif
