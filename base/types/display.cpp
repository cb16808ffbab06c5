// Display widths, memory sizes and names of the SQL types, and the
// fixed-width display text of a typed value.
#include "base/types/display.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/types/dt_format.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"

namespace {

// Leaves the plain type code: the low byte without its flag bits, so the switches and the name
// table below work on one code per type.
int base(int t) { return t & 0xFF & ~SQL_TYPE_FLAGS; }

// Reads the length word as digit count in the high byte, then start and end unit in one nibble
// each. Unit codes step by two, so half their distance is the number of separators. Start 0, end 4
// with 8 digits gives 8 + 2 = 10 columns.
int datetime_width(int length_word, bool interval) {
  int start = (length_word >> 4) & 0xF, end = length_word & 0xF;
  int digits = (length_word >> 8) & 0xFF;
  // End codes above 10 are fractions of differing length; all count as unit 12, since one point
  // precedes them however many digits follow. Start 0, end 13 with 17 digits gives 17 + 6 = 23.
  int end_units = end > 10 ? 12 : end;
  // A value that starts at the fraction has no separator between units but still shows its point,
  // hence the extra column. An interval adds one more for its sign.
  int w = digits + (end_units - start) / 2 + (start >= 12 ? 1 : 0);
  return interval ? w + 1 : w;
}

// The measured width is kept per thread, with a negative value meaning not yet measured. The two
// failure returns, 10 and 0, are not stored, so a later call tries again.
int date_width() {
  tqtypes::ThreadState& ts = tqtypes::thread_state();
  if (ts.date_width >= 0) return ts.date_width;
  if (types_locale()->ensure() != 0) return 10;
  const char* format = nullptr;
  if (date_settings_get(&format, nullptr, nullptr) != 0) return 0;
  int w = types_locale()->time_format_measure(format);
  // A failed measurement is stored as 0, because a negative value would read as not yet measured.
  if (w < 0) w = 0;
  ts.date_width = w;
  return w;
}

void rtrim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Builds the text of a non-character value; 0 or a status.
int build_text(const typed_value* v, int width, std::string* out) {
  int t = base(v->type);
  // Width 0 (natural length) and widths over 80 both work in 80 columns, which keeps the
  // fixed-point writers within the 128 bytes of work.
  int room = width > 0 && width <= 80 ? width : 80;
  char work[128];
  switch (t) {
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_SERIAL:
      snprintf(work, sizeof work, "%d", static_cast<int>(v->v.integer));
      *out = work;
      return 0;
    case SQL_FLOAT: {
      double d = v->v.dbl;
      double m = fabs(d);
      // Magnitudes in this range go through a decimal; larger and smaller ones are printed in
      // exponent form below. NaN fails both comparisons and also ends up there.
      if (d == 0 || (m >= 1e-129 && m <= 1e125)) {
        decimal_value dec;
        if (decimal_from_double(d, &dec) != 0) return DISPLAY_E_OVERFLOW;
        if (decimal_to_fixed_float(&dec, work, room, 16) != 0) return DISPLAY_E_OVERFLOW;
        // The writer fills exactly room bytes and adds no terminator, so the length is given here
        // and the padding is trimmed afterwards.
        std::string s(work, static_cast<size_t>(room));
        rtrim(s);
        *out = s;
        return 0;
      }
      int k = 6;
      // Narrow columns give up fraction digits. Width 12 with a positive value leaves k = 12 - 7 -
      // 1 = 4, as in 1.2345e+200, 11 characters. Below two digits the fraction goes altogether,
      // and its point with it.
      if (width > 0 && width < k + 9) {
        k = width - 7 - (d < 0 ? 1 : 0) - 1;
        if (k < 2) k = 0;
      }
      char fmt[16];
      snprintf(fmt, sizeof fmt, "%%.%de", k);
      snprintf(work, sizeof work, fmt, d);
      // Infinity and NaN print as words without an e, which is how they are told apart from
      // numbers here.
      if (strchr(work, 'e') == nullptr) return DEC_E_DBLRANGE;  // not a finite number
      std::string s = work;
      const std::string& point = tqtypes::numbers().num_point;
      size_t dot = s.find('.');
      if (dot != std::string::npos) s.replace(dot, 1, point);
      *out = s;
      return 0;
    }
    case SQL_SMALLFLOAT: {
      decimal_value dec;
      if (decimal_from_float(v->v.flt, &dec) != 0) return DISPLAY_E_OVERFLOW;
      if (decimal_to_fixed_float(&dec, work, room, 16) != 0) return DISPLAY_E_OVERFLOW;
      std::string s(work, static_cast<size_t>(room));
      rtrim(s);
      *out = s;
      return 0;
    }
    case SQL_DECIMAL: {
      int scale = v->length & 0xFF;
      // Scale 255 marks a floating decimal: 16 places are asked for, and the writer reduces them
      // when the room is short.
      int places = scale == 0xFF ? 16 : scale;
      if (decimal_to_fixed(&v->v.dec, work, room, places) != 0) return DISPLAY_E_OVERFLOW;
      std::string s(work, static_cast<size_t>(room));
      rtrim(s);
      size_t b = s.find_first_not_of(' ');
      *out = b == std::string::npos ? std::string() : s.substr(b);
      return 0;
    }
    case SQL_MONEY: {
      const tqtypes::NumberSettings& ns = tqtypes::numbers();
      if (ns.status != 0) return ns.status;
      // The currency texts in front and behind take their columns first; the number has to fit in
      // what remains.
      int avail = room - static_cast<int>(ns.front.size() + ns.back.size());
      if (avail < 1) return DISPLAY_E_OVERFLOW;
      int scale = v->length & 0xFF;
      int places = scale == 0xFF ? money_default_places() : scale;
      std::string number;
      if (ns.loaded == 1) {
        if (decimal_to_fixed(&v->v.dec, work, avail, places) != 0) return DISPLAY_E_OVERFLOW;
        number.assign(work, static_cast<size_t>(avail));
        rtrim(number);
      } else {
        // The locale's money formatter, without symbol and grouping, with
        // as many fraction digits as fit.  The amount's digits come from
        // the decimal itself (a double would lose them past 15 or so);
        // the formatter gives the frame of signs and parentheses around
        // them, by formatting 1 or -1.
        int int_digits = decimal_integer_digits(&v->v.dec);
        // An amount below one has no integer digits but is written with a 0 before the point, so
        // it takes one column.
        if (int_digits < 1) int_digits = 1;
        bool negative = v->v.dec.sign == DECIMAL_SIGN_NEGATIVE;
        int fixed = int_digits + (negative ? 1 : 0);
        int k = places;
        // Fraction digits give way to the integer part. With 8 columns, -12345.67 needs 5 digits,
        // a sign, a one-byte point and 2 places, 9 in all, so k becomes 1.
        if (fixed + static_cast<int>(ns.mon_point.size()) + k > avail) {
          k = avail - fixed - static_cast<int>(ns.mon_point.size());
          if (k < 0) k = 0;
        }
        std::string digits;
        // The full 80 columns are used because k is already fitted; a tighter width could make the
        // writer drop places or change to exponent form on its own.
        if (decimal_to_fixed(&v->v.dec, work, 80, k) != 0) return DISPLAY_E_OVERFLOW;
        digits.assign(work, 80);
        rtrim(digits);
        size_t b = digits.find_first_not_of(' ');
        digits = b == std::string::npos ? std::string() : digits.substr(b);
        if (digits.find('e') != std::string::npos) return DISPLAY_E_OVERFLOW;
        // The sign is taken from the text, not from the value: -0.004 to two places is written
        // 0.00 without a minus and must get the positive frame.
        bool shown_negative = !digits.empty() && digits[0] == '-';
        if (shown_negative) digits.erase(0, 1);
        // The numeric point stays: money_decorate makes it the monetary one.
        char frame[128];
        int err = 0;
        if (types_locale()->money_format(frame, sizeof frame, "%^!.0n", shown_negative ? -1.0 : 1.0,
                                         &err) < 0) {
          return DISPLAY_E_OVERFLOW;
        }
        std::string f = frame;
        // The single 1 marks where the digits go: a frame of (1) and digits 12.50 give (12.50).
        // With no 1, or a second one, the place is not known and the call fails.
        size_t one = f.find('1');
        if (one == std::string::npos || f.find('1', one + 1) != std::string::npos)
          return DEC_E_DBLRANGE;
        number = f.substr(0, one) + digits + f.substr(one + 1);
      }
      char decorated[256];
      if (money_decorate(number.c_str(), decorated, sizeof decorated) != 0)
        return DISPLAY_E_OVERFLOW;
      *out = decorated;
      return 0;
    }
    case SQL_DATE: {
      char buf[256];
      int rc = date_to_text(v->v.integer, buf, sizeof buf);
      if (rc != 0) return rc;
      *out = buf;
      return 0;
    }
    case SQL_DATETIME: {
      char buf[256];
      datetime_value dt{v->length, v->v.dec};
      int rc = datetime_to_text(&dt, buf, sizeof buf);
      if (rc != 0) return rc;
      *out = buf;
      return 0;
    }
    case SQL_INTERVAL: {
      char buf[256];
      interval_value iv{v->length, v->v.dec};
      int rc = interval_to_text(&iv, buf, sizeof buf);
      if (rc != 0) return rc;
      *out = buf;
      return 0;
    }
    // Character values are handled in value_to_text before this call; BYTE and TEXT have no text
    // form and end here.
    default: return VAL_E_CONVERT;
  }
}

// Writes at most size bytes, and a terminator only when the buffer has a byte beyond width. The
// width must not be negative, as it is converted to an unsigned size.
int fill(char* buffer, size_t size, int width, char c) {
  size_t n = static_cast<size_t>(width) < size ? static_cast<size_t>(width) : size;
  memset(buffer, c, n);
  if (size > static_cast<size_t>(width)) buffer[width] = 0;
  return 0;
}

}  // namespace

extern "C" {

// The meaning of n follows the type: a byte length, precision and scale, or a qualifier. The
// integer widths fit -32768 and -2147483648. A result of 0 stands for an unknown type or a locale
// that could not be loaded.
int type_display_width(int type, int n) {
  switch (base(type)) {
    case SQL_CHAR:
    case SQL_NCHAR:
    case SQL_BYTE:
    case SQL_TEXT: return n & 0xFFFF;
    case SQL_SMALLINT: return 6;
    case SQL_INTEGER:
    case SQL_SERIAL: return 11;
    case SQL_FLOAT:
    case SQL_SMALLFLOAT: return 14;
    case SQL_DECIMAL: {
      if (types_locale()->ensure() != 0) return 0;
      int p = (n >> 8) & 0xFF, s = n & 0xFF;
      int pw = tqtypes::numbers().num_point_width;
      if (s == 0xFF) return p + pw + 4;
      // Precision, point and sign, plus a leading zero when all digits are fraction digits:
      // precision 5 with scale 5 needs 8 columns for -0.12345.
      return p + pw + 1 + (p == s ? 1 : 0);
    }
    case SQL_MONEY: {
      if (types_locale()->ensure() != 0) return 0;
      int p = (n >> 8) & 0xFF, s = n & 0xFF;
      const tqtypes::NumberSettings& ns = tqtypes::numbers();
      return p + static_cast<int>(ns.front.size() + ns.back.size()) + ns.mon_point_width + 1 +
             (p == s ? 1 : 0);
    }
    case SQL_DATE: return date_width();
    case SQL_DATETIME:
      // With this setting present the qualifier no longer decides the width, and a flat 80 columns
      // are reported.
      if (types_setting("CX_DATETIME") != nullptr) return 80;
      return datetime_width(n, false);
    case SQL_INTERVAL: return datetime_width(n, true);
    case SQL_VARCHAR:
    case SQL_NVARCHAR: return n & 0xFF;
    default: return 0;
  }
}

int type_memory_size(int type, int n) {
  int t = type & 0xFF & ~SQL_TYPE_FLAGS;
  // Codes from 100 up are a second numbering and are taken whole, without the masking that SQL
  // type codes get.
  if (type >= 100) t = type;
  switch (t) {
    case SQL_CHAR:
    case SQL_NCHAR: return (n & 0xFFFF) + 1;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE:
    case SQL_SMALLFLOAT: return 4;
    case SQL_FLOAT: return 8;
    case SQL_DECIMAL:
    // 22 bytes is a decimal_value: three 16-bit fields and 16 pair bytes. DATETIME and INTERVAL
    // add two bytes, as they carry a qualifier too.
    case SQL_MONEY: return 22;
    case SQL_DATETIME:
    case SQL_INTERVAL: return 24;
    case SQL_BYTE:
    case SQL_TEXT: return 64;
    case SQL_VARCHAR:
    case SQL_NVARCHAR: return (n & 0xFF) + 1;
    case 100:
    case 109:
    case 116: return (n & 0xFFFF) + 1;
    case 101: return 2;
    case 102:
    case 103:
    case 104:
    case 110: return 4;
    case 105: return 8;
    case 107:
    case 111: return 22;
    case 112:
    case 115: return 24;
    case 113: return TYPE_LOCATOR_SIZE;
    case 114: return (n & 0xFF) + 1;
    case 108: return n & 0xFFFF;
    default: return 0;
  }
}

const char* type_name(int type) {
  static const char* const names[17] = {"CHAR",     "SMALLINT", "INTEGER", "FLOAT",   "SMALLFLOAT",
                                        "DECIMAL",  "SERIAL",   "DATE",    "MONEY",   "",
                                        "DATETIME", "BYTE",     "TEXT",    "VARCHAR", "INTERVAL",
                                        "NCHAR",    "NVARCHAR"};
  int t = base(type);
  // The table is indexed by type code, so a new code needs its name at the matching position;
  // codes past the end give an empty name.
  return t <= 16 ? names[t] : "";
}

// Width 0 asks for the whole text with a terminator. A positive width fills exactly that many
// bytes, terminated only when size is larger. The left flag places non-character values; character
// values start at the left regardless.
int value_to_text(const typed_value* v, char* buffer, size_t size, int width, int left) {
  if (buffer == nullptr || size == 0 || width < 0) return DISPLAY_E_OVERFLOW;
  if (width > 0 && static_cast<size_t>(width) > size) {
    fill(buffer, size, static_cast<int>(size), '*');
    return DISPLAY_E_OVERFLOW;
  }
  types_status_set(0);
  int t = base(v->type);
  if (value_is_null(v)) {
    if (width == 0) buffer[0] = 0;
    else fill(buffer, size, width, ' ');
    return 0;
  }
  std::string text;
  bool is_char = t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_NCHAR || t == SQL_NVARCHAR;
  if (is_char) {
    const char* p = v->v.text.ptr ? v->v.text.ptr : "";
    size_t len = v->v.text.len;
    // Without a width, text that does not fit is replaced by stars and reported; with a width, the
    // character branch below shortens it and returns 0.
    if (width == 0) {
      // The whole value.
      if (len + 1 > size) {
        fill(buffer, size - 1, static_cast<int>(size - 1), '*');
        buffer[size - 1] = 0;
        return DISPLAY_E_OVERFLOW;
      }
      memcpy(buffer, p, len);
      buffer[len] = 0;
      return 0;
    }
    size_t w = static_cast<size_t>(width);
    size_t n = len < w ? len : w;
    // A character cut at the edge becomes blanks.
    size_t k = 0;
    if (n == len) {
      k = n;
    } else {
      const types_locale_ops* loc = types_locale();
      // Advances by whole characters. With width 5 and three-byte characters, k stops at 3 and the
      // last two columns stay blank. An invalid length counts as one byte, so the loop moves on.
      while (k < n) {
        int c = loc->char_length(p + k, len - k);
        if (c <= 0) c = 1;
        if (k + static_cast<size_t>(c) > n) break;
        k += static_cast<size_t>(c);
      }
    }
    memset(buffer, ' ', w);
    memcpy(buffer, p, k);
    if (size > w) buffer[w] = 0;
    return 0;
  }
  int rc = build_text(v, width, &text);
  if (rc != 0) {
    if (width > 0) fill(buffer, size, width, '*');
    else buffer[0] = 0;
    return types_status_set(rc);
  }
  if (width == 0) {
    if (text.size() + 1 > size) {
      fill(buffer, size - 1, static_cast<int>(size - 1), '*');
      buffer[size - 1] = 0;
      return DISPLAY_E_OVERFLOW;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
  }
  // Unlike character text, these values are not shortened, since a number missing some digits
  // would read as another number.
  if (text.size() > static_cast<size_t>(width)) {
    fill(buffer, size, width, '*');
    return types_status_set(DISPLAY_E_OVERFLOW);
  }
  memset(buffer, ' ', static_cast<size_t>(width));
  // Right alignment puts the spare columns in front: -42 in width 6 starts at offset 3.
  size_t at = left ? 0 : static_cast<size_t>(width) - text.size();
  memcpy(buffer + at, text.data(), text.size());
  if (size > static_cast<size_t>(width)) buffer[width] = 0;
  return 0;
}

}  // extern "C"
