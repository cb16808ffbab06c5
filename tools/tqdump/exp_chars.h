// Character tests of the client code set as the row writer needs them:
// the length of the character at a byte, whether it is printable, and the
// code set's shortest and longest characters.  The default reads the
// client locale; tests install other tables.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct exp_char_ops {
  // Bytes of the character at s (n bytes available, at most 4 examined):
  // 1 or more, 0 for a NUL, negative when the bytes form no character (or
  // only the start of one).
  int (*char_len)(const unsigned char* s, size_t n);
  // Nonzero when the character of len bytes at s is printable.
  int (*is_print)(const unsigned char* s, int len);
  int (*min_len)(void);
  int (*max_len)(void);
} exp_char_ops;

// Installs a table (null: the client locale's).
void exp_set_char_ops(const exp_char_ops* ops);
const exp_char_ops* exp_chars(void);
// Nonzero when the installed table is the client locale's and its code set
// is single-byte: every byte but NUL is then a character of its own.
int exp_chars_single_byte(void);

#ifdef __cplusplus
}
#endif
