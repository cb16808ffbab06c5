// Internal: stepping over one multibyte character of a locale's code set
// through its CTYPE map, shared by the string, class and conversion code.
#pragma once

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_locale.h"

// Bytes of the code set's terminator (its shortest character), 1..4; a
// locale without CTYPE data ends its strings with one zero byte.
static inline int cx_term_len(const cx_locale* loc) {
  const cx_map* map = loc->ctype.class_map;
  int m = map && map->mb_max > 0 ? map->mb_min : 1;
  return m < 1 ? 1 : (m > 4 ? 4 : m);
}

static inline bool cx_at_term(const cx_locale* loc, const char* p) {
  int t = cx_term_len(loc);
  for (int i = 0; i < t; i++)
    if (p[i] != 0) return false;
  return true;
}

// Length of the character at p (within n bytes, n < 0 unbounded) and its
// wide value; -1 with CX_EILSEQ (not a character) or CX_E_INCOMPLETE (cut by n) in loc.
static inline int cx_step(cx_locale* loc, const char* p, int n, cx_wchar* wc) {
  int len = 0;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  const void* v = n < 0 ? cx_map_lookup_len(u, loc->ctype.class_map, &len, &loc->error)
                        : cx_map_nlookup_len(u, loc->ctype.class_map, n, &len, &loc->error);
  if (!v) return -1;
  if (wc) {
    cx_wchar w = 0;
    for (int i = 0; i < len; i++) w = (w << 8) | u[i];
    *wc = w;
  }
  return len;
}

// Class mask of a wide value, 0 (and CX_EILSEQ) when it is no character.
static inline unsigned cx_wclass(cx_locale* loc, cx_wchar wc, bool* ok) {
  if (loc->classes) {
    *ok = wc < 256;
    return wc < 256 ? loc->classes[wc] : 0;
  }
  int dummy = 0;
  const void* v = cx_map_wlookup(&dummy, wc, loc->ctype.class_map);
  *ok = v != nullptr;
  return v ? cx_map_value16(v) : 0;
}
