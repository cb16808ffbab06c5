// The small tokenizer that every text reader of the library uses: numbers,
// hexadecimal fields, words and white space, all read through the stream
// hooks.  The _chk forms also report a truncated or malformed token through
// *bad (set to 1, never cleared), so that readers can refuse such files.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void cx_skip_space(FILE* stream);
int cx_read_int(FILE* stream);
double cx_read_double(FILE* stream);
int cx_read_hex(FILE* stream, int count);
int cx_read_hexdigit(FILE* stream);
int cx_read_hexbyte(FILE* stream);
int cx_read_word(char* buf, int size, FILE* stream);

// Checked forms: *bad becomes 1 at end of file, or when the token holds no
// digit (numbers) or a byte that is not a hexadecimal digit (hex fields).
int cx_read_int_chk(FILE* stream, int* bad);
double cx_read_double_chk(FILE* stream, int* bad);
unsigned cx_read_hex_chk(FILE* stream, int count, int* bad);
int cx_read_hexbyte_chk(FILE* stream, int* bad);

#ifdef __cplusplus
}
#endif
