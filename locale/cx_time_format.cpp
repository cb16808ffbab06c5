// The time formatter (cx_wcsftime, cx_mbsftime): writes a cx_tm under a
// format of '%' conversions with the locale's names, composite formats,
// eras and alternative digits, in the locale's calendar.  Every number
// goes through the integer field of the number formatter.  Composite
// formats nest at most CX_TIME_NEST_MAX deep, so a locale whose formats
// refer to each other cannot recurse without end.
#include <string.h>

#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_number.h"
#include "locale/cx_time.h"

namespace {

using WStr = std::vector<cx_wchar>;

// The state of one formatting call, passed by reference through walk, directive and the field
// writers. rec is the date already in the locale's calendar, with years counted from 1900 and
// months from 0. k counts the characters written and stays at max - 1 or less, so the terminator
// always has a place.
struct Fmt {
  cx_locale* loc;
  const int* rec;
  cx_wchar* out;
  int max;
  int k = 0;
  int err = 0;

  int room() const { return max - 1 - k; }
  bool fail(int e) {
    // The first error wins, so a later failure on the way out cannot hide the cause. Returning
    // false lets callers write "return f.fail(...)" and end a chain of && at once.
    if (!err) err = e;
    return false;
  }
  bool put(cx_wchar c) {
    if (k + 1 >= max) return fail(CX_E2BIG);
    out[k++] = c;
    return true;
  }
};

// These two tests decide whether %E and %O have an effect; without the data, directive treats the
// conversion as the plain one.
bool has_eras(const cx_locale* loc) { return loc->time.era_count > 0 && loc->time.eras; }
bool has_alt(const cx_locale* loc) { return loc->time.alt_count > 0 && loc->time.w_alt_digits; }

bool number(Fmt& f, long v, int width, int prec, int flags) {
  unsigned long mag = v < 0 ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
  // The field is written straight into out at k, bounded by room(). Of the flags only left
  // adjustment and zero fill are passed on, and a negative result is taken as lack of room.
  int n = cx_int_field(f.loc, f.out + f.k, f.room(), mag, 0, 10, width, prec,
                       flags & (CX_F_LEFT | CX_F_ZERO));
  if (n < 0) return f.fail(CX_E2BIG);
  f.k += n;
  return true;
}

// The name field: cut to the precision's display width, filled to the
// width on the left (or the right with '-').
bool name(Fmt& f, const cx_wchar* s, int width, int prec, int flags) {
  int n = cx_wlen(s);
  if (prec >= 0) {
    int w = 0, i = 0;
    for (; i < n; i++) {
      int cw = cx_wwidth(f.loc, s + i, 1);
      // Precision counts display columns, and a character that would cross the limit is dropped
      // whole. With precision 3 and characters two columns wide, one is kept; at width 5 the fill
      // is then 3.
      if (w + cw > prec) break;
      w += cw;
    }
    n = i;
  }
  int w = cx_wwidth(f.loc, s, n);
  int fill = width > w ? width - w : 0;
  // Width is measured in columns but room in characters, so the test uses n + fill. It comes
  // before any writing, so a name that does not fit leaves nothing behind.
  if (n + fill > f.room()) return f.fail(CX_E2BIG);
  bool left = (flags & CX_F_LEFT) != 0;
  cx_wchar fc = (flags & CX_F_ZERO) ? '0' : ' ';
  if (!left)
    for (int i = 0; i < fill; i++) f.out[f.k++] = fc;
  for (int i = 0; i < n; i++) f.out[f.k++] = s[i];
  // Fill on the right is made of spaces even with the zero flag, which counts only for fill on the
  // left.
  if (left)
    for (int i = 0; i < fill; i++) f.out[f.k++] = ' ';
  return true;
}

bool name_mb(Fmt& f, const char* s, int width, int prec, int flags) {
  // A missing name writes nothing and is no error.
  if (!s) return true;
  cx_wchar* w = cx_to_wide(f.loc, s);
  if (!w) return f.fail(f.loc->error ? f.loc->error : CX_EILSEQ);
  bool ok = name(f, w, width, prec, flags);
  cx_free(w);
  return ok;
}

// Alternative digits: the value in base N, each digit as its string.
bool alt_number(Fmt& f, long v, int width, int prec, int flags, int lead_spaces) {
  const cx_time& t = f.loc->time;
  // The number of digit strings is the base. With ten strings, 23 is written as string 2 then
  // string 3; with a hundred, it is the single string 23.
  int base = t.alt_count;
  if (v < 0) v = -v;
  std::vector<int> digits;
  if (base < 2) {
    // With one digit string only index 0 exists, so every value maps to it.
    digits.push_back(static_cast<int>(v < base ? v : 0));
  } else {
    do {
      digits.push_back(static_cast<int>(v % base));
      v /= base;
    } while (v);
  }
  // Never build more than the output can take.
  if (prec > f.room()) return f.fail(CX_E2BIG);
  while (prec > 0 && static_cast<int>(digits.size()) < prec) digits.push_back(0);
  WStr text;
  for (int i = 0; i < lead_spaces; i++) text.push_back(' ');
  // digits holds the lowest digit first, hence the walk from the back. A null digit string adds
  // nothing.
  for (size_t i = digits.size(); i-- > 0;) {
    const cx_wchar* d = t.w_alt_digits[digits[i]];
    for (int j = 0; d && d[j]; j++) text.push_back(d[j]);
  }
  int w = cx_wwidth(f.loc, text.data(), static_cast<int>(text.size()));
  int fill = width > w ? width - w : 0;
  if (fill > f.room()) return f.fail(CX_E2BIG);
  WStr pad;
  for (int i = 0; i < fill; i++) {
    // Zero fill uses the locale's own zero string, which may be longer than one character. That is
    // why the room is tested again below on the lengths actually built.
    if ((flags & CX_F_ZERO) && t.w_alt_digits[0]) {
      for (int j = 0; t.w_alt_digits[0][j]; j++) pad.push_back(t.w_alt_digits[0][j]);
    } else {
      pad.push_back(' ');
    }
  }
  bool left = (flags & CX_F_LEFT) != 0;
  if (static_cast<int>(text.size() + pad.size()) > f.room()) return f.fail(CX_E2BIG);
  if (!left)
    for (cx_wchar c : pad) f.out[f.k++] = c;
  for (cx_wchar c : text) f.out[f.k++] = c;
  if (left)
    for (cx_wchar c : pad) f.out[f.k++] = c;
  return true;
}

// Declared ahead because the calls form a circle: walk calls directive, directive calls composite
// for formats such as %c, and composite calls walk again.
bool walk(Fmt& f, const cx_wchar* format, int depth);

// The year as a number; a year that cannot be written is CX_E_NO_YEAR.
bool year_number(Fmt& f, int width, int prec, int flags) {
  if (number(f, f.rec[CX_TM_YEAR] + 1900, width, prec, flags)) return true;
  // Assigned directly because number has already stored CX_E2BIG, and fail would keep that earlier
  // error.
  f.err = CX_E_NO_YEAR;
  return false;
}

bool composite(Fmt& f, const cx_wchar* format, int depth) {
  // A format the locale leaves out or empty writes nothing and succeeds.
  if (!format || !format[0]) return true;
  // The caller's format runs at depth 0, so eight levels can nest below it, and a ninth fails. A
  // format that names itself ends here.
  if (depth >= CX_TIME_NEST_MAX) return f.fail(CX_E_CONV);
  return walk(f, format, depth + 1);
}

// Without month names the count is 0, so check_month refuses every month, even for conversions
// that print only the number.
int month_count(const cx_locale* loc) { return loc->time.mon ? loc->time.mon_count : 0; }

// Each check tests one field of rec and records an error code of its own. They stand first in the
// && chains, so a bad field stops the conversion before it writes anything.
bool check_year(Fmt& f) {
  int y = f.rec[CX_TM_YEAR] + 1900;
  return (y >= 0 && y <= 9999) || f.fail(CX_E_YEAR);
}
bool check_month(Fmt& f) {
  int m = f.rec[CX_TM_MON];
  return (m >= 0 && m < month_count(f.loc)) || f.fail(CX_E_MONTH);
}
bool check_day(Fmt& f) {
  int d = f.rec[CX_TM_MDAY];
  // Only a general limit; the day is not compared with the length of the month.
  return (d >= 1 && d <= 99) || f.fail(CX_E_MDAY);
}
bool check_hour(Fmt& f) {
  int h = f.rec[CX_TM_HOUR];
  return (h >= 0 && h <= 23) || f.fail(CX_E_HOUR);
}
bool check_min(Fmt& f) {
  int m = f.rec[CX_TM_MIN];
  return (m >= 0 && m <= 59) || f.fail(CX_E_MINUTE);
}
bool check_sec(Fmt& f) {
  int s = f.rec[CX_TM_SEC];
  // Up to 61, which leaves room for leap seconds.
  return (s >= 0 && s <= 61) || f.fail(CX_E_SECOND);
}
bool check_wday(Fmt& f) {
  int w = f.rec[CX_TM_WDAY];
  return (w >= 0 && w <= 6) || f.fail(CX_E_WDAY);
}

// Hours 0 and 12 both give 12, and 13 gives 1.
int hour12(int h) { return h % 12 == 0 ? 12 : h % 12; }

// The era year of the date in era e.
long era_year(const cx_locale* loc, int e, const int* rec) {
  const cx_era& era = loc->time.eras[e];
  int y = rec[CX_TM_YEAR] + 1900, m = rec[CX_TM_MON] + 1, d = rec[CX_TM_MDAY];
  // Years are counted from the start year in the era's direction, then one is taken off if the
  // date has not reached the start's month and day. With a start of 2000-04-01, direction 1 and
  // offset 1, 2003-03-31 gives 3 + 1 = 4, and 331 < 401 lowers it to 3. When the direction is
  // negative the day test is reversed.
  long v = static_cast<long>(y - era.start_year) * era.direction + era.offset;
  long md = m * 100 + d, smd = era.start_month * 100 + era.start_day;
  bool before = era.direction >= 0 ? md < smd : md > smd;
  return before ? v - 1 : v;
}

int date_era(Fmt& f) {
  int e = cx_era_of(f.loc, f.rec[CX_TM_YEAR] + 1900, f.rec[CX_TM_MON] + 1, f.rec[CX_TM_MDAY]);
  // The error is recorded here, but callers must still test for a negative result before they
  // index the eras.
  if (e < 0) f.fail(CX_E_INVAL);
  return e;
}

// Fraction: %F or %iF; *p points after the F.
bool fraction(Fmt& f, const cx_wchar** p, int width, int prec, int flags, bool dot) {
  // A digit from 0 to 5 right after the F replaces the precision and raises the width to at least
  // that. 6 to 9 are refused rather than printed as ordinary text.
  if (**p >= '0' && **p <= '5') {
    prec = static_cast<int>(**p - '0');
    if (width < prec) width = prec;
    (*p)++;
  } else if (**p >= '6' && **p <= '9') {
    return f.fail(CX_E_CONV);
  }
  if (prec < 0) prec = dot ? 2 : 6;
  // Tested before the text is built, so a huge precision cannot make it grow beyond the output.
  if (prec > f.room()) return f.fail(CX_E2BIG);
  int v = f.rec[CX_TM_FRACTION];
  if (v < 0 || v > 999999) return f.fail(CX_E_FRACTION);
  char six[8];
  // The field is in millionths, so leading zeros matter: 1234 is "001234". A lower precision cuts
  // without rounding, and positions past the sixth are '0'.
  snprintf(six, sizeof six, "%06d", v);
  WStr text;
  if (dot) text.push_back('.');
  for (int i = 0; i < prec; i++) text.push_back(i < 6 ? static_cast<cx_wchar>(six[i]) : '0');
  text.push_back(0);
  // Precision has done its work in the text, so -1 keeps name from cutting it again.
  return name(f, text.data(), width, -1, flags);
}

// The conversions after %O, used only when the locale has alternative digits. They keep the range
// checks of their plain forms but write through alt_number, and p2 supplies the least number of
// digits when the format gives no precision.
bool alt_form(Fmt& f, cx_wchar c, int width, int prec, int flags) {
  const int* r = f.rec;
  auto p2 = [&](int def) { return prec >= 0 ? prec : def; };
  switch (c) {
    case 'C':
      return check_year(f) && alt_number(f, (r[CX_TM_YEAR] + 1900) / 100, width, prec, flags, 0);
    case 'd': return check_day(f) && alt_number(f, r[CX_TM_MDAY], width, p2(2), flags, 0);
    case 'e': {
      if (!check_day(f)) return false;
      // Spaces bring a short day up to the digit count of 31 in this base. In base 10, day 5 gets
      // one space; in base 100 both take one digit and none is added.
      int base = f.loc->time.alt_count > 1 ? f.loc->time.alt_count : 10;
      int lead = cx_ndigits(31, base) - cx_ndigits(r[CX_TM_MDAY], base);
      return alt_number(f, r[CX_TM_MDAY], width, prec, flags, lead > 0 ? lead : 0);
    }
    case 'H': return check_hour(f) && alt_number(f, r[CX_TM_HOUR], width, p2(2), flags, 0);
    case 'I': return check_hour(f) && alt_number(f, hour12(r[CX_TM_HOUR]), width, p2(2), flags, 0);
    case 'j':
      return ((r[CX_TM_YDAY] >= 0 && r[CX_TM_YDAY] <= 365) || f.fail(CX_E_YDAY)) &&
             alt_number(f, r[CX_TM_YDAY] + 1, width, p2(3), flags, 0);
    case 'm': return check_month(f) && alt_number(f, r[CX_TM_MON] + 1, width, p2(2), flags, 0);
    case 'M': return check_min(f) && alt_number(f, r[CX_TM_MIN], width, p2(2), flags, 0);
    case 'S': return check_sec(f) && alt_number(f, r[CX_TM_SEC], width, p2(2), flags, 0);
    case 'u':
      return check_wday(f) &&
             alt_number(f, r[CX_TM_WDAY] == 0 ? 7 : r[CX_TM_WDAY], width, p2(2), flags, 0);
    case 'w': return check_wday(f) && alt_number(f, r[CX_TM_WDAY], width, p2(2), flags, 0);
    case 'y': {
      // With eras present this is the year within the era, not the last two digits of the year.
      if (has_eras(f.loc)) {
        int e = date_era(f);
        return e >= 0 && alt_number(f, era_year(f.loc, e, r), width, p2(2), flags, 0);
      }
      return alt_number(f, (r[CX_TM_YEAR] + 1900) % 100, width, p2(2), flags, 0);
    }
    case 'D':
      return check_month(f) && check_day(f) && check_year(f) &&
             alt_number(f, r[CX_TM_MON] + 1, width, p2(2), flags, 0) && f.put('/') &&
             alt_number(f, r[CX_TM_MDAY], width, p2(2), flags, 0) && f.put('/') &&
             alt_number(f, (r[CX_TM_YEAR] + 1900) % 100, width, p2(2), flags, 0);
    case 'R':
      return check_hour(f) && check_min(f) && alt_number(f, r[CX_TM_HOUR], width, prec, flags, 0) &&
             f.put(':') && alt_number(f, r[CX_TM_MIN], width, prec, flags, 0);
    case 'T':
      return check_sec(f) && check_min(f) && check_hour(f) &&
             alt_number(f, r[CX_TM_HOUR], width, prec, flags, 0) && f.put(':') &&
             alt_number(f, r[CX_TM_MIN], width, prec, flags, 0) && f.put(':') &&
             alt_number(f, r[CX_TM_SEC], width, prec, flags, 0);
    default: return f.fail(CX_E_CONV);
  }
}

bool era_form(Fmt& f, cx_wchar c, int width, int prec, int flags, int depth) {
  const cx_time& t = f.loc->time;
  switch (c) {
    case 'C':
    case 'g':
    case 'y': {
      // All three fields are checked before the era lookup, which combines them into one date.
      if (!check_year(f) || !check_month(f) || !check_day(f)) return false;
      int e = date_era(f);
      if (e < 0) return false;
      if (c == 'C') return name_mb(f, t.eras[e].name, width, prec, flags);
      if (c == 'g') return name_mb(f, t.eras[e].second, width, prec, flags);
      return number(f, era_year(f.loc, e, f.rec), width, prec >= 0 ? prec : 2, flags);
    }
    case 'Y': {
      int e = date_era(f);
      if (e < 0) return false;
      // The era's w_third is a format in its own right, so it is run through walk and counts
      // towards the nesting limit.
      return composite(f, t.eras[e].w_third, depth);
    }
    case 'c': return composite(f, t.w_era_d_t_fmt, depth);
    case 'x': return composite(f, t.w_era_d_fmt, depth);
    case 'X': return composite(f, t.w_era_t_fmt, depth);
    default: return f.fail(CX_E_CONV);
  }
}

bool directive(Fmt& f, const cx_wchar** pp, int depth) {
  cx_locale* loc = f.loc;
  cx_directive d;
  d.flags = CX_F_NOSIZE;
  // Moves *pp past the flags, width, precision and conversion letter. What follows, such as the
  // letter after E or O, is read from *pp below.
  int rc = cx_parse_directive(loc, pp, &d, nullptr);
  if (rc) return f.fail(rc);
  int width = d.width, prec = d.precision, flags = d.flags;
  const int* r = f.rec;
  const cx_time& t = loc->time;
  cx_wchar c = d.conv;
  if (c == 'E' || c == 'O') {
    cx_wchar next = **pp;
    // The format ended after the modifier. Returning before the advance keeps *pp on the
    // terminator.
    if (!next) return f.fail(CX_E_NOTFOUND);
    (*pp)++;
    if (c == 'E' && has_eras(loc)) return era_form(f, next, width, prec, flags, depth);
    if (c == 'O' && has_alt(loc)) return alt_form(f, next, width, prec, flags);
    // Without eras or alternative digits the modifier is dropped: %Ey acts as %y and %Od as %d.
    c = next;
  }
  // A precision given in the format replaces the conversion's default number of digits.
  auto p = [&](int def) { return prec >= 0 ? prec : def; };
  switch (c) {
    case '%': return f.put('%');
    case 'a': return check_wday(f) && name(f, t.w_abday[r[CX_TM_WDAY]], width, prec, flags);
    case 'A': return check_wday(f) && name(f, t.w_day[r[CX_TM_WDAY]], width, prec, flags);
    case 'b':
    case 'h':
    case 'B': {
      if (!check_month(f)) return false;
      // The name index is a separate field from the month number checked above, so it needs its
      // own range test, against the length of the list in use.
      int idx = r[CX_TM_MON_NAME];
      int count = c == 'B' ? month_count(loc) : (t.abmon ? t.abmon_count : 0);
      cx_wchar** list = c == 'B' ? t.w_mon : t.w_abmon;
      if (idx < 0 || idx >= count || !list) return f.fail(CX_E_MONTH);
      return name(f, list[idx], width, prec, flags);
    }
    case 'c': return composite(f, t.w_d_t_fmt, depth);
    case 'C':
    case 'g': return check_year(f) && number(f, (r[CX_TM_YEAR] + 1900) / 100, width, prec, flags);
    case 'd': return check_day(f) && number(f, r[CX_TM_MDAY], width, p(2), flags);
    // Width and precision apply to each of the three numbers, not to the whole date.
    case 'D':
      return check_month(f) && check_day(f) && check_year(f) &&
             number(f, r[CX_TM_MON] + 1, width, p(2), flags) && f.put('/') &&
             number(f, r[CX_TM_MDAY], width, p(2), flags) && f.put('/') &&
             number(f, (r[CX_TM_YEAR] + 1900) % 100, width, p(2), flags);
    case 'e': {
      if (!check_day(f)) return false;
      // The space takes one column of the width, so the number gets one less: at width 4, day 5 is
      // a space and a field of 3.
      if (r[CX_TM_MDAY] < 10 && prec < 2) {
        if (!f.put(' ')) return false;
        return number(f, r[CX_TM_MDAY], width > 0 ? width - 1 : width, prec, flags);
      }
      return number(f, r[CX_TM_MDAY], width, prec, flags);
    }
    case 'F': return fraction(f, pp, width, prec, flags, false);
    case 'H': return check_hour(f) && number(f, r[CX_TM_HOUR], width, p(2), flags);
    case 'I': return check_hour(f) && number(f, hour12(r[CX_TM_HOUR]), width, p(2), flags);
    // A two-letter conversion: the letter after the i selects the dotted fraction, the full year
    // or the two-digit year, and any other is refused.
    case 'i': {
      cx_wchar n = **pp;
      if (!n) return f.fail(CX_E_NOTFOUND);
      (*pp)++;
      if (n == 'F') return fraction(f, pp, width, prec, flags, true);
      if (n == 'Y') return check_year(f) && year_number(f, width, p(4), flags);
      if (n == 'y') return number(f, (r[CX_TM_YEAR] + 1900) % 100, width, p(2), flags);
      return f.fail(CX_E_CONV);
    }
    case 'j':
      return ((r[CX_TM_YDAY] >= 0 && r[CX_TM_YDAY] <= 365) || f.fail(CX_E_YDAY)) &&
             number(f, r[CX_TM_YDAY] + 1, width, p(3), flags);
    case 'm': return check_month(f) && number(f, r[CX_TM_MON] + 1, width, p(2), flags);
    case 'M': return check_min(f) && number(f, r[CX_TM_MIN], width, p(2), flags);
    case 'n': return f.put('\n');
    case 't': return f.put('\t');
    case 'p': {
      if (!check_hour(f)) return false;
      const cx_wchar* s = r[CX_TM_HOUR] < 12 ? t.w_am : t.w_pm;
      // A locale without AM or PM text prints nothing here and succeeds.
      return !s || name(f, s, width, prec, flags);
    }
    case 'r': return composite(f, t.w_t_fmt_ampm, depth);
    case 'R':
      return check_hour(f) && check_min(f) && number(f, r[CX_TM_HOUR], width, prec, flags) &&
             f.put(':') && number(f, r[CX_TM_MIN], width, prec, flags);
    case 'S': return check_sec(f) && number(f, r[CX_TM_SEC], width, p(2), flags);
    case 'T':
      return check_sec(f) && check_min(f) && check_hour(f) &&
             number(f, r[CX_TM_HOUR], width, prec, flags) && f.put(':') &&
             number(f, r[CX_TM_MIN], width, prec, flags) && f.put(':') &&
             number(f, r[CX_TM_SEC], width, prec, flags);
    case 'u':
      return check_wday(f) && number(f, r[CX_TM_WDAY] == 0 ? 7 : r[CX_TM_WDAY], width, p(2), flags);
    case 'w': return check_wday(f) && number(f, r[CX_TM_WDAY], width, p(2), flags);
    case 'x': return composite(f, t.w_d_fmt, depth);
    case 'X': return composite(f, t.w_t_fmt, depth);
    case 'y': return number(f, (r[CX_TM_YEAR] + 1900) % 100, width, p(2), flags);
    case 'Y': return check_year(f) && year_number(f, width, p(4), flags);
    default: return f.fail(CX_E_CONV);
  }
}

// Copies ordinary characters and hands each '%' to directive, which moves p past the whole
// conversion. It stops at the first failure and leaves what was written in place.
bool walk(Fmt& f, const cx_wchar* format, int depth) {
  const cx_wchar* p = format;
  while (*p) {
    if (*p != '%') {
      if (!f.put(*p++)) return false;
      continue;
    }
    p++;
    if (!directive(f, &p, depth)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int cx_era_of(const cx_locale* loc, int year, int month, int day) {
  if (!loc || !loc->time.eras) return -1;
  // Packing the date as year, month and day in one number makes comparison follow the calendar:
  // 2003-03-31 becomes 20030331.
  long date = static_cast<long>(year) * 10000 + month * 100 + day;
  for (int i = 0; i < loc->time.era_count; i++) {
    const cx_era& e = loc->time.eras[i];
    long start = static_cast<long>(e.start_year) * 10000 + e.start_month * 100 + e.start_day;
    long end = static_cast<long>(e.end_year) * 10000 + e.end_month * 100 + e.end_day;
    int dir = e.direction >= 0 ? 1 : -1;
    // An era whose end_kind matches its direction has no end, so its end date is ignored.
    bool open_end = e.end_kind == dir;
    if (dir > 0) {
      if (date < start) continue;
      if (!open_end && date > end) continue;
    } else {
      // An era with negative direction runs back from its start, so dates lie at or before the
      // start and at or after the end.
      if (date > start) continue;
      if (!open_end && date < end) continue;
    }
    // The first match in table order wins if eras overlap.
    return i;
  }
  return -1;
}

int cx_wcsftime(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format, const cx_tm* tm) {
  if (!loc) return 0;
  if (!format) {
    cx_set_error(loc, CX_E_NOTFOUND);
    return 0;
  }
  if (!out || !tm || max <= 0) {
    // With out and tm both present, max must be the cause, so the error is CX_E2BIG instead of the
    // null argument one.
    cx_set_error(loc, out && tm ? CX_E2BIG : CX_E_NULLARG);
    return 0;
  }
  int rec[CX_TM13_SIZE];
  cx_tm_widen(tm, rec);
  // Everything after this reads rec in the locale's calendar, so the conversion must come before
  // walk. It writes to a second array, which is copied back only on success.
  if (loc->time.calendar != CX_CAL_GREGORIAN) {
    int local[CX_TM13_SIZE];
    if (cx_cal_gregorian_to_local(loc, rec, local) != 0) {
      if (loc->error == 0) cx_set_error(loc, CX_E_INVAL);
      out[0] = 0;
      return 0;
    }
    memcpy(rec, local, sizeof rec);
  }
  Fmt f{loc, rec, out, max};
  bool ok = walk(f, format, 0);
  if (ok && f.k >= max) ok = f.fail(CX_E2BIG);
  if (!ok) {
    // What was written stays, but is terminated where it ends.
    out[f.k < max ? f.k : max - 1] = 0;
    cx_set_error(loc, f.err ? f.err : CX_E2BIG);
    return 0;
  }
  // The returned length leaves out the terminator. An empty result returns 0 just as a failure
  // does; a failure also stores its error in loc.
  out[f.k] = 0;
  return f.k;
}

int cx_mbsftime(cx_locale* loc, char* out, int max, const char* format, const cx_tm* tm) {
  if (!loc) return 0;
  if (!format) {
    cx_set_error(loc, CX_E_NOTFOUND);
    return 0;
  }
  if (!out || max <= 0) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  // Emptied first, so a failure in converting the format or in formatting leaves an empty string.
  // The wide version keeps its partial text instead.
  out[0] = 0;
  cx_wchar* wf = cx_to_wide(loc, format);
  if (!wf) return 0;
  cx_wchar small[128];
  // Outputs up to 128 use the stack buffer; only a larger one is allocated, and only that one is
  // freed at the end.
  cx_wchar* wout =
      max <= 128 ? small
                 : static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * static_cast<size_t>(max)));
  if (!wout) {
    cx_free(wf);
    cx_set_error(loc, CX_E_NOMEM);
    return 0;
  }
  // A null tm is not tested above; cx_wcsftime reports it.
  int n = cx_wcsftime(loc, wout, max, wf, tm);
  int r = 0;
  if (n > 0) {
    r = _cx_get_mbstring(loc, out, wout, max);
    // The wide text could not be turned into multibyte. The result becomes 0, and up to four
    // leading bytes are cleared, never more than max.
    if (r < 0) {
      r = 0;
      memset(out, 0, max < 4 ? static_cast<size_t>(max) : 4);
    }
  } else if (n == 0 && loc->error == 0) {
    r = 0;  // an empty result
  }
  if (wout != small) cx_free(wout);
  cx_free(wf);
  return r;
}

}  // extern "C"
