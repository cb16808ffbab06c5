// Text helpers.
#include "base/text_util.h"

#include <string.h>

#include "base/client_chars.h"
#include "base/locale_setup.h"

// Helpers for C strings and for fixed-width fields padded with blanks. Lower-casing goes through
// the client locale, while comparing, trimming and measuring work on the raw bytes.
extern "C" int text_downshift(char* s) {
  if (s == nullptr) return -1;
  text_to_lower(s);
  return 0;
}

extern "C" void text_to_lower(char* s) {
  if (s == nullptr) return;
  // Without a locale s stays unchanged, and text_downshift still returns 0.
  if (loc_ensure() != 0) return;
  cc_lower_in_place(s);
}

extern "C" int text_compare_padded(const char* a, const char* b, int n) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return -1;
  for (int i = 0; i < n; i++) {
    bool ea = a[i] == '\0' || a[i] == ' ';
    bool eb = b[i] == '\0' || b[i] == ' ';
    // The first blank or NUL ends the text: "ab" matches "ab  " and also "ab x".
    if (ea || eb) return ea && eb ? 0 : -1;
    if (a[i] != b[i]) return -1;
  }
  return 0;
}

extern "C" int text_trim_length(const char* p, int n) {
  if (p == nullptr) return 0;
  while (n > 0 && p[n - 1] == ' ') n--;
  return n < 0 ? 0 : n;
}

extern "C" int text_rtrim(char* s, int n) {
  if (s == nullptr) return 0;
  if (n < 0) n = static_cast<int>(strlen(s));
  int m = text_trim_length(s, n);
  // Written only after a cut, so s[n] is not touched and a full field needs no room for a
  // terminator.
  if (m < n) s[m] = '\0';
  return m;
}

extern "C" int text_bounded_length(const char* s, int n) {
  if (s == nullptr || n <= 0) return 0;
  const void* z = memchr(s, '\0', static_cast<size_t>(n));
  return z ? static_cast<int>(static_cast<const char*>(z) - s) : n;
}

extern "C" int text_all_equal(const char* p, int n, int c) {
  for (int i = 0; i < n; i++) {
    if (static_cast<unsigned char>(p[i]) != static_cast<unsigned char>(c)) return 0;
  }
  return 1;
}
