// The number parser (cx_wcspnum, cx_mbspnum): walks a format and an input
// together, reading integers, characters, strings and doubles.  String and
// character targets are bounded by the directive's width: at most that many
// bytes (multibyte targets) or values (wide targets) before the terminator.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_number.h"

namespace {

// Fills the caller's variables from wide text under the control of a format. cx_vwcspnum is the
// driver: it matches white space and literals itself and hands strings, integers and doubles to
// the readers, which share the input position through Scan. A target is taken from the argument
// list only when the directive is not suppressed, so arguments and stored conversions stay in
// step. A failed conversion usually ends the scan with the count so far, while a literal mismatch
// gives -1. The multibyte entry point converts both strings and runs the same driver.
struct Scan {
  cx_locale* loc;
  const cx_wchar* in;
};

// Reads a string: characters up to white space (any character when
// any_char), limited by the display width.  Stores it unless suppressed.
bool read_string(Scan& s, const cx_directive& d, va_list* ap, bool suppress, bool any_char) {
  const cx_wchar* start = s.in;
  int width = d.width;
  int used = 0;
  const cx_wchar* p = s.in;
  while (*p && (any_char || !cx_wspace(s.loc, *p))) {
    int w = cx_wwidth(s.loc, p, 1);
    // The limit is tested before a character is added, so a two-column character may overrun it:
    // width 3 accepts two of them, 4 columns in all.
    if (width > 0 && used >= width) break;
    used += w;
    p++;
  }
  int n = static_cast<int>(p - start);
  if (n == 0) return false;
  s.in = p;
  if (suppress) return true;
  if (d.size == CX_SIZE_LONG) {
    cx_wchar* dst = va_arg(*ap, cx_wchar*);
    if (!dst) return false;
    // Characters of width 0 use up no columns, so n can exceed width; limit keeps the target to
    // width values plus the terminator.
    int limit = width > 0 ? width : n;
    int k = 0;
    for (int i = 0; i < n && k < limit; i++) dst[k++] = start[i];
    dst[k] = 0;
    return true;
  }
  char* dst = va_arg(*ap, char*);
  if (!dst) return false;
  int term = cx_mb_loc_min(s.loc);
  int k = 0;
  for (int i = 0; i < n; i++) {
    char b[8];
    int nb = cx_full_wctomb(s.loc, b, start[i]);
    if (nb < 0) {
      cx_set_error(s.loc, CX_EILSEQ);
      memset(dst + k, 0, static_cast<size_t>(term));
      return false;
    }
    // Here width counts bytes. A character that would cross the limit is dropped whole, never
    // split, yet s.in has already moved past it.
    if (width > 0 && k + nb > width) break;
    memcpy(dst + k, b, static_cast<size_t>(nb));
    k += nb;
  }
  memset(dst + k, 0, static_cast<size_t>(term));
  return true;
}

// Reads an integer directive; returns 0 stored/consumed, 1 failed (end of
// scan), -1 fatal (result -1).
int read_int(Scan& s, const cx_directive& d, va_list* ap, bool suppress, int base) {
  cx_locale* loc = s.loc;
  const cx_wchar* start = s.in;
  const cx_wchar* p = s.in;
  int width = d.width;
  int left = width > 0 ? width : 1 << 30;
  // The driver has already skipped leading blanks unless the directive has a '-' or '0' flag.
  // Those that remain use up the field: width 5 on three spaces and 42 leaves 2 columns for the
  // digits.
  if (width > 0)
    while (*p && cx_wspace(loc, *p) && left > 0) {
      left -= cx_wwidth(loc, p, 1);
      p++;
    }
  bool neg = false;
  const cx_wchar* ns = loc->numeric.w_negative_sign;
  // A negative sign that starts with a digit is ignored, since it would swallow part of the
  // number.
  if (cx_wprefix(p, ns) && !(ns[0] >= '0' && ns[0] <= '9')) {
    neg = true;
    int n = cx_wlen(ns);
    left -= cx_wwidth(loc, p, n);
    p += n;
  } else if (*p == '-') {
    neg = true;
    left -= 1;
    p++;
  }
  if (width > 0 && left <= 0) return 1;
  auto hex_digit = [](cx_wchar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // A hexadecimal value may carry its 0x prefix.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) && left > 2) {
    // The prefix is skipped only with a digit after it inside the width; otherwise 0x reads as the
    // value 0 and the scan stops at the x.
    p += 2;
    left -= 2;
  }
  std::vector<cx_wchar> digits;
  while (*p && left > 0) {
    bool dig = (*p >= '0' && *p <= '9') ||
               (base == 16 && ((*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')));
    if (!dig) break;
    digits.push_back(*p);
    left -= 1;
    p++;
  }
  digits.push_back(0);
  cx_wchar* end = digits.data();
  int before = loc->error;
  // Clearing the error first ties a range error found after the call to this number; the earlier
  // error is then put back.
  loc->error = 0;
  unsigned long v = cx_wcstoul(loc, digits.data(), &end, base, 0);
  bool too_big = loc->error == CX_E_RANGE;
  loc->error = before;
  if (end == digits.data()) {
    cx_set_error(loc, CX_E_INVAL);
    return 1;
  }
  // Signed conversions hold -2^31..2^31-1, unsigned ones 32 bits: a number
  // beyond is the overflow error, never other digits.
  bool is_signed = d.conv == 'd' || d.conv == 'i';
  if (d.size != CX_SIZE_SHORT &&
      (too_big || (is_signed && v > (neg ? 0x80000000ul : 0x7FFFFFFFul)))) {
    cx_set_error(loc, CX_E_RANGE);
    return 1;
  }
  // Trailing blanks also belong to a field with a width: width 5 on 42, three spaces and a 7 stops
  // right before the 7.
  if (width > 0)
    while (*p && cx_wspace(loc, *p) && left > 0) {
      left -= cx_wwidth(loc, p, 1);
      p++;
    }
  // The precision is a minimum of characters consumed, with sign and blanks included: .4d on 123
  // fails because p - start is 3.
  if (d.precision > 0 && p - start < d.precision) return 1;
  s.in = p;
  if (neg && d.conv == 'u') {
    cx_set_error(loc, CX_E_CONV);
    return -1;
  }
  if (suppress) return 0;
  // 64 bits let the magnitude 2147483648 be negated without overflow before it is narrowed to the
  // target.
  int64_t value = static_cast<int64_t>(static_cast<uint32_t>(v));
  if (neg) value = -value;
  if (d.size == CX_SIZE_SHORT) *va_arg(*ap, short*) = static_cast<short>(value);
  else *va_arg(*ap, int*) = static_cast<int>(static_cast<uint32_t>(value));
  return 0;
}

bool read_double(Scan& s, const cx_directive& d, va_list* ap, bool suppress) {
  cx_locale* loc = s.loc;
  if (cx_wspace(loc, *s.in)) return false;
  int grouping = (d.flags & CX_F_GROUP) != 0;
  double v;
  if (d.width <= 0) {
    cx_wchar* end = const_cast<cx_wchar*>(s.in);
    v = cx_wcstod(loc, s.in, &end, grouping);
    if (end == s.in) {
      cx_set_error(loc, CX_E_INVAL);
      return false;
    }
    s.in = end;
  } else {
    // cx_wcstod takes no width, so it gets a terminated copy of the field. The whole field is
    // consumed even when the number ends early: width 5 on 1.5, two spaces and an x resumes at the
    // x.
    std::vector<cx_wchar> copy;
    int used = 0;
    const cx_wchar* p = s.in;
    while (*p && used < d.width) {
      used += cx_wwidth(loc, p, 1);
      copy.push_back(*p++);
    }
    copy.push_back(0);
    cx_wchar* end = copy.data();
    v = cx_wcstod(loc, copy.data(), &end, grouping);
    if (end == copy.data()) {
      cx_set_error(loc, CX_E_INVAL);
      return false;
    }
    s.in = p;
  }
  if (!suppress) *va_arg(*ap, double*) = v;
  return true;
}

}  // namespace

extern "C" int cx_vwcspnum(cx_locale* loc, const cx_wchar* input, const cx_wchar* format,
                           va_list* ap);

int cx_vwcspnum(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, va_list* ap) {
  if (!loc) return -1;
  cx_set_error(loc, 0);
  if (!input || !format) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  Scan s{loc, input};
  const cx_wchar* f = format;
  int count = 0;
  while (*f) {
    if (cx_wspace(loc, *f)) {
      while (*f && cx_wspace(loc, *f)) f++;
      while (*s.in && cx_wspace(loc, *s.in)) s.in++;
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') f++;
      // Input that has ended fails here too, so the format %d, on the input 5 gives -1 although
      // the 5 is already stored.
      if (*s.in != *f) {
        cx_set_error(loc, CX_E_CONV);
        return -1;
      }
      s.in++;
      f++;
      continue;
    }
    f++;
    cx_directive d;
    d.flags = 0;
    // flags must be set before the call because the parser reads them. Without CX_F_STARARG and an
    // argument list, '*' means suppression, not a width.
    int rc = cx_parse_directive(loc, &f, &d, nullptr);
    if (rc) {
      cx_set_error(loc, rc);
      return count;
    }
    // This covers 'c' as well: %c takes the next character that is not blank, and %-c takes a
    // blank as it stands.
    if (!(d.flags & (CX_F_LEFT | CX_F_ZERO)))
      while (*s.in && cx_wspace(loc, *s.in)) s.in++;
    bool suppress = (d.flags & CX_F_SUPPRESS) != 0;
    bool ok = true;
    switch (d.conv) {
      case 'c':
        if (d.width >= 2) {
          if (d.precision >= 0) {
            cx_set_error(loc, CX_E_CONV);
            return -1;
          }
          ok = read_string(s, d, ap, suppress, true);
        } else {
          // A single character is stored without a terminator, unlike the wider form, which goes
          // through read_string.
          if (!*s.in) {
            ok = false;
            break;
          }
          cx_wchar c = *s.in;
          if (!suppress) {
            if (d.size == CX_SIZE_LONG) {
              *va_arg(*ap, int*) = static_cast<int>(c);
            } else {
              char* dst = va_arg(*ap, char*);
              char b[8];
              int nb = cx_full_wctomb(loc, b, c);
              if (nb < 0 || !dst) {
                ok = false;
                break;
              }
              memcpy(dst, b, static_cast<size_t>(nb));
            }
          }
          s.in++;
        }
        break;
      case 's': ok = read_string(s, d, ap, suppress, false); break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': ok = read_double(s, d, ap, suppress); break;
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'b':
      case 'q': {
        int base = d.conv == 'o'                      ? 8
                   : (d.conv == 'x' || d.conv == 'X') ? 16
                   : d.conv == 'b'                    ? 2
                   : d.conv == 'q'                    ? 4
                                                      : 10;
        int r = read_int(s, d, ap, suppress, base);
        if (r < 0) return -1;
        ok = r == 0;
        break;
      }
      default: cx_set_error(loc, CX_E_CONV); return count;
    }
    if (!ok) return loc->error == CX_E_NOMEM ? -1 : count;
    if (!suppress) count++;
  }
  return count;
}

extern "C" int cx_wcspnum(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = cx_vwcspnum(loc, input, format, &ap);
  va_end(ap);
  return r;
}

extern "C" int cx_mbspnum(cx_locale* loc, const char* input, const char* format, ...) {
  if (!loc) return -1;
  cx_wchar* wi = cx_to_wide(loc, input);
  cx_wchar* wf = wi ? cx_to_wide(loc, format) : nullptr;
  // Both strings must convert before a target is touched. A failure gives 0, like a scan that
  // stored nothing, except that lack of memory gives -1.
  if (!wi || !wf) {
    cx_free(wi);
    return loc->error == CX_E_NOMEM ? -1 : 0;
  }
  va_list ap;
  va_start(ap, format);
  int r = cx_vwcspnum(loc, wi, wf, &ap);
  va_end(ap);
  cx_free(wi);
  cx_free(wf);
  return r;
}
