// Date format settings: DBDATE, CX_DATE or the client locale's date
// format, the component order and era kind, the month and era names, and
// the century rule of DBCENTURY.
#include "base/types/date_settings.h"

#include <ctype.h>
#include <string.h>

#include "base/loc_backend.h"
#include "base/types/date.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_errors.h"

namespace tqtypes {

namespace {

// Keeps one process-wide record of how dates are written and read: format, component order, era
// kind and the names to match. date_settings_init builds it from DBDATE, else CX_DATE, else the
// client locale, and stores it as its last step; it runs as the locale set-up's callback or when
// date_settings finds nothing built. The century rule stays outside that record: it is cached in
// the thread state and passed to the locale's century function.
DateSettings g_settings;
int g_settings_status = 0;

// The client locale set-up rebuilds the settings at its end.
struct RegisterWithLocaleSetup {
  RegisterWithLocaleSetup() { loc_set_date_init(date_settings_init); }
} register_with_locale_setup;

std::string lower(const char* s) {
  std::string r;
  for (; *s; s++) r += static_cast<char>(tolower(static_cast<unsigned char>(*s)));
  return r;
}

}  // namespace

void NameList::add(const char* name, int value) {
  if (name == nullptr || *name == 0) return;
  std::string l = lower(name);
  for (const auto& n : names) {
    // The first entry of a name wins, so the order of the add calls decides its number.
    if (n.first == l) return;
  }
  names.emplace_back(l, value);
}

int NameList::match(const char* text, size_t* length) const {
  int best = 0;
  size_t best_len = 0;
  for (const auto& n : names) {
    // The longest name that starts the text wins: with "sep" and "sept" in the list, "sept 5"
    // gives length 4. Without a match both results are 0.
    if (n.first.size() > best_len && strncasecmp(text, n.first.c_str(), n.first.size()) == 0) {
      best = n.second;
      best_len = n.first.size();
    }
  }
  *length = best_len;
  return best;
}

const DateSettings& date_settings() {
  // The reference is to the shared record, which a later date_settings_init or
  // date_settings_forget overwrites in place.
  if (!g_settings.built) date_settings_init();
  return g_settings;
}

int date_settings_status() { return g_settings_status; }

void date_settings_forget() {
  g_settings = DateSettings();
  g_settings_status = 0;
}

int century_rule() {
  ThreadState& ts = thread_state();
  // 0 means no rule is cached yet; once one is, DBCENTURY is not read again here.
  if (ts.century_rule != 0) return ts.century_rule;
  const char* v = types_setting("DBCENTURY");
  if (v == nullptr) {
    ts.century_rule = 'R';
  } else if (strlen(v) == 1 && strchr("PFCR", v[0]) != nullptr) {
    // The length test also keeps out an empty value, for which strchr would find the terminator of
    // "PFCR".
    ts.century_rule = v[0];
  } else {
    return 0;  // not a rule: the locale's default, and read again next time
  }
  return ts.century_rule;
}

// A missing field and a bad one share a status, and codes not listed count as bad text.
int date_status_from_locale(int err) {
  switch (err) {
    case CX_E_NOTFOUND:
    case CX_E_CONV: return FMT_E_FORMAT;
    case CX_E2BIG: return FMT_E_NOBUF;
    case CX_E_NOMEM: return DATE_E_NOMEM;
    case CX_E_MIXEDCS: return LOC_ERR_STRUCTURE;
    case CX_E_INVAL: return DATE_E_TEXT;
    case CX_E_FRACTION: return DATE_E_SHORT;
    case CX_E_SECOND:
    case CX_E_MINUTE:
    case CX_E_HOUR:
    case CX_E_WDAY:
    case CX_E_YDAY: return DT_E_FIELD;
    case CX_E_MDAY:
    case CX_E_NO_MDAY: return DATE_E_DAY;
    case CX_E_MONTH:
    case CX_E_NO_MONTH: return DATE_E_MONTH;
    case CX_E_YEAR:
    case CX_E_NO_YEAR: return DATE_E_YEAR;
    case CX_E_ERA_FOUND: return DATE_E_MISMATCH;
    default: return DATE_E_TEXT;
  }
}

}  // namespace tqtypes

extern "C" {

// Takes three components in any order, an optional separator and an optional era suffix: "dmy4-"
// gives "%d-%m-%iY" and the order day, month, year. The outputs are written only on success.
int date_parse_dbdate(const char* dbdate, char* format, size_t format_size, int order[3],
                      int* era_kind) {
  if (dbdate == nullptr || *dbdate == 0) return DATE_E_FORMAT;
  const char* p = dbdate;
  int comps[3] = {0, 0, 0};
  int year_digits = 4;
  int n = 0;
  int kind = 0;
  char era_style = 0;  // 'C' for the era name, 'g' for the era's second text
  bool seen[4] = {false, false, false, false};
  while (n < 3 && *p) {
    char c = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    int comp = 0;
    if (c == 'D') {
      comp = DATE_ORDER_DAY;
      p++;
    } else if (c == 'M') {
      comp = DATE_ORDER_MONTH;
      p++;
    } else if (c == 'Y') {
      char d = static_cast<char>(toupper(static_cast<unsigned char>(p[1])));
      if (d == '2' || d == 'Y') year_digits = 2;
      else if (d == '4') year_digits = 4;
      else return DATE_E_FORMAT;
      comp = DATE_ORDER_YEAR;
      p += 2;
    } else if ((c == 'E' || c == 'G' || c == 'N') &&
               toupper(static_cast<unsigned char>(p[1])) == 'Y') {
      kind = c == 'N' ? 1 : 3;
      era_style = c == 'E' ? 'C' : 'g';
      comp = DATE_ORDER_YEAR;
      p += 2;
      // The digit count is optional here, unlike after a plain Y, and stays 4 when left out:
      // "EYMD" gives "%EC%04.4Ey/%m/%d".
      char d = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
      if (d == '2' || d == 'Y') {
        year_digits = 2;
        p++;
      } else if (d == '4') {
        year_digits = 4;
        p++;
      }
    } else {
      break;
    }
    // With repeats refused, three components found means one day, one month and one year.
    if (seen[comp]) return DATE_E_FORMAT;
    seen[comp] = true;
    comps[n++] = comp;
  }
  if (n != 3) return DATE_E_FORMAT;
  char sep = '/';
  // '0' stands for no separator: "Y4MD0" gives "%iY%m%d".
  if (*p == ',' || *p == '-' || *p == '.' || *p == '/' || *p == '0') sep = *p++;
  if (*p) {
    char a = static_cast<char>(toupper(static_cast<unsigned char>(p[0])));
    char b = p[1];
    if ((a == 'C' || a == 'J') && (b == '1' || b == '2')) {
      // The suffix overrides an era taken from the component and turns a plain year into an era
      // year: "MDY2/C2" gives "%m/%d/%EC%02.2Ey".
      kind = a == 'C' ? 2 : 1;
      era_style = b == '2' ? 'C' : 'g';
      p += 2;
    }
  }
  if (*p) return DATE_E_FORMAT;
  std::string f;
  for (int i = 0; i < 3; i++) {
    if (i > 0 && sep != '0') f += sep;
    switch (comps[i]) {
      case DATE_ORDER_DAY: f += "%d"; break;
      case DATE_ORDER_MONTH: f += "%m"; break;
      default:
        if (era_style) {
          f += era_style == 'C' ? "%EC" : "%Eg";
          f += year_digits == 2 ? "%02.2Ey" : "%04.4Ey";
        } else {
          f += year_digits == 2 ? "%iy" : "%iY";
        }
    }
  }
  if (f.size() + 1 > format_size) return DATE_E_FORMAT;
  memcpy(format, f.c_str(), f.size() + 1);
  for (int i = 0; i < 3; i++) order[i] = comps[i];
  *era_kind = kind;
  return 0;
}

int date_settings_init(void) {
  // Kept outside the record, so the numbering goes on after date_settings_forget.
  static unsigned generation = 0;
  tqtypes::DateSettings s;
  // Set even when DBDATE proves bad, so date_settings does not build again on every call.
  s.built = true;
  s.generation = ++generation;
  const types_locale_ops* loc = types_locale();
  const char* dbdate = types_setting("DBDATE");
  const char* cx_date = types_setting("CX_DATE");
  int rc = 0;
  if (dbdate != nullptr) {
    char fmt[64];
    // A bad DBDATE does not fall back to CX_DATE or the locale; the names are still loaded and the
    // status is kept for date_settings_status.
    rc = date_parse_dbdate(dbdate, fmt, sizeof fmt, s.order, &s.era_kind);
    if (rc == 0) {
      s.format = fmt;
      s.has_format = true;
      s.order_known = true;
    }
  } else if (cx_date != nullptr) {
    // The component order is not worked out from a format given this way or by the locale.
    s.format = cx_date;
    s.has_format = true;
  } else {
    const char* dfmt = loc->time_is_en_us() ? nullptr : loc->date_format();
    if (dfmt != nullptr && *dfmt) {
      s.format = dfmt;
      s.has_format = true;
    } else {
      s.format = "%m/%d/%iY";
      s.has_format = true;
      s.order_known = true;
      s.order[0] = DATE_ORDER_MONTH;
      s.order[1] = DATE_ORDER_DAY;
      s.order[2] = DATE_ORDER_YEAR;
    }
  }
  const char* cal = loc->calendar_name();
  s.gregorian = cal != nullptr && strcmp(cal, "gregorian") == 0;
  // Every month name of the calendar (a leap month has a name of its own).
  for (int i = 1; i <= 64; i++) {
    const char* a = loc->month_name(0, i);
    const char* f = loc->month_name(1, i);
    // One missing name is tolerated, as add skips null; only an index with neither name ends the
    // list.
    if (a == nullptr && f == nullptr) break;
    s.month_abbr.add(a, i);
    s.month_full.add(f, i);
  }
  for (int i = 1;; i++) {
    const char* a = loc->era_name(0, i);
    const char* f = loc->era_name(1, i);
    if (a == nullptr && f == nullptr) break;
    s.era_abbr.add(a, i);
    s.era_full.add(f, i);
  }
  if (s.gregorian) {
    static const char* const ab[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char* const full[12] = {"january",   "february", "march",    "april",
                                         "may",       "june",     "july",     "august",
                                         "september", "october",  "november", "december"};
    // The English names come after the locale's, so a name the locale already uses keeps the
    // locale's number.
    for (int i = 0; i < 12; i++) {
      s.month_abbr.add(ab[i], i + 1);
      s.month_full.add(full[i], i + 1);
    }
  }
  tqtypes::g_settings = s;
  tqtypes::g_settings_status = rc;
  tqtypes::thread_state().date_width = -1;
  return rc;
}

int date_settings_get(const char** format, int order[3], int* era_kind) {
  const tqtypes::DateSettings& s = tqtypes::date_settings();
  if (!s.has_format) return DATE_E_FORMAT;
  // Points into the shared record, so it holds only until the settings are next built or
  // forgotten.
  if (format) *format = s.format.c_str();
  if (order) {
    for (int i = 0; i < 3; i++) order[i] = s.order_known ? s.order[i] : 0;
  }
  if (era_kind) *era_kind = s.era_kind;
  return 0;
}

int date_century(int month, int day, int yy) {
  int c = types_locale()->century(month, day, yy, tqtypes::century_rule());
  if (c >= 0) return c;
  // A negative result carries an error number with its sign turned; the -1 of c_century, for one,
  // becomes DATE_E_TEXT.
  switch (-c) {
    case 27: return DATE_E_DAY;
    case 30: return DATE_E_MONTH;
    case 31: return DATE_E_YEAR;
    default: return DATE_E_TEXT;
  }
}

}  // extern "C"
