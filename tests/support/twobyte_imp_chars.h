// The two-byte test code set (twobyte_code_set.h) as the import's character
// tests (imp_char_ops): ASCII with the C classes, the two-byte characters
// letters; and, beside it, a single-byte set with the C classes.
#pragma once

#include <ctype.h>

#include "tests/support/twobyte_code_set.h"
#include "tools/tqrestore/imp_hooks.h"

namespace tqtest::twobyte_imp {

inline int char_len(const unsigned char* s, size_t n) {
  int len = twobyte::char_length(s, n);
  return len > 0 ? len : -1;
}
inline int two_max() { return 2; }
inline int one_max() { return 1; }
inline int one_len(const unsigned char*, size_t n) { return n >= 1 ? 1 : -1; }
inline int c_space(const unsigned char* s, int len) { return len == 1 && isspace(s[0]); }
inline int one_alnum(const unsigned char* s, int len) {
  return len == 1 && s[0] < 0x80 && isalnum(s[0]);
}
inline int two_alnum(const unsigned char* s, int len) { return len == 2 || one_alnum(s, len); }
inline int c_lower(const unsigned char* s, int len, unsigned char* out) {
  for (int i = 0; i < len; i++) out[i] = s[i];
  if (len == 1 && s[0] < 0x80) out[0] = static_cast<unsigned char>(tolower(s[0]));
  return len;
}

}  // namespace tqtest::twobyte_imp

inline const imp_char_ops* tq_test_twobyte_chars() {
  namespace t = tqtest::twobyte_imp;
  static const imp_char_ops ops = {t::char_len, t::two_max, t::c_space, t::two_alnum, t::c_lower};
  return &ops;
}

// A single-byte set with the C classes (no locale needed).
inline const imp_char_ops* tq_test_ascii_chars() {
  namespace t = tqtest::twobyte_imp;
  static const imp_char_ops ops = {t::one_len, t::one_max, t::c_space, t::one_alnum, t::c_lower};
  return &ops;
}
