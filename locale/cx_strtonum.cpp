// Text to number and number to text in a locale: cx_wcstol, cx_wcstoul,
// cx_wcstod_num_mon (numeric or monetary conventions) and their multibyte
// forms, optionally checking the thousands separators against the
// grouping rule; cx_ltowcs and cx_ultowcs with optional grouping.  Longs
// keep 32-bit semantics: results are clamped to the 32-bit range.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_number.h"
#include "locale/cx_string.h"

namespace {

// Serves both as the upper limit of a 32-bit long and as the value returned when the separators
// are refused. The lower limit is written as -kLargest - 1, which stays inside int arithmetic.
const int32_t kLargest = 2147483647;

// Skips white space and a sign; returns the position after them.
const cx_wchar* skip_sign(cx_locale* loc, const cx_wchar* s, const cx_wchar* neg,
                          const cx_wchar* pos, bool* negative) {
  while (*s && cx_wspace(loc, *s)) s++;
  *negative = false;
  // The locale's own sign strings are tried before the ASCII '-' and '+', and the function returns
  // after the first match, so one sign at most is taken here.
  if (cx_wprefix(s, neg)) {
    *negative = true;
    return s + cx_wlen(neg);
  }
  if (cx_wprefix(s, pos)) return s + cx_wlen(pos);
  if (*s == '-') {
    *negative = true;
    return s + 1;
  }
  if (*s == '+') return s + 1;
  return s;
}

// A run of digits and separators from s, checked against the grouping;
// digits receives the digits.  Returns the run's length, or -1 when the
// separators do not sit at group boundaries (CX_E_INCOMPLETE), -2 when too long.
int grouped_run(cx_locale* loc, const cx_wchar* s, const cx_wchar* sep, const int* grouping,
                int count, std::string* digits, bool hex) {
  int seplen = cx_wlen(sep);
  // Each entry counts the digits to the left of a separator, so "1,234,567" gives 1 and 4.
  std::vector<int> sep_after;  // digit counts at which a separator stood
  int i = 0;
  digits->clear();
  for (;;) {
    cx_wchar c = s[i];
    // With hex set, every ASCII letter passes, not just a to f, because bases go up to 36 and a
    // "0x" prefix must get through. strtoll or strtoull later decides which of them are digits in
    // the base.
    bool dig =
        (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')));
    if (dig) {
      digits->push_back(static_cast<char>(c));
      // A separator counts only once a digit has been seen; one at the very start ends the run
      // with length 0.
      i++;
    } else if (seplen && cx_wprefix(s + i, sep) && !digits->empty()) {
      sep_after.push_back(static_cast<int>(digits->size()));
      i += seplen;
    } else {
      break;
    }
    // Stops the run before it can pass 256 positions, which also keeps the digit count within what
    // marks is sized for.
    if (i > 256) return -2;
  }
  (void)loc;
  int nd = static_cast<int>(digits->size());
  int marks[256];
  int nm = cx_group_marks(grouping, count, nd, marks);
  // Separators expected at nd - marks[j] digits from the left.
  if (static_cast<int>(sep_after.size()) != nm) return -1;
  // marks counts digits from the right in rising order while sep_after counts from the left, so
  // the two are compared in opposite directions. For "1,234,567" under groups of three, nd is 7
  // and marks is 3, 6: the last separator must stand after 7 - 3 = 4 digits and the first after 7
  // - 6 = 1.
  for (int j = 0; j < nm; j++)
    if (sep_after[static_cast<size_t>(nm - 1 - j)] != nd - marks[j]) return -1;
  return i;
}

// Shared core of cx_wcstol and cx_wcstoul. It strips the sign, copies the number into a narrow
// string, lets strtoll or strtoull read it and applies the sign at the end. The result is wider
// than 32 bits on purpose: the callers do the clamping. When ok comes back false, the error is
// already set and end is back at s.
int64_t to_long(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int base, int grouping,
                bool is_unsigned, bool* ok) {
  *ok = true;
  bool neg = false;
  const cx_wchar* p =
      skip_sign(loc, s, loc->numeric.w_negative_sign, loc->numeric.w_positive_sign, &neg);
  std::string text;
  int used = 0;
  if (!grouping) {
    // Without grouping the text is copied one character to one, up to the first character of 256
    // or above, so an offset in text is also an offset from p. What follows the number is copied
    // too; the C parser stops there by itself.
    while (p[used] && p[used] < 256 && used < 255) {
      text.push_back(static_cast<char>(p[used]));
      used++;
    }
  } else {
    // The limit applies to all the text left after the sign, not just to the number in it.
    if (cx_wlen(p) > 255) {
      cx_set_error(loc, CX_E_INCOMPLETE);
      *ok = false;
      if (end) *end = const_cast<cx_wchar*>(s);
      return kLargest;
    }
    int n = grouped_run(loc, p, loc->numeric.w_thousands_sep, loc->numeric.grouping,
                        loc->numeric.grouping_count, &text, base > 10 || base == 0);
    // Wrong grouping and a run that is too long end alike: CX_E_INCOMPLETE, and end at the start
    // of the input.
    if (n < 0) {
      cx_set_error(loc, CX_E_INCOMPLETE);
      *ok = false;
      if (end) *end = const_cast<cx_wchar*>(s);
      return kLargest;
    }
  }
  char* e = nullptr;
  errno = 0;
  int64_t v;
  if (is_unsigned) {
    unsigned long long u = strtoull(text.c_str(), &e, base);
    // Anything above 32 bits becomes 0x100000000, one past the largest unsigned value. That fits
    // an int64_t, can be negated, and falls outside the range test of cx_wcstoul with either sign.
    v = u > 0xFFFFFFFFull ? 0x100000000ll : static_cast<int64_t>(u);
  } else {
    // On overflow strtoll returns a 64-bit limit, which still lies outside the 32-bit range, so
    // cx_wcstol reports it like any other large value.
    v = strtoll(text.c_str(), &e, base);
  }
  size_t consumed = static_cast<size_t>(e - text.c_str());
  // No digits were read: the result is 0 without an error set here, and end goes back before the
  // white space and sign already skipped.
  if (consumed == 0) {
    if (end) *end = const_cast<cx_wchar*>(s);
    return 0;
  }
  if (end) {
    if (!grouping) {
      *end = const_cast<cx_wchar*>(p + consumed);
    } else {
      // Map the digits consumed back onto the grouped text.
      const cx_wchar* q = p;
      size_t got = 0;
      int seplen = cx_wlen(loc->numeric.w_thousands_sep);
      // A separator is stepped over only in front of a digit that was consumed. In base 16 with
      // groups of three, "1,g00" passes the grouping check but only the 1 is consumed, so end
      // stops before the separator.
      while (got < consumed) {
        if (seplen && cx_wprefix(q, loc->numeric.w_thousands_sep)) q += seplen;
        q++;
        got++;
      }
      *end = const_cast<cx_wchar*>(q);
    }
  }
  return neg ? -v : v;
}

}  // namespace

extern "C" {

// A null loc or s returns 0 and leaves end untouched. When to_long refuses the text, its error is
// kept and the range tests are skipped.
long cx_wcstol(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int base, int grouping) {
  if (!loc || !s) return 0;
  bool ok;
  int64_t v = to_long(loc, s, end, base, grouping, false, &ok);
  if (!ok) return kLargest;
  // Outside the 32-bit range of a long: the overflow error and the limit.
  if (v > kLargest) {
    cx_set_error(loc, CX_E_RANGE);
    return kLargest;
  }
  if (v < -kLargest - 1) {
    cx_set_error(loc, CX_E_RANGE);
    return -kLargest - 1;
  }
  return static_cast<long>(v);
}

unsigned long cx_wcstoul(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int base,
                         int grouping) {
  if (!loc || !s) return 0;
  bool ok;
  int64_t v = to_long(loc, s, end, base, grouping, true, &ok);
  if (!ok) return static_cast<unsigned long>(kLargest);
  // Negative input is allowed down to -0xFFFFFFFF and wraps, as with strtoul.
  if (v > 0xFFFFFFFFll || v < -0xFFFFFFFFll) {
    cx_set_error(loc, CX_E_RANGE);
    return 0xFFFFFFFFul;
  }
  // The cast through uint32_t keeps the wrap at 32 bits where long is wider: "-1" gives
  // 4294967295, not 64 one bits.
  return static_cast<unsigned long>(static_cast<uint32_t>(v));
}

double cx_wcstod_num_mon(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int grouping,
                         int kind) {
  // Set first, so that every early return below reports that nothing was consumed.
  if (end) *end = const_cast<cx_wchar*>(s);
  if (!loc || !s) return 0.0;
  // The monetary conventions (kind 1) or the numeric ones.
  const cx_monetary& m = loc->monetary;
  const cx_numeric& u = loc->numeric;
  const bool money = kind == 1;
  const cx_wchar* neg = money ? m.w_negative_sign : u.w_negative_sign;
  const cx_wchar* pos = money ? m.w_positive_sign : u.w_positive_sign;
  const cx_wchar* point = money ? m.w_mon_decimal_point : u.w_decimal_point;
  const cx_wchar* sep = money ? m.w_mon_thousands_sep : u.w_thousands_sep;
  const int* groups = money ? m.grouping : u.grouping;
  int gcount = money ? m.grouping_count : u.grouping_count;
  static const cx_wchar dot[] = {'.', 0};
  // A locale without a decimal point for this kind reads '.' instead.
  if (!point || !point[0]) point = dot;
  bool negative = false;
  const cx_wchar* p = skip_sign(loc, s, neg, pos, &negative);
  std::string text;
  if (!grouping || !sep || !sep[0]) {
    while (*p >= '0' && *p <= '9') text.push_back(static_cast<char>(*p++));
  } else {
    int n = grouped_run(loc, p, sep, groups, gcount, &text, false);
    if (n == -2) {
      cx_set_error(loc, CX_E_INCOMPLETE);
      return 0.0;
    }
    if (n < 0) return 0.0;
    p += n;
  }
  // At least one digit must stand before the decimal point: ".5" gives 0.0 with end at the start.
  if (text.empty()) return 0.0;
  if (cx_wprefix(p, point)) {
    const cx_wchar* q = p + cx_wlen(point);
    // The number is rebuilt with '.' whatever string the locale uses as its point. Fraction digits
    // stop once text holds 400 characters, and end then points at the first digit left unread.
    text.push_back('.');
    while (*q >= '0' && *q <= '9' && text.size() < 400) text.push_back(static_cast<char>(*q++));
    p = q;
  }
  if ((*p == 'e' || *p == 'E')) {
    const cx_wchar* q = p + 1;
    std::string ex = "e";
    // The exponent's sign as the formatter writes it: the kind's own sign
    // strings (filled with spaces to the longer one), else '+' or '-'.
    const cx_wchar* r = q;
    while (*r == ' ') r++;
    // Spaces are skipped only on the way to one of the sign strings. If neither follows, q still
    // stands right after the 'e', so a plain sign or digit must come there at once.
    if (neg && neg[0] && cx_wprefix(r, neg)) {
      ex.push_back('-');
      q = r + cx_wlen(neg);
    } else if (pos && pos[0] && cx_wprefix(r, pos)) {
      ex.push_back('+');
      q = r + cx_wlen(pos);
    } else if (*q == '+' || *q == '-') {
      ex.push_back(static_cast<char>(*q++));
    }
    // The exponent counts only if a digit follows. For "5e" the value is 5 and end points at the
    // 'e', since neither text nor p has been changed yet.
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9' && ex.size() < 12) ex.push_back(static_cast<char>(*q++));
      text += ex;
      p = q;
    }
  }
  double v = strtod(text.c_str(), nullptr);
  if (end) *end = const_cast<cx_wchar*>(p);
  // The sign is applied to the finished value because skip_sign has already removed it from the
  // text.
  return negative ? -v : v;
}

double cx_wcstod(cx_locale* loc, const cx_wchar* s, cx_wchar** end, int grouping) {
  return cx_wcstod_num_mon(loc, s, end, grouping, 0);
}

// The multibyte forms: the text is converted to wide, and end moves on by
// as many characters as the wide conversion consumed.
static cx_wchar* wide_input(cx_locale* loc, const char* s) {
  // Null and empty input fail with CX_E_EMPTY. Otherwise the result belongs to the caller, who
  // releases it with cx_free.
  if (!s || s[0] == 0) {
    cx_set_error(loc, CX_E_EMPTY);
    return nullptr;
  }
  return cx_to_wide(loc, s);
}

static void move_end(cx_locale* loc, const char* s, char** end, const cx_wchar* w,
                     const cx_wchar* wend) {
  if (!end) return;
  // The distance is counted in characters, not bytes, since a character of the narrow text may
  // take several bytes.
  int chars = static_cast<int>(wend - w);
  *end = const_cast<char*>(chars > 0 ? cx_mbs_skip(loc, s, chars) : s);
}

long cx_mbstol(cx_locale* loc, const char* s, char** end, int base, int grouping) {
  if (end) *end = const_cast<char*>(s);
  cx_wchar* w = wide_input(loc, s);
  if (!w) return kLargest;
  // Starting we at w makes move_end report nothing consumed if the wide call returns without
  // writing it. w must live until move_end is done, as we points into it.
  cx_wchar* we = w;
  long v = cx_wcstol(loc, w, &we, base, grouping);
  move_end(loc, s, end, w, we);
  cx_free(w);
  return v;
}

unsigned long cx_mbstoul(cx_locale* loc, const char* s, char** end, int base, int grouping) {
  if (end) *end = const_cast<char*>(s);
  cx_wchar* w = wide_input(loc, s);
  // Failed input gives the unsigned 32-bit maximum here, unlike the 2147483647 of cx_mbstol.
  if (!w) return 0xFFFFFFFFul;
  cx_wchar* we = w;
  unsigned long v = cx_wcstoul(loc, w, &we, base, grouping);
  move_end(loc, s, end, w, we);
  cx_free(w);
  return v;
}

double cx_mbstod(cx_locale* loc, const char* s, char** end, int grouping) {
  if (end) *end = const_cast<char*>(s);
  cx_wchar* w = wide_input(loc, s);
  if (!w) return 2147483647.0;
  cx_wchar* we = w;
  double v = cx_wcstod(loc, w, &we, grouping);
  move_end(loc, s, end, w, we);
  cx_free(w);
  return v;
}

static int to_text(cx_locale* loc, cx_wchar* out, int max, uint32_t mag, bool neg, int base,
                   int grouping) {
  if (!out || max <= 0) return 0;
  out[0] = 0;
  if (base < 2 || base > 36) return 0;
  char digits[40];
  int nd = 0;
  // Digits come out lowest first, and the do loop gives zero its single "0". Base 2 needs the most
  // room, 32 digits, which fits the array.
  do {
    digits[nd++] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[mag % static_cast<uint32_t>(base)];
    mag /= static_cast<uint32_t>(base);
  } while (mag);
  const cx_wchar* sep = loc->numeric.w_thousands_sep;
  int seplen = grouping ? cx_wlen(sep) : 0;
  int marks[256];
  int nm =
      seplen ? cx_group_marks(loc->numeric.grouping, loc->numeric.grouping_count, nd, marks) : 0;
  // The full length is known before anything is written, so a short buffer yields an empty string
  // and 0, never a cut number. -1234567 in groups of three with a one-character separator takes 1
  // + 7 + 2 = 10, so max must be at least 11.
  int total = (neg ? 1 : 0) + nd + nm * seplen;
  if (total + 1 > max) return 0;
  int k = 0;
  if (neg) out[k++] = '-';
  int m = nm - 1;
  for (int i = nd - 1; i >= 0; i--) {
    out[k++] = static_cast<cx_wchar>(digits[i]);
    // i is also the number of digits still to come. With marks 3 and 6 and seven digits,
    // separators follow the digits at i = 6 and i = 3, giving "1,234,567".
    if (m >= 0 && i == marks[m]) {
      for (int j = 0; j < seplen; j++) out[k++] = sep[j];
      m--;
    }
  }
  out[k] = 0;
  return k;
}

// A value outside the 32-bit range of the interface: CX_E_RANGE, an empty
// string and -1.
static int out_of_range(cx_locale* loc, cx_wchar* out, int max) {
  if (out && max > 0) out[0] = 0;
  if (loc) cx_set_error(loc, CX_E_RANGE);
  return -1;
}

int cx_ltowcs(cx_locale* loc, cx_wchar* out, int max, long value, int base, int grouping) {
  // Can be true only where long is wider than 32 bits.
  if (value > INT32_MAX || value < INT32_MIN) return out_of_range(loc, out, max);
  int32_t v = static_cast<int32_t>(value);
  // Widening before the negation lets -2147483648 give the magnitude 2147483648, which int32_t
  // cannot hold.
  uint32_t mag =
      v < 0 ? static_cast<uint32_t>(-(static_cast<int64_t>(v))) : static_cast<uint32_t>(v);
  return to_text(loc, out, max, mag, v < 0, base, grouping);
}

int cx_ultowcs(cx_locale* loc, cx_wchar* out, int max, unsigned long value, int base,
               int grouping) {
  // Where long has 64 bits, values from 0xFFFFFFFF80000000 up are accepted as negative 32-bit
  // numbers that were sign-extended. Their low 32 bits are written, so -1 cast to unsigned long
  // prints as 4294967295.
  if (value > UINT32_MAX && value < 0xFFFFFFFF80000000ul) return out_of_range(loc, out, max);
  return to_text(loc, out, max, static_cast<uint32_t>(value), false, base, grouping);
}

int cx_ltombs(cx_locale* loc, char* out, long value, int base, int grouping) {
  cx_wchar w[300];
  // Only the range error is negative. A bad base returns 0 with an empty text, which is converted
  // like any other.
  if (cx_ltowcs(loc, w, 300, value, base, grouping) < 0) {
    if (out) out[0] = 0;
    return -1;
  }
  // out comes without a size, and 256 is passed as its limit, so the caller must provide that much
  // room.
  return _cx_get_mbstring(loc, out, w, 256);
}

int cx_ultombs(cx_locale* loc, char* out, unsigned long value, int base, int grouping) {
  cx_wchar w[300];
  if (cx_ultowcs(loc, w, 300, value, base, grouping) < 0) {
    if (out) out[0] = 0;
    return -1;
  }
  return _cx_get_mbstring(loc, out, w, 256);
}

}  // extern "C"
