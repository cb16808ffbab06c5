// Wide string operations: copy, concatenation, searches and comparison of
// cx_wchar strings in their explicit-length and short forms.
#include "locale/cx_string.h"

namespace {

// Checks the two lengths of an explicit-length operation.
bool lengths(int* errctx, int a, int b) {
  // A length of -1 means zero-terminated, and both strings must use the same form. This test comes
  // first, so (-2, -1) reports CX_E_LENMIX, while (-2, -2) reaches the range test below.
  if ((a == -1) != (b == -1)) {
    cx_set_error(errctx, CX_E_LENMIX);
    return false;
  }
  if (a < -1 || b < -1) {
    cx_set_error(errctx, CX_E_INVAL);
    return false;
  }
  return true;
}

int wlen(const cx_wchar* s) {
  int n = 0;
  while (s[n]) n++;
  return n;
}

// A negative m means the set ends at its zero, so zero itself is never a member; with an explicit
// m, a zero inside the set counts like any other value.
bool in_set(cx_wchar c, const cx_wchar* set, int m) {
  for (int i = 0; m < 0 ? set[i] != 0 : i < m; i++)
    if (set[i] == c) return true;
  return false;
}

}  // namespace

extern "C" {

// Returns the number of characters copied, without the terminator. Only the -1 form writes a
// terminator; an explicit n copies exactly n values, zeros included, and dst needs room for just
// those.
int _qmx_cx_wcscpy(int* errctx, cx_wchar* dst, const cx_wchar* src, int n) {
  if (!dst || !src) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (n < -1) {
    cx_set_error(errctx, CX_E_INVAL);
    return -1;
  }
  if (n == -1) {
    int i = 0;
    for (; src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
    return i;
  }
  for (int i = 0; i < n; i++) dst[i] = src[i];
  return n;
}

// The result is the joined length. With explicit lengths dst is not scanned: src lands at dst[dn]
// and no terminator follows, so lengths 3 and 2 write places 3 and 4 and return 5.
int _qmx_cx_wcscat(int* errctx, cx_wchar* dst, int dn, const cx_wchar* src, int sn) {
  if (!dst || !src) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (!lengths(errctx, dn, sn)) return -1;
  if (dn == -1) {
    int d = wlen(dst);
    int i = 0;
    for (; src[i]; i++) dst[d + i] = src[i];
    dst[d + i] = 0;
    return d + i;
  }
  for (int i = 0; i < sn; i++) dst[dn + i] = src[i];
  return dn + sn;
}

int _qmx_cx_wcsncpy(int* errctx, cx_wchar* dst, const cx_wchar* src, int sn, int n) {
  if (!dst || !src) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (sn < -1) {
    cx_set_error(errctx, CX_E_INVAL);
    return -1;
  }
  if (n < 0) {
    cx_set_error(errctx, CX_E_COUNT);
    return -1;
  }
  if (sn == -1) {
    int i = 0, taken = 0;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    taken = i;
    // The rest of the n places is filled with zeros, but the return value leaves them out: "ab"
    // with n = 5 writes three zeros and returns 2. A source of n or more characters leaves dst
    // without a terminator.
    for (; i < n; i++) dst[i] = 0;
    return taken;
  }
  // The explicit form neither pads nor terminates; it copies the smaller of the two counts.
  int m = n < sn ? n : sn;
  for (int i = 0; i < m; i++) dst[i] = src[i];
  return m;
}

int _qmx_cx_wcsncat(int* errctx, cx_wchar* dst, int dn, const cx_wchar* src, int sn, int n) {
  if (!dst || !src) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (!lengths(errctx, dn, sn)) return -1;
  int d = dn == -1 ? wlen(dst) : dn;
  // Unlike the bounded copy, a negative n is no error here: dst stays as it is and its length is
  // returned.
  if (n <= 0) return d;
  int i = 0;
  for (; i < n && (sn == -1 ? src[i] != 0 : i < sn); i++) dst[d + i] = src[i];
  // The terminator comes on top of the n characters, so a terminated dst needs room for d + n + 1
  // values.
  if (dn == -1) dst[d + i] = 0;
  return d + i;
}

// The short forms pass no error cell; a failure shows only as a null result.
cx_wchar* cx_wcscpy(cx_wchar* dst, const cx_wchar* src) {
  return _qmx_cx_wcscpy(nullptr, dst, src, -1) < 0 ? nullptr : dst;
}
cx_wchar* cx_wcscat(cx_wchar* dst, const cx_wchar* src) {
  return _qmx_cx_wcscat(nullptr, dst, -1, src, -1) < 0 ? nullptr : dst;
}
cx_wchar* cx_wcsncpy(cx_wchar* dst, const cx_wchar* src, int n) {
  return _qmx_cx_wcsncpy(nullptr, dst, src, -1, n) < 0 ? nullptr : dst;
}
cx_wchar* cx_wcsncat(cx_wchar* dst, const cx_wchar* src, int n) {
  return _qmx_cx_wcsncat(nullptr, dst, -1, src, -1, n) < 0 ? nullptr : dst;
}

// The arguments of a character search: a string, and a length of -1
// (terminated) or more; clears the error when they are good.
static bool search_args(int* errctx, const cx_wchar* ws, int n) {
  if (!ws) {
    cx_set_error(errctx, CX_E_NULLARG);
    return false;
  }
  if (n < -1) {
    cx_set_error(errctx, CX_E_INVAL);
    return false;
  }
  // Clearing the cell here lets the caller tell a null result that means "not found" from one
  // caused by bad arguments.
  cx_set_error(errctx, 0);
  return true;
}

cx_wchar* _qmx_cx_wcschr(int* errctx, const cx_wchar* ws, int n, cx_wchar wc) {
  if (!search_args(errctx, ws, n)) return nullptr;
  for (int i = 0; n < 0 || i < n; i++) {
    if (ws[i] == wc) return const_cast<cx_wchar*>(ws + i);
    // The end is tested after the comparison, so searching for 0 in a terminated string finds its
    // terminator. With an explicit n, zeros do not stop the scan.
    if (n < 0 && ws[i] == 0) break;
  }
  return nullptr;
}
cx_wchar* cx_wcschr(int* errctx, const cx_wchar* ws, cx_wchar wc) {
  return _qmx_cx_wcschr(errctx, ws, -1, wc);
}

cx_wchar* _qmx_cx_wcsrchr(int* errctx, const cx_wchar* ws, int n, cx_wchar wc) {
  if (!search_args(errctx, ws, n)) return nullptr;
  // The added 1 takes in the terminator, so a search for 0 finds it here too.
  int len = n < 0 ? wlen(ws) + 1 : n;
  for (int i = len - 1; i >= 0; i--)
    if (ws[i] == wc) return const_cast<cx_wchar*>(ws + i);
  return nullptr;
}
cx_wchar* cx_wcsrchr(int* errctx, const cx_wchar* ws, cx_wchar wc) {
  return _qmx_cx_wcsrchr(errctx, ws, -1, wc);
}

// Counts the leading characters that belong to the set; an empty set gives 0. The error cell is
// written only on failure, so a success leaves an earlier error standing.
int _qmx_cx_wcsspn(int* errctx, const cx_wchar* ws, int n, const cx_wchar* set, int m) {
  if (!ws || !set) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (!lengths(errctx, n, m)) return -1;
  int i = 0;
  for (; (n < 0 ? ws[i] != 0 : i < n) && in_set(ws[i], set, m); i++) {
  }
  return i;
}
int cx_wcsspn(int* errctx, const cx_wchar* ws, const cx_wchar* set) {
  return _qmx_cx_wcsspn(errctx, ws, -1, set, -1);
}

// Counts the leading characters outside the set. When none belongs to it the result is the whole
// length, which the break search below relies on to see that nothing was found.
int _qmx_cx_wcscspn(int* errctx, const cx_wchar* ws, int n, const cx_wchar* set, int m) {
  if (!ws || !set) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (!lengths(errctx, n, m)) return -1;
  int i = 0;
  for (; (n < 0 ? ws[i] != 0 : i < n) && !in_set(ws[i], set, m); i++) {
  }
  return i;
}
int cx_wcscspn(int* errctx, const cx_wchar* ws, const cx_wchar* set) {
  return _qmx_cx_wcscspn(errctx, ws, -1, set, -1);
}

cx_wchar* _qmx_cx_wcspbrk(int* errctx, const cx_wchar* ws, int n, const cx_wchar* set, int m) {
  int i = _qmx_cx_wcscspn(errctx, ws, n, set, m);
  if (i < 0) return nullptr;
  // A negative span has returned above with its error kept; from here on, null means that no
  // character of the set occurs.
  cx_set_error(errctx, 0);
  if (n < 0 ? ws[i] == 0 : i >= n) return nullptr;
  return const_cast<cx_wchar*>(ws + i);
}
cx_wchar* cx_wcspbrk(int* errctx, const cx_wchar* ws, const cx_wchar* set) {
  return _qmx_cx_wcspbrk(errctx, ws, -1, set, -1);
}

cx_wchar* _qmx_cx_wcswcs(int* errctx, const cx_wchar* ws, int n, const cx_wchar* sub, int m) {
  if (!ws || !sub) {
    cx_set_error(errctx, CX_E_NULLARG);
    return nullptr;
  }
  if (!lengths(errctx, n, m)) return nullptr;
  cx_set_error(errctx, 0);
  int len = n < 0 ? wlen(ws) : n;
  int sl = m < 0 ? wlen(sub) : m;
  // An empty sub matches at the start, even when ws is empty too.
  if (sl == 0) return const_cast<cx_wchar*>(ws);
  // Only starts that leave room for all of sub are tried: with len 5 and sl 3, i runs from 0 to 2.
  // A sub longer than ws skips the loop.
  for (int i = 0; i + sl <= len; i++) {
    int j = 0;
    while (j < sl && ws[i + j] == sub[j]) j++;
    if (j == sl) return const_cast<cx_wchar*>(ws + i);
  }
  return nullptr;
}
cx_wchar* cx_wcswcs(int* errctx, const cx_wchar* ws, const cx_wchar* sub) {
  return _qmx_cx_wcswcs(errctx, ws, -1, sub, -1);
}

int cx_wcscmp(const cx_wchar* a, const cx_wchar* b) {
  int i = 0;
  for (; a[i] && a[i] == b[i]; i++) {
  }
  // The loop stops at the first difference or at a shared terminator, so equality here means equal
  // strings. A string that is a prefix of the other sorts first, its zero being the smallest
  // unsigned value.
  if (a[i] == b[i]) return 0;
  return a[i] < b[i] ? -1 : 1;
}

int _qmx_cx_wcfscmp(const cx_wchar* a, int an, const cx_wchar* b, int bn) {
  int m = an < bn ? an : bn;
  for (int i = 0; i < m; i++)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // When the common part is equal the shorter string sorts first, and the result is the length
  // difference, not just -1 or 1: lengths 2 and 5 give -3. Zeros inside the strings are compared
  // like other values.
  return an - bn;
}

// Values compare unsigned, as in cx_wcscmp: a signed difference would put
// values above 0x7FFFFFFF before small ones.
int cx_wcsncmp(const cx_wchar* a, const cx_wchar* b, int n) {
  for (int i = 0; i < n; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Both strings end here, so reading on would pass their terminators. An n of zero or less
    // compares nothing and gives 0.
    if (a[i] == 0) return 0;
  }
  return 0;
}

}  // extern "C"
