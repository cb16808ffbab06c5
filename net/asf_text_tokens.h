// Splitting the text form of a connect request into its blank-separated
// tokens, in place.
#pragma once

#include "net/asf_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

// The line is b->data[0 .. b->length) and the byte at b->length (which
// must be readable) must be a NUL, with no NUL inside the line (else -1).  Runs of blanks and
// newlines separate tokens and are replaced by NULs; tokens[] receives up to max token starts.  The
// token count (0 for an empty line), or -1 when the line is not terminated or holds more than max
// tokens.
int asf_text_tokens(asf_buffer* b, char** tokens, int max);

#ifdef __cplusplus
}
#endif
