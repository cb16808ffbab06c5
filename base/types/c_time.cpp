// The "C" locale's time services: a formatter and parser over the
// directive language ("%04Y", "%iF", "%02.2Ey") with English names and the
// Gregorian calendar, the formatter's measure, and the century rules of
// two-digit years with today from the data types' clock.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/types/c_locale.h"
#include "base/types/date.h"
#include "base/types/types_seam.h"

namespace tqtypes::cloc {

const char* const kAbDay[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDay[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kAbMon[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMon[12] = {"January", "February", "March",     "April",
                              "May",     "June",     "July",      "August",
                              "September", "October", "November", "December"};


// One parsed directive: flags, width, precision and the conversion letters.
struct Directive {
  bool minus = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  char conv = 0;
  char sub = 0;  // letter after 'i', or the digit after 'F'
};

// Parses the directive after '%'; returns the position after it, or null.
const char* parse_directive(const char* p, Directive& d, int* err) {
  while (*p == '-' || *p == '0') {
    if (*p == '-') d.minus = true;
    else d.zero = true;
    p++;
  }
  if (isdigit(static_cast<unsigned char>(*p))) {
    d.width = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      d.width = d.width * 10 + (*p - '0');
      if (d.width > 1000) d.width = 1000;
      p++;
    }
  }
  if (*p == '.') {
    p++;
    d.precision = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      d.precision = d.precision * 10 + (*p - '0');
      if (d.precision > 1000) d.precision = 1000;
      p++;
    }
  }
  // No eras and no alternative digits in this locale: E and O are skipped.
  while (*p == 'E' || *p == 'O') p++;
  if (*p == 0) {
    *err = 15;
    return nullptr;
  }
  d.conv = *p++;
  if (d.conv == 'i') {
    if (*p == 0) {
      *err = 22;
      return nullptr;
    }
    d.sub = *p++;
    if (d.sub != 'F' && d.sub != 'Y' && d.sub != 'y') {
      *err = 22;
      return nullptr;
    }
  }
  if (d.conv == 'F' || d.sub == 'F') {
    if (*p >= '0' && *p <= '5') {
      d.precision = *p - '0';
      if (d.width < d.precision) d.width = d.precision;
      p++;
    } else if (*p >= '6' && *p <= '9') {
      *err = 22;
      return nullptr;
    }
  }
  return p;
}

struct Out {
  char* buf;
  size_t max;
  size_t n = 0;
  bool full = false;
  void put(char c) {
    if (n + 1 >= max) {
      full = true;
      return;
    }
    buf[n++] = c;
  }
  void put(const std::string& s) {
    for (char c : s) put(c);
  }
};

std::string pad(const std::string& s, const Directive& d) {
  if (d.width < 0 || static_cast<int>(s.size()) >= d.width) return s;
  std::string fill(static_cast<size_t>(d.width) - s.size(), d.zero ? '0' : ' ');
  return d.minus ? s + fill : fill + s;
}

std::string number(long v, const Directive& d, int default_precision) {
  if (v < 0) v = -v;
  int prec = d.precision >= 0 ? d.precision : default_precision;
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < prec) s.insert(0, static_cast<size_t>(prec) - s.size(), '0');
  return pad(s, d);
}

std::string name(const char* text, const Directive& d) {
  std::string s = text;
  if (d.precision >= 0 && static_cast<int>(s.size()) > d.precision) s.resize(static_cast<size_t>(d.precision));
  return pad(s, d);
}

std::string fraction(int micro, const Directive& d, bool with_point) {
  char six[8];
  snprintf(six, sizeof six, "%06d", micro);
  int prec = d.precision >= 0 ? d.precision : (with_point ? 2 : 6);
  std::string s;
  for (int i = 0; i < prec; i++) s += i < 6 ? six[i] : '0';
  if (with_point) s.insert(0, 1, '.');
  return pad(s, d);
}

int format_walk(Out& out, const char* fmt, const types_tm* tm, int depth);

int composite(Out& out, const char* fmt, const types_tm* tm, int depth) {
  if (depth > 4) return 22;
  return format_walk(out, fmt, tm, depth + 1);
}

int format_walk(Out& out, const char* fmt, const types_tm* tm, int depth) {
  const char* p = fmt;
  int err = 0;
  while (*p) {
    if (*p != '%') {
      out.put(*p++);
      if (out.full) return 14;
      continue;
    }
    Directive d;
    p = parse_directive(p + 1, d, &err);
    if (p == nullptr) return err;
    int year = tm->year + 1900;
    switch (d.conv) {
      case '%': out.put('%'); break;
      case 'a':
      case 'A':
        if (tm->wday < 0 || tm->wday > 6) return 28;
        out.put(name(d.conv == 'a' ? kAbDay[tm->wday] : kDay[tm->wday], d));
        break;
      case 'b':
      case 'h':
      case 'B':
        if (tm->month < 0 || tm->month > 11) return 30;
        out.put(name(d.conv == 'B' ? kMon[tm->month] : kAbMon[tm->month], d));
        break;
      case 'C':
      case 'g':
        if (year < 0 || year > 9999) return 31;
        out.put(number(year / 100, d, 1));
        break;
      case 'd':
        if (tm->mday < 1 || tm->mday > 99) return 27;
        out.put(number(tm->mday, d, 2));
        break;
      case 'e': {
        if (tm->mday < 1 || tm->mday > 99) return 27;
        Directive e = d;
        if (tm->mday < 10 && d.precision < 2) {
          out.put(' ');
          if (e.width > 0) e.width--;
        }
        out.put(number(tm->mday, e, 1));
        break;
      }
      case 'D':
        if (tm->month < 0 || tm->month > 11) return 30;
        if (tm->mday < 1 || tm->mday > 99) return 27;
        if (year < 0 || year > 9999) return 31;
        out.put(number(tm->month + 1, d, 2));
        out.put('/');
        out.put(number(tm->mday, d, 2));
        out.put('/');
        out.put(number(year % 100, d, 2));
        break;
      case 'F':
        if (tm->fraction < 0 || tm->fraction > 999999) return 23;
        out.put(fraction(tm->fraction, d, false));
        break;
      case 'H':
        if (tm->hour < 0 || tm->hour > 23) return 26;
        out.put(number(tm->hour, d, 2));
        break;
      case 'I':
        if (tm->hour < 0 || tm->hour > 23) return 26;
        out.put(number(tm->hour % 12 == 0 ? 12 : tm->hour % 12, d, 2));
        break;
      case 'i':
        if (d.sub == 'F') {
          if (tm->fraction < 0 || tm->fraction > 999999) return 23;
          out.put(fraction(tm->fraction, d, true));
        } else if (d.sub == 'Y') {
          if (year < 0 || year > 9999) return 31;
          out.put(number(year, d, 4));
        } else {
          out.put(number(year % 100, d, 2));
        }
        break;
      case 'j':
        if (tm->yday < 0 || tm->yday > 365) return 29;
        out.put(number(tm->yday + 1, d, 3));
        break;
      case 'm':
        if (tm->month < 0 || tm->month > 11) return 30;
        out.put(number(tm->month + 1, d, 2));
        break;
      case 'M':
        if (tm->minute < 0 || tm->minute > 59) return 25;
        out.put(number(tm->minute, d, 2));
        break;
      case 'n': out.put('\n'); break;
      case 't': out.put('\t'); break;
      case 'p':
        if (tm->hour < 0 || tm->hour > 23) return 26;
        out.put(name(tm->hour < 12 ? "AM" : "PM", d));
        break;
      case 'R':
      case 'T':
        if (d.conv == 'T' && (tm->second < 0 || tm->second > 61)) return 24;
        if (tm->minute < 0 || tm->minute > 59) return 25;
        if (tm->hour < 0 || tm->hour > 23) return 26;
        out.put(number(tm->hour, d, 1));
        out.put(':');
        out.put(number(tm->minute, d, 1));
        if (d.conv == 'T') {
          out.put(':');
          out.put(number(tm->second, d, 1));
        }
        break;
      case 'S':
        if (tm->second < 0 || tm->second > 61) return 24;
        out.put(number(tm->second, d, 2));
        break;
      case 'u':
        if (tm->wday < 0 || tm->wday > 6) return 28;
        out.put(number(tm->wday == 0 ? 7 : tm->wday, d, 2));
        break;
      case 'w':
        if (tm->wday < 0 || tm->wday > 6) return 28;
        out.put(number(tm->wday, d, 2));
        break;
      case 'y':
        out.put(number(year % 100, d, 2));
        break;
      case 'Y':
        if (year < 0 || year > 9999) return 31;
        out.put(number(year, d, 4));
        break;
      case 'c':
        err = composite(out, "%a %b %e %H:%M:%S %Y", tm, depth);
        if (err) return err;
        break;
      case 'x':
        err = composite(out, "%m/%d/%y", tm, depth);
        if (err) return err;
        break;
      case 'X':
        err = composite(out, "%H:%M:%S", tm, depth);
        if (err) return err;
        break;
      case 'r':
        err = composite(out, "%I:%M:%S %p", tm, depth);
        if (err) return err;
        break;
      default:
        return 22;
    }
    if (out.full) return 14;
  }
  return 0;
}

int c_time_format(char* out, size_t max, const char* fmt, const types_tm* tm, int* err) {
  if (fmt == nullptr) {
    *err = 15;
    return 0;
  }
  if (out == nullptr || max == 0) {
    *err = 14;
    return 0;
  }
  Out o{out, max};
  int e = format_walk(o, fmt, tm, 0);
  if (e != 0) {
    *err = e;
    return 0;
  }
  out[o.n] = 0;
  *err = 0;
  return static_cast<int>(o.n);
}

int measure_walk(const char* fmt, int depth) {
  if (depth > 4) return -1;
  int total = 0;
  int err = 0;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      total++;
      p++;
      continue;
    }
    Directive d;
    p = parse_directive(p + 1, d, &err);
    if (p == nullptr) return -1;
    int wp = d.width > d.precision ? d.width : d.precision;
    auto at_least = [&](int n) { return wp > n ? wp : n; };
    int add = 0;
    switch (d.conv) {
      case '%': case 'n': case 't': add = 1; break;
      case 'C': case 'g': case 'd': case 'e': case 'H': case 'I': case 'M':
      case 'S': case 'y': add = at_least(2); break;
      case 'j': add = at_least(3); break;
      case 'm': add = at_least(2); break;
      case 'u': case 'w': add = at_least(1); break;
      case 'Y': add = at_least(4); break;
      case 'F': add = at_least(6); break;
      case 'i': add = d.sub == 'Y' ? at_least(4) : d.sub == 'y' ? at_least(2) : at_least(6) + 1; break;
      case 'D': add = 3 * wp + 2 > 8 ? 3 * wp + 2 : 8; break;
      case 'T': add = 3 * wp + 2 > 8 ? 3 * wp + 2 : 8; break;
      case 'R': add = 2 * wp + 1 > 5 ? 2 * wp + 1 : 5; break;
      case 'a': add = at_least(3); break;
      case 'A': add = at_least(9); break;
      case 'b': case 'h': add = at_least(3); break;
      case 'B': add = at_least(9); break;
      case 'p': add = at_least(2); break;
      case 'c': add = measure_walk("%a %b %e %H:%M:%S %Y", depth + 1); break;
      case 'x': add = measure_walk("%m/%d/%y", depth + 1); break;
      case 'X': add = measure_walk("%H:%M:%S", depth + 1); break;
      case 'r': add = measure_walk("%I:%M:%S %p", depth + 1); break;
      default: return -1;
    }
    if (add < 0) return -1;
    total += add;
  }
  return total;
}

int c_time_format_measure(const char* fmt) {
  if (fmt == nullptr) return -1;
  return measure_walk(fmt, 0);
}

// Reads up to width digits (unlimited when width < 0), at least min_digits.
bool read_number(const char*& s, int width, int min_digits, long* value) {
  while (*s == ' ' || *s == '\t') s++;
  long v = 0;
  int n = 0;
  while (isdigit(static_cast<unsigned char>(*s)) && (width < 0 || n < width)) {
    if (v < 100000000) v = v * 10 + (*s - '0');
    s++;
    n++;
  }
  if (n < (min_digits > 0 ? min_digits : 1)) return false;
  *value = v;
  return true;
}

int match_name(const char*& s, const char* const* full, const char* const* abbr, int n) {
  int best = -1;
  size_t best_len = 0;
  for (int pass = 0; pass < 2; pass++) {
    const char* const* list = pass == 0 ? full : abbr;
    for (int i = 0; i < n; i++) {
      size_t len = strlen(list[i]);
      if (len > best_len && strncasecmp(s, list[i], len) == 0) {
        best = i;
        best_len = len;
      }
    }
  }
  if (best >= 0) s += best_len;
  return best;
}

struct ParseState {
  long fraction = -1, second = -1, minute = -1, hour24 = -1, hour12 = -1;
  int pm = -1;
  long mday = -1, month = -1, wday = -1, yday = -1;
  long year_full = -1, yy = -1, century = -1;
};

// Whether the format at p begins with a directive that reads digits: a
// field before it then reads no more than the digits the formatter writes.
bool numeric_follows(const char* p) {
  if (*p != '%') return false;
  p++;
  while (*p == '-' || *p == '0' || *p == '.' || isdigit(static_cast<unsigned char>(*p))) p++;
  while (*p == 'E' || *p == 'O') p++;
  if (*p == 'i') return p[1] == 'Y' || p[1] == 'y';
  return *p && strchr("CgdeHIjmMSuwyYFDRT", *p) != nullptr;
}

int parse_walk(const char*& s, const char* fmt, ParseState& st, int depth) {
  if (depth > 4) return 22;
  int err = 0;
  for (const char* p = fmt; *p;) {
    if (*p == ' ' || *p == '\t') {
      while (*s == ' ' || *s == '\t') s++;
      while (*p == ' ' || *p == '\t') p++;
      continue;
    }
    if (*p != '%') {
      while (*s == ' ' || *s == '\t') s++;
      if (*s != *p) return 46;
      s++;
      p++;
      continue;
    }
    Directive d;
    p = parse_directive(p + 1, d, &err);
    if (p == nullptr) return err;
    long v = 0;
    int minp = d.precision > 0 ? d.precision : 1;
    switch (d.conv) {
      case '%':
        if (*s != '%') return 22;
        s++;
        break;
      case 'a':
      case 'A': {
        int i = match_name(s, kDay, kAbDay, 7);
        if (i < 0) return 38;
        st.wday = i;
        break;
      }
      case 'b':
      case 'B':
      case 'h': {
        int i = match_name(s, kMon, kAbMon, 12);
        if (i < 0) return 48;
        st.month = i;
        break;
      }
      case 'C':
      case 'g':
        if (!read_number(s, d.width < 0 && numeric_follows(p) ? 2 : d.width, minp, &v)) return 41;
        if (v > 99) return 31;
        st.century = v;
        break;
      case 'd':
      case 'e':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 37;
        if (v < 1 || v > 31) return 27;
        st.mday = v;
        break;
      case 'D':
        err = parse_walk(s, "%m/%d/%y", st, depth + 1);
        if (err) return err;
        break;
      case 'F':
      case 'i':
        if (d.conv == 'i' && d.sub != 'F') {
          while (*s == ' ' || *s == '\t') s++;
          int n = 0;
          v = 0;
          int most = d.width > 0 && d.width < 4 ? d.width : d.sub == 'y' && numeric_follows(p) ? 2 : 4;
          while (n < most && isdigit(static_cast<unsigned char>(*s))) {
            v = v * 10 + (*s++ - '0');
            n++;
          }
          if (n == 0) return 41;
          if (n <= 2) st.yy = v;
          else st.year_full = v;
          break;
        }
        {
          if (d.conv == 'i') {
            if (*s != '.') return 47;
            s++;
          }
          int n = 0;
          long f = 0;
          while (isdigit(static_cast<unsigned char>(*s)) && (d.width < 0 || n < d.width)) {
            if (n < 6) f = f * 10 + (*s - '0');
            s++;
            n++;
          }
          if (n < 1 || n < d.precision) return 33;
          for (int k = n; k < 6; k++) f *= 10;
          st.fraction = f;
        }
        break;
      case 'H':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 36;
        if (v > 23) return 26;
        st.hour24 = v;
        break;
      case 'I':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 36;
        if (v < 1 || v > 12) return 26;
        st.hour12 = v;
        break;
      case 'j':
        if (!read_number(s, d.width < 0 ? 3 : d.width, minp, &v)) return 29;
        if (v < 1 || v > 366) return 29;
        st.yday = v - 1;
        break;
      case 'm':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 40;
        if (v < 1 || v > 12) return 30;
        st.month = v - 1;
        break;
      case 'M':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 35;
        if (v > 59) return 25;
        st.minute = v;
        break;
      case 'n':
      case 't':
        if (!isspace(static_cast<unsigned char>(*s))) return 46;
        while (isspace(static_cast<unsigned char>(*s))) s++;
        break;
      case 'p':
        while (*s == ' ') s++;
        if (strncasecmp(s, "AM", 2) == 0) st.pm = 0;
        else if (strncasecmp(s, "PM", 2) == 0) st.pm = 1;
        else return 46;
        s += 2;
        break;
      case 'R':
        err = parse_walk(s, "%H:%M", st, depth + 1);
        if (err) return err;
        break;
      case 'T':
        err = parse_walk(s, "%H:%M:%S", st, depth + 1);
        if (err) return err;
        break;
      case 'S':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 34;
        if (v > 61) return 24;
        st.second = v;
        break;
      case 'u':
        if (!read_number(s, 1, 1, &v)) return 38;
        if (v < 1 || v > 7) return 28;
        st.wday = v % 7;
        break;
      case 'w':
        if (!read_number(s, 1, 1, &v)) return 38;
        if (v > 6) return 9;
        st.wday = v;
        break;
      case 'y':
        if (!read_number(s, d.width < 0 ? 2 : d.width, minp, &v)) return 41;
        if (v > 99) return 9;
        st.yy = v;
        break;
      case 'Y':
        if (!read_number(s, d.width < 0 ? 4 : d.width, minp, &v)) return 41;
        if (v > 9999) return 9;
        st.year_full = v;
        break;
      case 'c':
        err = parse_walk(s, "%a %b %e %H:%M:%S %Y", st, depth + 1);
        if (err) return err;
        break;
      case 'x':
        err = parse_walk(s, "%m/%d/%y", st, depth + 1);
        if (err) return err;
        break;
      case 'X':
        err = parse_walk(s, "%H:%M:%S", st, depth + 1);
        if (err) return err;
        break;
      case 'r':
        err = parse_walk(s, "%I:%M:%S %p", st, depth + 1);
        if (err) return 22;
        break;
      default:
        return 22;
    }
  }
  return 0;
}


const char* c_time_parse(const char* text, const char* fmt, types_tm* tm, int rule, int* err) {
  if (fmt == nullptr) {
    *err = 15;
    return nullptr;
  }
  const char* s = text;
  ParseState st;
  int e = parse_walk(s, fmt, st, 0);
  if (e != 0) {
    *err = e;
    return nullptr;
  }
  types_tm r = *tm;
  if (st.fraction >= 0) r.fraction = static_cast<int>(st.fraction);
  if (st.second >= 0) r.second = static_cast<int>(st.second);
  if (st.minute >= 0) r.minute = static_cast<int>(st.minute);
  if (st.mday >= 0) r.mday = static_cast<int>(st.mday);
  if (st.wday >= 0) r.wday = static_cast<int>(st.wday);
  if (st.yday >= 0) r.yday = static_cast<int>(st.yday);
  if (st.hour12 >= 0 && st.pm >= 0) r.hour = static_cast<int>(st.hour12 % 12 + 12 * st.pm);
  else if (st.hour12 >= 0) r.hour = static_cast<int>(st.hour12);
  else if (st.hour24 >= 0) r.hour = static_cast<int>(st.hour24);
  if (st.month >= 0) r.month = static_cast<int>(st.month);
  if (st.year_full >= 0) {
    r.year = static_cast<int>(st.year_full) - 1900;
  } else if (st.yy >= 0) {
    long c = st.century;
    if (c < 0) {
      c = c_century(st.month >= 0 ? static_cast<int>(st.month) + 1 : 1,
                    st.mday >= 0 ? static_cast<int>(st.mday) : 1, static_cast<int>(st.yy), rule);
      if (c < 0) {
        *err = 31;
        return nullptr;
      }
    }
    r.year = static_cast<int>(c * 100 + st.yy) - 1900;
  } else if (st.century >= 0) {
    r.year = static_cast<int>(st.century * 100) - 1900;
  }
  bool complete = st.mday >= 0 && st.month >= 0 && (st.year_full >= 0 || st.yy >= 0);
  if (complete) {
    int y = r.year + 1900;
    if (y < 0 || y > 9999) {
      *err = 31;
      return nullptr;
    }
    static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int ml = len[r.month] + (r.month == 1 && date_is_leap(y) ? 1 : 0);
    if (r.mday > ml) {
      *err = 37;
      return nullptr;
    }
    if (y >= 1) {
      date_mdy mdy{static_cast<int16_t>(r.month + 1), static_cast<int16_t>(r.mday),
                   static_cast<int16_t>(y)};
      int32_t day = 0;
      if (date_from_mdy(&mdy, &day) == 0) {
        int wd = date_weekday(day);
        if (st.wday >= 0 && st.wday != wd) {
          *err = 38;
          return nullptr;
        }
        r.wday = wd;
      }
    }
  }
  *tm = r;
  *err = 0;
  return s;
}

int c_century(int month, int day, int yy, int rule) {
  if (yy >= 100) return yy / 100;
  date_mdy now;
  if (date_today_mdy(&now) != 0) return -1;
  int c = now.year / 100;
  if (rule != 'C' && rule != 'F' && rule != 'P') return c;
  if (month == 0) month = now.month;
  if (day == 0) day = now.day;
  date_mdy today_mdy{static_cast<int16_t>(now.month), static_cast<int16_t>(now.day),
                     static_cast<int16_t>(now.year)};
  int32_t today = 0;
  if (date_from_mdy(&today_mdy, &today) != 0) return -1;
  int32_t at[3];  // dates in centuries c - 1, c, c + 1
  for (int k = 0; k < 3; k++) {
    int y = (c - 1 + k) * 100 + yy;
    int m = month, d = day;
    if (m == 2 && d == 29 && !date_is_leap(y)) {
      m = 3;
      d = 1;
    }
    date_mdy mdy{static_cast<int16_t>(m), static_cast<int16_t>(d), static_cast<int16_t>(y)};
    if (y < 1 || y > 9999 || date_from_mdy(&mdy, &at[k]) != 0) {
      // Outside the calendar: that century is never the nearest.
      at[k] = k == 0 ? -100000000 : 100000000;
    }
  }
  if (rule == 'F') return at[1] <= today ? c + 1 : c;
  if (rule == 'P') return at[1] >= today ? c - 1 : c;
  auto dist = [&](int32_t x) { return x > today ? x - today : today - x; };
  int32_t dm = dist(at[0]), d0 = dist(at[1]), dp = dist(at[2]);
  if (d0 < dm && d0 < dp) return c;
  if (d0 < dm || !(dm < dp)) return c + 1;
  return c - 1;
}


}  // namespace tqtypes::cloc
