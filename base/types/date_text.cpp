// DATE text: output through the locale's time formatter and the date
// format (a format of numbers and plain text compiled once and written
// directly), and input in the compact numeric form, the general form
// (month names, skipped separators) or through the locale's time parser.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/types/date.h"
#include "base/types/date_settings.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Mdy {
  int month = 0, day = 0, year = 0, year_digits = 0;
};

int finish(Mdy m, date_value* date) {
  if (m.year_digits <= 2) {
    int c = date_century(m.month, m.day, m.year);
    if (c < 0) return c;
    m.year += 100 * c;
  }
  date_mdy mdy{static_cast<int16_t>(m.month), static_cast<int16_t>(m.day),
               static_cast<int16_t>(m.year)};
  if (m.year < 1 || m.year > 9999) return DATE_E_YEAR;
  if (m.month < 1 || m.month > 12) return DATE_E_MONTH;
  return date_from_mdy(&mdy, date);
}

// The value of n digits at s (n at most 4).
int digits_value(const char* s, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; i++) v = v * 10 + (s[i] - '0');
  return v;
}

// Three runs of digits with single non-digits between them, or one run of
// six or eight digits.  1 when it applies (result in *rc), 0 when not.
int compact_form(const char* text, size_t size, const int order[3], date_value* date, int* rc) {
  size_t b = 0, e = size;
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  size_t run_at[3] = {0, 0, 0}, run_len[3] = {0, 0, 0};
  int nruns = 0;
  size_t i = b;
  while (i < e) {
    if (!is_digit(text[i])) return 0;
    size_t s = i;
    while (i < e && is_digit(text[i])) i++;
    if (nruns == 3) return 0;
    run_at[nruns] = s;
    run_len[nruns++] = i - s;
    if (i < e) {
      i++;  // one separator
      if (i >= e || !is_digit(text[i])) return 0;
    }
  }
  Mdy m;
  if (nruns == 3) {
    for (int k = 0; k < 3; k++) {
      size_t n = run_len[k];
      switch (order[k]) {
        case DATE_ORDER_DAY:
          if (n > 2) return 0;
          m.day = digits_value(text + run_at[k], n);
          break;
        case DATE_ORDER_MONTH:
          if (n > 2) return 0;
          m.month = digits_value(text + run_at[k], n);
          break;
        default:
          if (n > 4) return 0;
          m.year = digits_value(text + run_at[k], n);
          m.year_digits = static_cast<int>(n);
      }
    }
  } else if (nruns == 1 && (run_len[0] == 6 || run_len[0] == 8)) {
    const char* r = text + run_at[0];
    int year_len = run_len[0] == 8 ? 4 : 2;
    size_t pos = 0;
    for (int k = 0; k < 3; k++) {
      int len = order[k] == DATE_ORDER_YEAR ? year_len : 2;
      int v = digits_value(r + pos, static_cast<size_t>(len));
      pos += static_cast<size_t>(len);
      if (order[k] == DATE_ORDER_DAY) m.day = v;
      else if (order[k] == DATE_ORDER_MONTH) m.month = v;
      else {
        m.year = v;
        m.year_digits = year_len;
      }
    }
  } else {
    return 0;
  }
  *rc = finish(m, date);
  return 1;
}

int read_digits(const std::string& t, size_t& i, int max, int* value) {
  int n = 0, v = 0;
  while (i < t.size() && n < max && is_digit(t[i])) {
    v = v * 10 + (t[i++] - '0');
    n++;
  }
  *value = v;
  return n;
}

// Bytes of the character at t[i] (1 when the bytes form none).
size_t char_bytes(const std::string& t, size_t i) {
  int n = types_locale()->char_length(t.c_str() + i, t.size() - i);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

// The longer of a full and an abbreviated name that the text starts with:
// its value (0 for none) and length.
int match_names(const tqtypes::NameList& full, const tqtypes::NameList& abbr, const char* at,
                size_t* len) {
  size_t lf = 0, la = 0;
  int f = full.match(at, &lf);
  int a = abbr.match(at, &la);
  if (f && lf >= la) {
    *len = lf;
    return f;
  }
  *len = la;
  return a;
}

// What the general form read: the three fields, with the text of a month
// name and of an era name as they stood.
struct GeneralPieces {
  Mdy m;
  std::string month_name, era_name;
};

int general_pieces(const std::string& t, const int order[3], GeneralPieces* out) {
  const tqtypes::DateSettings& ds = tqtypes::date_settings();
  const bool eras = !ds.era_full.names.empty() || !ds.era_abbr.names.empty();
  size_t i = 0;
  Mdy& m = out->m;
  int prev = 0, prev_digits = 0;
  for (int k = 0; k < 3; k++) {
    int comp = order[k];
    int v = 0, n = 0;
    if (comp == DATE_ORDER_MONTH) {
      // A month name, or digits; other characters are skipped.
      int month = 0;
      size_t len = 0;
      while (i < t.size() && !is_digit(t[i])) {
        month = match_names(ds.month_full, ds.month_abbr, t.c_str() + i, &len);
        if (month) break;
        i += char_bytes(t, i);
      }
      if (month) {
        out->month_name = t.substr(i, len);
        i += len;
        m.month = month;
        prev = comp;
        prev_digits = 0;
        continue;
      }
      n = read_digits(t, i, 2, &v);
    } else if (comp == DATE_ORDER_YEAR) {
      // Optionally an era name, then one to four digits.
      while (i < t.size() && !is_digit(t[i])) {
        size_t len = 0;
        if (eras && match_names(ds.era_full, ds.era_abbr, t.c_str() + i, &len)) {
          out->era_name = t.substr(i, len);
          i += len;
          while (i < t.size() && !is_digit(t[i])) i += char_bytes(t, i);
          break;
        }
        i += char_bytes(t, i);
      }
      n = read_digits(t, i, 4, &v);
    } else {
      while (i < t.size() && !is_digit(t[i])) i++;
      n = read_digits(t, i, 2, &v);
    }
    if (n == 0) {
      if (comp != DATE_ORDER_YEAR && prev == DATE_ORDER_YEAR && prev_digits == 4) {
        // The year before took four digits: its last two are this field.
        v = m.year % 100;
        m.year /= 100;
        m.year_digits = 2;
        n = 2;
      } else {
        return DATE_E_TEXT;
      }
    }
    if (comp == DATE_ORDER_DAY) m.day = v;
    else if (comp == DATE_ORDER_MONTH) m.month = v;
    else {
      m.year = v;
      m.year_digits = n;
    }
    prev = comp;
    prev_digits = n;
  }
  // Nothing but white space after the third field.
  for (; i < t.size(); i++) {
    if (!is_space(t[i])) return DATE_E_TEXT;
  }
  return 0;
}

int locale_parse(const std::string& t, const char* format, date_value* date);

int general_form(const std::string& t, const int order[3], date_value* date) {
  const tqtypes::DateSettings& ds = tqtypes::date_settings();
  size_t i = 0;
  while (i < t.size() && is_space(t[i])) i++;
  if (i == t.size()) {
    *date = DATE_NULL;
    return 0;
  }
  GeneralPieces g;
  int rc = general_pieces(t, order, &g);
  if (rc != 0) return rc;
  if (g.era_name.empty() && ds.gregorian) return finish(g.m, date);
  // An era or another calendar: month, day, era and year between blanks,
  // read by the locale's time parser (which converts from its calendar and
  // finds the era's years).  A Gregorian month name goes as its number;
  // another calendar's name goes as it stood (its leap months have names
  // but no fixed number).
  std::string text, format;
  if (!g.month_name.empty() && !ds.gregorian) {
    text = g.month_name;
    format = "%B";
  } else {
    text = std::to_string(g.m.month);
    format = "%m";
  }
  text += ' ';
  text += std::to_string(g.m.day);
  format += " %d";
  if (!g.era_name.empty()) {
    text += " " + g.era_name;
    format += " %EC";
  }
  // The year as it was read: with an era its number; else one or two
  // digits stay a two-digit year and three or four a full year (written
  // with four, since %iY takes one or two digits for a two-digit year).
  char year[8];
  if (!g.era_name.empty()) {
    snprintf(year, sizeof year, "%d", g.m.year);
    format += " %Ey";
  } else if (g.m.year_digits <= 2) {
    snprintf(year, sizeof year, "%02d", g.m.year);
    format += " %iy";
  } else {
    snprintf(year, sizeof year, "%04d", g.m.year);
    format += " %iY";
  }
  text += " ";
  text += year;
  return locale_parse(text, format.c_str(), date);
}

int locale_parse(const std::string& t, const char* format, date_value* date) {
  size_t i = 0;
  while (i < t.size() && is_space(t[i])) i++;
  if (i == t.size()) {
    *date = DATE_NULL;
    return 0;
  }
  types_tm tm;
  memset(&tm, 0, sizeof tm);
  tm.mday = -1;
  tm.month = -1;
  tm.year = -10000;
  int err = 0;
  const char* end =
      types_locale()->time_parse(t.c_str() + i, format, &tm, tqtypes::century_rule(), &err);
  if (end == nullptr) return tqtypes::date_status_from_locale(err);
  while (*end && is_space(*end)) end++;
  if (*end) return DATE_E_TEXT;
  if (tm.mday < 0 || tm.month < 0 || tm.year == -10000) return DATE_E_TEXT;
  date_mdy mdy{static_cast<int16_t>(tm.month + 1), static_cast<int16_t>(tm.mday),
               static_cast<int16_t>(tm.year + 1900)};
  if (tm.year + 1900 < 1 || tm.year + 1900 > 9999) return DATE_E_YEAR;
  return date_from_mdy(&mdy, date);
}

int parse_with(const char* text, const char* format, const int order[3], bool order_known,
               date_value* date) {
  const tqtypes::DateSettings& ds = tqtypes::date_settings();
  *date = DATE_NULL;
  if (!order_known) return locale_parse(text, format, date);
  if (ds.era_kind == 0 && ds.gregorian) {
    int rc = 0;
    date_value d = DATE_NULL;
    if (compact_form(text, strlen(text), order, &d, &rc) && rc == 0) {
      *date = d;
      return 0;
    }
    rc = general_form(text, order, &d);
    if (rc == 0) *date = d;
    return rc;
  }
  date_value d = DATE_NULL;
  int rc = general_form(text, order, &d);
  if (rc == 0) *date = d;
  return rc;
}

// A date format of numbers and plain text only (%d, %m, %Y, %iY, %y, %iy,
// %% and printable ASCII), written without the locale's formatter, which
// gives these the same digits in every locale.  Compiled once for each
// build of the date settings.
struct FormatPlan {
  unsigned generation = 0;
  bool usable = false;
  int count = 0;
  char kind[32];  // 'd', 'm', 'Y', 'y', or 'L' for the literal byte
  char literal[32];
};

FormatPlan compile_plan(const tqtypes::DateSettings& ds) {
  FormatPlan plan;
  plan.generation = ds.generation;
  if (!ds.has_format || !ds.gregorian) return plan;
  const char* f = ds.format.c_str();
  while (*f) {
    if (plan.count == 32) return plan;
    char k = 'L', lit = 0;
    if (*f == '%') {
      char c = f[1];
      if (c == 'i' && (f[2] == 'Y' || f[2] == 'y')) {
        k = f[2];
        f += 3;
      } else if (c == 'd' || c == 'm' || c == 'Y' || c == 'y') {
        k = c;
        f += 2;
      } else if (c == '%') {
        lit = '%';
        f += 2;
      } else {
        return plan;  // another directive: the locale's formatter
      }
    } else if (*f >= 0x20 && *f < 0x7f) {
      lit = *f++;
    } else {
      return plan;
    }
    plan.kind[plan.count] = k;
    plan.literal[plan.count] = lit;
    plan.count++;
  }
  plan.usable = true;
  return plan;
}

const FormatPlan& format_plan(const tqtypes::DateSettings& ds) {
  static FormatPlan plan;
  if (plan.generation != ds.generation) plan = compile_plan(ds);
  return plan;
}

// "00" to "99": two digits written at once.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* put_pair(char* p, int v) {
  memcpy(p, kPairs + 2 * v, 2);
  return p + 2;
}

// The text of mdy under the plan into buffer: 1 when written, 0 when the
// locale's formatter must do it (the text does not fit: its error).
int plan_text(const FormatPlan& plan, const date_mdy& mdy, char* buffer, size_t size) {
  if (mdy.year < 1 || mdy.year > 9999) return 0;
  char out[32 * 4 + 1];
  // Written in place when the longest text of the plan fits.
  char* start = size > static_cast<size_t>(plan.count) * 4 ? buffer : out;
  char* p = start;
  for (int i = 0; i < plan.count; i++) {
    switch (plan.kind[i]) {
      case 'd': p = put_pair(p, mdy.day); break;
      case 'm': p = put_pair(p, mdy.month); break;
      case 'Y':
        p = put_pair(p, mdy.year / 100);
        p = put_pair(p, mdy.year % 100);
        break;
      case 'y': p = put_pair(p, mdy.year % 100); break;
      default: *p++ = plan.literal[i];
    }
  }
  size_t n = static_cast<size_t>(p - start);
  if (start == out) {
    if (n + 1 > size) return 0;
    memcpy(buffer, out, n);
  }
  buffer[n] = '\0';
  return 1;
}

// True when the table's time formatter is one that writes the plan's
// directives as the plan does.
bool plain_formatter(const types_locale_ops* loc) {
  return loc->time_format == types_locale_c()->time_format ||
         loc->time_format == types_locale_client()->time_format;
}

}  // namespace

extern "C" {

int date_to_text(date_value date, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return FMT_E_NOBUF;
  buffer[0] = 0;
  if (date == DATE_NULL) return 0;
  const tqtypes::DateSettings& ds = tqtypes::date_settings();
  if (!ds.has_format) return DATE_E_FORMAT;
  const char* format = ds.format.c_str();
  date_mdy mdy;
  int rc = date_to_mdy(date, &mdy);
  if (rc != 0) return rc;
  const types_locale_ops* loc = types_locale();
  const FormatPlan& plan = format_plan(ds);
  if (plan.usable && plain_formatter(loc) && plan_text(plan, mdy, buffer, size)) return 0;
  types_tm tm;
  memset(&tm, 0, sizeof tm);
  tm.mday = mdy.day;
  tm.month = mdy.month - 1;
  tm.year = mdy.year - 1900;
  tm.wday = date_weekday(date);
  int err = 0;
  int n = loc->time_format(buffer, size, format, &tm, &err);
  if (n == 0 && err != 0) {
    buffer[0] = 0;
    return tqtypes::date_status_from_locale(err);
  }
  return 0;
}

int date_from_text(const char* text, date_value* date) {
  *date = DATE_NULL;
  int rc = types_locale()->ensure();
  if (rc != 0) return rc < 0 ? rc : -23108;
  const tqtypes::DateSettings& ds = tqtypes::date_settings();
  if (!ds.has_format) return DATE_E_FORMAT;
  return parse_with(text, ds.format.c_str(), ds.order, ds.order_known, date);
}

int date_from_text_picture(date_value* date, const char* picture, const char* text) {
  *date = DATE_NULL;
  std::string format;
  int order[3] = {0, 0, 0};
  int n = 0;
  bool seen[4] = {false, false, false, false};
  auto add = [&](int comp) {
    if (n < 3 && !seen[comp]) {
      seen[comp] = true;
      order[n++] = comp;
    }
  };
  for (const char* p = picture; *p;) {
    auto starts = [&](const char* w) { return strncasecmp(p, w, strlen(w)) == 0; };
    // Era years: e and nnnn the era's name, g and n its second text.
    if (starts("nnnnyy")) {
      format += "%EC%Ey";
      add(DATE_ORDER_YEAR);
      p += 6;
    } else if (starts("yyyy")) {
      format += "%iY";
      add(DATE_ORDER_YEAR);
      p += 4;
    } else if (starts("eyy")) {
      format += "%EC%Ey";
      add(DATE_ORDER_YEAR);
      p += 3;
    } else if (starts("nyy") || starts("gyy")) {
      format += "%Eg%Ey";
      add(DATE_ORDER_YEAR);
      p += 3;
    } else if (starts("yy")) {
      format += "%iy";
      add(DATE_ORDER_YEAR);
      p += 2;
    } else if (starts("mmm")) {
      format += "%b";
      add(DATE_ORDER_MONTH);
      p += 3;
    } else if (starts("mm")) {
      format += "%m";
      add(DATE_ORDER_MONTH);
      p += 2;
    } else if (starts("ddd") || starts("ww")) {
      format += "%a";
      p += starts("ddd") ? 3 : 2;
    } else if (starts("dd")) {
      format += "%d";
      add(DATE_ORDER_DAY);
      p += 2;
    } else if ((starts("c1") || starts("j1") || starts("j2")) && p[2] == 0) {
      p += 2;
    } else if (*p == '%') {
      format += "%%";
      p++;
    } else {
      format += *p++;
    }
  }
  if (n != 3) return DATE_E_FORMAT;
  return parse_with(text, format.c_str(), order, true, date);
}

}  // extern "C"
