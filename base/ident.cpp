// SQL names.  Characters are tested as characters of the client locale.
#include "base/ident.h"

#include <stdlib.h>
#include <string.h>

#include "base/client_chars.h"
#include "base/env.h"
#include "base/locale_setup.h"

namespace {

// Checks, quotes and compares SQL names and steps over leading SQL comments. The name checks walk
// whole characters through each_char, so a multibyte character is not judged by its single bytes,
// and loc_ensure runs before a name's characters are classified. Quoting builds on the other
// parts: ident_quote asks ident_needs_quoting, which tests the characters and then looks the word
// up with ident_is_reserved.
const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

size_t trimmed_length(const char* s) {
  size_t n = strlen(s);
  while (n > 0 && s[n - 1] == ' ') n--;
  return n;
}

// Walks the characters of s[0..n): fn(ptr, len, index) returns false to stop.
// Returns false when a byte sequence is not a character.
template <typename F>
bool each_char(const char* s, size_t n, F fn) {
  size_t pos = 0;
  int index = 0;
  while (pos < n) {
    int len = cc_char_len(U(s) + pos, n - pos);
    if (len <= 0) return false;
    // A stop requested by fn still returns true, so callers keep their own flag to tell a rejected
    // character from a finished walk.
    if (!fn(U(s) + pos, len, index++)) return true;
    pos += static_cast<size_t>(len);
  }
  return true;
}

}  // namespace

// The limit is in bytes after trailing blanks are dropped, and out needs room for IDENT_CHECK_MAX
// + 1. The strict form takes "ab1 " as "ab1" and rejects "1ab", which the relaxed form accepts. On
// failure out is untouched.
extern "C" int ident_check(const char* name, int relaxed, char* out) {
  if (name == nullptr) return -1;
  size_t n = trimmed_length(name);
  if (n < 1 || n > IDENT_CHECK_MAX) return -1;
  loc_ensure();
  bool ok = true;
  bool valid = each_char(name, n, [&](const unsigned char* c, int len, int index) {
    bool good;
    if (relaxed) {
      good = cc_char_is_alpha(c, len) || cc_char_is_digit(c, len) || cc_char_is_punct(c, len) ||
             cc_char_is_space(c, len);
    } else {
      bool letter = cc_char_is_alpha(c, len) || (len == 1 && c[0] == '_');
      good = index == 0 ? letter : letter || cc_char_is_digit(c, len);
    }
    if (!good) ok = false;
    return good;
  });
  if (!valid || !ok) return -1;
  if (out) {
    memcpy(out, name, n);
    out[n] = '\0';
  }
  return 0;
}

extern "C" int ident_is_reserved(const char* name, int* flag) {
  if (flag) *flag = 0;
  if (name == nullptr) return -1;
  size_t n = strlen(name);
  // At most 18 bytes fit in the buffer with the terminator.
  if (n >= 19) return -1;
  char lower[19];
  memcpy(lower, name, n + 1);
  loc_ensure();
  cc_lower_in_place(lower);
  // The binary search needs ident_reserved_words in lower case and in strcmp order; a misplaced
  // word could be missed and its name left unquoted.
  int lo = 0, hi = IDENT_RESERVED_COUNT - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(lower, ident_reserved_words[mid]);
    if (c == 0) return mid;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

// Upper case counts as needing quotes: "t1" is plain, "T1" and "1t" are not.
extern "C" int ident_needs_quoting(const char* name) {
  if (name == nullptr) return 0;
  size_t n = trimmed_length(name);
  loc_ensure();
  bool needs = false;
  bool valid = each_char(name, n, [&](const unsigned char* c, int len, int index) {
    bool plain = cc_char_is_lower(c, len) || (len == 1 && c[0] == '_') ||
                 (index > 0 && cc_char_is_digit(c, len));
    if (!plain) needs = true;
    return plain;
  });
  if (!valid || needs) return 1;
  if (n == 0 || n >= 19) return 0;
  char word[19];
  // The lookup does not trim, so it gets the name without its trailing blanks.
  memcpy(word, name, n);
  word[n] = '\0';
  int flag = 0;
  return ident_is_reserved(word, &flag) >= 0 ? 1 : 0;
}

extern "C" int ident_quote(const char* name, char* out, size_t out_size) {
  if (out != nullptr && out_size > 0) out[0] = '\0';
  if (name == nullptr || out == nullptr) return -1;
  size_t full = strlen(name);
  if (!ident_needs_quoting(name)) {
    if (full + 1 > out_size) return -1;
    memcpy(out, name, full + 1);
    return IDENT_PLAIN;
  }
  // Only the presence of the variable matters here, not its value. Without it the name is copied
  // unquoted and the return code tells the caller.
  if (env_get("DELIMIDENT") == nullptr) {
    if (full + 1 > out_size) return -1;
    memcpy(out, name, full + 1);
    return IDENT_NEEDS_DELIMIDENT;
  }
  size_t n = trimmed_length(name);
  // Starts with two quotes and the terminator: a"b needs 3 + 1 + 2 + 1 = 7 bytes.
  size_t need = 3;
  for (size_t i = 0; i < n; i++) need += name[i] == '"' ? 2 : 1;
  if (need > out_size) return -1;
  size_t k = 0;
  out[k++] = '"';
  for (size_t i = 0; i < n; i++) {
    if (name[i] == '"') out[k++] = '"';
    out[k++] = name[i];
  }
  out[k++] = '"';
  out[k] = '\0';
  return IDENT_QUOTED;
}

// Here n counts characters, not bytes, and is capped at 256, so later differences are not seen. A
// null name sorts before any other.
extern "C" int ident_compare_nocase(const char* a, const char* b, int n) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  if (n > 256) n = 256;
  loc_ensure();
  size_t la = strlen(a), lb = strlen(b), pa = 0, pb = 0;
  for (int i = 0; i < n; i++) {
    bool ea = pa >= la, eb = pb >= lb;
    if (ea && eb) return 0;
    if (ea) return -1;
    if (eb) return 1;
    int ca = cc_char_len(U(a) + pa, la - pa);
    int cb = cc_char_len(U(b) + pb, lb - pb);
    // An invalid sequence is taken as one byte so that the loop moves on.
    if (ca <= 0) ca = 1;
    if (cb <= 0) cb = 1;
    bool same = ca == cb && memcmp(a + pa, b + pb, static_cast<size_t>(ca)) == 0;
    if (!same) {
      unsigned char xa[8], xb[8];
      const unsigned char* va = U(a) + pa;
      const unsigned char* vb = U(b) + pb;
      int na = ca, nb = cb;
      // Case is folded only when both are letters that fit the buffers; otherwise the raw bytes
      // decide.
      if (ca <= 8 && cb <= 8 && cc_char_is_alpha(va, ca) && cc_char_is_alpha(vb, cb)) {
        na = cc_char_lower(va, ca, xa);
        nb = cc_char_lower(vb, cb, xb);
        va = xa;
        vb = xb;
      }
      int m = na < nb ? na : nb;
      int c = memcmp(va, vb, static_cast<size_t>(m));
      if (c != 0) return c < 0 ? -1 : 1;
      if (na != nb) return na < nb ? -1 : 1;
    }
    // Advances by the original lengths, since the lower-case form may differ in length.
    pa += static_cast<size_t>(ca);
    pb += static_cast<size_t>(cb);
  }
  return 0;
}

// Returns 1 and leaves *text unmoved when a comment is not closed.
extern "C" int sql_skip_comments(const char** text) {
  if (text == nullptr || *text == nullptr) return 0;
  const char* p = *text;
  auto skip_space = [&]() {
    while (*p && cc_char_is_space(U(p), 1)) p++;
  };
  skip_space();
  for (;;) {
    if (*p == '{') {
      // Braces do not nest: "{a{b}c}" leaves "c}".
      const char* end = strchr(p, '}');
      if (end == nullptr) return 1;
      p = end + 1;
    } else if (p[0] == '-' && p[1] == '-') {
      const char* end = strchr(p, '\n');
      if (end == nullptr) return 1;
      p = end + 1;
    } else {
      break;
    }
    skip_space();
  }
  *text = p;
  // Text of only blanks and closed comments also ends here, with *text at the terminator.
  return 0;
}
