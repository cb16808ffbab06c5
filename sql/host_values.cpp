// Host variables to typed values and back, and the indicators held in
// host variables of any type.  A locator value (host type 113) keeps the
// locator's address in the text pointer of its typed value.
#include "sql/host_values.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "base/types/display.h"
#include "base/types/types_seam.h"
#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"

namespace {

bool is_char_host(int h) {
  return h == SQL_HOST_CHAR || h == SQL_HOST_FIXCHAR || h == SQL_HOST_STRING ||
         h == SQL_HOST_VARCHAR;
}

bool is_char_sql(int t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_NCHAR || t == SQL_NVARCHAR;
}

// SQL_HOST_INT is folded into SQL_HOST_LONG here, which is why the switches on the result in this
// file have no case for it.
int host_of(int type) {
  int t = type & SQLVAR_TYPE_MASK;
  if (t == SQL_HOST_INT) return SQL_HOST_LONG;
  if (t >= 0 && t <= 16) return sql_sqltype_to_ctype(t);
  return t;
}

// Bytes of a character host variable as a bind or value: up to the first
// NUL (at most the host length when it is above 0), the host length, or
// the whole string.
// -1 for a text longer than a value can hold (never cut silently).
int char_length(int h, const char* data, int host_length) {
  size_t n;
  // A FIXCHAR has no terminator: NUL bytes inside it count as data, and without a positive host
  // length it is empty.
  if (h == SQL_HOST_FIXCHAR) {
    n = host_length > 0 ? static_cast<size_t>(host_length) : 0;
  } else if ((h == SQL_HOST_CHAR || h == SQL_HOST_VARCHAR || h == SQL_HOST_FILENAME) &&
             host_length > 0) {
    n = strnlen(data, static_cast<size_t>(host_length));
  } else {
    // The bound is one more than the longest allowed text: 65535 bytes pass, while anything longer
    // stops at 65536 and becomes -1 below.
    n = strnlen(data, 0x10000);
  }
  return n > 0xFFFF ? -1 : static_cast<int>(n);
}

// Returning the status it stores lets callers end with one statement and keeps the result and the
// shared status equal.
int set_status(int status) {
  types_status_set(status);
  return status;
}

}  // namespace

// Numbers are copied into out, but texts and locators are kept as pointers into data, so data must
// stay in place and unchanged as long as the value is used. After -1 out may be partly filled and
// must not be used.
extern "C" int sql_hostvar_to_value(const void* data, int host_type, typed_value* out,
                                    int host_length, const short* indicator) {
  int given = host_type & SQLVAR_TYPE_MASK;
  if (given >= SQL_HOST_NOT_VALUE) return -1;
  int h = host_of(given);
  // A SQL type given directly is kept instead of being derived from h, because the way through the
  // host type loses detail: 2 and 6 both become host type 103.
  int sql = given <= 16 ? given : sql_ctype_to_sqltype(h);
  // Tested before the range and address checks, so a variable of no type succeeds even without
  // data.
  if (h == SQL_HOST_NONE) {
    memset(out, 0, sizeof *out);
    out->type = -1;
    return 0;
  }
  if (sql < 0 || h < SQL_HOST_CHAR || h > SQL_HOST_LAST) return -1;
  memset(out, 0, sizeof *out);
  // A file name keeps its host code as the value's type. sql_value_to_hostvar and to_char_host
  // look for that code to tell it from other values.
  out->type = static_cast<int16_t>(h == SQL_HOST_FILENAME ? SQL_HOST_FILENAME : sql);
  const char* p = static_cast<const char*>(data);
  if (p == nullptr) return -1;
  // Either sign of NULL is enough. A negative indicator wins without a look at the data, and an
  // indicator of 0 does not rescue a NULL pattern: an empty string is NULL all the same.
  bool null = (indicator != nullptr && *indicator < 0) || sql_hostvar_is_null(h, data);
  if (null) {
    out->indicator = -1;
    if (is_char_host(h) || h == SQL_HOST_FILENAME) {
      // A NULL text still carries its address and length, so a FIXCHAR of 5 bytes that starts with
      // NUL is NULL with length 5. A text that is too long gets length 0 here instead of failing.
      int n = char_length(h, p, host_length);
      out->v.text.ptr = p;
      out->v.text.len = static_cast<uint16_t>(n < 0 ? 0 : n);
    } else if (sql == SQL_BYTE || sql == SQL_TEXT) {
      out->v.blob.flags[1] = BLOB_NULL_BIT;
    } else {
      value_init(out, sql);
    }
    return 0;
  }
  switch (h) {
    case SQL_HOST_CHAR:
    case SQL_HOST_FIXCHAR:
    case SQL_HOST_STRING:
    case SQL_HOST_VARCHAR:
    case SQL_HOST_FILENAME: {
      int n = char_length(h, p, host_length);
      if (n < 0) return -1;
      out->v.text.ptr = p;
      out->v.text.len = static_cast<uint16_t>(n);
      return 0;
    }
    case SQL_HOST_SHORT: {
      int16_t n;
      memcpy(&n, p, sizeof n);
      out->v.integer = n;
      out->length = 0x0500;
      return 0;
    }
    case SQL_HOST_LONG:
    case SQL_HOST_DATE: {
      int32_t n;
      memcpy(&n, p, sizeof n);
      out->v.integer = n;
      out->length = 0x0A00;
      return 0;
    }
    case SQL_HOST_FLOAT: memcpy(&out->v.flt, p, sizeof(float)); return 0;
    case SQL_HOST_DOUBLE: memcpy(&out->v.dbl, p, sizeof(double)); return 0;
    case SQL_HOST_DECIMAL:
    case SQL_HOST_MONEY: {
      decimal_value d;
      memcpy(&d, p, sizeof d);
      // The struct comes from the program's memory, so its digit count is checked before the value
      // takes it over. NULL decimals have returned above and do not reach this test.
      if (d.count < 0 || d.count > DECIMAL_MAX_PAIRS) return -1;
      out->v.dec = d;
      out->length = static_cast<uint16_t>(host_length);
      return 0;
    }
    case SQL_HOST_DATETIME:
    case SQL_HOST_INTERVAL: {
      datetime_value d;
      memcpy(&d, p, sizeof d);
      if (d.dec.count < 0 || d.dec.count > DECIMAL_MAX_PAIRS) return -1;
      out->v.dec = d.dec;
      // The qualifier is read from the variable itself and host_length is ignored, unlike for
      // DECIMAL, whose length is the host length.
      out->length = d.qualifier;
      return 0;
    }
    case SQL_HOST_LOCATOR: out->v.text.ptr = p; return 0;
    default: return -1;
  }
}

// A missing indicator reads as 0, meaning not NULL, and counts as success. The indicator variable
// is converted like any other host variable, but with no indicator of its own.
extern "C" int sql_read_indicator(int ind_type, const void* ind_data, int ind_length, short* out) {
  *out = 0;
  if (ind_length == 0 || ind_data == nullptr) return 0;
  typed_value v;
  if (sql_hostvar_to_value(ind_data, ind_type, &v, ind_length, nullptr) != 0) return -1;
  *out = static_cast<short>(value_to_smallint(&v));
  return 0;
}

extern "C" int sql_sqlvar_to_value(const sqlvar* var, typed_value* out) {
  if ((var->type & SQLVAR_TYPE_MASK) >= SQL_HOST_NOT_VALUE) return -1;
  short ind = 0;
  const short* indicator = var->indicator;
  // The plain short indicator takes precedence; ind_data is used only without one. The local ind
  // may be passed by address because sql_hostvar_to_value reads it during the call and does not
  // keep it.
  if (indicator == nullptr && var->ind_data != nullptr) {
    sql_read_indicator(var->ind_type, var->ind_data, var->ind_length, &ind);
    indicator = &ind;
  }
  return sql_hostvar_to_value(var->data, var->type, out, var->length, indicator);
}

namespace {

// Text of the value into a character host variable of width bytes (and a
// NUL behind them unless fixchar).
int to_char_host(const typed_value* v, char* dst, int h, int host_length, short* indicator) {
  // Except for FIXCHAR, one byte is set aside for the terminator: a host length of 10 leaves 9
  // characters of text, while a FIXCHAR of 10 takes all 10.
  int width = h == SQL_HOST_FIXCHAR ? host_length : host_length - 1;
  if (width <= 0) {
    // With a host length of 1 there is room for the terminator alone, so the variable becomes an
    // empty string and the status reports it as too short.
    if (h != SQL_HOST_FIXCHAR && host_length >= 1) dst[0] = '\0';
    if (indicator) *indicator = 0;
    return set_status(HOST_E_TOO_SHORT);
  }
  int t = v->type & 0xFF & ~SQL_TYPE_FLAGS;
  bool char_source = is_char_sql(t) || v->type == SQL_HOST_FILENAME;
  size_t size = static_cast<size_t>(h == SQL_HOST_FIXCHAR ? width : width + 1);
  int status = value_to_text(v, dst, size, width, 1);
  short ind = 0;
  int source_length = char_source ? v->v.text.len : width;
  // A cut character source reports its full length, capped at what a short holds: 300 bytes into a
  // width of 10 give 300, and 40000 give 32767. Other sources have no such length, so a failed
  // conversion reports 1.
  if (char_source && v->v.text.len > width) {
    ind = static_cast<short>(v->v.text.len > 0x7FFF ? 0x7FFF : v->v.text.len);
  } else if (status != 0) {
    ind = 1;
  }
  if (indicator) *indicator = ind;
  // Must return before the terminator is written, since dst[width] lies outside a FIXCHAR.
  if (h == SQL_HOST_FIXCHAR) return set_status(status);
  int end = width;
  // STRING drops trailing blanks from any source. VARCHAR drops them only from converted values
  // such as numbers, because blanks at the end of a character source are data: a source of "ab"
  // and one blank ends at 3 in a VARCHAR and at 2 in a STRING. CHAR keeps the full width.
  if (h == SQL_HOST_STRING || (h == SQL_HOST_VARCHAR && !char_source)) {
    while (end > 0 && dst[end - 1] == ' ') end--;
  } else if (h == SQL_HOST_VARCHAR && source_length < end) {
    end = source_length;
  }
  dst[end] = '\0';
  return set_status(status);
}

// A DATETIME or INTERVAL host variable: its qualifier is the host length.
template <typename Value>
int store_qualified(const typed_value* v, void* dst, int host_length,
                    int (*convert)(const typed_value*, Value*, dt_qualifier)) {
  Value d;
  // Stored in the struct as well as passed on, so that sql_hostvar_to_value can later read the
  // qualifier back from the variable.
  d.qualifier = static_cast<dt_qualifier>(host_length);
  int status = convert(v, &d, d.qualifier);
  memcpy(dst, &d, sizeof d);
  return status;
}

}  // namespace

extern "C" int sql_value_to_hostvar(const typed_value* v, void* destination, int host_type,
                                    int host_length, short* indicator) {
  // The numeric and date conversions return their result and leave errors in the shared status. It
  // is cleared first so that the types_status_get calls below do not pick up an older error.
  types_status_set(0);
  int h = host_of(host_type);
  char* dst = static_cast<char*>(destination);
  if (dst == nullptr || h >= SQL_HOST_NOT_VALUE) return set_status(-1);
  // NULL is written as the pattern that sql_hostvar_is_null recognizes, so it can be read back
  // even when no indicator was given. A target of type SQL_HOST_NONE is left out: nothing is
  // stored and its indicator becomes 0.
  if (h != SQL_HOST_NONE && value_is_null(v)) {
    if (h == SQL_HOST_LOCATOR) {
      // Only the NULL mark changes; the other fields of the program's locator keep their contents.
      reinterpret_cast<blob_locator*>(dst)->null_word = -1;
    } else if (is_char_host(h) || h == SQL_HOST_FILENAME) {
      if (host_length > 0) dst[0] = '\0';
    } else {
      value_set_null(h, dst);
    }
    if (indicator) *indicator = -1;
    return 0;
  }
  // From here on only to_char_host changes the indicator again, to report a cut or failed text.
  if (indicator) *indicator = 0;
  int t = v->type & 0xFF & ~SQL_TYPE_FLAGS;
  switch (h) {
    case SQL_HOST_SHORT: {
      int16_t n = static_cast<int16_t>(value_to_smallint(v));
      memcpy(dst, &n, sizeof n);
      return types_status_get();
    }
    case SQL_HOST_LONG: {
      int32_t n = value_to_int(v);
      memcpy(dst, &n, sizeof n);
      return types_status_get();
    }
    case SQL_HOST_FLOAT: {
      // Converted as a double so that the range can be checked before narrowing. On failure the
      // variable keeps its old contents, unlike the integer cases, which store first and then
      // return the status.
      double d = value_to_double(v);
      int status = types_status_get();
      if (status != 0) return status;
      double m = fabs(d);
      // The bounds are the smallest and largest magnitudes of a float. 1e39 is refused, 0 is let
      // through separately, and a NaN fails both comparisons and is refused as well.
      if (!(m == 0 || (m >= 1.401298464324817e-45 && m <= 3.4028235e38))) {
        return set_status(HOST_E_FLOAT_RANGE);
      }
      float f = static_cast<float>(d);
      memcpy(dst, &f, sizeof f);
      return 0;
    }
    case SQL_HOST_DOUBLE: {
      double d = value_to_double(v);
      memcpy(dst, &d, sizeof d);
      return types_status_get();
    }
    case SQL_HOST_NONE: return 0;
    case SQL_HOST_DECIMAL:
    case SQL_HOST_MONEY: {
      decimal_value d;
      int status = value_to_decimal(v, &d);
      memcpy(dst, &d, sizeof d);
      return status;
    }
    case SQL_HOST_DATE: {
      date_value d = value_to_date(v);
      memcpy(dst, &d, sizeof d);
      return types_status_get();
    }
    case SQL_HOST_DATETIME:
      return store_qualified<datetime_value>(v, dst, host_length, value_to_datetime);
    case SQL_HOST_INTERVAL:
      return store_qualified<interval_value>(v, dst, host_length, value_to_interval);
    case SQL_HOST_LOCATOR: {
      if ((t != SQL_BYTE && t != SQL_TEXT) || v->v.text.ptr == nullptr) {
        return set_status(HOST_E_BLOB_TYPE);
      }
      // The value holds the address of a locator, possibly the destination itself, so the copy has
      // to allow overlap.
      memmove(dst, v->v.text.ptr, sizeof(blob_locator));
      return 0;
    }
    case SQL_HOST_FILENAME: {
      if (t != SQL_CHAR && v->type != SQL_HOST_FILENAME) return set_status(HOST_E_BLOB_TYPE);
      // A file name is stored whole or not at all: 11 bytes for a host length of 10 fail and leave
      // the variable as it was. A shorter name is filled up with blanks and gets no terminator.
      if (v->v.text.len > host_length || host_length <= 0) return set_status(HOST_E_TOO_SHORT);
      memset(dst, ' ', static_cast<size_t>(host_length));
      if (v->v.text.len) memmove(dst, v->v.text.ptr, v->v.text.len);
      return 0;
    }
    default:
      if (is_char_host(h)) return to_char_host(v, dst, h, host_length, indicator);
      return set_status(-1);
  }
}

extern "C" int sql_value_to_sqlvar(const typed_value* v, sqlvar* var, short* indicator) {
  int status = sql_value_to_hostvar(v, var->data, var->type, var->length, indicator);
  // Some paths of sql_value_to_hostvar return a status without storing it, so it is stored here to
  // make the shared status match the result.
  types_status_set(status);
  return status;
}

// Without a length or an address there is no indicator to write, which counts as success. Integer
// variables are written directly; other types go through a SMALLINT value and the usual
// conversion.
extern "C" int sql_write_indicator(short value, int ind_type, void* destination, int ind_length) {
  if (ind_length == 0 || destination == nullptr) return 0;
  int t = ind_type & SQLVAR_TYPE_MASK;
  if (t == SQL_SMALLINT || t == SQL_HOST_SHORT) {
    memcpy(destination, &value, sizeof value);
    return 0;
  }
  if (t == SQL_INTEGER || t == SQL_HOST_LONG || t == SQL_HOST_INT) {
    int32_t n = value;
    memcpy(destination, &n, sizeof n);
    return 0;
  }
  typed_value v;
  value_init(&v, SQL_SMALLINT);
  // -32768 is the NULL pattern of a short, so it is passed on as NULL and not as a number.
  v.indicator = value == -32768 ? -1 : 0;
  v.v.integer = value;
  v.length = 0x0500;
  short cut = 0;
  int status = sql_value_to_hostvar(&v, destination, ind_type, ind_length, &cut);
  // A positive cut means the indicator's text did not get into the variable properly. That and an
  // overflow are reported as an indicator error, so they are not mistaken for a failure of the
  // value itself.
  if (cut > 0 || status == HOST_E_TOO_SHORT || status == SQL_E_VALUE_OVERFLOW)
    return sql_set_error(HOST_E_INDICATOR);
  return 0;
}

// The zeroed area belongs to the caller. On failure *area is left untouched.
extern "C" int sql_alloc_value_area(void** area, int type, int length, sql_runtime*) {
  int width = sql_host_length(type, length);
  int t = type & SQLVAR_TYPE_MASK;
  if (t == SQL_CHAR || t == SQL_NCHAR || t == SQL_VARCHAR || t == SQL_NVARCHAR ||
      t == SQL_HOST_CHAR || t == SQL_HOST_STRING || t == SQL_HOST_VARCHAR) {
    // sql_host_length returns the bare length for character types, so their size in memory is
    // asked for separately. FIXCHAR and SQL_HOST_FILENAME keep the bare length.
    width = type_memory_size(t, length);
  }
  if (width <= 0) return sql_set_error(HOST_E_NO_WIDTH);
  void* p = sql_calloc(1, static_cast<size_t>(width));
  if (p == nullptr) return sql_set_error(HOST_E_NOMEM);
  *area = p;
  return 0;
}

// Makes the runtime's text buffer hold at least n bytes; it grows and never shrinks. Growth moves
// the buffer, so pointers into it taken before the call must be fetched again from rt.
extern "C" int sql_text_room(int n, sql_runtime* rt) {
  if (n <= rt->text_buffer_size) return 0;
  // Grows in whole steps from the current size: from 0, one byte more than a step gives two steps.
  int size = rt->text_buffer_size;
  while (size < n) size += RT_TEXT_STEP;
  char* p = static_cast<char*>(sql_malloc(static_cast<size_t>(size)));
  // The old buffer and its size are still in place here, so a failed allocation loses no text.
  if (p == nullptr) return sql_set_error(HOST_E_NOMEM);
  if (rt->text_buffer != nullptr) {
    // The length in use is not recorded here, so the whole old buffer is copied, and it must be
    // copied before it is freed.
    memcpy(p, rt->text_buffer, static_cast<size_t>(rt->text_buffer_size));
    sql_mem_free(rt->text_buffer);
  }
  rt->text_buffer = p;
  rt->text_buffer_size = size;
  return 0;
}
