// Runtime additions the bulk loader links: the text-to-integer conversion
// of its lexer, the byte reader of its command file, and upper-casing
// through the client locale.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// INTEGER NULL, the value of a blank text.
#define LD_INT4_NULL ((int32_t)0x80000000u)

// Converts text to a 32-bit integer: 0, -1213 (not an integer) or -1215
// (outside the 32-bit range).  Leading blanks are skipped; the digits must
// end at the end of the text, a newline or a blank.
int int4_from_text(const char* text, int32_t* out);

// The next byte of the command file, or -1 at its end or on a read error.
// Client mode: bytes are handed on as the file holds them.
int cv_fgetc(FILE* file);
int cv_getc_input(FILE* file);

// Upper-cases s in place through the client locale; a null pointer is
// ignored.  A character the code set does not know stops the folding; a
// character whose capital needs a different number of bytes is kept.
void text_to_upper(char* s);

#ifdef __cplusplus
}
#endif
