// Stored forms of marker values, the same cases and results as tqv() in
// catalog_init.cpp (its fast path first, to_stored for the rest).
#include "server/marker_values.h"

#include <cmath>

#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

namespace {

// The values tqv() passes through or converts without to_stored; false:
// the general conversion.
bool fast_stored(const Value& v, int coltype, int len, Value& scratch, const Value*& out) {
  if (v.kind == Value::Null) {
    out = &v;
    return true;
  }
  switch (coltype) {
    case T_CHAR:
    case T_NCHAR:
    case T_VARCHAR:
    case T_NVARCHAR: {
      size_t max =
          static_cast<size_t>(coltype == T_VARCHAR || coltype == T_NVARCHAR ? (len & 0xff) : len);
      if (v.kind != Value::Text || v.s.size() > max) return false;
      out = &v;
      return true;
    }
    case T_TEXT:
      if (v.kind != Value::Text) return false;
      out = &v;
      return true;
    case T_BYTE:
      if (v.kind != Value::Blob) return false;
      out = &v;
      return true;
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL: {
      if (v.kind != Value::Int) return false;
      long long lim = coltype == T_SMALLINT ? 32767 : 2147483647;
      if (v.i < -lim || v.i > lim) return false;
      out = &v;
      return true;
    }
    case T_DATE: {
      if (v.kind != Value::Int) return false;
      static const long long kFirst = day_number(1, 1, 1), kLast = day_number(9999, 12, 31);
      if (v.i < kFirst || v.i > kLast) return false;
      out = &v;
      return true;
    }
    case T_FLOAT:
      if (v.kind == Value::Int) {
        scratch = Value::real(static_cast<double>(v.i));
        out = &scratch;
        return true;
      }
      if (v.kind != Value::Real || !std::isfinite(v.d)) return false;
      out = &v;
      return true;
    case T_DECIMAL:
    case T_MONEY: {
      if (v.kind != Value::Text) return false;
      decimal_value d;
      if (!decimal_parse(v.s.data(), v.s.size(), d)) return false;
      if (decimal_fit_qualifier(&d, len & 0xffff) != 0) return false;
      int scale = len & 0xff;
      scratch = Value::text(decimal_text(d, scale == 255 ? -1 : scale));
      out = &scratch;
      return true;
    }
    default: return false;
  }
}

}  // namespace

const Value* marker_stored_value(const Value& v, int coltype, int collength, bool ansi,
                                 Value& scratch) {
  const Value* out = nullptr;
  // SQLite binds a NaN as NULL: tqv() sees a NULL.
  if (v.kind == Value::Real && std::isnan(v.d)) {
    scratch = Value::null();
    return &scratch;
  }
  if (fast_stored(v, coltype & kTypeMask, collength, scratch, out)) return out;
  try {
    scratch = to_stored(v, coltype & kTypeMask, collength, ansi);
  } catch (const SqlError&) {
    return nullptr;
  }
  return &scratch;
}

}  // namespace tqs
