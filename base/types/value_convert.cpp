// Conversions of a typed value to each SQL type.  Every conversion starts
// the thread's conversion status at 0 and leaves its error there; a failed
// or NULL conversion returns the NULL pattern of its result type.
#include <math.h>
#include <string.h>

#include <new>
#include <string>

#include "base/types/display.h"
#include "base/types/typed_value.h"
#include "base/types/types_seam.h"

namespace {

// Reads a typed_value by its base type and turns it into the type asked for, with the outcome left
// in the thread's conversion status. Conversions build on one another: value_to_smallint narrows
// value_to_int, which takes text, floating and decimal values through value_to_decimal, and
// value_to_date falls back on value_to_int for numbers. Each of these sets the status to 0 on
// entry, so an outer conversion must test it straight after the inner call. to_decimal and to_dt
// hold the work shared by the decimal pair and by the DATETIME and INTERVAL pair.
int base_type(const typed_value* v) { return v->type & 0xFF & ~SQL_TYPE_FLAGS; }

bool is_text(int t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_NCHAR || t == SQL_NVARCHAR;
}

bool is_blob(int t) { return t == SQL_BYTE || t == SQL_TEXT; }

std::string text_of(const typed_value* v) {
  if (v->v.text.ptr == nullptr) return std::string();
  return std::string(v->v.text.ptr, v->v.text.len);
}

double null_double() {
  double d;
  // All bits set is a NaN, which is unequal even to itself, so value_is_null compares the bits and
  // not the number.
  memset(&d, 0xFF, sizeof d);
  return d;
}

}  // namespace

extern "C" {

void value_init(typed_value* v, int type) {
  memset(v, 0, sizeof *v);
  v->type = static_cast<int16_t>(type & ~SQL_TYPE_FLAGS);
  // The negative indicator alone makes the value NULL. The blob bit below keeps a BYTE or TEXT
  // value NULL even after the indicator is cleared.
  v->indicator = -1;
  v->v.blob.flags[1] = BLOB_NULL_BIT;
}

int value_is_null(const typed_value* v) {
  // A negative indicator settles the matter before the data is looked at. Otherwise the type's own
  // NULL pattern decides; text has none, so only the indicator can make it NULL.
  if (v->indicator < 0) return 1;
  switch (base_type(v)) {
    case SQL_SMALLINT: return v->v.integer == -32768;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: return v->v.integer == INT32_MIN;
    case SQL_FLOAT: {
      uint64_t b;
      memcpy(&b, &v->v.dbl, sizeof b);
      return b == ~0ull;
    }
    case SQL_SMALLFLOAT: {
      uint32_t b;
      memcpy(&b, &v->v.flt, sizeof b);
      return b == ~0u;
    }
    case SQL_DECIMAL:
    case SQL_MONEY:
    case SQL_DATETIME:
    case SQL_INTERVAL: return v->v.dec.sign == DECIMAL_SIGN_NULL;
    case SQL_BYTE:
    case SQL_TEXT: return (v->v.blob.flags[1] & BLOB_NULL_BIT) != 0;
    default: return 0;
  }
}

int value_set_null(int type, void* area) {
  // Codes 0 to 16 are SQL types and are mapped to host codes here, while larger codes are used as
  // they come. Entry 2 gives 103, which stores INT32_MIN; entry 9 gives 0, which no case takes, so
  // it ends in VAL_E_CONVERT.
  static const int host_of_sql[17] = {100, 101, 103, 105, 104, 107, 103, 110, 111,
                                      0,   112, 113, 113, 114, 115, 100, 114};
  int t = type & 0xFF & ~SQL_TYPE_FLAGS;
  if (t <= 16) t = host_of_sql[t];
  if (t == 102) t = 103;
  // The area is written bytewise or by memcpy, so it needs no alignment, but it must have room for
  // the whole host type.
  unsigned char* p = static_cast<unsigned char*>(area);
  switch (t) {
    case 100:
    case 108:
    case 109:
    case 114:
    case 116: p[0] = 0; return 0;
    case 101: {
      int16_t n = -32768;
      memcpy(p, &n, sizeof n);
      return 0;
    }
    case 103:
    case 110: {
      int32_t n = INT32_MIN;
      memcpy(p, &n, sizeof n);
      return 0;
    }
    case 104: memset(p, 0xFF, 4); return 0;
    case 105: memset(p, 0xFF, 8); return 0;
    case 107:
    case 111: {
      decimal_value d;
      decimal_set_null(&d);
      memcpy(p, &d, sizeof d);
      return 0;
    }
    case 112:
    case 115: {
      datetime_value dt;
      // The value is read first so that its qualifier survives; only the decimal part becomes
      // NULL.
      memcpy(&dt, p, sizeof dt);
      decimal_set_null(&dt.dec);
      memcpy(p, &dt, sizeof dt);
      return 0;
    }
    default:
      // 113 (a BYTE/TEXT locator) is the runtime's own record.
      return VAL_E_CONVERT;
  }
}

int32_t value_to_int(const typed_value* v);

int value_to_smallint(const typed_value* v) {
  types_status_set(0);
  if (value_is_null(v)) {
    // A value whose indicator says it is present but which holds -32768 is reported as an error. A
    // NULL by indicator returns the same number with status 0.
    if (v->indicator >= 0 && base_type(v) == SQL_SMALLINT) {
      types_status_set(VAL_E_SMALLINT);
    }
    return -32768;
  }
  int t = base_type(v);
  if (is_blob(t)) {
    types_status_set(VAL_E_BLOB);
    return -32768;
  }
  if (t == SQL_SMALLINT) return v->v.integer;
  int32_t n = value_to_int(v);
  if (types_status_get() != 0 || n == INT32_MIN) return -32768;
  // -32768 is the NULL pattern, so the lowest result is -32767. An INTEGER of 40000 gives
  // VAL_E_SMALLINT.
  if (n < -32767 || n > 32767) {
    types_status_set(VAL_E_SMALLINT);
    return -32768;
  }
  return n;
}

int32_t value_to_int(const typed_value* v) {
  types_status_set(0);
  int t = base_type(v);
  // Only the indicator is tested here, not value_is_null, so that the integer cases below can
  // treat a stored NULL pattern in their own way.
  if (v->indicator < 0) return INT32_MIN;
  switch (t) {
    case SQL_SMALLINT:
      // The SMALLINT pattern has to be widened to the INTEGER one, or NULL would come out as the
      // number -32768. The status stays 0, unlike for INT32_MIN in the next case.
      if (v->v.integer == -32768) return INT32_MIN;
      return v->v.integer;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE:
      if (v->v.integer == INT32_MIN) types_status_set(VAL_E_INTEGER);
      return v->v.integer;
    case SQL_BYTE:
    case SQL_TEXT: types_status_set(VAL_E_BLOB); return INT32_MIN;
    default: break;
  }
  decimal_value d;
  int rc = value_to_decimal(v, &d);
  // value_to_decimal has already left its error in the status, so it is not set again.
  if (rc != 0) return INT32_MIN;
  int32_t n = 0;
  if (decimal_to_long(&d, &n) != 0) {
    types_status_set(VAL_E_INTEGER);
    return INT32_MIN;
  }
  return n;
}

date_value value_to_date(const typed_value* v) {
  types_status_set(0);
  if (value_is_null(v)) return DATE_NULL;
  int t = base_type(v);
  date_value d = DATE_NULL;
  if (is_text(t)) {
    std::string s;
    try {
      s = text_of(v);
    } catch (const std::bad_alloc&) {
      types_status_set(BASE_E_NOMEM);
      return DATE_NULL;
    }
    // Only the exact lower-case word, with no blanks around it, goes to date_today; other text is
    // parsed as a date.
    int rc = s == "today" ? date_today(&d) : date_from_text(s.c_str(), &d);
    if (rc != 0) {
      types_status_set(rc);
      return DATE_NULL;
    }
  } else if (t == SQL_DATETIME) {
    // For DATETIME and INTERVAL values the length field carries the qualifier.
    datetime_value dt{v->length, v->v.dec};
    int rc = datetime_to_date(&dt, &d);
    if (rc != 0) {
      types_status_set(rc);
      return DATE_NULL;
    }
  } else if (is_blob(t)) {
    types_status_set(VAL_E_BLOB);
    return DATE_NULL;
  } else {
    // Any other type is taken as a day number by way of value_to_int, whose status tells a failure
    // from a result.
    d = value_to_int(v);
    if (types_status_get() != 0) return DATE_NULL;
  }
  // Checked for every source, so text and DATETIME results must lie in the range as well.
  // DATE_NULL is let through as NULL without an error.
  if (d != DATE_NULL && (d < DATE_MIN || d > DATE_MAX)) {
    types_status_set(VAL_E_DATE_RANGE);
    return DATE_NULL;
  }
  return d;
}

double value_to_double(const typed_value* v) {
  types_status_set(0);
  if (value_is_null(v)) return null_double();
  int t = base_type(v);
  switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NCHAR:
    case SQL_NVARCHAR: {
      std::string s = text_of(v);
      double d = 0;
      int rc = double_from_text(s.c_str(), &d);
      if (rc != 0) {
        types_status_set(rc);
        return null_double();
      }
      return d;
    }
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: return v->v.integer;
    case SQL_FLOAT: return v->v.dbl;
    case SQL_SMALLFLOAT: return v->v.flt;
    case SQL_DECIMAL:
    case SQL_MONEY: {
      double d = 0;
      if (decimal_to_double(&v->v.dec, &d) != 0) {
        types_status_set(VAL_E_DOUBLE);
        return null_double();
      }
      return d;
    }
    case SQL_BYTE:
    case SQL_TEXT: types_status_set(VAL_E_BLOB); return null_double();
    // DATETIME and INTERVAL values have no double form and end here.
    default: types_status_set(VAL_E_CONVERT); return null_double();
  }
}

// Returns 0.0 with the flag set in place of the NaN pattern. Failures set the flag too, so a
// caller tells them from a true NULL by the status.
double value_to_double_nullable(const typed_value* v, int* is_null) {
  types_status_set(0);
  *is_null = 0;
  if (value_is_null(v)) {
    *is_null = 1;
    return 0.0;
  }
  if (is_text(base_type(v))) {
    // Text with no character other than blanks counts as NULL, which includes empty text and a
    // null pointer. The range from tab to carriage return also covers line feed, vertical tab and
    // form feed.
    bool blank = true;
    for (uint16_t i = 0; v->v.text.ptr && i < v->v.text.len; i++) {
      char c = v->v.text.ptr[i];
      if (!(c == ' ' || (c >= '\t' && c <= '\r'))) blank = false;
    }
    if (blank) {
      *is_null = 1;
      return 0.0;
    }
  }
  double d = value_to_double(v);
  if (types_status_get() != 0) {
    *is_null = 1;
    return 0.0;
  }
  return d;
}

static int to_decimal(const typed_value* v, decimal_value* out, bool money) {
  types_status_set(0);
  // Set first, so that a return for NULL, BYTE, TEXT or an unsupported type leaves NULL in the
  // result.
  decimal_set_null(out);
  if (value_is_null(v)) return 0;
  int t = base_type(v);
  int rc = 0;
  switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NCHAR:
    case SQL_NVARCHAR: {
      std::string s = text_of(v);
      if (money) {
        // Money text is cut to its first 80 characters before it is normalised into the 96-byte
        // buffer.
        if (s.size() > 80) s.resize(80);
        char plain[96];
        if (money_text_normalise(s.c_str(), static_cast<int>(s.size()), plain, sizeof plain) != 0) {
          // A refused DBMONEY setting is reported ahead of the text itself, since the text was
          // read under that setting.
          int refused = dbmoney_status();
          return types_status_set(refused != 0 ? refused : VAL_E_NOTNUM);
        }
        s = plain;
      }
      rc = decimal_from_text(s.c_str(), static_cast<int>(s.size()), out);
      if (rc != 0) {
        decimal_set_null(out);
        // Failures other than lack of memory all become VAL_E_NOTNUM for text.
        return types_status_set(rc == BASE_E_NOMEM ? rc : VAL_E_NOTNUM);
      }
      return 0;
    }
    case SQL_SMALLINT: rc = decimal_from_short(v->v.integer, out); break;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: rc = decimal_from_long(v->v.integer, out); break;
    case SQL_FLOAT: rc = decimal_from_double(v->v.dbl, out); break;
    case SQL_SMALLFLOAT: rc = decimal_from_float(v->v.flt, out); break;
    case SQL_DECIMAL:
    case SQL_MONEY: *out = v->v.dec; return 0;
    case SQL_BYTE:
    case SQL_TEXT: return types_status_set(VAL_E_BLOB);
    default: return types_status_set(VAL_E_CONVERT);
  }
  if (rc != 0) {
    decimal_set_null(out);
    return types_status_set(rc);
  }
  return 0;
}

int value_to_decimal(const typed_value* v, decimal_value* out) { return to_decimal(v, out, false); }

int value_to_decimal2(const typed_value* v, decimal_value* out) { return to_decimal(v, out, true); }

static int to_dt(const typed_value* v, decimal_value* out, dt_qualifier* outq, dt_qualifier q,
                 bool interval) {
  types_status_set(0);
  decimal_set_null(out);
  int t = base_type(v);
  // A qualifier of 0 asks for the value's own. It is stored before the NULL test, so a NULL result
  // still carries its qualifier.
  if (q == 0) q = v->length;
  *outq = q;
  if (value_is_null(v)) return 0;
  if (is_text(t)) {
    std::string s = text_of(v);
    if (interval) {
      interval_value r;
      int rc = interval_from_text(s.c_str(), &r, q);
      if (rc == 0) *out = r.dec;
      return types_status_set(rc);
    }
    datetime_value r;
    int rc = datetime_from_text(s.c_str(), &r, q);
    if (rc == 0) *out = r.dec;
    return types_status_set(rc);
  }
  if (is_blob(t)) return types_status_set(VAL_E_BLOB);
  if (!interval && t == SQL_DATE) {
    datetime_value r;
    int rc = datetime_from_date(v->v.integer, &r, q);
    if (rc == 0) *out = r.dec;
    return types_status_set(rc);
  }
  if (!interval && t == SQL_DATETIME) {
    // Both qualifiers are checked first, then the digits against the source qualifier, and only
    // then is the value extended to the one asked for.
    if (qualifier_valid(0, v->length) != 0 || qualifier_valid(0, q) != 0) {
      return types_status_set(VAL_E_QUALIFIER);
    }
    int rc = datetime_check(&v->v.dec, v->length, 1);
    if (rc != 0) return types_status_set(rc);
    datetime_value src{v->length, v->v.dec}, r;
    rc = datetime_extend(&src, &r, q);
    if (rc == 0) *out = r.dec;
    return types_status_set(rc);
  }
  if (interval && t == SQL_INTERVAL) {
    interval_value src{v->length, v->v.dec}, r;
    int rc = interval_convert(&src, &r, q);
    if (rc == 0) *out = r.dec;
    return types_status_set(rc);
  }
  // The decimal is taken as an interval already laid out for q: it is checked against q and copied
  // unchanged, with no conversion between units.
  if (interval && t == SQL_DECIMAL) {
    if (qualifier_valid(1, q) != 0) return types_status_set(VAL_E_QUALIFIER);
    int rc = datetime_check(&v->v.dec, q, 0);
    if (rc != 0) return types_status_set(rc);
    *out = v->v.dec;
    return 0;
  }
  return types_status_set(VAL_E_CONVERT);
}

int value_to_datetime(const typed_value* v, datetime_value* out, dt_qualifier q) {
  return to_dt(v, &out->dec, &out->qualifier, q, false);
}

int value_to_interval(const typed_value* v, interval_value* out, dt_qualifier q) {
  return to_dt(v, &out->dec, &out->qualifier, q, true);
}

// A negative length means the text ends at its zero byte. With size 0 nothing is written, not even
// the terminator.
void text_copy_rtrim(const char* text, int length, char* buffer, size_t size) {
  if (size == 0) return;
  size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
  while (n > 0 && text[n - 1] == ' ') n--;
  // Cutting comes after trimming, so a cut can leave a blank at the end: "a b" into 3 bytes gives
  // "a ".
  if (n > size - 1) n = size - 1;
  memcpy(buffer, text, n);
  buffer[n] = 0;
}

// Empty text counts as blank and gives 1.
int text_is_blank(const char* text) {
  for (; *text; text++) {
    char c = *text;
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return 0;
  }
  return 1;
}

}  // extern "C"
