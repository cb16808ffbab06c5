// Multibyte string operations of a locale (see cx_string.h).  Characters
// are never split; every character walked is validated against the CTYPE
// map; single-byte locales step a byte at a time.
#include <stddef.h>
#include <string.h>

#include "locale/cx_internal.h"
#include "locale/cx_mbchar.h"
#include "locale/cx_string.h"

namespace {

// Length of the character at p in a terminated string (0 at the
// terminator), -1 on invalid bytes.
int clen(cx_locale* loc, const char* p) {
  // The terminator is tested first, even in single-byte locales, so a caller's loop can stop on 0.
  if (cx_at_term(loc, p)) return 0;
  if (loc->single_byte) return 1;
  return cx_step(loc, p, -1, nullptr);
}

// Length of the character at p within n bytes; a run of zero bytes counts
// as the terminator's length.  -1 with CX_E_INCOMPLETE or CX_EILSEQ.
int clen_n(cx_locale* loc, const char* p, int n) {
  if (n <= 0) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  int t = cx_term_len(loc);
  // A zero byte needs no test of its own here: like any other byte it has length 1.
  if (loc->single_byte) return 1;
  // The n >= t test must stay in front, since cx_at_term has no length to stop at and could read
  // past the n bytes.
  if (n >= t && cx_at_term(loc, p)) return t;
  return cx_step(loc, p, n, nullptr);
}

// The two lengths of one call must be both -1, for terminated strings, or both real counts. With a
// 3 and b -1 the error is CX_E_LENMIX; with both below -1 it is CX_E_INVAL.
bool lengths_ok(cx_locale* loc, int a, int b) {
  if ((a == -1) != (b == -1)) {
    cx_set_error(loc, CX_E_LENMIX);
    return false;
  }
  if (a < -1 || b < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return false;
  }
  return true;
}

// A locale with a direct class table is answered from the first byte alone; otherwise the map is
// searched. A character missing from the map has no class bits, so it is never taken for a blank.
unsigned mb_class(cx_locale* loc, const char* p) {
  if (loc->classes) return loc->classes[static_cast<unsigned char>(*p)];
  int dummy = 0;
  const void* v =
      cx_map_lookup(reinterpret_cast<const unsigned char*>(p), loc->ctype.class_map, &dummy);
  return v ? cx_map_value16(v) : 0;
}

// A character carrying both the blank and the control bit does not count as a blank, so it ends a
// trailing run.
bool mb_blank(cx_locale* loc, const char* p) {
  unsigned c = mb_class(loc, p);
  return (c & CX_BLANK) && !(c & CX_CNTRL);
}

// Walks s (terminated when n is -1, else n bytes) and finds where the run
// of trailing blanks begins: *chars and *bytes up to the last non-blank.
bool trailing(cx_locale* loc, const char* s, int n, int* chars, int* bytes) {
  int pos = 0, count = 0, keep_chars = 0, keep_bytes = 0;
  for (;;) {
    int l;
    if (n < 0) {
      l = clen(loc, s + pos);
      if (l == 0) break;
    } else {
      if (pos >= n) break;
      l = clen_n(loc, s + pos, n - pos);
    }
    if (l < 0) return false;
    count++;
    // Every non-blank moves the kept end forward, so blanks inside the text survive. For "a b  "
    // in a single-byte locale the end moves to 1 and then to 3, and the last two blanks leave it
    // there; all-blank text keeps 0.
    if (!mb_blank(loc, s + pos)) {
      keep_chars = count;
      keep_bytes = pos + l;
    }
    pos += l;
  }
  *chars = keep_chars;
  *bytes = keep_bytes;
  return true;
}

// trailing() behind the checks of the string and its length.
bool checked_trailing(cx_locale* loc, const char* s, int n, int* chars, int* bytes) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return false;
  }
  if (n < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return false;
  }
  return trailing(loc, s, n, chars, bytes);
}

// Looked up by name, so callers measuring a whole text fetch it once before their loop. A zero
// mask makes wide_width give every printable character width 1.
unsigned full_width_mask(cx_locale* loc) { return cx_ctype(loc, "full_width"); }

// Gives 0 for the terminator, 2 for a printable character in the full-width class and 1 for other
// printable ones. A character that is unknown or not printable is an error, not a width of 0.
int wide_width(cx_locale* loc, cx_wchar wc, unsigned fw) {
  if (wc == 0) return 0;
  bool ok = false;
  unsigned c = cx_wclass(loc, wc, &ok);
  if (!ok || !(c & CX_PRINT)) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  return (fw && (c & fw)) ? 2 : 1;
}

// Stores the wide value of the character at p and returns its byte length, or a negative number
// when cx_step rejects the bytes.
int mb_value(cx_locale* loc, const char* p, cx_wchar* wc) {
  if (loc->single_byte) {
    *wc = static_cast<unsigned char>(*p);
    return 1;
  }
  return cx_step(loc, p, -1, wc);
}

// A growable array of wide values through the library's allocator.
struct WideSet {
  // Owned by the set and freed by the destructor, so a WideSet is passed by pointer or reference;
  // a plain copy would free the same array twice.
  cx_wchar* v = nullptr;
  int n = 0, cap = 0;
  ~WideSet() { cx_free(v); }
  bool add(cx_wchar c) {
    if (n == cap) {
      // Capacity goes 0, 1, 2, 4, 8, so adding stays cheap on average.
      int nc = cap ? cap * 2 : 1;
      cx_wchar* nv = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * nc));
      // The old array is still in place here, so the members added so far remain valid after a
      // failed allocation.
      if (!nv) return false;
      if (n) memcpy(nv, v, sizeof(cx_wchar) * n);
      cx_free(v);
      v = nv;
      cap = nc;
    }
    v[n++] = c;
    return true;
  }
  bool has(cx_wchar c) const {
    for (int i = 0; i < n; i++)
      if (v[i] == c) return true;
    return false;
  }
};

// The set as wide values; m -1 for a terminated set.
bool build_set(cx_locale* loc, const char* set, int m, WideSet* out) {
  // A terminated set is read one character at a time and never needs a temporary buffer; an empty
  // one succeeds with no members.
  if (m < 0) {
    for (const char* p = set;;) {
      int l = clen(loc, p);
      if (l < 0) return false;
      if (l == 0) return true;
      cx_wchar wc;
      mb_value(loc, p, &wc);
      if (!out->add(wc)) {
        cx_set_error(loc, CX_E_NOMEM);
        return false;
      }
      p += l;
    }
  }
  // A counted set of no bytes is refused without an error being set.
  if (m == 0) return false;
  // Each character takes at least one byte, so m wide values are enough; the extra element matches
  // the m + 1 passed as room below.
  cx_wchar* w = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (m + 1)));
  if (!w) {
    cx_set_error(loc, CX_E_NOMEM);
    return false;
  }
  int got = loc->mbfstowcfs(loc, w, set, m, m + 1);
  bool ok = got > 0;
  for (int i = 0; ok && i < got; i++) {
    if (!out->add(w[i])) {
      cx_set_error(loc, CX_E_NOMEM);
      ok = false;
    }
  }
  cx_free(w);
  return ok;
}

// Index of the first character of s (n bytes, or terminated) that is
// (want true) or is not in the set; *at receives its byte offset.
int span(cx_locale* loc, const char* s, int n, const WideSet& set, bool want, int* at) {
  int pos = 0, count = 0;
  for (;;) {
    // Length 0 means the end in both modes: the terminator when n is negative, or pos having
    // reached n. Zero runs inside counted text have a real length and are walked over.
    int l = n < 0 ? clen(loc, s + pos) : (pos >= n ? 0 : clen_n(loc, s + pos, n - pos));
    if (l < 0) return -1;
    if (l == 0) break;
    cx_wchar wc = 0;
    if (loc->single_byte) wc = static_cast<unsigned char>(s[pos]);
    else if (!(n >= 0 && cx_at_term(loc, s + pos))) cx_step(loc, s + pos, l, &wc);
    // With want false this stops at the first character outside the set: "abac" with the set "ab"
    // gives count 3. With want true it stops at the first member, and the same text gives 0.
    if (set.has(wc) == want) break;
    pos += l;
    count++;
  }
  // The byte offset differs from the count once a character has more than one byte, so callers
  // needing a pointer must use this value.
  if (at) *at = pos;
  return count;
}

// Forward search for the character c (clen bytes) in s.
char* find_char(cx_locale* loc, const char* s, int n, const char* c, int cl) {
  int pos = 0;
  for (;;) {
    int l = n < 0 ? clen(loc, s + pos) : (pos >= n ? 0 : clen_n(loc, s + pos, n - pos));
    if (l < 0) return nullptr;
    if (l == 0) return nullptr;
    // Lengths are compared before bytes, and only at character starts, so the tail of a longer
    // character cannot match c.
    if (l == cl && memcmp(s + pos, c, cl) == 0) return const_cast<char*>(s + pos);
    pos += l;
  }
}

// Only the first character of c matters to the searches; anything behind it is ignored. A cn of 0
// gives length 0, which the callers treat as nothing to find.
int first_char_len(cx_locale* loc, const char* c, int cn) {
  if (cn < 0) return clen(loc, c);
  if (cn == 0) return 0;
  return clen_n(loc, c, cn);
}

}  // namespace

extern "C" {

// Writes as many zero bytes as the locale's terminator has and returns that number, so p needs
// room for all of them.
int cx_mbsterm(cx_locale* loc, char* p) {
  int t = cx_term_len(loc);
  memset(p, 0, t);
  return t;
}

int cx_ismbsterm(cx_locale* loc, const char* p) {
  return cx_at_term(loc, p) ? cx_term_len(loc) : 0;
}

char* cx_full_mbsnext(cx_locale* loc, const char* p) {
  if (!p) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (loc->single_byte) return const_cast<char*>(p + 1);
  int l = cx_step(loc, p, -1, nullptr);
  return l < 0 ? nullptr : const_cast<char*>(p + l);
}

// Steps over a zero run as over any character, which lets a caller move through counted text with
// embedded terminators.
char* _qmx_cx_full_mbsnext(cx_locale* loc, const char* p, int n) {
  if (!p) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  int l = clen_n(loc, p, n);
  return l < 0 ? nullptr : const_cast<char*>(p + l);
}

// Character starts are not looked for backwards; the text is walked from start instead. The cost
// therefore grows with the distance, and start must itself be a character boundary.
char* cx_full_mbsprev(cx_locale* loc, const char* start, const char* p) {
  if (!start || !p) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (p <= start) {
    cx_set_error(loc, CX_E_POSITION);
    return nullptr;
  }
  const char* q = start;
  for (;;) {
    int l = clen_n(loc, q, static_cast<int>(p - q));
    if (l < 0) return nullptr;
    // With characters of 1, 2 and 1 bytes and p at offset 3, q moves from 0 to 1, where 1 + 2
    // reaches p, and offset 1 is returned.
    if (q + l >= p) return const_cast<char*>(q);
    q += l;
  }
}

// Counts from 0. An i equal to the number of characters is allowed and gives the terminator's
// address; only a larger one is an error.
char* cx_full_getmbsi(cx_locale* loc, const char* s, int i) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (i < 0) {
    cx_set_error(loc, CX_E_COUNT);
    return nullptr;
  }
  const char* p = s;
  for (int k = 0; k < i; k++) {
    int l = clen(loc, p);
    if (l < 0) return nullptr;
    if (l == 0) {  // the string ends before its i-th character
      cx_set_error(loc, CX_E_POSITION);
      return nullptr;
    }
    p += l;
  }
  return const_cast<char*>(p);
}

// Replaces the i-th character by the first character of c and moves the rest of the string to fit.
// If the new character is longer, s must have room for the difference.
char* cx_full_putmbsi(cx_locale* loc, char* s, int i, const char* c) {
  if (!c) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  char* p = cx_full_getmbsi(loc, s, i);
  if (!p) return nullptr;
  int old = clen(loc, p);
  int nw = clen(loc, c);
  if (old < 0 || nw < 0) return nullptr;
  // cx_full_getmbsi may return the terminator's position, which holds no character to replace.
  if (old == 0) {
    cx_set_error(loc, CX_E_POSITION);
    return nullptr;
  }
  int rest = cx_mbs_endpos(loc, p + old);
  if (rest < 0) return nullptr;
  int t = cx_term_len(loc);
  // The rest of the string is set aside because its old and new places overlap. Replacing one byte
  // by two in "abc" at index 1 moves "c" and the terminator from offset 2 to offset 3.
  char* tmp = static_cast<char*>(cx_malloc(rest + t));
  if (!tmp) {
    cx_set_error(loc, CX_E_NOMEM);
    return nullptr;
  }
  memcpy(tmp, p + old, rest + t);
  memcpy(p, c, nw);
  memcpy(p + nw, tmp, rest + t);
  cx_free(tmp);
  return p;
}

// Tells how far pos lies inside its character, 0 meaning on its first byte, and stores that
// character's length in len. With characters of 1 and 2 bytes, a pos at offset 2 returns 1 and
// stores 2.
int cx_full_charoffset(cx_locale* loc, const char* start, const char* pos, int* len) {
  if (len) *len = 0;
  if (!start || !pos) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (pos < start) {
    cx_set_error(loc, CX_E_INCOMPLETE);
    return -1;
  }
  const char* q = start;
  for (;;) {
    int l = clen(loc, q);
    if (l < 0) return -1;
    // The terminator counts as a character of its own length, so a pos inside it still gets an
    // answer.
    if (l == 0) l = cx_term_len(loc);
    if (pos < q + l) {
      if (len) *len = l;
      return static_cast<int>(pos - q);
    }
    if (cx_at_term(loc, q)) {
      cx_set_error(loc, CX_E_POSITION);
      return -1;
    }
    q += l;
  }
}

// ---- trailing blanks ---------------------------------------------------------

int cx_mbsntslen(cx_locale* loc, const char* s) { return _qmx_cx_mbsntslen(loc, s, -1); }

int _qmx_cx_mbsntslen(cx_locale* loc, const char* s, int n) {
  int chars, bytes;
  return checked_trailing(loc, s, n, &chars, &bytes) ? chars : -1;
}

int cx_mbsntsbytes(cx_locale* loc, const char* s) { return _qmx_cx_mbsntsbytes(loc, s, -1); }

int _qmx_cx_mbsntsbytes(cx_locale* loc, const char* s, int n) {
  int chars, bytes;
  return checked_trailing(loc, s, n, &chars, &bytes) ? bytes : -1;
}

int _qmx_cx_wcsntslen(cx_locale* loc, const cx_wchar* ws, int n) {
  if (!ws) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  // One past the last character kept, so text made up wholly of blanks gives 0.
  int keep = 0;
  for (int i = 0; n < 0 ? ws[i] != 0 : i < n; i++) {
    bool ok;
    unsigned c = cx_wclass(loc, ws[i], &ok);
    if (!((c & CX_SPACE) && !(c & CX_CNTRL))) keep = i + 1;
  }
  return keep;
}

int cx_wcsntslen(cx_locale* loc, const cx_wchar* ws) { return _qmx_cx_wcsntslen(loc, ws, -1); }

// Cuts in place and returns the address of the new terminator. Null also means that there was
// nothing to cut, so it is not by itself a sign of failure.
char* cx_mbsntstrunc(cx_locale* loc, char* s) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  int chars, bytes;
  if (!trailing(loc, s, -1, &chars, &bytes)) return nullptr;
  if (cx_at_term(loc, s + bytes)) return nullptr;  // no trailing blank
  cx_mbsterm(loc, s + bytes);
  return s + bytes;
}

void cx_wcsntstrunc(cx_locale* loc, cx_wchar* ws) {
  if (!ws) {
    cx_set_error(loc, CX_E_NULLARG);
    return;
  }
  int keep = 0;
  for (int i = 0; ws[i]; i++) {
    bool ok;
    if (!(cx_wclass(loc, ws[i], &ok) & CX_SPACE)) keep = i + 1;
  }
  ws[keep] = 0;
}

// ---- display width -----------------------------------------------------------

int cx_wcwidth(cx_locale* loc, cx_wchar wc) { return wide_width(loc, wc, full_width_mask(loc)); }

int cx_mbwidth(cx_locale* loc, const char* c) {
  if (!c) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  // Answered before mb_value is called, so the terminator has width 0 and is not tested for being
  // printable.
  if (cx_at_term(loc, c)) return 0;
  cx_wchar wc;
  if (mb_value(loc, c, &wc) < 0) return -1;
  return wide_width(loc, wc, full_width_mask(loc));
}

// The arguments of a width measure: a text and a count of 0 or more.
static bool width_args(cx_locale* loc, const void* text, int n) {
  if (!text) {
    cx_set_error(loc, CX_E_NULLARG);
    return false;
  }
  if (n < 0) {
    cx_set_error(loc, CX_E_COUNT);
    return false;
  }
  return true;
}

// The display width of at most n wide characters from ws (a terminator
// ends them sooner).
static int wide_text_width(cx_locale* loc, const cx_wchar* ws, ptrdiff_t n) {
  unsigned fw = full_width_mask(loc);
  int total = 0;
  // The count is tested before ws[i] is read, so an array of exactly n elements needs no
  // terminator.
  for (ptrdiff_t i = 0; i < n && ws[i]; i++) {
    int w = wide_width(loc, ws[i], fw);
    if (w < 0) return -1;
    total += w;
  }
  return total;
}

// The display width of the multibyte characters from p: at most count of
// them (count < 0: any number) that start before end (null: no end); a
// terminator ends them sooner.
static int mb_text_width(cx_locale* loc, const char* p, int count, const char* end) {
  unsigned fw = full_width_mask(loc);
  int total = 0;
  // Only the start of a character is compared with end, so one that begins before end and reaches
  // past it counts with its full width.
  for (int i = 0; (count < 0 || i < count) && (!end || p < end); i++) {
    int l = clen(loc, p);
    if (l < 0) return -1;
    if (l == 0) break;
    cx_wchar wc;
    mb_value(loc, p, &wc);
    int w = wide_width(loc, wc, fw);
    if (w < 0) return -1;
    total += w;
    p += l;
  }
  return total;
}

int cx_wcswidth(cx_locale* loc, const cx_wchar* ws, int n) {
  if (!width_args(loc, ws, n)) return -1;
  return wide_text_width(loc, ws, n);
}

int cx_mbswidth(cx_locale* loc, const char* s, int n) {
  if (!width_args(loc, s, n)) return -1;
  return mb_text_width(loc, s, n, nullptr);
}

int cx_wcspwidth(cx_locale* loc, const cx_wchar* first, const cx_wchar* last) {
  if (!first || !last) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (last < first) {
    cx_set_error(loc, CX_E_POSITION);
    return -1;
  }
  // The pointer difference becomes the character limit; a terminator between the two pointers
  // still ends the measure sooner.
  return wide_text_width(loc, first, last - first);
}

int cx_mbspwidth(cx_locale* loc, const char* start, const char* end) {
  // Clears an earlier error first, so that a nonzero error afterwards comes from this call.
  cx_set_error(loc, 0);
  if (!start || !end) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (end < start) {
    cx_set_error(loc, CX_E_POSITION);
    return -1;
  }
  return mb_text_width(loc, start, -1, end);
}

// ---- copy and concatenation --------------------------------------------------

// Copies the terminated src with its terminator to the start of dst, or
// (at_end) over dst's terminator.
static char* copy_into(cx_locale* loc, char* dst, const char* src, bool at_end) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  // Both lengths are measured before anything is written, so invalid text in either string leaves
  // dst unchanged.
  int d = at_end ? cx_mbs_endpos(loc, dst) : 0;
  if (d < 0) return nullptr;
  int n = cx_mbs_endpos(loc, src);
  if (n < 0) return nullptr;
  // memmove permits src and dst to overlap. The room needed in dst is d + n bytes plus the
  // terminator.
  memmove(dst + d, src, n + cx_term_len(loc));
  return dst;
}

char* cx_full_mbscpy(cx_locale* loc, char* dst, const char* src) {
  return copy_into(loc, dst, src, false);
}

char* cx_full_mbscat(cx_locale* loc, char* dst, const char* src) {
  return copy_into(loc, dst, src, true);
}

// Here n counts characters, not bytes. The result is terminated even when src is longer, so dst
// needs room for n characters of the longest kind and the terminator.
char* cx_mbsncpy(cx_locale* loc, char* dst, const char* src, int n) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (n < 0) {
    cx_set_error(loc, CX_E_COUNT);
    return nullptr;
  }
  int pos = 0;
  for (int i = 0; i < n; i++) {
    int l = clen(loc, src + pos);
    if (l < 0) return nullptr;
    if (l == 0) break;
    pos += l;
  }
  memmove(dst, src, pos);
  cx_mbsterm(loc, dst + pos);
  return dst;
}

char* cx_mbsncat(cx_locale* loc, char* dst, const char* src, int n) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  int d = cx_mbs_endpos(loc, dst);
  if (d < 0) return nullptr;
  // The copy starts on dst's own terminator and writes a new one; the caller gets the start of
  // dst, not of the added part.
  return cx_mbsncpy(loc, dst + d, src, n) ? dst : nullptr;
}

// Returns the bytes written. In terminated mode that includes the terminator; in counted mode
// exactly n bytes are copied and no terminator is added.
int _qmx_cx_mbscpy(cx_locale* loc, char* dst, const char* src, int n) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (n < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return -1;
  }
  if (n == -1) {
    int len = cx_mbs_endpos(loc, src);
    if (len < 0) return -1;
    memmove(dst, src, len + cx_term_len(loc));
    return len + cx_term_len(loc);
  }
  memmove(dst, src, n);
  // The bytes are checked after the move, so a -1 from here leaves dst already overwritten.
  return _qmx_cx_im_mbfslen(loc, dst, n) < 0 ? -1 : n;
}

int _qmx_cx_mbscat(cx_locale* loc, char* dst, int dn, const char* src, int sn) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (!lengths_ok(loc, dn, sn)) return -1;
  if (dn == -1) {
    if (!cx_full_mbscat(loc, dst, src)) return -1;
    // Measured again after the append, this is the whole length of dst with its terminator, not
    // just the part added.
    return cx_mbs_endpos(loc, dst) + cx_term_len(loc);
  }
  memmove(dst + dn, src, sn);
  return _qmx_cx_im_mbfslen(loc, dst, dn + sn) < 0 ? -1 : dn + sn;
}

int _qmx_cx_mbsncpy(cx_locale* loc, char* dst, const char* src, int sn, int n) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (sn < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return -1;
  }
  if (n < 0) {
    cx_set_error(loc, CX_E_COUNT);
    return -1;
  }
  if (sn == -1) {
    if (!cx_mbsncpy(loc, dst, src, n)) return -1;
    return cx_mbs_endpos(loc, dst);
  }
  int pos = 0;
  // Stops at whichever comes first, n characters or sn bytes. With characters of 2, 1 and 2 bytes,
  // sn 5 and n 2 this gives pos 3.
  for (int i = 0; i < n && pos < sn; i++) {
    int l = clen_n(loc, src + pos, sn - pos);
    if (l < 0) return -1;
    pos += l;
  }
  memmove(dst, src, pos);
  return pos;
}

int _qmx_cx_mbsncat(cx_locale* loc, char* dst, int dn, const char* src, int sn, int n) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (!lengths_ok(loc, dn, sn)) return -1;
  if (dn == -1) {
    if (!cx_mbsncat(loc, dst, src, n)) return -1;
    return cx_mbs_endpos(loc, dst);
  }
  // The existing dn bytes are validated before anything is appended, so bad text in dst stops the
  // call while it is still unchanged.
  if (_qmx_cx_im_mbfslen(loc, dst, dn) < 0) return -1;
  int got = _qmx_cx_mbsncpy(loc, dst + dn, src, sn, n);
  return got < 0 ? -1 : dn + got;
}

// ---- searches ------------------------------------------------------------------

char* cx_full_mbschr(cx_locale* loc, const char* s, const char* c) {
  return _qmx_cx_mbschr(loc, s, -1, c, -1);
}

char* _qmx_cx_mbschr(cx_locale* loc, const char* s, int n, const char* c, int cn) {
  if (!s || !c) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (!lengths_ok(loc, n, cn)) return nullptr;
  int cl = first_char_len(loc, c, cn);
  if (cl < 0) return nullptr;
  // From here on null with error 0 means not found, while a failed walk sets an error of its own.
  // _qmx_cx_mbsrchr relies on this to tell the two apart.
  cx_set_error(loc, 0);
  if (cl == 0) return nullptr;  // the terminator itself is never found
  return find_char(loc, s, n, c, cl);
}

char* cx_full_mbsrchr(cx_locale* loc, const char* s, const char* c) {
  return _qmx_cx_mbsrchr(loc, s, -1, c, -1);
}

// Repeats the forward search from just behind each hit and remembers the last one, since text
// cannot be stepped through backwards by character.
char* _qmx_cx_mbsrchr(cx_locale* loc, const char* s, int n, const char* c, int cn) {
  char* last = nullptr;
  const char* from = s;
  int left = n;
  for (;;) {
    char* hit = _qmx_cx_mbschr(loc, from, left, c, cn);
    if (!hit) break;
    last = hit;
    int cl = first_char_len(loc, c, cn);
    // Searching "abcab" with n 5 for "b" hits offset 1, leaving 3 bytes, then offset 4, leaving 0,
    // and the next search ends there. A negative count stays untouched.
    if (left >= 0) left -= static_cast<int>(hit + cl - from);
    from = hit + cl;
  }
  // The final search always returns null; the error field decides whether that was the normal end.
  // If it was not, earlier hits are discarded.
  return cx_get_error(loc) ? nullptr : last;
}

int cx_full_mbsspn(cx_locale* loc, const char* s, const char* set) {
  return _qmx_cx_mbsspn(loc, s, -1, set, -1);
}
int cx_full_mbscspn(cx_locale* loc, const char* s, const char* set) {
  return _qmx_cx_mbscspn(loc, s, -1, set, -1);
}
char* cx_full_mbspbrk(cx_locale* loc, const char* s, const char* set) {
  return _qmx_cx_mbspbrk(loc, s, -1, set, -1);
}

int _qmx_cx_mbsspn(cx_locale* loc, const char* s, int n, const char* set, int m) {
  if (!s || !set) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (!lengths_ok(loc, n, m)) return -1;
  WideSet ws;
  if (!build_set(loc, set, m, &ws)) return -1;
  // The result is a number of characters, not bytes: the length of the leading part that consists
  // only of set members.
  return span(loc, s, n, ws, false, nullptr);
}

int _qmx_cx_mbscspn(cx_locale* loc, const char* s, int n, const char* set, int m) {
  if (!s || !set) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (!lengths_ok(loc, n, m)) return -1;
  WideSet ws;
  if (!build_set(loc, set, m, &ws)) return -1;
  return span(loc, s, n, ws, true, nullptr);
}

char* _qmx_cx_mbspbrk(cx_locale* loc, const char* s, int n, const char* set, int m) {
  if (!s || !set) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (!lengths_ok(loc, n, m)) return nullptr;
  WideSet ws;
  if (!build_set(loc, set, m, &ws)) return nullptr;
  int at = 0;
  if (span(loc, s, n, ws, true, &at) < 0) return nullptr;
  cx_set_error(loc, 0);
  // span also stops at the end of the text, so that case has to be told apart from a member found
  // at the offset.
  bool end = n < 0 ? cx_at_term(loc, s + at) : at >= n;
  return end ? nullptr : const_cast<char*>(s + at);
}

char* cx_full_mbsmbs(cx_locale* loc, const char* s, const char* sub) {
  return _qmx_cx_mbsmbs(loc, s, -1, sub, -1);
}

char* _qmx_cx_mbsmbs(cx_locale* loc, const char* s, int n, const char* sub, int m) {
  if (!s || !sub) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  if (!lengths_ok(loc, n, m)) return nullptr;
  int sl = m < 0 ? cx_mbs_endpos(loc, sub) : m;
  // A counted sub is checked as whole characters first, because the memcmp below would accept any
  // bytes.
  if (sl < 0 || (m >= 0 && _qmx_cx_im_mbfslen(loc, sub, m) < 0)) return nullptr;
  int limit = n < 0 ? cx_mbs_endpos(loc, s) : n;
  if (limit < 0) return nullptr;
  cx_set_error(loc, 0);
  int pos = 0;
  for (;;) {
    int l = n < 0 ? clen(loc, s + pos) : (pos >= n ? 0 : clen_n(loc, s + pos, n - pos));
    if (l < 0) return nullptr;
    if (l == 0) return nullptr;  // an empty sub is not found in an empty s
    // The limit is tested before memcmp so that no bytes beyond s are read. An empty sub matches
    // at the first character of a nonempty s.
    if (pos + sl <= limit && memcmp(s + pos, sub, sl) == 0) return const_cast<char*>(s + pos);
    pos += l;
  }
}

// ---- comparison ------------------------------------------------------------------

int cx_full_mbscmp(cx_locale* loc, const char* a, const char* b) {
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  for (;;) {
    int la = clen(loc, a), lb = clen(loc, b);
    if (la < 0 || lb < 0) {
      cx_set_error(loc, CX_EILSEQ);
      return 0;
    }
    // A shorter character sorts before a longer one whatever their bytes. The terminator has
    // length 0, so a string sorts before its own extensions.
    if (la != lb) return la < lb ? -1 : 1;
    if (la == 0) return 0;
    int r = memcmp(a, b, la);
    if (r) return r < 0 ? -1 : 1;
    a += la;
    b += lb;
  }
}

int cx_full_mbsncmp(cx_locale* loc, const char* a, const char* b, int n) {
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  // Both ends stop at the terminator, so n may exceed either string; a negative n compares nothing
  // and gives 0.
  const char* ea = cx_mbs_skip(loc, a, n < 0 ? 0 : n);
  const char* eb = cx_mbs_skip(loc, b, n < 0 ? 0 : n);
  if (!ea || !eb) {
    cx_set_error(loc, CX_EILSEQ);
    return 0;
  }
  size_t la = ea - a, lb = eb - b, m = la < lb ? la : lb;
  int r = memcmp(a, b, m);
  if (r) return r < 0 ? -1 : 1;
  // With the common part equal the shorter text comes first: "ab" against "abc" with n 3 gives -1.
  return la < lb ? -1 : la > lb ? 1 : 0;
}

int _qmx_cx_mbscmp(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  if (!lengths_ok(loc, an, bn)) return 0;
  if (an == -1) {
    an = cx_mbs_endpos(loc, a);
    bn = cx_mbs_endpos(loc, b);
    if (an < 0 || bn < 0) return 0;
  }
  int m = an < bn ? an : bn;
  int r = memcmp(a, b, m);
  if (r) return r < 0 ? -1 : 1;
  // After an equal common part the result is the difference in bytes, not just a sign: lengths 5
  // and 3 give 2.
  return an - bn;
}

}  // extern "C"
