// Internal interface of the statement layouts: each lays out a span of
// text (not necessarily NUL-terminated where it ends) through put_text and
// returns 0, or -1 when the abort flag is set.
#pragma once

#include <stddef.h>

namespace schema_layout {

struct span {
  const char* p;
  size_t n;
};

// Character helpers over the client locale.  A byte the code set rejects
// counts as a one-byte character, so stepping always moves forward.
size_t char_len(span s, size_t i);
int char_width(span s, size_t i);
bool is_space(span s, size_t i);
bool starts_with(span s, size_t i, const char* word);
// Position of the first character after the white space that starts at i.
size_t skip_space(span s, size_t i);

// Writing helpers (put_text; the layouts do not look at write failures).
void emit(const char* text);
void emit_bytes(span s, size_t i, size_t n);
void emit_blanks(int n);

// Copies a quoted literal that starts at i (the quote): the opening quote,
// then every character up to the matching quote, a doubled quote written
// twice (column + 2), others adding their byte length.  Returns the
// position of the closing quote (not written), or s.n at the end.
size_t copy_literal(span s, size_t i, int* column);

int aborted();

int table_layout(span s);
int view_layout(span s);
int wrapped_layout(span s);
int text_lines_layout(span s);
int fragment_layout(span s);
int index_layout(span s);

}  // namespace schema_layout
