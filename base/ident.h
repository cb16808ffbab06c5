// SQL names: the check of statement and cursor names, the reserved words,
// quoting of names written into SQL text, case-insensitive comparison and
// skipping of leading comments.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { IDENT_RESERVED_COUNT = 289, IDENT_CHECK_MAX = 18 };
extern const char* const ident_reserved_words[IDENT_RESERVED_COUNT];

// 0 or -1: a name of 1 to 18 bytes (trailing blanks aside).  Strict: a
// letter or '_' first, then letters, digits and '_'; relaxed: letters,
// digits, punctuation and white space.  out (19 bytes) gets the name
// without trailing blanks.
int ident_check(const char* name, int relaxed, char* out);

// Index of the word in the reserved-word table, or -1.
int ident_is_reserved(const char* name, int* flag);

// 1 when the name (trailing blanks aside) must be quoted to be used as a
// name: a character other than a lower-case letter, '_' or (after the
// first) a digit, or a reserved word.
int ident_needs_quoting(const char* name);

// Results of ident_quote.
enum {
  IDENT_PLAIN = 0,            // the name is usable as it is; copied
  IDENT_QUOTED = 1,           // DELIMIDENT is set: written in double quotes
  IDENT_NEEDS_DELIMIDENT = 2  // must be quoted but DELIMIDENT is not set;
                              // copied unchanged, the caller decides
};
// Bytes out needs for any name of length n: quotes, every character
// doubled, and the terminator.
#define IDENT_QUOTE_SIZE(n) (2 * (size_t)(n) + 3)
// One of the results above, or -1 for a null name or an out buffer too
// small for the result (out is then "").
int ident_quote(const char* name, char* out, size_t out_size);

// -1, 0 or 1: up to n characters, letters compared by their lower-case forms.
int ident_compare_nocase(const char* a, const char* b, int n);

// Advances *text past white space and leading "{...}" and "--...\n"
// comments; 1 (and *text unchanged) when the text ends inside a comment.
int sql_skip_comments(const char** text);

#ifdef __cplusplus
}
#endif
