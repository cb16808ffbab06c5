// Client character tests: through the locale library when the client
// locale is loaded and the library offers them, else over the client
// character tables, one byte per character.
#include "base/client_chars.h"

#include <string.h>

#include "base/char_tables.h"
#include "base/loc_backend.h"
#include "base/locale_setup.h"

namespace {

const loc_backend* with_locale(cx_locale** loc) {
  const loc_backend* b = loc_get_backend();
  *loc = loc_client_locale();
  if (b == nullptr || *loc == nullptr || b->char_len == nullptr || b->char_class == nullptr)
    return nullptr;
  return b;
}

int cls(const unsigned char* s, int len) {
  cx_locale* loc = nullptr;
  if (const loc_backend* b = with_locale(&loc)) return b->char_class(loc, s, len);
  return len == 1 ? cc_class(s[0]) : 0;
}

}  // namespace

extern "C" int cc_char_len(const unsigned char* s, size_t n) {
  if (n == 0 || s == nullptr) return -1;
  cx_locale* loc = nullptr;
  if (const loc_backend* b = with_locale(&loc)) return b->char_len(loc, s, n);
  return 1;
}
extern "C" int cc_char_is_lower(const unsigned char* s, int len) {
  return (cls(s, len) & CC_LOWER) != 0;
}
extern "C" int cc_char_is_upper(const unsigned char* s, int len) {
  return (cls(s, len) & CC_UPPER) != 0;
}
extern "C" int cc_char_is_alpha(const unsigned char* s, int len) {
  return (cls(s, len) & (CC_LOWER | CC_UPPER | CC_ALPHA)) != 0;
}
extern "C" int cc_char_is_digit(const unsigned char* s, int len) {
  return (cls(s, len) & CC_DIGIT) != 0;
}
extern "C" int cc_char_is_punct(const unsigned char* s, int len) {
  return (cls(s, len) & CC_PUNCT) != 0;
}
extern "C" int cc_char_is_space(const unsigned char* s, int len) {
  return (cls(s, len) & CC_SPACE) != 0;
}

extern "C" int cc_char_lower(const unsigned char* s, int len, unsigned char* out) {
  cx_locale* loc = nullptr;
  const loc_backend* b = with_locale(&loc);
  if (b && b->char_lower) {
    int n = b->char_lower(loc, s, len, out, len);
    if (n > 0) return n;
  }
  memcpy(out, s, static_cast<size_t>(len));
  if (len == 1) out[0] = client_lower[s[0]];
  return len;
}

// Folds character by character; a case mapping that would need more bytes
// than the character had keeps the character, so the text never grows.
extern "C" void cc_lower_in_place(char* s) {
  size_t n = strlen(s);
  size_t pos = 0;
  auto* p = reinterpret_cast<unsigned char*>(s);
  while (pos < n) {
    int len = cc_char_len(p + pos, n - pos);
    if (len <= 0) return;  // a character the locale rejects stops the folding
    if (len <= 8) {
      unsigned char tmp[8];
      int m = cc_char_lower(p + pos, len, tmp);
      if (m == len) memcpy(p + pos, tmp, static_cast<size_t>(len));
    }
    pos += static_cast<size_t>(len);
  }
}
