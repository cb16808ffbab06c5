// The two-byte test code set (twobyte_code_set.h) as the bulk loader's
// ld_charset: ASCII with the built-in 8859-1 classes and case, the two-byte
// characters alphabetic and printable, without case.
#pragma once

#include "tests/support/twobyte_code_set.h"
#include "tools/tqbulk/ld_charset.h"

namespace tqtest::twobyte_ld {

inline int mbtowc(cx_wchar* wc, const unsigned char* p, int n) {
  int len = twobyte::char_length(p, n < 0 ? 0 : static_cast<size_t>(n));
  if (len == 0) return LD_MB_INCOMPLETE;
  if (len < 0) return LD_MB_INVALID;
  *wc = twobyte::decode(p, len);
  return *wc == 0 ? 0 : len;
}
inline int wctomb(cx_wchar wc, unsigned char* out) { return twobyte::encode(wc, out); }
inline int ctype(cx_wchar wc) {
  if (wc < 0x80) return ld_charset_8859_1()->ctype(wc);
  return twobyte::is_char(wc) ? LD_CLASS_ALPHA | LD_CLASS_PRINT : 0;
}
inline cx_wchar tolower(cx_wchar wc) { return wc < 0x80 ? ld_charset_8859_1()->tolower(wc) : wc; }
inline cx_wchar toupper(cx_wchar wc) { return wc < 0x80 ? ld_charset_8859_1()->toupper(wc) : wc; }

}  // namespace tqtest::twobyte_ld

inline const ld_charset* tq_test_twobyte_charset() {
  static const ld_charset set = {"test-2byte",
                                 0,
                                 2,
                                 tqtest::twobyte_ld::mbtowc,
                                 tqtest::twobyte_ld::wctomb,
                                 tqtest::twobyte_ld::ctype,
                                 tqtest::twobyte_ld::tolower,
                                 tqtest::twobyte_ld::toupper};
  return &set;
}
