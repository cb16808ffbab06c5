// The time parser (cx_wcsptime, cx_mbsptime): reads a date and time under
// the formatter's conversions, matching the locale's names through its
// keyword tries (longest name first, so "Adar II" is not read as "Adar"),
// combines what was read (century rules, 12-hour clock, eras), converts
// from the locale's calendar and checks the date, also an incomplete one.
#include <string.h>

#include <vector>

#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_number.h"
#include "locale/cx_string.h"
#include "locale/cx_time.h"

namespace {

// One bit for each kind of field read. State starts zeroed, so without its bit an hour of 0 that
// was read could not be told from an hour that was never read; combine therefore looks at the bit
// before it takes a value.
enum {
  F_FRAC = 0x0001,
  F_SEC = 0x0002,
  F_MIN = 0x0004,
  F_HOUR12 = 0x0008,
  F_AMPM = 0x0010,
  F_HOUR24 = 0x0020,
  F_MDAY = 0x0040,
  F_WDAY = 0x0080,
  F_YDAY = 0x0100,
  F_MON_NUM = 0x0200,
  F_MON_NAME = 0x0400,
  F_ERA = 0x0800,
  F_ERA_YEAR = 0x1000,
  F_CENTURY = 0x2000,
  F_YY = 0x4000,
  F_YEAR = 0x8000
};

// Values are kept as cx_tm wants them: mon, mon_name and yday count from 0, year from 1900.
// year_kind is 1 for a full year, 2 for a century or two-digit year, 3 for an era year; hour_kind
// is 1 for the 24-hour and 2 for the 12-hour clock. A later directive overwrites the kind, so the
// last one read decides in combine.
struct State {
  int era_index, era_year, century, yy, year, hour12, pm, hour24, min, sec, frac, yday, mday, wday,
      mon, mon_name, year_kind, hour_kind, flags;
};

bool is_blank(cx_locale* loc, cx_wchar c) {
  if (c == ' ' || c == '\t') return true;
  // The terminator is not a blank, so loops that skip blanks stop at the end of the string.
  if (c == 0) return false;
  int saved = loc->error;
  bool r = cx_iswctype(loc, c, 1024) != 0;
  loc->error = saved;
  return r;
}

// Owns no memory, so a plain copy is a full snapshot of the position, the fields read and the
// look-ahead flags. era_form depends on this to try a format and drop the attempt.
struct Parser {
  cx_locale* loc;
  const cx_wchar* in;
  State s;
  // Set through fail. An outer directive may replace the code of an inner one, as %r does.
  int err = 0;
  // Whether a numeric directive follows the format being walked (in the
  // format that holds it), and whether one follows the directive being read.
  bool tail_numeric = false;
  bool next_numeric = false;
  bool natural_width = false;       // the directive's width is its natural one
  cx_century_fn century = nullptr;  // the caller's century rules, or the locale's
  // Returns false so that a caller can record the code and leave in one statement.
  bool fail(int e) {
    err = e;
    return false;
  }
};

bool walk(Parser& p, const cx_wchar* f, int depth);

// Walks a format that stands for one directive: what follows that
// directive follows the format's last item too.
bool walk_nested(Parser& p, const cx_wchar* f, int depth) {
  bool saved = p.tail_numeric;
  // In "%D%H" the %H makes next_numeric true for %D. Handed on as the tail, it tells the last %y
  // of "%m/%d/%y" that digits follow, so that %y stops after two digits and leaves the rest to %H.
  p.tail_numeric = p.next_numeric;
  bool ok = walk(p, f, depth + 1);
  // The outer format's tail must come back for its remaining directives. next_numeric needs no
  // restoring, since walk sets it anew before each directive.
  p.tail_numeric = saved;
  return ok;
}

// Here an empty or missing locale format is an error, unlike in the measure. The depth limit stops
// formats that refer to themselves.
bool composite(Parser& p, const cx_wchar* f, int depth) {
  if (!f || !f[0]) return p.fail(CX_E_CONV);
  if (depth >= CX_TIME_NEST_MAX) return p.fail(CX_E_CONV);
  return walk_nested(p, f, depth);
}

// ---- natural widths ------------------------------------------------------
// A numeric field followed directly by another numeric directive (no
// separator, as in %Y%m%d) reads at most the digits the formatter writes
// for it, so that a format reads its own output.

const cx_wchar* after_directive(cx_locale* loc, const cx_wchar* f, cx_directive* d) {
  d->flags = CX_F_NOSIZE;
  // Parses with a pointer of its own and puts the error back: this is look-ahead, and the
  // directive is parsed again, and its error reported, when its turn comes.
  const cx_wchar* q = f;
  int saved = loc->error;
  int rc = cx_parse_directive(loc, &q, d, nullptr);
  loc->error = saved;
  if (rc) return nullptr;
  return q;
}

// The same tests directive makes before it takes an era or alternative form. They must stay alike,
// or the look-ahead would judge a different conversion from the one that is read.
bool has_eras(cx_locale* loc) { return loc->time.era_count > 0 && loc->time.eras; }
bool has_alt(cx_locale* loc) { return loc->time.alt_count > 0 && loc->time.w_alt_digits; }

bool starts_numeric(cx_locale* loc, const cx_wchar* f, bool tail, int depth);

// Whether a composite's format begins with digits.  An empty or missing
// composite fails the parse anyway, so what follows it does not matter.
bool composite_numeric(cx_locale* loc, const cx_wchar* f, int depth) {
  return f && f[0] && starts_numeric(loc, f, false, depth + 1);
}

// Whether the directive whose conversion character is conv (the letters
// after it at next) begins with ASCII digits.
bool directive_numeric(cx_locale* loc, cx_wchar conv, const cx_wchar* next, int depth) {
  const cx_time& t = loc->time;
  if (conv == 'E' || conv == 'O') {
    if (!*next) return false;
    if (conv == 'E' && has_eras(loc)) {
      switch (*next) {
        case 'y': return true;
        case 'Y':
          for (int i = 0; i < t.era_count; i++)
            if (composite_numeric(loc, t.eras[i].w_third, depth)) return true;
          return false;
        case 'c': return composite_numeric(loc, t.w_era_d_t_fmt, depth);
        case 'x': return composite_numeric(loc, t.w_era_d_fmt, depth);
        case 'X': return composite_numeric(loc, t.w_era_t_fmt, depth);
        default: return false;
      }
    }
    if (conv == 'O' && has_alt(loc)) return false;  // alternative digits are not ASCII
    // With no eras or alternative digits the modifier has no effect. next moves along with conv so
    // that the 'i' case below still sees its own second letter.
    conv = *next;
    next++;
  }
  switch (conv) {
    case 'C':
    case 'g':
    case 'd':
    case 'e':
    case 'H':
    case 'I':
    case 'j':
    case 'm':
    case 'M':
    case 'S':
    case 'u':
    case 'w':
    case 'y':
    case 'Y':
    case 'F':
    case 'D':
    case 'R':
    case 'T': return true;
    // %iF begins with a point, which already ends the digits before it.
    case 'i': return *next == 'Y' || *next == 'y';
    case 'c': return composite_numeric(loc, t.w_d_t_fmt, depth);
    case 'x': return composite_numeric(loc, t.w_d_fmt, depth);
    case 'X': return composite_numeric(loc, t.w_t_fmt, depth);
    case 'r': return composite_numeric(loc, t.w_t_fmt_ampm, depth);
    default: return false;
  }
}

// The letters a directive takes after its conversion character.
const cx_wchar* skip_letters(cx_wchar conv, const cx_wchar* q) {
  // Steps over what directive will consume, so that the look-ahead starts at the right place: for
  // "%iF3%S" it passes the F and the 3 and stops at the second '%'. Digits 6 to 9 are passed too,
  // though fraction refuses them later.
  if ((conv == 'E' || conv == 'O' || conv == 'i') && *q) {
    cx_wchar n = *q++;
    if (conv == 'i' && n == 'F' && *q >= '0' && *q <= '9') q++;
    if (conv == 'O' && n == 'F' && *q >= '0' && *q <= '9') q++;
  } else if (conv == 'F' && *q >= '0' && *q <= '9') {
    q++;
  }
  return q;
}

// Whether the format at f begins with a numeric directive; tail tells what
// follows the end of the format.
bool starts_numeric(cx_locale* loc, const cx_wchar* f, bool tail, int depth) {
  if (!f) return false;
  // Bounds the look-ahead through nested locale formats, which could otherwise circle without end.
  if (depth >= CX_TIME_NEST_MAX) return false;
  // Only at the end of the format does the answer come from outside; a literal or blank, tested
  // next, separates the fields by itself. So in "%H:%M" the %H is not limited, while in "%H%M" it
  // is.
  if (!*f) return tail;
  if (*f != '%') return false;
  cx_directive d;
  const cx_wchar* q = after_directive(loc, f + 1, &d);
  if (!q) return false;
  return directive_numeric(loc, d.conv, q, depth);
}

// Whether a numeric directive follows the directive that begins (after its
// '%') at f.
bool followed_by_numeric(cx_locale* loc, const cx_wchar* f, bool tail, int depth) {
  cx_directive d;
  const cx_wchar* q = after_directive(loc, f, &d);
  if (!q) return false;
  return starts_numeric(loc, skip_letters(d.conv, q), tail, depth);
}

// The width a numeric conversion reads when it has none of its own and a
// numeric directive follows: the digits the formatter writes.
int natural_width(cx_wchar c, int precision) {
  // A precision can raise the width but not lower it: %Y gives 4, with precision 6 it gives 6, and
  // an unset precision of -1 changes nothing.
  int w;
  switch (c) {
    case 'Y': w = 4; break;
    case 'j': w = 3; break;
    case 'F': w = 6; break;
    default: w = 2;
  }
  return precision > w ? precision : w;
}

// The result points into buf, which the caller must keep alive and unchanged until the walk over
// it has ended. The cast to unsigned char avoids sign extension.
const cx_wchar* wide_of(const char* ascii, std::vector<cx_wchar>& buf) {
  buf.clear();
  for (; *ascii; ascii++) buf.push_back(static_cast<unsigned char>(*ascii));
  buf.push_back(0);
  return buf.data();
}

// Reads a decimal number: blanks skipped, then at least max(1, prec) and
// at most width digits.  Returns false when no number stands there.
bool number(Parser& p, int width, int prec, long* value) {
  int blanks = 0;
  while (*p.in && cx_wspace(p.loc, *p.in)) {
    p.in++;
    blanks++;
  }
  const cx_wchar* q = p.in;
  long v = 0;
  int n = 0;
  // 1 << 30 stands for no limit. Under a natural width of 2, the input " 512" has one blank, which
  // leaves a limit of 1: the 5 is read and "12" stays for the next directive.
  int limit = width > 0 ? width : 1 << 30;
  // A natural width is the field's columns: the blank the formatter puts
  // before a one-digit %e counts against it.
  if (p.natural_width && width > 0) limit = width - blanks > 1 ? width - blanks : 1;
  while (n < limit && *q >= '0' && *q <= '9') {
    // Digits past this bound are consumed but no longer counted in. The value stays below
    // 1000000000, which fits a 32-bit long, and is still large enough to fail the callers' range
    // checks.
    if (v < 100000000) v = v * 10 + (*q - '0');
    q++;
    n++;
  }
  // On failure the position stays after the skipped blanks, not at the point where the call began.
  if (n == 0 || n < (prec > 1 ? prec : 1)) return false;
  p.in = q;
  *value = v;
  return true;
}

// Separates two failures: none is the error when no number stands there, range when there is one
// outside lo to hi. Both bounds are included.
bool ranged(Parser& p, int width, int prec, long lo, long hi, int none, int range, long* v) {
  if (!number(p, width, prec, v)) return p.fail(none);
  if (*v < lo || *v > hi) return p.fail(range);
  return true;
}

bool name(Parser& p, int first, int second, int* value) {
  const cx_time& t = p.loc->time;
  // The second trie is asked only when the first has no match. Callers pass full names first, so
  // "Monday" is not cut short at an abbreviation "Mon". A negative index means there is no second
  // trie.
  for (int trie : {first, second}) {
    if (trie < 0) continue;
    int len = 0, v = 0;
    // An empty match is refused, as it would succeed without consuming input.
    if (cx_trie_match_longest(p.loc, t.tries[trie], p.in, &len, &v) == 0 && len > 0) {
      p.in += len;
      *value = v;
      return true;
    }
  }
  return false;
}

// Leaves microseconds in frac, whatever the number of digits read. prec is the least number of
// digits accepted, and -1 asks for no more than one.
bool fraction(Parser& p, const cx_wchar** fp, int width, int prec) {
  if (**fp >= '0' && **fp <= '5') {
    // The digit is the field's precision and raises its width to it: with
    // no width of its own the field reads the digits the formatter writes.
    prec = static_cast<int>(**fp - '0');
    if (width < prec || p.natural_width) width = prec;
    (*fp)++;
  } else if (**fp >= '6' && **fp <= '9') {
    return p.fail(CX_E_CONV);
  }
  int limit = width > 0 ? width : 1 << 30;
  const cx_wchar* q = p.in;
  int n = 0;
  long v = 0;
  while (n < limit && *q >= '0' && *q <= '9') {
    // Digits after the sixth are read but cut off, not rounded: "1234567" gives 123456.
    if (n < 6) v = v * 10 + (*q - '0');
    n++;
    q++;
  }
  if (n == 0 || n < prec) return p.fail(CX_E_NO_FRACTION);
  // Scales short fractions up to six places: "25" is 25 after the loop and 250000 after four more
  // steps.
  for (int i = n; i < 6; i++) v *= 10;
  p.in = q;
  p.s.frac = static_cast<int>(v);
  p.s.flags |= F_FRAC;
  return true;
}

// Alternative digits: at least one and at most width digits.
bool alt_number(Parser& p, int width, int prec, long* value) {
  const cx_time& t = p.loc->time;
  int used = 0;
  int limit = width > 0 ? width : 1 << 30;
  // Blanks use up part of the width here, by their display width, so a field padded with blanks
  // keeps its columns.
  while (*p.in && cx_wspace(p.loc, *p.in) && used < limit) {
    used += cx_wwidth(p.loc, p.in, 1);
    p.in++;
  }
  long v = 0;
  int n = 0;
  while (n < limit) {
    int len = 0, d = 0;
    if (cx_trie_match_longest(p.loc, t.tries[CX_TRIE_ALT_DIGITS], p.in, &len, &d) != 0 || len == 0)
      break;
    // The table's size is the base of the number. With ten alternative digits, those for 1 and 2
    // give 1 * 10 + 2 = 12; with a hundred, a single entry can stand for 12.
    if (v < 100000000) v = v * t.alt_count + d;
    p.in += len;
    n++;
  }
  if (n == 0 || n < prec) return false;
  *value = v;
  return true;
}

bool alt_form(Parser& p, cx_wchar c, int width, int prec) {
  State& s = p.s;
  long v;
  int mc = p.loc->time.mon ? p.loc->time.mon_count : 0;
  // The counterpart of ranged for alternative digits, with the same split between a missing number
  // and one out of range. It leaves the value in v.
  auto read = [&](long lo, long hi, int none, int range) {
    if (!alt_number(p, width, prec, &v)) return p.fail(none);
    if (v < lo || v > hi) return p.fail(range);
    return true;
  };
  switch (c) {
    case 'H':
      if (!read(0, 23, CX_E_NO_HOUR, CX_E_HOUR)) return false;
      s.hour24 = static_cast<int>(v);
      s.hour_kind = 1;
      s.flags |= F_HOUR24;
      return true;
    case 'I':
      if (!read(1, 12, CX_E_NO_HOUR, CX_E_HOUR)) return false;
      s.hour12 = static_cast<int>(v);
      s.hour_kind = 2;
      s.flags |= F_HOUR12;
      return true;
    case 'M':
      if (!read(0, 59, CX_E_NO_MINUTE, CX_E_MINUTE)) return false;
      s.min = static_cast<int>(v);
      s.flags |= F_MIN;
      return true;
    case 'S':
      if (!read(0, 61, CX_E_NO_SECOND, CX_E_SECOND)) return false;
      s.sec = static_cast<int>(v);
      s.flags |= F_SEC;
      return true;
    case 'd':
    case 'e':
      if (!read(1, 31, CX_E_NO_MDAY, CX_E_MDAY)) return false;
      s.mday = static_cast<int>(v);
      s.flags |= F_MDAY;
      return true;
    case 'm':
      // The upper bound is the locale's own month count, so a calendar with thirteen months
      // accepts 13. With no month table mc is 0 and every number is refused.
      if (!read(1, mc, CX_E_NO_MONTH, CX_E_MONTH)) return false;
      s.mon = static_cast<int>(v - 1);
      // A month by number cancels one by name, and the other way round in %b: the month read last
      // stands.
      s.flags = (s.flags | F_MON_NUM) & ~F_MON_NAME;
      return true;
    case 'w':
      if (!read(0, 6, CX_E_NO_WDAY, CX_E_WDAY)) return false;
      s.wday = static_cast<int>(v);
      s.flags |= F_WDAY;
      return true;
    case 'y':
      // In a locale with eras, %Oy is a year of the era, not a two-digit year, and so has no upper
      // limit of 99.
      if (p.loc->time.era_count > 0 && p.loc->time.eras) {
        if (!read(0, 99999999, CX_E_NO_YEAR, CX_E_NO_YEAR)) return false;
        s.era_year = static_cast<int>(v);
        s.year_kind = 3;
        s.flags |= F_ERA_YEAR;
        return true;
      }
      if (!read(0, 99, CX_E_NO_YEAR, CX_E_INVAL)) return false;
      s.yy = static_cast<int>(v);
      s.year_kind = 2;
      s.flags |= F_YY;
      return true;
    default: return p.fail(CX_E_CONV);
  }
}

bool era_form(Parser& p, cx_wchar c, int width, int prec, int depth) {
  const cx_time& t = p.loc->time;
  State& s = p.s;
  // Set before the switch; a year directive inside a nested era format may still change it, and
  // the last one decides.
  s.year_kind = 3;
  switch (c) {
    case 'C':
    case 'g': {
      int v = 0;
      // Matches the era's name first and then its second name. Both tries yield the index into
      // t.eras that era_to_year starts from.
      if (!name(p, CX_TRIE_ERA_NAME, CX_TRIE_ERA_SECOND, &v)) return p.fail(CX_E_ERA_FOUND);
      s.era_index = v;
      s.flags |= F_ERA;
      return true;
    }
    case 'y': {
      long v;
      if (!number(p, width, prec, &v)) return p.fail(CX_E_NO_YEAR);
      s.era_year = static_cast<int>(v);
      s.flags |= F_ERA_YEAR;
      return true;
    }
    case 'Y': {
      for (int i = 0; i < t.era_count; i++) {
        // Each attempt runs on a copy, so a format that fails halfway leaves no consumed input,
        // fields or flags behind. The first era whose format matches is taken, in table order.
        Parser trial = p;
        if (t.eras[i].w_third && composite(trial, t.eras[i].w_third, depth)) {
          p = trial;
          return true;
        }
      }
      return p.fail(CX_E_ERA_FOUND);
    }
    case 'c': return composite(p, t.w_era_d_t_fmt, depth);
    case 'x': return composite(p, t.w_era_d_fmt, depth);
    case 'X': return composite(p, t.w_era_t_fmt, depth);
    default: return p.fail(CX_E_CONV);
  }
}

// Reads one directive: moves *fp past its letters and p.in past the matched input, then stores the
// value in State and sets its flag. On failure p.err holds the reason, and the position may
// already have moved.
bool directive(Parser& p, const cx_wchar** fp, int depth) {
  cx_locale* loc = p.loc;
  const cx_time& t = loc->time;
  State& s = p.s;
  cx_directive d;
  d.flags = CX_F_NOSIZE;
  int rc = cx_parse_directive(loc, fp, &d, nullptr);
  if (rc) return p.fail(rc);
  int width = d.width;
  // Numbers need at least one digit. fraction is given the raw d.precision instead.
  int prec = d.precision >= 0 ? d.precision : 1;
  cx_wchar c = d.conv;
  if (c == 'E' || c == 'O') {
    cx_wchar next = **fp;
    if (!next) return p.fail(CX_E_NOTFOUND);
    (*fp)++;
    // Cleared so that a value from the directive before does not make number count blanks against
    // an era year's width.
    p.natural_width = false;
    if (c == 'E' && t.era_count > 0 && t.eras) {
      if (width < 0 && next == 'y' && p.next_numeric) width = natural_width('y', d.precision);
      return era_form(p, next, width, prec, depth);
    }
    if (c == 'O' && t.alt_count > 0 && t.w_alt_digits) return alt_form(p, next, width, prec);
    c = next;
  }
  p.natural_width = width < 0 && p.next_numeric;
  // For %i the letter that follows names the field, so "%iY" gets 4 columns. For conversions that
  // read names or nested formats the width is computed too but not used.
  if (p.natural_width) width = natural_width(c == 'i' ? **fp : c, d.precision);
  long v = 0;
  int mc = t.mon ? t.mon_count : 0;
  // Holds the expansion of %D, %R or %T. Each call of directive has a buffer of its own, so nested
  // walks don't overwrite one another's format.
  std::vector<cx_wchar> buf;
  switch (c) {
    case '%':
      while (*p.in && is_blank(loc, *p.in)) p.in++;
      if (*p.in != '%') return p.fail(CX_E_CONV);
      p.in++;
      return true;
    case 'a':
    case 'A': {
      int n = 0;
      if (!name(p, CX_TRIE_DAY, CX_TRIE_ABDAY, &n)) return p.fail(CX_E_NO_WDAY);
      s.wday = n;
      s.flags |= F_WDAY;
      return true;
    }
    case 'b':
    case 'B':
    case 'h': {
      while (*p.in && is_blank(loc, *p.in)) p.in++;
      int n = 0;
      if (!name(p, CX_TRIE_MON, CX_TRIE_ABMON, &n)) return p.fail(CX_E_NO_MONTH_NAME);
      s.mon_name = n;
      s.flags = (s.flags | F_MON_NAME) & ~F_MON_NUM;
      return true;
    }
    case 'C':
    case 'g':
      // The century alone, such as 19. combine joins it with the two-digit year, so the two may
      // come in either order.
      if (!ranged(p, width, prec, 0, 99, CX_E_NO_YEAR, CX_E_YEAR, &v)) return false;
      s.century = static_cast<int>(v);
      s.year_kind = 2;
      s.flags |= F_CENTURY;
      return true;
    case 'd':
    case 'e':
      if (!ranged(p, width, prec, 1, 31, CX_E_NO_MDAY, CX_E_MDAY, &v)) return false;
      s.mday = static_cast<int>(v);
      s.flags |= F_MDAY;
      return true;
    case 'D': return walk_nested(p, wide_of("%m/%d/%y", buf), depth);
    case 'F': return fraction(p, fp, width, d.precision);
    case 'H':
      if (!ranged(p, width, prec, 0, 23, CX_E_NO_HOUR, CX_E_HOUR, &v)) return false;
      s.hour24 = static_cast<int>(v);
      s.hour_kind = 1;
      s.flags |= F_HOUR24;
      return true;
    case 'I':
      if (!ranged(p, width, prec, 1, 12, CX_E_NO_HOUR, CX_E_HOUR, &v)) return false;
      s.hour12 = static_cast<int>(v);
      s.hour_kind = 2;
      s.flags |= F_HOUR12;
      return true;
    case 'i': {
      cx_wchar n = **fp;
      if (!n) return p.fail(CX_E_NOTFOUND);
      (*fp)++;
      if (n == 'F') {
        // The point is fixed as '.', and no blanks are skipped before it.
        if (*p.in != '.') return p.fail(CX_E_NO_POINT);
        p.in++;
        return fraction(p, fp, width, d.precision);
      }
      if (n == 'Y' || n == 'y') {
        const cx_wchar* q = p.in;
        long y = 0;
        int k = 0;
        // The number of digits found decides the meaning: "99" is a two-digit year that still
        // needs a century, while "1999" is a full year, stored as 99 since 1900. Three digits
        // count as a full year as well, so "099" means the year 99.
        int most = width > 0 && width < 4 ? width : 4;
        // With digits to follow, %iy must stop at two, or in "%iy%m" it would swallow the month.
        if (n == 'y' && p.next_numeric && d.width < 0) most = 2;
        while (k < most && *q >= '0' && *q <= '9') {
          y = y * 10 + (*q++ - '0');
          k++;
        }
        if (k == 0) return p.fail(CX_E_NO_YEAR);
        p.in = q;
        if (k <= 2) {
          s.yy = static_cast<int>(y);
          s.year_kind = 2;
          s.flags |= F_YY;
        } else {
          s.year = static_cast<int>(y - 1900);
          s.year_kind = 1;
          s.flags |= F_YEAR;
        }
        return true;
      }
      return p.fail(CX_E_CONV);
    }
    case 'j':
      if (!ranged(p, width, prec, 1, 366, CX_E_YDAY, CX_E_YDAY, &v)) return false;
      s.yday = static_cast<int>(v - 1);
      s.flags |= F_YDAY;
      return true;
    case 'm':
      if (!ranged(p, width, prec, 1, mc, CX_E_NO_MONTH, CX_E_MONTH, &v)) return false;
      s.mon = static_cast<int>(v - 1);
      s.flags = (s.flags | F_MON_NUM) & ~F_MON_NAME;
      return true;
    case 'M':
      if (!ranged(p, width, prec, 0, 59, CX_E_NO_MINUTE, CX_E_MINUTE, &v)) return false;
      s.min = static_cast<int>(v);
      s.flags |= F_MIN;
      return true;
    case 'n':
    case 't':
      // At least one white-space character is required here, whereas a blank in the format also
      // matches none.
      if (!cx_wspace(loc, *p.in)) return p.fail(CX_E_MISMATCH);
      while (*p.in && cx_wspace(loc, *p.in)) p.in++;
      return true;
    case 'p': {
      while (*p.in && is_blank(loc, *p.in)) p.in++;
      int n = 0;
      if (!name(p, CX_TRIE_AMPM, -1, &n)) return p.fail(CX_E_MISMATCH);
      // combine multiplies this by 12, so only 0 (morning) and 1 (afternoon) may pass.
      if (n != 0 && n != 1) return p.fail(CX_E_INVAL);
      s.pm = n;
      s.hour_kind = 2;
      s.flags |= F_AMPM;
      return true;
    }
    case 'r':
      if (!composite(p, t.w_t_fmt_ampm, depth)) return p.fail(CX_E_CONV);
      return true;
    case 'R': return walk_nested(p, wide_of("%H:%M", buf), depth);
    case 'T': return walk_nested(p, wide_of("%H:%M:%S", buf), depth);
    case 'S':
      // Up to 61, which leaves room for leap seconds.
      if (!ranged(p, width, prec, 0, 61, CX_E_NO_SECOND, CX_E_SECOND, &v)) return false;
      s.sec = static_cast<int>(v);
      s.flags |= F_SEC;
      return true;
    case 'u':
      if (!ranged(p, width, prec, 1, 7, CX_E_NO_WDAY, CX_E_WDAY, &v)) return false;
      // Monday is 1 and Sunday 7 here, while wday has Sunday as 0: 7 % 7 = 0, and the other days
      // keep their number.
      s.wday = static_cast<int>(v % 7);
      s.flags |= F_WDAY;
      return true;
    case 'w':
      if (!ranged(p, width, prec, 0, 6, CX_E_NO_WDAY, CX_E_INVAL, &v)) return false;
      s.wday = static_cast<int>(v);
      s.flags |= F_WDAY;
      return true;
    case 'c': return composite(p, t.w_d_t_fmt, depth);
    case 'x': return composite(p, t.w_d_fmt, depth);
    case 'X': return composite(p, t.w_t_fmt, depth);
    case 'y':
      if (!ranged(p, width, prec, 0, 99, CX_E_NO_YEAR, CX_E_INVAL, &v)) return false;
      s.yy = static_cast<int>(v);
      s.year_kind = 2;
      s.flags |= F_YY;
      return true;
    case 'Y':
      if (!ranged(p, width, prec, 0, 9999, CX_E_NO_YEAR, CX_E_INVAL, &v)) return false;
      s.year = static_cast<int>(v - 1900);
      s.year_kind = 1;
      s.flags |= F_YEAR;
      return true;
    default: return p.fail(CX_E_CONV);
  }
}

// Matches input against format until the format ends; input left over is no error and stays at
// p.in. Blanks in the format match any number of blanks, also none.
bool walk(Parser& p, const cx_wchar* f, int depth) {
  cx_locale* loc = p.loc;
  while (*f) {
    if (is_blank(loc, *f)) {
      while (*p.in && is_blank(loc, *p.in)) p.in++;
      while (*f && is_blank(loc, *f)) f++;
      continue;
    }
    if (*f != '%') {
      while (*p.in && is_blank(loc, *p.in)) p.in++;
      // Blanks before a literal are skipped first, so "12 :30" matches "%H:%M". At the end of the
      // input *p.in is 0, which differs from any literal.
      if (*p.in != *f) return p.fail(CX_E_MISMATCH);
      p.in++;
      f++;
      continue;
    }
    f++;
    // Must come before directive, which moves f and uses the answer to choose the width.
    p.next_numeric = followed_by_numeric(loc, f, p.tail_numeric, depth);
    if (!directive(p, &f, depth)) return false;
  }
  return true;
}

// Whether the day falls before the era's first day within the year, seen in the era's direction.
// With a start on 8 January, the 7th gives 107 < 108 and is before it; for an era that counts
// backwards the comparison turns round.
bool month_day_before(int m, int d, const cx_era& e) {
  long md = m * 100 + d, smd = e.start_month * 100 + e.start_day;
  return e.direction >= 0 ? md < smd : md > smd;
}

// The Gregorian year of an era year; fails with CX_E_ERA_FOUND when no era of that
// name holds the date.
bool era_to_year(Parser& p, int month, int day, int* year) {
  const cx_time& t = p.loc->time;
  const State& s = p.s;
  if (s.era_index < 0 || s.era_index >= t.era_count) return p.fail(CX_E_ERA_FOUND);
  const char* nm = t.eras[s.era_index].name;
  // An era name read without a year counts as the first year.
  int ey = (s.flags & F_ERA_YEAR) ? s.era_year : 1;
  // The era read first, then the others of the same name, latest first.
  std::vector<int> order{s.era_index};
  std::vector<int> same;
  for (int i = 0; i < t.era_count; i++)
    if (i != s.era_index && t.eras[i].name && nm && strcmp(t.eras[i].name, nm) == 0)
      same.push_back(i);
  // Sorts by start date with the key year * 10000 + month * 100 + day, so 8 January 1989 is
  // 19890108.
  for (size_t a = 0; a < same.size(); a++)
    for (size_t b = a + 1; b < same.size(); b++) {
      const cx_era& x = t.eras[same[a]];
      const cx_era& y = t.eras[same[b]];
      long kx = x.start_year * 10000L + x.start_month * 100 + x.start_day;
      long ky = y.start_year * 10000L + y.start_month * 100 + y.start_day;
      if (ky > kx) std::swap(same[a], same[b]);
    }
  order.insert(order.end(), same.begin(), same.end());
  for (int i : order) {
    const cx_era& e = t.eras[i];
    int dir = e.direction >= 0 ? 1 : -1;
    // With direction 1, offset 2 and a start on 1 January 1990, era year 5 gives (5 - 2) + 1990 =
    // 1993. A day earlier in the year than the era's start moves one year further in the era's
    // direction.
    int y = (ey - e.offset) * dir + e.start_year + (month_day_before(month, day, e) ? dir : 0);
    // The formula knows nothing of where an era ends. Asking for the era of the resulting date
    // rejects a year that belongs to another one, and the next era of that name is tried.
    if (cx_era_of(p.loc, y, month, day) == i) {
      *year = y;
      return true;
    }
  }
  return p.fail(CX_E_ERA_FOUND);
}

// Combines what was read into rec (13 ints); false with p.err on failure.
bool combine(Parser& p, cx_tm* tm, int rule) {
  cx_locale* loc = p.loc;
  State& s = p.s;
  bool gregorian = loc->time.calendar == CX_CAL_GREGORIAN;
  int rec[CX_TM13_SIZE];
  // rec begins as the caller's time, so a field that was not read keeps the caller's value.
  cx_tm_widen(tm, rec);
  const int date_flags = F_MDAY | F_MON_NUM | F_MON_NAME | F_YEAR | F_YY | F_CENTURY | F_ERA |
                         F_ERA_YEAR | F_YDAY | F_WDAY;
  // A format with time fields alone needs no calendar conversion, and the caller's date then
  // passes through untouched.
  bool local_date = !gregorian && (s.flags & date_flags);
  if (local_date) {
    // Unread date fields are taken from the caller's date in the locale's
    // own calendar.
    int local[CX_TM13_SIZE];
    if (cx_cal_gregorian_to_local(loc, rec, local) == 0) memcpy(rec, local, sizeof rec);
  }
  if (s.flags & F_FRAC) rec[CX_TM_FRACTION] = s.frac;
  if (s.flags & F_SEC) rec[CX_TM_SEC] = s.sec;
  if (s.flags & F_MIN) rec[CX_TM_MIN] = s.min;
  if (s.flags & F_YDAY) rec[CX_TM_YDAY] = s.yday;
  if (s.flags & F_MDAY) rec[CX_TM_MDAY] = s.mday;
  if (s.flags & F_WDAY) rec[CX_TM_WDAY] = s.wday;
  if (s.hour_kind == 2) {
    // The remainder turns hour 12 into 0: 12 AM gives 0, 12 PM gives 0 + 12 = 12 and 1 PM gives
    // 13. Without %p the hour is stored as read.
    if ((s.flags & F_HOUR12) && (s.flags & F_AMPM)) rec[CX_TM_HOUR] = s.hour12 % 12 + 12 * s.pm;
    else if (s.flags & F_HOUR12) rec[CX_TM_HOUR] = s.hour12;
    else if (s.flags & F_HOUR24) rec[CX_TM_HOUR] = s.hour24;
  } else if (s.flags & F_HOUR24) {
    rec[CX_TM_HOUR] = s.hour24;
  }
  bool by_name = s.flags & F_MON_NAME, by_num = s.flags & F_MON_NUM;
  if (gregorian) {
    if (by_name && by_num) {
      rec[CX_TM_MON] = s.mon;
      rec[CX_TM_MON_NAME] = s.mon_name;
    } else if (by_name) {
      rec[CX_TM_MON] = rec[CX_TM_MON_NAME] = s.mon_name;
    } else if (by_num) {
      rec[CX_TM_MON] = rec[CX_TM_MON_NAME] = s.mon;
    }
  } else if (local_date && (by_name || by_num)) {
    // -1 marks the form of the month that was not read, so the caller's old month can't pass for
    // part of the input.
    rec[CX_TM_MON_NAME] = by_name ? s.mon_name : -1;
    rec[CX_TM_MON] = by_num ? s.mon : -1;
  }
  // Counts from 1, as the century rules and the era search expect; an unread month or day stands
  // as the 1st.
  int month1 = (by_num || by_name) ? (by_num ? s.mon : s.mon_name) + 1 : 1;
  int day1 = (s.flags & F_MDAY) ? s.mday : 1;
  bool year_complete = false;
  // Completes a two-digit year: century 19 and 99 give 1900 + 99 - 1900 = 99. When no century was
  // read the rules choose one, from the month and day as well, and a negative answer fails the
  // parse.
  auto two_digit = [&]() -> bool {
    if (s.flags & F_CENTURY) {
      rec[CX_TM_YEAR] = s.century * 100 + s.yy - 1900;
    } else {
      int c = p.century ? p.century(month1, day1, s.yy, rule)
                        : cx_getcentury(loc, month1, day1, s.yy, rule);
      if (c < 0) return p.fail(CX_E_YEAR);
      s.century = c;
      s.flags |= F_CENTURY;
      rec[CX_TM_YEAR] = c * 100 + s.yy - 1900;
    }
    year_complete = true;
    return true;
  };
  // The kind of year read last is tried first; the later branches serve when it lacks what it
  // needs, such as an era without a day or month. A full year then goes before a two-digit one.
  if (s.year_kind == 2 && (s.flags & F_YY)) {
    if (!two_digit()) return false;
  } else if (s.year_kind == 3 && (s.flags & F_ERA) && (s.flags & F_MDAY) && (by_num || by_name)) {
    int y;
    if (!era_to_year(p, month1, day1, &y)) return false;
    rec[CX_TM_YEAR] = y - 1900;
    year_complete = true;
  } else if (s.flags & F_YEAR) {
    rec[CX_TM_YEAR] = s.year;
    year_complete = true;
  } else if (s.flags & F_YY) {
    if (!two_digit()) return false;
  } else if (s.flags & F_CENTURY) {
    // A century alone sets the year to its first, 19 giving 1900, but year_complete stays false,
    // so the date is checked as an incomplete one.
    rec[CX_TM_YEAR] = s.century * 100 - 1900;
  }
  int out[CX_TM13_SIZE];
  // From here on out holds a Gregorian date, whichever calendar was read.
  if (gregorian || !local_date) {
    memcpy(out, rec, sizeof out);
  } else if (cx_cal_local_to_gregorian(loc, rec, out) != 0) {
    return p.fail(loc->error ? loc->error : CX_E_INVAL);
  }
  bool day_month = (s.flags & F_MDAY) && (by_num || by_name);
  int mcount = loc->time.mon ? loc->time.mon_count : 12;
  if (day_month && year_complete) {
    // Years 0 to 9999, counted from 1900.
    if (out[CX_TM_YEAR] < -1900 || out[CX_TM_YEAR] > 8099) return p.fail(CX_E_YEAR);
    if (out[CX_TM_MON] < 0 || out[CX_TM_MON] >= (gregorian ? mcount : 12))
      return p.fail(CX_E_MONTH);
    int y = out[CX_TM_YEAR] + 1900;
    // A month past the twelfth (a Gregorian locale that names more months)
    // has no Gregorian length: its day is checked against the longest
    // month, and it has no weekday or day of the year of its own.
    bool extra_month = gregorian && out[CX_TM_MON] > 11;
    int longest = extra_month           ? 31
                  : out[CX_TM_MON] > 11 ? 0
                                        : cx_greg_month_length(y, out[CX_TM_MON] + 1);
    // 31 April is refused here, since the directives themselves admit any day from 1 to 31.
    if (out[CX_TM_MDAY] < 1 || out[CX_TM_MDAY] > longest) return p.fail(CX_E_NO_MDAY);
    if (!extra_month && (gregorian || local_date)) {
      int64_t g = cx_greg_days(y, out[CX_TM_MON] + 1, out[CX_TM_MDAY]);
      // The second remainder is for negative day counts, where % gives a negative result: -3
      // becomes (-3 + 7) % 7 = 4.
      int wd = static_cast<int>(((g + 1) % 7 + 7) % 7);
      // In a Gregorian locale a weekday that was read must agree with the date. With another
      // calendar it is replaced by the computed one.
      if ((s.flags & F_WDAY) && gregorian && wd != s.wday) return p.fail(CX_E_NO_WDAY);
      out[CX_TM_WDAY] = wd;
      // A day of the year that was read is kept in a Gregorian locale; otherwise it is counted
      // from 1 January, so 1 February gives 31.
      if (!(s.flags & F_YDAY) || !gregorian)
        out[CX_TM_YDAY] = static_cast<int>(g - cx_greg_days(y, 1, 1));
    }
  } else if (day_month && gregorian) {
    // An incomplete date is still checked against the month's length.
    int m = out[CX_TM_MON];
    // The year isn't known, so February is allowed 29 days. The other months have the same length
    // in every year, and 2001 serves for them.
    int longest = m == 1 ? 29 : (m >= 0 && m < 12 ? cx_greg_month_length(2001, m + 1) : 31);
    if (out[CX_TM_MDAY] > longest) return p.fail(CX_E_NO_MDAY);
  }
  cx_tm_narrow(out, tm);
  return true;
}

}  // namespace

extern "C" {

// Returns the position after the last character read, within the caller's own input, or null with
// the locale's error set. A null locale gives null without an error, as there is nowhere to store
// one.
cx_wchar* cx_wcsptime_with(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, cx_tm* tm,
                           int rule, cx_century_fn century) {
  if (!loc) return nullptr;
  if (!format) {
    cx_set_error(loc, CX_E_NOTFOUND);
    return nullptr;
  }
  if (!input || !tm) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  // An empty format matches at once: the input is returned as it came and tm is not written.
  if (!format[0]) return const_cast<cx_wchar*>(input);
  Parser p{loc, input, {}};
  memset(&p.s, 0, sizeof p.s);
  p.century = century;
  if (!walk(p, format, 0)) {
    cx_set_error(loc, p.err ? p.err : CX_E_CONV);
    return nullptr;
  }
  // The fields are combined in a copy, so *tm changes only when the whole parse has succeeded.
  cx_tm result = *tm;
  if (!combine(p, &result, rule)) {
    cx_set_error(loc, p.err ? p.err : CX_E_CONV);
    return nullptr;
  }
  *tm = result;
  return const_cast<cx_wchar*>(p.in);
}

cx_wchar* cx_wcsptime(cx_locale* loc, const cx_wchar* input, const cx_wchar* format, cx_tm* tm,
                      int rule) {
  // A null function makes combine ask cx_getcentury for the century.
  return cx_wcsptime_with(loc, input, format, tm, rule, nullptr);
}

char* cx_mbsptime_with(cx_locale* loc, const char* input, const char* format, cx_tm* tm, int rule,
                       cx_century_fn century) {
  if (!loc) return nullptr;
  if (!format) {
    cx_set_error(loc, CX_E_NOTFOUND);
    return nullptr;
  }
  cx_wchar* wi = cx_to_wide(loc, input);
  // The format is converted only if the input was, so a first conversion error is not overwritten
  // by a second one.
  cx_wchar* wf = wi ? cx_to_wide(loc, format) : nullptr;
  char* r = nullptr;
  if (wi && wf) {
    // end points into the temporary wide copy, which is freed below. The result is therefore found
    // again in the caller's bytes by skipping as many characters as were read.
    cx_wchar* end = cx_wcsptime_with(loc, wi, wf, tm, rule, century);
    if (end)
      r = const_cast<char*>(end > wi ? cx_mbs_skip(loc, input, static_cast<int>(end - wi)) : input);
  }
  cx_free(wi);
  cx_free(wf);
  return r;
}

char* cx_mbsptime(cx_locale* loc, const char* input, const char* format, cx_tm* tm, int rule) {
  return cx_mbsptime_with(loc, input, format, tm, rule, nullptr);
}

}  // extern "C"
