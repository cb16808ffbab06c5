// int4_from_text, the command-file byte reader and text_to_upper.
#include "tools/tqbulk/ld_runtime_text.h"

#include <string.h>

#include "base/base_errors.h"
#include "tools/tqbulk/ld_charset.h"

extern "C" {

// Empty or all-space text gives LD_INT4_NULL and returns 0; on an error code *out is left
// untouched.
int int4_from_text(const char* text, int32_t* out) {
  const char* p = text;
  while (*p == ' ') p++;
  if (*p == '\0') {
    *out = LD_INT4_NULL;
    return 0;
  }
  int negative = 0;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return DEC_E_NOTNUM;
  // The sign is applied only at the end, so -2147483648 is refused like 2147483648: at value
  // 214748364 the digit 8 exceeds 7.
  int64_t value = 0;
  int count = 0;
  for (; *p >= '0' && *p <= '9'; p++, count++) {
    int d = *p - '0';
    // The first seven digits cannot overflow; after that each digit is
    // taken only while the value stays within 2147483647.
    if (count >= 7 && (value > 214748364 || (value == 214748364 && d > 7))) return VAL_E_INTEGER;
    value = value * 10 + d;
  }
  // Only the byte after the digits is checked: "12 x" gives 12, "12x" is refused.
  if (*p != '\0' && *p != '\n' && *p != ' ') return DEC_E_NOTNUM;
  *out = static_cast<int32_t>(negative ? -value : value);
  return 0;
}

int cv_fgetc(FILE* file) {
  int c = getc(file);
  return c == EOF ? -1 : c;
}

int cv_getc_input(FILE* file) { return cv_fgetc(file); }

void text_to_upper(char* s) {
  if (s == nullptr) return;
  const ld_charset* cs = ld_client_charset();
  unsigned char* p = reinterpret_cast<unsigned char*>(s);
  size_t left = strlen(s);
  while (left > 0) {
    cx_wchar wc;
    int n = cs->mbtowc(&wc, p, left > 4 ? 4 : static_cast<int>(left));
    // Bytes that form no character stop the conversion; the rest keeps its case.
    if (n <= 0) return;
    unsigned char up[4];
    int m = cs->wctomb(cs->toupper(wc), up);
    // The text is changed in place, so a capital of another byte length is not stored.
    if (m == n) memcpy(p, up, static_cast<size_t>(n));
    p += n;
    left -= static_cast<size_t>(n);
  }
}
}
