// Tokenizer of the library's text files (see cx_token.h).
#include "locale/cx_token.h"

#include <ctype.h>
#include <stdlib.h>

#include "locale/cx_hooks.h"

namespace {
// Gives -1 for a character that is no hexadecimal digit, so callers can tell it from the digit 0;
// 'b' and 'B' both give 11.
int hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
inline void mark(int* bad) {
  if (bad) *bad = 1;
}
}  // namespace

extern "C" {

void cx_skip_space(FILE* stream) {
  int c;
  while ((c = _cx_ext_fgetc(stream)) != EOF && isspace(c)) {
  }
  // The first character that is not white space goes back, so the next reader starts on it.
  if (c != EOF) _cx_ext_ungetc(c, stream);
}

// The first character after the white space joins the token untested, which lets a sign through;
// after it only digits do. "-12;" gives -12 and leaves ';' unread, while a lone "-" gives 0 and
// marks *bad.
int cx_read_int_chk(FILE* stream, int* bad) {
  char tok[41];
  int n = 0;
  cx_skip_space(stream);
  int c = _cx_ext_fgetc(stream);
  if (c == EOF) {
    mark(bad);
    return 0;
  }
  tok[n++] = static_cast<char>(c);
  bool digits = isdigit(c) != 0;
  while ((c = _cx_ext_fgetc(stream)) != EOF && isdigit(c) && n < 40) {
    tok[n++] = static_cast<char>(c);
    digits = true;
  }
  if (c != EOF && !isdigit(c)) _cx_ext_ungetc(c, stream);
  // Digits beyond the 40-character token are read and dropped.
  if (c != EOF && isdigit(c)) {
    while ((c = _cx_ext_fgetc(stream)) != EOF && isdigit(c)) {
    }
    if (c != EOF) _cx_ext_ungetc(c, stream);
  }
  tok[n] = '\0';
  if (!digits) mark(bad);
  // atoi's overflow is undefined; clamp the token into int range instead.
  long long v = strtoll(tok, nullptr, 10);
  // strtoll saturates at the long long limits, so even a 40-character token keeps its sign here
  // and is then clamped.
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483647LL - 1) v = -2147483647LL - 1;
  return static_cast<int>(v);
}

int cx_read_int(FILE* stream) { return cx_read_int_chk(stream, nullptr); }

double cx_read_double_chk(FILE* stream, int* bad) {
  char tok[81];
  int n = 0;
  cx_skip_space(stream);
  int c = _cx_ext_fgetc(stream);
  if (c == EOF) {
    mark(bad);
    return 0.0;
  }
  tok[n++] = static_cast<char>(c);
  while (n < 80 && (c = _cx_ext_fgetc(stream)) != EOF &&
         (isdigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')) {
    tok[n++] = static_cast<char>(c);
  }
  // When n is 80 the loop ended without a new read: c is already in the token, and pushing it back
  // would deliver it twice.
  if (n < 80 && c != EOF) _cx_ext_ungetc(c, stream);
  tok[n] = '\0';
  char* end = nullptr;
  double v = strtod(tok, &end);
  if (end == tok) mark(bad);
  return v;
}

double cx_read_double(FILE* stream) { return cx_read_double_chk(stream, nullptr); }

unsigned cx_read_hex_chk(FILE* stream, int count, int* bad) {
  // Eight digits fill the 32-bit result, so a larger count still reads only eight characters; zero
  // or less reads none.
  if (count > 8) count = 8;
  unsigned v = 0;
  for (int i = 0; i < count; i++) {
    int c = _cx_ext_fgetc(stream);
    int d = c == EOF ? -1 : hexval(c);
    if (d < 0) {
      mark(bad);
      // A bad character is consumed and holds its place as 0: "1G" with count 2 gives 0x10.
      d = 0;
    }
    v = (v << 4) | static_cast<unsigned>(d);
  }
  return v;
}

int cx_read_hex(FILE* stream, int count) {
  return static_cast<int>(cx_read_hex_chk(stream, count, nullptr));
}

int cx_read_hexdigit(FILE* stream) {
  int c = _cx_ext_getc(stream);
  int d = c == EOF ? -1 : hexval(c);
  return d < 0 ? 0 : d;
}

int cx_read_hexbyte_chk(FILE* stream, int* bad) {
  int v = 0;
  for (int i = 0; i < 2; i++) {
    int c = _cx_ext_getc(stream);
    int d = c == EOF ? -1 : hexval(c);
    if (d < 0) {
      mark(bad);
      d = 0;
    }
    v = (v << 4) | d;
  }
  return v;
}

int cx_read_hexbyte(FILE* stream) { return cx_read_hexbyte_chk(stream, nullptr); }

int cx_read_word(char* buf, int size, FILE* stream) {
  int n = 0;
  if (size <= 0) return 0;
  int c;
  // One place is kept for the terminator: with size 4, at most three characters are taken and the
  // rest of a longer word stays in the stream.
  while (n < size - 1 && (c = _cx_ext_getc(stream)) != EOF) {
    if (isspace(c)) {
      _cx_ext_ungetc(c, stream);
      break;
    }
    buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return 0;
}

}  // extern "C"
