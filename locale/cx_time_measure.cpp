// The measure of a time format (cx_wcsfmtexpand, cx_mbsfmtexpand): the
// largest number of characters (or bytes) the formatter can write for it,
// which callers use to size their buffers.  The multibyte measure counts
// every digit, space and separator the formatter writes by its byte length
// in the code set, so that it stays an upper bound in code sets whose
// shortest character is longer than one byte.
#include <string.h>

#include <algorithm>

#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_number.h"
#include "locale/cx_string.h"
#include "locale/cx_time.h"

namespace {

// Passed by const reference through the whole recursion. With bytes false every length is a count
// of wide characters and unit stays 1; with bytes true, lengths and unit are both in bytes, so the
// two can be added.
struct Measure {
  cx_locale* loc;
  bool bytes;
  int unit;  // bytes of one ASCII character written by the formatter
};

// A null string counts as 0, so a name the locale lacks adds nothing. In bytes, each character is
// looked up singly.
long wlen_of(const Measure& m, const cx_wchar* s) {
  if (!s) return 0;
  if (!m.bytes) return cx_wlen(s);
  long n = 0;
  // The locale's error is put back after the loop, so a character without a byte length leaves no
  // trace for the caller.
  int saved = m.loc->error;
  for (int i = 0; s[i]; i++) {
    int b = cx_wclen(m.loc, s[i]);
    // A character for which cx_wclen gives no positive length is counted as 4 bytes instead of
    // dropping out of the sum.
    n += b > 0 ? b : 4;
  }
  m.loc->error = saved;
  return n;
}

// For strings held in multibyte form, such as era names: widens a temporary copy, measures it in
// m's own terms and frees it. A null or unconvertible string counts as 0.
long mblen_of(const Measure& m, const char* s) {
  if (!s) return 0;
  cx_wchar* w = cx_to_wide(m.loc, s);
  if (!w) return 0;
  long n = wlen_of(m, w);
  cx_free(w);
  return n;
}

long longest(const Measure& m, cx_wchar* const* list, int n) {
  long best = 0;
  // The list is tested inside the loop condition, so a null list yields 0 whatever n says.
  for (int i = 0; list && i < n; i++) best = std::max(best, wlen_of(m, list[i]));
  return best;
}

long digits_of(int v) { return cx_ndigits(v, 10); }

long walk(const Measure& m, const cx_wchar* f, int depth);

// An absent or empty locale format measures 0 and is no error. The depth limit ends the recursion
// when a locale's format refers to itself, say a %c format that contains %c.
long composite(const Measure& m, const cx_wchar* f, int depth) {
  if (!f || !f[0]) return 0;
  if (depth >= CX_TIME_NEST_MAX) return -1;
  return walk(m, f, depth + 1);
}

long max3(long a, long b, long c) { return std::max(a, std::max(b, c)); }

// Measures one directive and leaves *pp after its last letter, where walk goes on. A result of -1
// means a malformed or unknown directive and makes the whole measure fail.
long directive(const Measure& m, const cx_wchar** pp, int depth) {
  cx_locale* loc = m.loc;
  const cx_time& t = loc->time;
  cx_directive d;
  d.flags = CX_F_NOSIZE;
  if (cx_parse_directive(loc, pp, &d, nullptr) != 0) return -1;
  long w = d.width > 0 ? d.width : 0;
  long u = m.unit;
  cx_wchar c = d.conv;
  // The precision given, or else def. A default of -1 can't win a maximum, so it stands for "no
  // minimum from the precision".
  auto p = [&](int def) -> long { return d.precision >= 0 ? d.precision : def; };
  int mc = t.mon ? t.mon_count : 0;
  bool era = false, alt = false;
  if (c == 'E' || c == 'O') {
    // The modifier takes one more letter. If the locale has no eras or alternative digits, both
    // flags stay false and that letter is measured as the plain conversion.
    cx_wchar next = **pp;
    if (!next) return -1;
    (*pp)++;
    era = c == 'E' && t.era_count > 0 && t.eras;
    alt = c == 'O' && t.alt_count > 0 && t.w_alt_digits;
    c = next;
  }
  if (era) {
    switch (c) {
      case 'C':
      case 'g': {
        long best = 0;
        for (int i = 0; i < t.era_count; i++)
          best = std::max(best, mblen_of(m, c == 'C' ? t.eras[i].name : t.eras[i].second));
        return std::max(w * u, best);
      }
      // Room for ten digits at least, which holds any non-negative 32-bit int.
      case 'y': return max3(w, p(2), 10) * u;
      case 'Y': {
        long best = 0;
        // The date isn't known here, so each era's own format is measured and the longest is kept.
        for (int i = 0; i < t.era_count; i++) {
          long v = composite(m, t.eras[i].w_third, depth);
          if (v < 0) return -1;
          best = std::max(best, v);
        }
        return best;
      }
      case 'c': return composite(m, t.w_era_d_t_fmt, depth);
      case 'x': return composite(m, t.w_era_d_fmt, depth);
      case 'X': return composite(m, t.w_era_t_fmt, depth);
      default: return -1;
    }
  }
  if (alt) {
    // L is the longest single alternative digit, and a field is allowed ten of them. With L = 3, u
    // = 1 and no width or precision, %OH measures max(0, 6, 30) = 30, and %OR 2 * 30 + 1 = 61.
    long L = longest(m, t.w_alt_digits, t.alt_count);
    switch (c) {
      case 'C':
      case 'd':
      case 'e':
      case 'H':
      case 'I':
      case 'm':
      case 'M':
      case 'R':
      case 'S':
      case 'u':
      case 'w':
      case 'y':
        return max3(w * u, p(2) * L, 10 * L) * (c == 'R' ? 2 : 1) + (c == 'R' ? u : 0) +
               (c == 'e' ? 2 * u : 0);
      case 'j': return max3(w * u, p(3) * L, 10 * L);
      case 'D': return max3(3 * w * u + 2 * u, 30 * p(2) + 2 * u, 30 * L + 2 * u);
      case 'T': return max3(w * u, 30 * std::max(p(-1), 1L) + 2 * u, 30 * L + 2 * u);
      default: return -1;
    }
  }
  switch (c) {
    case '%':
    case 'n':
    case 't': return u;
    case 'C':
    case 'g': return max3(w, p(-1), 2) * u;
    case 'd':
    case 'H':
    case 'I':
    case 'M':
    case 'S': return max3(w, p(2), 2) * u;
    case 'e': return max3(w, p(-1), 2) * u;
    case 'j': return max3(w, p(3), 3) * u;
    case 'm': return max3(w, p(2), digits_of(mc > 0 ? mc - 1 : 0)) * u;
    case 'u':
    case 'w': return max3(w, p(2), 1) * u;
    case 'y': return max3(w, p(2), 2) * u;
    case 'Y': return max3(w, p(4), 4) * u;
    case 'F': {
      int prec = d.precision >= 0 ? d.precision : 6;
      // A digit 0 to 5 after the letter belongs to the directive and replaces the precision. It
      // must be consumed here, or walk would count it as literal text.
      if (**pp >= '0' && **pp <= '5') {
        prec = static_cast<int>(**pp - '0');
        (*pp)++;
      } else if (**pp >= '6' && **pp <= '9') {
        return -1;
      }
      return max3(w, prec, 6) * u;
    }
    case 'i': {
      cx_wchar n = **pp;
      if (!n) return -1;
      (*pp)++;
      if (n == 'y') return max3(w, p(2), 2) * u;
      if (n == 'Y') return max3(w, p(4), 4) * u;
      if (n == 'F') {
        int prec = d.precision >= 0 ? d.precision : 2;
        if (**pp >= '0' && **pp <= '5') {
          prec = static_cast<int>(**pp - '0');
          (*pp)++;
        } else if (**pp >= '6' && **pp <= '9') {
          return -1;
        }
        // One character more than %F, for the point before the fraction.
        return (max3(w, prec, 6) + 1) * u;
      }
      return -1;
    }
    case 'D':
      // Three fields and two separators: without width or precision 3 * 2 + 2 = 8. The second
      // operand keeps room for the month's digits when a precision below 2 is given.
      return std::max(3 * std::max(w, p(2)) + 2, 2 + digits_of(mc > 0 ? mc - 1 : 0) + 2 + 2) * u;
    case 'T': return std::max(3 * std::max(w, p(-1)) + 2, 8L) * u;
    case 'R': return std::max(2 * std::max(w, p(-1)) + 1, 5L) * u;
    case 'a': return std::max(w * u, longest(m, const_cast<cx_wchar**>(t.w_abday), 7));
    case 'A': return std::max(w * u, longest(m, const_cast<cx_wchar**>(t.w_day), 7));
    case 'b':
    case 'h': return std::max(w * u, longest(m, t.w_abmon, t.abmon ? t.abmon_count : 0));
    case 'B': return std::max(w * u, longest(m, t.w_mon, mc));
    case 'p': {
      // Either string may be null; longest then counts it as 0.
      cx_wchar* ampm[2] = {t.w_am, t.w_pm};
      return std::max(w * u, longest(m, ampm, 2));
    }
    case 'c': return composite(m, t.w_d_t_fmt, depth);
    case 'x': return composite(m, t.w_d_fmt, depth);
    case 'X': return composite(m, t.w_t_fmt, depth);
    case 'r': return composite(m, t.w_t_fmt_ampm, depth);
    default: return -1;
  }
}

// Sums literal characters and directives; the first directive that fails ends the walk with -1.
long walk(const Measure& m, const cx_wchar* f, int depth) {
  long total = 0;
  while (*f) {
    if (*f != '%') {
      cx_wchar one[2] = {*f++, 0};
      total += wlen_of(m, one);
      continue;
    }
    f++;
    long v = directive(m, &f, depth);
    if (v < 0) return -1;
    total += v;
    // Checked after each directive, so the sum is stopped soon after it leaves the range of the
    // int that measure returns.
    if (total > 0x7FFFFFFF) return -1;
  }
  return total;
}

int measure(cx_locale* loc, int kind, const cx_wchar* format, bool bytes) {
  if (!loc || kind != 1 || !format) return -1;
  // A locale with another calendar must be able to convert a date at all. The trial date is 1
  // January 1900, with the day set because a zeroed record has day 0; the converted result is not
  // used.
  if (loc->time.calendar != CX_CAL_GREGORIAN) {
    int rec[CX_TM13_SIZE] = {0}, out[CX_TM13_SIZE];
    rec[CX_TM_MDAY] = 1;
    if (cx_cal_gregorian_to_local(loc, rec, out) != 0) return -1;
  }
  Measure m{loc, bytes, 1};
  if (bytes) {
    int saved = loc->error;
    // The formatter's padding may be zeros or spaces, so the longer of the two is the unit. Should
    // neither have a length, the locale's longest character takes its place.
    m.unit = std::max(cx_wclen(loc, '0'), cx_wclen(loc, ' '));
    if (m.unit < 1) m.unit = cx_mb_loc_max(loc) > 0 ? cx_mb_loc_max(loc) : 1;
    loc->error = saved;
  }
  long v = walk(m, format, 0);
  return v < 0 || v > 0x7FFFFFFF ? -1 : static_cast<int>(v);
}

}  // namespace

extern "C" {

int cx_wcsfmtexpand(cx_locale* loc, int kind, const cx_wchar* format) {
  return measure(loc, kind, format, false);
}

int cx_mbsfmtexpand(cx_locale* loc, int kind, const char* format) {
  // The locale is tested here as well as in measure, because the conversion needs it first.
  if (!loc || !format) return -1;
  cx_wchar* w = cx_to_wide(loc, format);
  if (!w) return -1;
  int r = measure(loc, kind, w, true);
  cx_free(w);
  return r;
}

}  // extern "C"
