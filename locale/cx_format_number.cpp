// The number formatter (cx_wcsfnum, cx_mbsfnum): literal text, integer,
// character, string and floating-point fields written the locale's way.
// Floating-point values go through snprintf in the "C" numeric locale with
// a buffer sized from the request, and are then rewritten with the
// locale's signs, decimal point and thousands separator.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_number.h"

namespace {

// A format is walked once from left to right, and each directive takes its arguments from the
// shared va_list and appends its field to the caller's buffer through Out. Integers are written by
// cx_int_field straight into the remaining room, characters and strings go through pad_field, and
// floating-point values go through float_field. The first failure stores an error in the locale
// and ends the call with -1, leaving the text written so far without a terminator. Output
// positions count wide characters, while field widths are measured with cx_wwidth.
const cx_wchar kMinus[] = {'-', 0};
const cx_wchar kPlus[] = {'+', 0};
const cx_wchar kPoint[] = {'.', 0};

// k is the next free position and stays within 0..max. put stores the error itself, so callers
// only pass the failure on. No place is held back for the terminator.
struct Out {
  cx_locale* loc;
  cx_wchar* buf;
  int max;
  int k = 0;
  bool put(cx_wchar c) {
    if (k >= max) {
      cx_set_error(loc, CX_E2BIG);
      return false;
    }
    buf[k++] = c;
    return true;
  }
  int room() const { return max - k; }
};

// Writes c with fill to the width, as the integer field does.
bool pad_field(Out& o, const cx_wchar* s, int n, int width, int flags) {
  // The fill comes from the measured width, not from n: two characters that measure 4 get 2 fill
  // characters in a field of 6.
  int w = cx_wwidth(o.loc, s, n);
  int fill = width > w ? width - w : 0;
  // The whole field is checked before its first character is written, so a field that does not fit
  // leaves the buffer and k unchanged.
  if (n + fill > o.room()) {
    cx_set_error(o.loc, CX_E2BIG);
    return false;
  }
  bool left = (flags & CX_F_LEFT) != 0;
  // Left alignment overrides the zero flag, since zeros after the text would read as part of it.
  cx_wchar f = (flags & CX_F_ZERO) && !left ? '0' : ' ';
  if (!left)
    for (int i = 0; i < fill; i++) o.buf[o.k++] = f;
  for (int i = 0; i < n; i++) o.buf[o.k++] = s[i];
  if (left)
    for (int i = 0; i < fill; i++) o.buf[o.k++] = ' ';
  return true;
}

// The sign field of a float: the sign string right-aligned in the width of
// the longer of the two signs.
std::vector<cx_wchar> sign_field(cx_locale* loc, const cx_wchar* sign, bool spaces_only) {
  const cx_wchar* ps = loc->numeric.w_positive_sign ? loc->numeric.w_positive_sign : kPlus;
  const cx_wchar* ns = loc->numeric.w_negative_sign && loc->numeric.w_negative_sign[0]
                           ? loc->numeric.w_negative_sign
                           : kMinus;
  int longer = cx_wlen(ps) > cx_wlen(ns) ? cx_wlen(ps) : cx_wlen(ns);
  std::vector<cx_wchar> f;
  // sign is null in this case and must not be read before this return.
  if (spaces_only) {
    f.assign(static_cast<size_t>(longer), ' ');
    return f;
  }
  int n = cx_wlen(sign);
  // With a positive sign of + and a negative sign of two characters, the positive field is a blank
  // and then +, so both signs take the same number of characters.
  for (int i = n; i < longer; i++) f.push_back(' ');
  for (int i = 0; i < n; i++) f.push_back(sign[i]);
  return f;
}

// An empty positive sign is kept as empty; only a missing one becomes +.
const cx_wchar* positive(cx_locale* loc) {
  return loc->numeric.w_positive_sign ? loc->numeric.w_positive_sign : kPlus;
}
// Unlike the positive sign, an empty negative sign also falls back to -, so a negative value does
// not lose its mark.
const cx_wchar* negative(cx_locale* loc) {
  const cx_wchar* s = loc->numeric.w_negative_sign;
  return s && s[0] ? s : kMinus;
}

// The first snprintf only measures. The extra byte takes the terminator of the second call and is
// cut off again by resize. The text must have '.' as its decimal point, because float_field
// searches for that character.
std::string c_format(double v, const std::string& spec) {
  int n = snprintf(nullptr, 0, spec.c_str(), v);
  if (n < 0) return std::string();
  std::string s(static_cast<size_t>(n) + 1, '\0');
  snprintf(s.data(), s.size(), spec.c_str(), v);
  s.resize(static_cast<size_t>(n));
  return s;
}

bool float_field(Out& o, double v, int width, int precision, int flags, cx_wchar letter) {
  cx_locale* loc = o.loc;
  // Infinities and NaN come out of snprintf as words, which have no digits to group or rewrite.
  if (!isfinite(v)) {
    cx_set_error(loc, CX_E_INVAL);
    return false;
  }
  if (width >= 100) {
    cx_set_error(loc, CX_E2BIG);
    return false;
  }
  bool neg = v < 0;
  if (neg) v = -v;
  std::vector<cx_wchar> sign;
  if (neg) sign = sign_field(loc, negative(loc), false);
  else if (flags & CX_F_PLUS) sign = sign_field(loc, positive(loc), false);
  else if (flags & CX_F_SPACE) sign = sign_field(loc, nullptr, true);
  // The terminator is added even when there is no sign, so sign.size() - 1 is always a valid count
  // of characters to write.
  sign.push_back(0);
  int signw = cx_wwidth(loc, sign.data(), static_cast<int>(sign.size()));
  const cx_wchar* point = loc->numeric.w_decimal_point && loc->numeric.w_decimal_point[0]
                              ? loc->numeric.w_decimal_point
                              : kPoint;
  int pointw = cx_wwidth(loc, point, cx_wlen(point));
  const cx_wchar* sep = loc->numeric.w_thousands_sep;
  bool grouped = letter == 'f' && (flags & CX_F_GROUP) && sep && sep[0];
  int seplen = cx_wlen(sep);
  int sepw = grouped ? cx_wwidth(loc, sep, seplen) : 0;
  int marks[256];
  int nmarks = 0;
  if (grouped) {
    // Counts the digits before the point by division, so that the separators can be taken off the
    // width before the text exists: 12345.6 gives 5.
    int nd = 1;
    for (double x = v; x >= 10.0 && nd < 400; x /= 10.0) nd++;
    nmarks = cx_group_marks(loc->numeric.grouping, loc->numeric.grouping_count, nd, marks);
  }
  // snprintf gets only the width left after sign and separators. For -1234.5 with width 10,
  // precision 2, a sign of width 1 and one separator of width 1, it gets 8 and returns a blank and
  // 1234.50; adding the sign and separator makes 10.
  int cwidth = width > 0 ? width - signw - nmarks * sepw : -1;
  if (width > 0 && cwidth < 0) cwidth = 0;
  auto spec_for = [&](int w) {
    std::string s = "%";
    if (flags & CX_F_ALT) s += '#';
    if (flags & CX_F_LEFT) s += '-';
    if (flags & CX_F_ZERO) s += '0';
    if (w > 0) s += std::to_string(w);
    if (precision >= 0) s += "." + std::to_string(precision);
    s += static_cast<char>(letter);
    return s;
  };
  if (precision > 4000) {
    cx_set_error(loc, CX_E2BIG);
    return false;
  }
  std::string c = c_format(v, spec_for(cwidth));
  if (cwidth > 0) {
    // A decimal point wider than one column makes the text too wide once it replaces '.'. With
    // cwidth 8 and a point of width 2, a text of 8 measures 9, so it is made again with width 7. A
    // text that was too long by its digits alone comes out the same again.
    int disp = static_cast<int>(c.size()) + (c.find('.') != std::string::npos ? pointw - 1 : 0);
    if (disp > cwidth) {
      int w2 = 2 * cwidth - disp;
      c = c_format(v, spec_for(w2 > 0 ? w2 : 0));
    }
  }
  // Rewrite the C text.
  size_t i = 0;
  // Blanks go before the sign and zero fill after it, because the sign is written where the first
  // digit stands.
  while (i < c.size() && c[i] == ' ') {
    if (!o.put(' ')) return false;
    i++;
  }
  for (size_t j = 0; j + 1 < sign.size(); j++)
    if (!o.put(sign[j])) return false;
  size_t run = i;
  while (run < c.size() && c[run] >= '0' && c[run] <= '9') run++;
  int ndig = static_cast<int>(run - i);
  // The marks are worked out again from the printed digits, since rounding can add one: 999.9 with
  // precision 0 was counted as 3 digits but prints as 1000.
  if (grouped) {
    // Separators only within the value's own digits, not the zero fill.
    size_t first = i;
    while (first + 1 < run && c[first] == '0') first++;
    int real = static_cast<int>(run - first);
    nmarks = cx_group_marks(loc->numeric.grouping, loc->numeric.grouping_count, real, marks);
  }
  // marks holds the number of digits to the right of each separator and must ascend, because it is
  // used from its last entry down. For 1234567 with marks 3 and 6, separators follow the 1 and the
  // 4.
  int m = nmarks - 1;
  for (int d = 0; d < ndig; d++) {
    if (!o.put(static_cast<cx_wchar>(c[i + static_cast<size_t>(d)]))) return false;
    int right = ndig - 1 - d;
    if (m >= 0 && right == marks[m]) {
      for (int s = 0; s < seplen; s++)
        if (!o.put(sep[s])) return false;
      m--;
    }
  }
  i = run;
  for (; i < c.size(); i++) {
    char ch = c[i];
    if (ch == '.') {
      for (int s = 0; point[s]; s++)
        if (!o.put(point[s])) return false;
    } else if (ch == 'e' || ch == 'E') {
      if (!o.put(static_cast<cx_wchar>(ch))) return false;
      if (i + 1 < c.size() && (c[i + 1] == '+' || c[i + 1] == '-')) {
        // An empty positive sign would leave a blank inside the number
        // (1.5e 03, which reads back as 1.5): the exponent keeps its '+'.
        const cx_wchar* es_sign = c[i + 1] == '+' ? positive(loc) : negative(loc);
        std::vector<cx_wchar> es;
        if (es_sign[0]) es = sign_field(loc, es_sign, false);
        else es.push_back('+');
        for (cx_wchar w : es)
          if (!o.put(w)) return false;
        i++;
      }
      size_t e0 = i + 1, e1 = e0;
      while (e1 < c.size() && c[e1] >= '0' && c[e1] <= '9') e1++;
      // Some C libraries print at least three exponent digits; a leading zero is dropped there, so
      // 005 becomes 05 while 100 stays.
      if (e1 - e0 == 3 && c[e0] == '0') e0++;
      for (size_t q = e0; q < e1; q++)
        if (!o.put(static_cast<cx_wchar>(c[q]))) return false;
      // The loop's own i++ then moves to the character after the exponent.
      i = e1 - 1;
    } else {
      if (!o.put(static_cast<cx_wchar>(static_cast<unsigned char>(ch)))) return false;
    }
  }
  return true;
}

}  // namespace

// max does not count the terminator: a result of exactly max characters is accepted, so out needs
// max + 1 elements. A null locale gives -1 with no error stored, as there is no cell to hold it.
int cx_vwcsfnum(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, va_list* ap) {
  if (!loc) return -1;
  if (!out || !format || max < 0) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  Out o{loc, out, max};
  const cx_wchar* f = format;
  while (*f) {
    if (*f != '%') {
      if (!o.put(*f++)) return -1;
      continue;
    }
    f++;
    cx_directive d;
    d.flags = CX_F_STARARG;
    // The parser must move f past the directive, since nothing else here does. It shares ap, so
    // arguments it takes come before the value read below.
    int rc = cx_parse_directive(loc, &f, &d, ap);
    if (rc) {
      cx_set_error(loc, rc);
      return -1;
    }
    int width = d.width;
    int prec = d.precision;
    switch (d.conv) {
      case '%':
        if (!o.put('%')) return -1;
        break;
      case 'd':
      case 'i': {
        long v;
        if (d.size == CX_SIZE_LONG) {
          // A long holds 32 bits at this interface: a wider value is refused,
          // never written as other digits.
          v = va_arg(*ap, long);
          if (v > INT32_MAX || v < INT32_MIN) {
            cx_set_error(loc, CX_E_RANGE);
            return -1;
          }
        } else if (d.size == CX_SIZE_SHORT) v = static_cast<short>(va_arg(*ap, int));
        else v = va_arg(*ap, int);
        bool neg = v < 0;
        // Adding 1 before negating keeps the most negative value in range: -2147483648 becomes
        // 2147483647, and the final unsigned 1 makes 2147483648.
        unsigned long mag =
            neg ? static_cast<unsigned long>(-(v + 1)) + 1 : static_cast<unsigned long>(v);
        int n = cx_int_field(loc, out + o.k, o.room(), mag, neg, 10, width, prec, d.flags);
        if (n < 0) return -1;
        o.k += n;
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'b':
      case 'q': {
        unsigned long v;
        if (d.size == CX_SIZE_LONG) {
          // 32 bits, or a negative 32-bit long widened to 64.
          v = va_arg(*ap, unsigned long);
          if (v > UINT32_MAX && v < 0xFFFFFFFF80000000ul) {
            cx_set_error(loc, CX_E_RANGE);
            return -1;
          }
          // A widened -1 becomes 4294967295, the same digits as a 32-bit unsigned long would give.
          v = static_cast<uint32_t>(v);
        } else if (d.size == CX_SIZE_SHORT) v = static_cast<unsigned short>(va_arg(*ap, unsigned));
        else v = va_arg(*ap, unsigned);
        int base = d.conv == 'u'   ? 10
                   : d.conv == 'o' ? 8
                   : d.conv == 'b' ? 2
                   : d.conv == 'q' ? 4
                                   : 16;
        int flags = d.flags | (d.conv == 'X' ? CX_F_UPPER : 0);
        int n = cx_int_field(loc, out + o.k, o.room(), v, 0, base, width, prec, flags);
        if (n < 0) return -1;
        o.k += n;
        break;
      }
      case 'c': {
        cx_wchar c;
        if (d.size == CX_SIZE_LONG) {
          c = static_cast<cx_wchar>(va_arg(*ap, unsigned));
        } else {
          // Without the long size the argument is a pointer to a multibyte character, not the
          // character's value.
          const char* p = va_arg(*ap, const char*);
          if (!p) {
            cx_set_error(loc, CX_E_NULLARG);
            return -1;
          }
          c = 0;
          if (cx_full_mbtowc(loc, &c, p, cx_mb_loc_max(loc)) < 0) return -1;
        }
        if (!pad_field(o, &c, 1, width, d.flags)) return -1;
        break;
      }
      case 's': {
        const cx_wchar* s;
        cx_wchar* owned = nullptr;
        if (d.size == CX_SIZE_LONG) {
          s = va_arg(*ap, const cx_wchar*);
        } else {
          const char* p = va_arg(*ap, const char*);
          owned = cx_to_wide(loc, p);
          s = owned;
        }
        if (!s) {
          // An error number already in the cell, such as one from the conversion, is more exact
          // and is kept.
          if (loc->error == 0) cx_set_error(loc, CX_E_NULLARG);
          return -1;
        }
        int n = cx_wlen(s);
        // Without a precision the width is the limit too: width 3 cuts abcdef to abc.
        int limit = prec >= 0 ? prec : width;
        if (limit >= 0 && n > limit) n = limit;
        bool ok = pad_field(o, s, n, width, d.flags);
        // Freed before ok is tested, so a field that does not fit does not leak the converted
        // copy. For a wide argument owned is null, which cx_free accepts.
        cx_free(owned);
        if (!ok) return -1;
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        double v = va_arg(*ap, double);
        if (!float_field(o, v, width, prec, d.flags, d.conv)) return -1;
        break;
      }
      default: cx_set_error(loc, CX_E_CONV); return -1;
    }
  }
  out[o.k] = 0;
  return o.k;
}
