// Client character tests over the client character tables.
#include "base/client_chars.h"

#include <string.h>

#include "base/char_tables.h"

namespace {
int cls(const unsigned char* s, int len) { return len == 1 ? cc_class(s[0]) : 0; }
}  // namespace

extern "C" int cc_char_len(const unsigned char* s, size_t n) { return n == 0 || s == nullptr ? -1 : 1; }
extern "C" int cc_char_is_lower(const unsigned char* s, int len) { return (cls(s, len) & CC_LOWER) != 0; }
extern "C" int cc_char_is_upper(const unsigned char* s, int len) { return (cls(s, len) & CC_UPPER) != 0; }
extern "C" int cc_char_is_alpha(const unsigned char* s, int len) {
  return (cls(s, len) & (CC_LOWER | CC_UPPER)) != 0;
}
extern "C" int cc_char_is_digit(const unsigned char* s, int len) { return (cls(s, len) & CC_DIGIT) != 0; }
extern "C" int cc_char_is_punct(const unsigned char* s, int len) { return (cls(s, len) & CC_PUNCT) != 0; }
extern "C" int cc_char_is_space(const unsigned char* s, int len) { return (cls(s, len) & CC_SPACE) != 0; }

extern "C" int cc_char_lower(const unsigned char* s, int len, unsigned char* out) {
  memcpy(out, s, static_cast<size_t>(len));
  if (len == 1) out[0] = client_lower[s[0]];
  return len;
}

extern "C" void cc_lower_in_place(char* s) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p; p++) *p = client_lower[*p];
}
