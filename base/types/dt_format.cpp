// DATETIME format strings: resolution, picture conversion, the qualifier a
// format needs, and formatting through the locale's time formatter.
#include "base/types/dt_format.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/types/date_settings.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_errors.h"

namespace {

// Turns a DATETIME value into text under a format chosen at call time. datetime_format resolves
// the format into request->resolved, works out which fields it names, extends the value to just
// those fields, fills a types_tm and has the locale's time formatter write the text. Pictures from
// the caller and from DBTIME go through convert, which strips a trailing era mark and adds default
// widths; formats from CX_DATETIME or the locale are used as they stand. The resolved text is
// malloc'd, belongs to the request and must live until the formatter has returned.
int convert(const char* picture, std::string* out) {
  std::string pic = picture;
  char era = 0;  // 'g' for Eg, 'C' for EC
  if (pic.size() >= 2) {
    char a = static_cast<char>(toupper(static_cast<unsigned char>(pic[pic.size() - 2])));
    char b = pic[pic.size() - 1];
    if ((a == 'C' && b == '1') || (a == 'J' && b == '1')) era = 'g';
    else if (a == 'J' && b == '2') era = 'C';
    // The mark selects the era and is not text to print: %YC1 is cut to %Y and comes out as
    // %Eg%04.4Ey.
    if (era) pic.resize(pic.size() - 2);
  }
  std::string r;
  for (size_t i = 0; i < pic.size();) {
    if (pic[i] != '%') {
      r += pic[i++];
      continue;
    }
    r += '%';
    i++;
    if (i >= pic.size()) return FMT_E_FORMAT;
    if (pic[i] == '-') r += pic[i++];
    bool width = false;
    while (i < pic.size() && isdigit(static_cast<unsigned char>(pic[i]))) {
      r += pic[i++];
      width = true;
    }
    if (i < pic.size() && pic[i] == '.') {
      r += pic[i++];
      while (i < pic.size() && isdigit(static_cast<unsigned char>(pic[i]))) r += pic[i++];
      width = true;
    }
    // The picture ended inside a directive: %5 is reported as a width error, a lone % or %- as a
    // format error.
    if (i >= pic.size()) return width ? FMT_E_WIDTH : FMT_E_FORMAT;
    char c = pic[i++];
    if (width && !isalpha(static_cast<unsigned char>(c))) return FMT_E_WIDTH;
    // Default widths are added only when the picture gives none and has no era mark: %H becomes
    // %02H, while %5H keeps its 5.
    if (!width && !era && strchr("HIMRSTdmy", c) != nullptr) r += "02";
    if (!width && !era && c == 'Y') r += "04";
    if (c == 'F') {
      r += "iF";
      bool digit_after = i < pic.size() && isdigit(static_cast<unsigned char>(pic[i]));
      // r now ends in iF, so the third byte from its end is what stood before the directive. %F
      // becomes %iF2; %F3 becomes %iF3, as the next pass copies the 3; %.3F becomes %.3iF and
      // needs no digit added.
      char before = r.size() >= 3 ? r[r.size() - 3] : 0;
      if (!digit_after && (before == '%' || before == '.')) r += '2';
    } else if (era && c == 'Y') {
      r += era == 'g' ? "Eg%04.4Ey" : "EC%04.4Ey";
    } else if (era && c == 'y') {
      r += era == 'g' ? "Eg%02.2Ey" : "EC%02.2Ey";
    } else {
      r += c;
    }
  }
  *out = r;
  return 0;
}

// Uses malloc because the result is released with free(), by C callers too. Returns null when
// memory runs out.
char* dup(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The codes for the separate date and time fields all collapse into FMT_E_FIT, so a caller cannot
// tell which field was lacking. A code not listed becomes DT_E_FIELD.
int status_from_locale(int err) {
  switch (err) {
    case CX_E_NOTFOUND:
    case CX_E_CONV: return FMT_E_FORMAT;
    case CX_E2BIG: return FMT_E_NOBUF;
    case CX_E_NOMEM: return DATE_E_NOMEM;
    case CX_E_MIXEDCS: return LOC_ERR_STRUCTURE;
    case CX_E_ERA_FOUND: return DATE_E_MISMATCH;
    case CX_E_NO_POINT: return DT_E_NOPOINT;
    case CX_E_NO_FRACTION:
    case CX_E_NO_SECOND:
    case CX_E_NO_MINUTE:
    case CX_E_NO_HOUR:
    case CX_E_NO_MDAY:
    case CX_E_NO_WDAY:
    case CX_E_NO_MONTH:
    case CX_E_NO_YEAR:
    case CX_E_MISMATCH: return FMT_E_FIT;
    default: return DT_E_FIELD;
  }
}

}  // namespace

extern "C" {

// On any failure *format is left null, so the caller has nothing to free.
int datetime_picture_convert(const char* picture, char** format) {
  *format = nullptr;
  if (picture == nullptr) return FMT_E_MISSING;
  std::string r;
  int rc = convert(picture, &r);
  if (rc != 0) return rc;
  *format = dup(r);
  return *format ? 0 : DATE_E_NOMEM;
}

void datetime_format_release(datetime_format_request* request) {
  free(request->resolved);
  request->resolved = nullptr;
}

// Frees the previous result first, which lets a request be reused. It also means resolved must be
// null or a malloc'd pointer on entry, never uninitialised.
int datetime_format_resolve(datetime_format_request* request) {
  datetime_format_release(request);
  if (request->format != nullptr)
    return datetime_picture_convert(request->format, &request->resolved);
  const char* dbtime = types_setting("DBTIME");
  // The test is for null alone, so a DBTIME that is set but empty still wins and gives an empty
  // format.
  if (dbtime != nullptr) return datetime_picture_convert(dbtime, &request->resolved);
  const char* cx = types_setting("CX_DATETIME");
  std::string f;
  if (cx != nullptr) {
    f = cx;
  } else {
    if (types_locale()->ensure() != 0) return LOC_ERR_STRUCTURE;
    const char* loc = types_locale()->datetime_format();
    f = loc && *loc ? loc : "%iY-%m-%d %H:%M:%S";
  }
  request->resolved = dup(f);
  return request->resolved ? 0 : DATE_E_NOMEM;
}

int datetime_format_qualifier(const char* format) {
  // These start outside the range of the fields, so the first span() replaces both; end still at
  // -1 afterwards means no field was named.
  int start = 99, end = -1;
  auto span = [&](int s, int e) {
    if (s < start) start = s;
    if (e > end) end = e;
  };
  for (const char* p = format; *p;) {
    if (*p++ != '%') continue;
    if (*p == '-') p++;
    // -1 means not given. Only %F reads these, and each keeps the last digit of its run.
    int width_digit = -1, point_digit = -1;
    while (isdigit(static_cast<unsigned char>(*p))) width_digit = *p++ - '0';
    if (*p == '.') {
      p++;
      while (isdigit(static_cast<unsigned char>(*p))) point_digit = *p++ - '0';
    }
    char c = *p;
    // Stops on a % at the very end before p can step past the terminator.
    if (c == 0) break;
    p++;
    if ((c == 'E' || c == 'i') && (*p == 'y' || *p == 'Y')) {
      p++;
      span(DT_YEAR, DT_YEAR);
      continue;
    }
    // Skips the E modifier so that the letter after it picks the field; the era name %Eg matches
    // no case and adds none.
    if (c == 'E' && *p) c = *p++;
    if (c == 'i' && *p == 'F') c = *p++;
    switch (c) {
      case 'a':
      // A weekday depends on the complete date, so the name alone asks for year to day.
      case 'A': span(DT_YEAR, DT_DAY); break;
      case 'b':
      case 'B':
      case 'h':
      case 'm': span(DT_MONTH, DT_MONTH); break;
      case 'C':
      case 'Y':
      case 'y':
      case 'n':
      case 't': span(DT_YEAR, DT_YEAR); break;
      case 'D': span(DT_YEAR, DT_DAY); break;
      case 'd':
      case 'e':
      case 'u': span(DT_DAY, DT_DAY); break;
      case 'H':
      case 'I':
      case 'p': span(DT_HOUR, DT_HOUR); break;
      case 'M': span(DT_MINUTE, DT_MINUTE); break;
      case 'S': span(DT_SECOND, DT_SECOND); break;
      case 'R': span(DT_HOUR, DT_MINUTE); break;
      case 'T': span(DT_HOUR, DT_SECOND); break;
      case 'X':
      case 'c':
      case 'j':
      case 'r':
      case 'w':
      case 'x': span(DT_YEAR, DT_SECOND + 2); break;
      case 'F': {
        int n = 2;
        if (isdigit(static_cast<unsigned char>(*p))) {
          n = *p++ - '0';
          if (n < 1 || n > 5) return FMT_E_WIDTH;
        } else if (width_digit >= 0 || point_digit >= 0) {
          // Digits after the point win over the width: %.3iF asks for three fraction digits, and
          // with no digits at all n stays 2.
          n = point_digit >= 0 ? point_digit : width_digit;
          if (n < 1 || n > 5) return FMT_E_WIDTH;
        }
        span(DT_SECOND + n, DT_SECOND + n);
        break;
      }
      default: break;
    }
  }
  if (end < 0) return 0;
  // A format with fractions alone starts at DT_SECOND + n, which is brought to the one start code
  // DT_FRACTION.
  if (start > DT_SECOND) start = DT_FRACTION;
  // Each field counts two digits and a year four, hence the extra 2. Fractions alone count just
  // their own digits: %iF3 ends at DT_SECOND + 3 and gives 3.
  int digits = end - start + 2 + (start == DT_YEAR ? 2 : 0);
  if (start == DT_FRACTION) digits = end - DT_SECOND;
  return (digits << 8) | (start << 4) | end;
}

int datetime_format(const datetime_value* value, char* buffer, size_t length,
                    datetime_format_request* request) {
  int rc = types_locale()->ensure();
  if (rc != 0) return rc < 0 ? rc : LOC_ERR_STRUCTURE;
  if (buffer == nullptr) return FMT_E_NOBUF;
  buffer[0] = 0;
  rc = datetime_format_resolve(request);
  if (rc != 0) {
    datetime_format_release(request);
    return rc;
  }
  int q = datetime_format_qualifier(request->resolved);
  if (q < 0) {
    datetime_format_release(request);
    return q;
  }
  // A null value yields the empty text set above and status 0, but only after the format itself
  // has been accepted.
  if (value->dec.sign == DECIMAL_SIGN_NULL) {
    datetime_format_release(request);
    return 0;
  }
  types_tm tm;
  memset(&tm, 0, sizeof tm);
  // A format without fields, such as plain literal text, skips this and is written from the zeroed
  // tm.
  if (q != 0) {
    datetime_value ext;
    rc = datetime_extend(value, &ext, static_cast<dt_qualifier>(q));
    if (rc != 0) {
      datetime_format_release(request);
      return rc;
    }
    int64_t f[13];
    dt_fields_get(&ext.dec, ext.qualifier, f);
    tm.year = static_cast<int>(f[DT_YEAR]) - 1900;
    tm.month = static_cast<int>(f[DT_MONTH]) - 1;
    tm.mday = static_cast<int>(f[DT_DAY]);
    tm.hour = static_cast<int>(f[DT_HOUR]);
    tm.minute = static_cast<int>(f[DT_MINUTE]);
    tm.second = static_cast<int>(f[DT_SECOND]);
    tm.fraction = static_cast<int>(f[DT_FRACTION]);
    date_mdy mdy{static_cast<int16_t>(f[DT_MONTH]), static_cast<int16_t>(f[DT_DAY]),
                 static_cast<int16_t>(f[DT_YEAR])};
    date_value day = DATE_NULL;
    // Weekday and day of year are set only when the three fields form a real date; otherwise they
    // stay 0. yday counts from zero, so 1 January gives 0 and 1 February 31.
    if (date_from_mdy(&mdy, &day) == 0 && day != DATE_NULL) {
      tm.wday = date_weekday(day);
      date_mdy jan1{1, 1, mdy.year};
      date_value first = 0;
      date_from_mdy(&jan1, &first);
      tm.yday = day - first;
    }
  }
  int err = 0;
  // length leaves out the terminator, so the buffer must hold length + 1 bytes.
  int n = types_locale()->time_format(buffer, length + 1, request->resolved, &tm, &err);
  datetime_format_release(request);
  // A result of 0 can be a legitimately empty text, so it counts as a failure only together with
  // an error code.
  if (n == 0 && err != 0) {
    buffer[0] = 0;
    return status_from_locale(err);
  }
  return 0;
}

}  // extern "C"
