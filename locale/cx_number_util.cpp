// Pieces shared by the number, money and time engines: the directive
// parser, the grouping rule, the integer field, character class and width
// helpers over wide values, and the wide-to-multibyte copy.
#include <string.h>

#include <vector>

#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_mbchar.h"
#include "locale/cx_number.h"
#include "locale/cx_string.h"

extern "C" {

// Turns directives and integers into wide text and carries text between wide and multibyte form. A
// parsed cx_directive holds the flags, width and precision in the form that cx_int_field takes,
// and cx_int_field asks cx_group_marks where its separators go. _cx_format_via_wide runs a wide
// formatter between cx_to_wide and _cx_get_mbstring, so the formatting logic can stay in wide
// form. The directive parser returns its error number, whereas the conversions record theirs in
// the locale; the width and white space helpers restore the locale's error, since they are mere
// queries.
int cx_wlen(const cx_wchar* s) {
  int n = 0;
  if (s)
    while (s[n]) n++;
  return n;
}

// A shorter s needs no length check, because its terminator differs from p[i] and ends the
// comparison.
int cx_wprefix(const cx_wchar* s, const cx_wchar* p) {
  if (!p || !p[0]) return 0;
  for (int i = 0; p[i]; i++)
    if (s[i] != p[i]) return 0;
  return 1;
}

int cx_wwidth(cx_locale* loc, const cx_wchar* s, int n) {
  if (!s) return 0;
  int saved = loc->error;
  int total = 0;
  for (int i = 0; i < n && s[i]; i++) {
    int w = cx_wcwidth(loc, s[i]);
    total += w < 0 ? 1 : w;
  }
  loc->error = saved;
  return total;
}

int cx_wspace(cx_locale* loc, cx_wchar c) {
  if (c == ' ' || (c >= 9 && c <= 13)) return 1;
  if (c == 0) return 0;
  int saved = loc->error;
  int r = cx_iswctype(loc, c, 16) != 0;
  loc->error = saved;
  return r;
}

int cx_wdigit(cx_locale* /*loc*/, cx_wchar c) { return c >= '0' && c <= '9'; }

cx_wchar* cx_to_wide(cx_locale* loc, const char* s) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  int bytes = cx_mbs_endpos(loc, s);
  if (bytes < 0) return nullptr;
  // A character takes at least one byte, so the byte count bounds the number of wide values; the
  // extra one is for the terminator. The caller owns the result.
  cx_wchar* w =
      static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (static_cast<size_t>(bytes) + 1)));
  if (!w) {
    cx_set_error(loc, CX_E_NOMEM);
    return nullptr;
  }
  int n = loc->mbstowcs ? loc->mbstowcs(loc, w, s, bytes + 1) : -1;
  if (n < 0) {
    cx_free(w);
    if (loc->error == 0) cx_set_error(loc, CX_EILSEQ);
    return nullptr;
  }
  w[n < bytes ? n : bytes] = 0;
  return w;
}

int cx_parse_directive(cx_locale* /*loc*/, const cx_wchar** fmt, cx_directive* d, va_list* ap) {
  const cx_wchar* p = *fmt;
  int star = d->flags & CX_F_STARARG;
  bool nosize = (d->flags & CX_F_NOSIZE) != 0;
  d->flags = star;
  d->width = -1;
  d->precision = -1;
  d->size = CX_SIZE_NONE;
  d->conv = 0;
  // Position: digits and '$', ignored.
  const cx_wchar* q = p;
  while (*q >= '0' && *q <= '9') q++;
  // Digits are a position only when '$' follows: 2$5d goes on at the 5, whereas in 05d p stays put
  // and the digits are read again as flag and width.
  if (q != p && *q == '$') p = q + 1;
  for (bool more = true; more;) {
    switch (*p) {
      case '\'':
        d->flags |= CX_F_GROUP;
        p++;
        break;
      case '-':
        d->flags |= CX_F_LEFT;
        p++;
        break;
      case '+':
        d->flags |= CX_F_PLUS;
        p++;
        break;
      case ' ':
        d->flags |= CX_F_SPACE;
        p++;
        break;
      case '#':
        d->flags |= CX_F_ALT;
        p++;
        break;
      case '0':
        d->flags |= CX_F_ZERO;
        p++;
        more = false;
        break;
      default: more = false;
    }
  }
  if (*p == '*') {
    p++;
    if (star && ap) {
      int w = va_arg(*ap, int);
      if (w < 0) {
        d->flags |= CX_F_LEFT;
        // The most negative int has no positive counterpart, so it is clamped instead of negated.
        w = w == -2147483647 - 1 ? 2147483647 : -w;
      }
      d->width = w;
    } else {
      d->flags |= CX_F_SUPPRESS;
    }
  } else if (*p >= '0' && *p <= '9') {
    long w = 0;
    while (*p >= '0' && *p <= '9') {
      // The guard stops the value at nine digits, which fits an int; further digits are consumed
      // but dropped, so 12345678901 gives 123456789.
      if (w < 100000000) w = w * 10 + (*p - '0');
      p++;
    }
    d->width = static_cast<int>(w);
  }
  if (*p == '.') {
    p++;
    if (*p == '*' && star && ap) {
      p++;
      int pr = va_arg(*ap, int);
      d->precision = pr < 0 ? -1 : pr;
    } else if (*p >= '0' && *p <= '9') {
      long pr = 0;
      while (*p >= '0' && *p <= '9') {
        if (pr < 100000000) pr = pr * 10 + (*p - '0');
        p++;
      }
      d->precision = static_cast<int>(pr);
    } else if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
      d->precision = 0;
    } else {
      *fmt = p;
      return CX_E_DIRECTIVE;
    }
  }
  if (nosize) {
    // no size letters
  } else if (*p == 'h' || *p == 'H') {
    d->size = CX_SIZE_SHORT;
    p++;
  } else if (*p == 'l' || *p == 'L') {
    d->size = CX_SIZE_LONG;
    p++;
  }
  if (*p == 0) {
    *fmt = p;
    return CX_E_NOTFOUND;
  }
  d->conv = *p++;
  *fmt = p;
  return 0;
}

// Walks the group sizes from the right and sums them into pos. With sizes {3} and 7 digits the
// marks are 3 and 6, as in 1,234,567; once the list is used up, its last size repeats. A negative
// size ends the grouping, so {3, -1} marks only 3. marks must have room for 255 entries.
int cx_group_marks(const int* grouping, int count, int ndigits, int* marks) {
  int n = 0;
  if (!grouping || count <= 0) return 0;
  long pos = 0;
  int last = 0;
  for (int i = 0; n < 255; i++) {
    int g;
    if (i < count) {
      g = grouping[i];
      if (g == 0) {
        // A last size of 0 repeats the size before it.
        if (i == count - 1 && i > 0 && last > 0) {
          g = last;
          count = i;  // from now on repeat g
        } else {
          break;
        }
      }
      if (g < 0) break;
      last = g;
    } else {
      g = last;
      if (g <= 0) break;
    }
    pos += g;
    // A separator needs a digit to its left: six digits in threes give the mark 3 but not 6.
    if (pos >= ndigits) break;
    marks[n++] = static_cast<int>(pos);
  }
  return n;
}

static const cx_wchar kMinus[] = {'-', 0};
static const cx_wchar kPlus[] = {'+', 0};

static const cx_wchar* neg_sign(cx_locale* loc) {
  const cx_wchar* s = loc->numeric.w_negative_sign;
  return s && s[0] ? s : kMinus;
}
// Unlike the negative sign, an empty positive sign is honoured: the plus flag then writes nothing,
// and '+' stands in only for NULL.
static const cx_wchar* pos_sign(cx_locale* loc) {
  const cx_wchar* s = loc->numeric.w_positive_sign;
  return s ? s : kPlus;
}

// Works out all the parts, then checks the room, then writes, so out is untouched on failure.
// value is the magnitude, with its sign given apart in negative. Value 42, negative, width 6 and
// CX_F_ZERO give a fill of 3 and the text -00042.
int cx_int_field(cx_locale* loc, cx_wchar* out, int room, unsigned long value, int negative,
                 int base, int width, int precision, int flags) {
  cx_wchar digits[80];
  int nd = 0;
  const char* set = (flags & CX_F_UPPER) ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         : "0123456789abcdefghijklmnopqrstuvwxyz";
  if (base < 2 || base > 36) base = 10;
  do {
    digits[nd++] = static_cast<cx_wchar>(set[value % static_cast<unsigned long>(base)]);
    value /= static_cast<unsigned long>(base);
  } while (value && nd < 80);
  // digits[] is least significant first.
  int dw = nd;  // ASCII digits are one column each
  // The alternate octal form gets its leading zero by raising the precision: 8 has the digits 10,
  // so the precision becomes 3 and the field reads 010.
  if (base == 8 && (flags & CX_F_ALT) && dw >= precision) precision = dw + 1;
  int marks[256];
  int nmarks = 0;
  const cx_wchar* sep = loc->numeric.w_thousands_sep;
  if ((flags & CX_F_GROUP) && sep && sep[0])
    nmarks = cx_group_marks(loc->numeric.grouping, loc->numeric.grouping_count, nd, marks);
  int seplen = cx_wlen(sep);
  int sepw = nmarks ? cx_wwidth(loc, sep, seplen) : 0;
  int zeros = precision > nd ? precision - nd : 0;
  const cx_wchar* sign = nullptr;
  int spaces_for_sign = 0;
  if (negative) sign = neg_sign(loc);
  else if (flags & CX_F_PLUS) sign = pos_sign(loc);
  else if (flags & CX_F_SPACE) spaces_for_sign = cx_wlen(pos_sign(loc));
  int signlen = cx_wlen(sign);
  int signw = sign ? cx_wwidth(loc, sign, signlen) : spaces_for_sign;
  int prefix = (flags & CX_F_ALT) && base == 16 ? 2 : 0;
  // Padding is measured in columns, while total below counts the values written to out. The two
  // differ when a sign or separator has characters that are not one column wide.
  long fieldw = static_cast<long>(signw) + prefix + zeros + dw + static_cast<long>(nmarks) * sepw;
  long fill = 0;
  if (width > 0 && width >= fieldw) fill = width - fieldw;
  bool left = (flags & CX_F_LEFT) != 0;
  bool zero_fill = (flags & CX_F_ZERO) && !left;
  long total = fill + signlen + spaces_for_sign + prefix + static_cast<long>(zeros) + nd +
               static_cast<long>(nmarks) * seplen;
  if (total > room) {
    cx_set_error(loc, CX_E2BIG);
    return -1;
  }
  int k = 0;
  if (!left && !zero_fill)
    for (int i = 0; i < fill; i++) out[k++] = ' ';
  for (int i = 0; i < signlen; i++) out[k++] = sign[i];
  for (int i = 0; i < spaces_for_sign; i++) out[k++] = ' ';
  if (zero_fill)
    for (int i = 0; i < fill; i++) out[k++] = '0';
  if (prefix) {
    out[k++] = '0';
    out[k++] = (flags & CX_F_UPPER) ? 'X' : 'x';
  }
  for (int i = 0; i < zeros; i++) out[k++] = '0';
  int m = nmarks - 1;
  for (int i = nd - 1; i >= 0; i--) {
    out[k++] = digits[i];
    // i is the number of digits still to come, the same measure as marks, so the largest mark is
    // met first and m runs downward.
    if (m >= 0 && i == marks[m]) {
      for (int j = 0; j < seplen; j++) out[k++] = sep[j];
      m--;
    }
  }
  if (left)
    for (int i = 0; i < fill; i++) out[k++] = ' ';
  return k;
}

int _cx_get_mbstring(cx_locale* loc, char* out, const cx_wchar* ws, int max) {
  int term = cx_mb_loc_min(loc);
  int k = 0;
  for (int i = 0; ws && ws[i]; i++) {
    char b[8];
    int n = cx_full_wctomb(loc, b, ws[i]);
    if (n < 0) {
      cx_set_error(loc, CX_EILSEQ);
      return -1;
    }
    // Room for the terminator is reserved at each character: with a one-byte terminator and max 4,
    // abc passes and abcd fails at the d.
    if (k + n + term > max) {
      cx_set_error(loc, CX_E2BIG);
      return -1;
    }
    memcpy(out + k, b, static_cast<size_t>(n));
    k += n;
  }
  if (k + term > max) {
    cx_set_error(loc, CX_E2BIG);
    return -1;
  }
  memset(out + k, 0, static_cast<size_t>(term));
  return k;
}

int _cx_format_via_wide(cx_locale* loc, char* out, int max, const char* format,
                        cx_wide_format_fn wide_fn, va_list* ap) {
  if (!loc) return -1;
  if (!out || max < 0) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  cx_wchar* wf = cx_to_wide(loc, format);
  if (!wf) return -1;
  cx_wchar* wout =
      static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (static_cast<size_t>(max) + 1)));
  if (!wout) {
    cx_free(wf);
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  // max bounds wout in wide values here and out in bytes below, so text that fits the first can
  // still fail with CX_E2BIG when its characters need several bytes.
  int r = wide_fn(loc, wout, max, wf, ap);
  if (r >= 0) r = _cx_get_mbstring(loc, out, wout, max);
  cx_free(wf);
  cx_free(wout);
  return r;
}

// The result is the length of the match in wide characters, 3 for USD against a text of USD 5. An
// empty s gives 0, and -1 means either a mismatch or a failed conversion.
int _cx_compare_wc_to_mb(cx_locale* loc, const cx_wchar* text, const char* s) {
  if (!s || cx_at_term(loc, s)) return 0;
  cx_wchar* w = cx_to_wide(loc, s);
  if (!w) return -1;
  int n = cx_wlen(w);
  int r = n;
  for (int i = 0; i < n; i++)
    if (!text || text[i] != w[i]) {
      r = -1;
      break;
    }
  cx_free(w);
  return r;
}

}  // extern "C"
