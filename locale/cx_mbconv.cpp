// Character and string lengths and the conversions between multibyte text
// and wide values (see cx_ctype.h).
#include <string.h>

#include "locale/cx_ctype.h"
#include "locale/cx_internal.h"
#include "locale/cx_mbchar.h"
#include "locale/cx_string.h"

namespace {
// True when t zero bytes stand at p. A negative n means no limit; otherwise fewer than t remaining
// bytes never count as a terminator, so t 2 with n 1 gives false without reading the second byte.
bool zero_run(const char* p, int t, int n) {
  if (n >= 0 && n < t) return false;
  for (int i = 0; i < t; i++)
    if (p[i] != 0) return false;
  return true;
}
}  // namespace

extern "C" {

int cx_mb_loc_max(cx_locale* loc) { return cx_map_mb_max(loc->ctype.class_map); }
// The terminator's length serves as the shortest character length; cx_wclen and cx_full_wctomb
// hand the same number to cx_wchar_bytes.
int cx_mb_loc_min(cx_locale* loc) { return cx_term_len(loc); }

// Gives the byte offset of the terminator, not counting the terminator itself, or -1 for null or
// invalid text. Multibyte text is walked character by character because a terminator of two or
// more bytes is only meaningful on a character boundary; zero bytes of two neighbouring characters
// could otherwise pass for one.
int cx_mbs_endpos(cx_locale* loc, const char* s) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (loc->single_byte) return static_cast<int>(strlen(s));
  int pos = 0;
  while (!cx_at_term(loc, s + pos)) {
    int len = cx_step(loc, s + pos, -1, nullptr);
    if (len < 0) return -1;
    pos += len;
  }
  return pos;
}

// Stops early at the terminator, so an n beyond the end is no error: in a single-byte locale, n 5
// on "ab" returns s + 2. Null is kept for a null s, a negative n and invalid bytes.
const char* cx_mbs_skip(cx_locale* loc, const char* s, int n) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (n < 0) {
    cx_set_error(loc, CX_E_COUNT);
    return nullptr;
  }
  const char* p = s;
  for (int i = 0; i < n && !cx_at_term(loc, p); i++) {
    if (loc->single_byte) {
      p++;
      continue;
    }
    int len = cx_step(loc, p, -1, nullptr);
    if (len < 0) return nullptr;
    p += len;
  }
  return p;
}

int cx_full_mblen(cx_locale* loc, const char* p, int n) {
  if (!p) return 0;
  if (n <= 0) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  if (loc->single_byte) return *p ? 1 : 0;
  // The terminator is recognised before cx_step is asked, and only if all of its bytes lie within
  // n.
  if (zero_run(p, cx_term_len(loc), n)) return 0;
  return cx_step(loc, p, n, nullptr);
}

// Differs from cx_full_mblen at a run of zero bytes: it returns the run's length instead of 0, so
// a caller walking counted text can step over it.
int _qmx_cx_full_mblen(cx_locale* loc, const char* p, int n) {
  if (!p) return 0;
  if (n <= 0) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  if (loc->single_byte) return 1;
  int t = cx_term_len(loc);
  if (zero_run(p, t, n)) return t;
  return cx_step(loc, p, n, nullptr);
}

int cx_wclen(cx_locale* loc, cx_wchar wc) {
  if (loc->single_byte) return 1;
  // The lookup result is used only as proof that the locale knows wc; the lookup is given the
  // locale's error field to report a failure in.
  if (!cx_map_wlookup(&loc->error, wc, loc->ctype.class_map)) return -1;
  unsigned char b[4];
  return cx_wchar_bytes(wc, cx_term_len(loc), b);
}

int cx_wcslen(const cx_wchar* ws) {
  int n = 0;
  while (ws[n]) n++;
  return n;
}

// Four bytes for each wide character and for the terminator, so three characters need 4 * (3 + 1)
// = 16 bytes.
int cx_wcsbytes(const cx_wchar* ws) { return 4 * (cx_wcslen(ws) + 1); }

int _cx_im_mbslen(cx_locale* loc, const char* s) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int count = 0;
  const char* p = s;
  while (!cx_at_term(loc, p)) {
    int len = cx_step(loc, p, -1, nullptr);
    if (len < 0) return -1;
    p += len;
    count++;
  }
  return count;
}

// With n -1 the text ends at its terminator; with a count, zero runs are ordinary characters and
// do not end it. When the terminator is one byte, the three bytes 'a', 0, 'b' count as 3.
int _qmx_cx_im_mbfslen(cx_locale* loc, const char* s, int n) {
  if (n == -1) return _cx_im_mbslen(loc, s);
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (n < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return -1;
  }
  int t = cx_term_len(loc), pos = 0, count = 0;
  while (pos < n) {
    int len;
    if (zero_run(s + pos, t, n - pos)) {
      len = t;
    } else {
      len = cx_step(loc, s + pos, n - pos, nullptr);
      if (len < 0) {
        // Whatever cx_step reported, including a character cut off by n, the caller sees
        // CX_EILSEQ.
        cx_set_error(loc, CX_EILSEQ);
        return -1;
      }
    }
    pos += len;
    count++;
  }
  return count;
}

// Includes the terminator, unlike cx_mbs_endpos: "abc" in a single-byte locale gives 4. Null and
// invalid text both give 0, a value no valid string can have.
int cx_mbsbytes(cx_locale* loc, const char* s) {
  if (!s) return 0;
  int end = cx_mbs_endpos(loc, s);
  return end < 0 ? 0 : end + cx_term_len(loc);
}

int _qmx_cx_full_mbtowc(cx_locale* loc, cx_wchar* wc, const char* p, int n) {
  if (!p) return 0;
  if (n < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return -1;
  }
  // Unlike the counted case, n -1 has no byte limit, so the terminator itself marks the lack of a
  // character and is an error here.
  if (n == 0 || (n == -1 && cx_at_term(loc, p))) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  cx_wchar w = 0;
  int len;
  if (loc->single_byte) {
    w = static_cast<unsigned char>(*p);
    len = 1;
  } else {
    len = cx_step(loc, p, n, &w);
    if (len < 0) return -1;
  }
  if (wc) *wc = w;
  // A zero wide value is reported as length 0, after it has been stored through wc.
  return w == 0 ? 0 : len;
}

int cx_full_mbtowc(cx_locale* loc, cx_wchar* wc, const char* p, int n) {
  if (!p) return 0;
  if (n <= 0) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  return _qmx_cx_full_mbtowc(loc, wc, p, n);
}

// Writes the bytes of one character without a terminator and returns their number. The value is
// checked before out is touched, so a failure leaves out as it was.
int cx_full_wctomb(cx_locale* loc, char* out, cx_wchar wc) {
  if (loc->single_byte) {
    if (wc >= 256) {
      cx_set_error(loc, CX_EILSEQ);
      return -1;
    }
    out[0] = static_cast<char>(wc);
    return 1;
  }
  if (!cx_map_wlookup(&loc->error, wc, loc->ctype.class_map)) return -1;
  unsigned char b[4];
  int n = cx_wchar_bytes(wc, cx_term_len(loc), b);
  memcpy(out, b, n);
  return n;
}

// ---- string conversions ----------------------------------------------------

int _cx_is_mbstowcs(cx_locale* loc, cx_wchar* dst, const char* src, int n) {
  return _qmx_cx_is_mbfstowcfs(loc, dst, src, -1, n);
}

// Widens byte by byte. A negative len means terminated text; a null dst only counts, and then n is
// ignored.
int _qmx_cx_is_mbfstowcfs(cx_locale* loc, cx_wchar* dst, const char* src, int len, int n) {
  if (!src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(src);
  if (len < 0) {
    int i = 0;
    for (; (dst == nullptr || i < n) && u[i]; i++)
      if (dst) dst[i] = u[i];
    // The terminator is stored only if room is left: three characters with n 3 fill dst and leave
    // it unterminated.
    if (dst && i < n) dst[i] = 0;
    return i;
  }
  int m = dst ? (n < len ? n : len) : len;
  for (int i = 0; i < m; i++)
    if (dst) dst[i] = u[i];
  return m < 0 ? 0 : m;
}

int _cx_im_mbstowcs(cx_locale* loc, cx_wchar* dst, const char* src, int n) {
  return _qmx_cx_im_mbfstowcfs(loc, dst, src, -1, n);
}

int _qmx_cx_im_mbfstowcfs(cx_locale* loc, cx_wchar* dst, const char* src, int len, int n) {
  if (!src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (len < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return -1;
  }
  int t = cx_term_len(loc), pos = 0, count = 0;
  for (;;) {
    // This test comes before the one for the terminator, so a dst filled exactly to n receives no
    // terminating zero. With a null dst the limit does not apply and the whole text is counted.
    if (dst && count >= n) return count;
    if (len < 0) {
      if (cx_at_term(loc, src + pos)) {
        if (dst) dst[count] = 0;
        return count;
      }
    } else if (pos >= len) {
      return count;
    }
    cx_wchar w = 0;
    int l;
    // In counted text a zero run becomes one wide zero, w keeping its initial value, and the walk
    // goes on behind it.
    if (len >= 0 && zero_run(src + pos, t, len - pos)) {
      l = t;
    } else {
      l = cx_step(loc, src + pos, len < 0 ? -1 : len - pos, &w);
      if (l < 0) {
        cx_set_error(loc, CX_EILSEQ);
        return -1;
      }
    }
    if (dst) dst[count] = w;
    count++;
    pos += l;
  }
}

int _cx_is_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int n) {
  return _qmx_cx_is_wcstombs(loc, out, ws, -1, n);
}

int _qmx_cx_is_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int wn, int n) {
  if (!ws) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int i = 0;
  // Both limits are tested before ws[i] is read, so counted text needs no terminator.
  for (; i < n && (wn < 0 || i < wn); i++) {
    if (wn < 0 && ws[i] == 0) {
      out[i] = 0;
      return i;
    }
    if (ws[i] >= 256) {
      cx_set_error(loc, CX_EILSEQ);
      return -1;
    }
    out[i] = static_cast<char>(ws[i]);
  }
  return i;
}

int cx_full_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int n) {
  return _qmx_cx_full_wcstombs(loc, out, ws, -1, n);
}

int _qmx_cx_full_wcstombs(cx_locale* loc, char* out, const cx_wchar* ws, int wn, int n) {
  if (!ws) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int t = cx_term_len(loc), pos = 0;
  for (int i = 0; wn < 0 || i < wn; i++) {
    if (wn < 0 && ws[i] == 0) {
      // The terminator is written only when all t bytes fit, and it is never part of the returned
      // length.
      if (pos + t <= n && out) memset(out + pos, 0, t);
      return pos;
    }
    unsigned char b[4];
    int l;
    if (loc->single_byte) {
      b[0] = static_cast<unsigned char>(ws[i]);
      l = 1;
    } else {
      if (!cx_map_wlookup(&loc->error, ws[i], loc->ctype.class_map)) return -1;
      l = cx_wchar_bytes(ws[i], t, b);
    }
    // A character that does not fit whole ends the conversion, so out never holds part of one:
    // with 3 bytes used, n 4 and a two-byte character, the result is 3.
    if (pos + l > n) return pos;
    if (out) memcpy(out + pos, b, l);
    pos += l;
  }
  return pos;
}

// ---- internal helpers of the category set-ups -------------------------------

}  // extern "C"

int cx_text_bytes(cx_locale* loc, const char* s) { return cx_mbs_endpos(loc, s); }

// Returns an allocated, terminated wide copy that the caller owns. Failures other than lack of
// memory restore the locale's earlier error, so a caller sees only null for them.
cx_wchar* cx_wide_copy(cx_locale* loc, const char* s) {
  if (!s) return nullptr;
  int saved = cx_get_error(loc);
  int bytes = cx_text_bytes(loc, s);
  if (bytes < 0) {
    cx_set_error(loc, saved);
    return nullptr;
  }
  // The byte count is enough as a character count because each character takes at least one byte;
  // the extra element holds the terminator.
  cx_wchar* w = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (bytes + 1)));
  if (!w) {
    cx_set_error(loc, CX_E_NOMEM);
    return nullptr;
  }
  int n = loc->mbstowcs ? loc->mbstowcs(loc, w, s, bytes + 1) : -1;
  if (n < 0) {
    cx_free(w);
    cx_set_error(loc, saved);
    return nullptr;
  }
  w[n < bytes ? n : bytes] = 0;
  return w;
}
