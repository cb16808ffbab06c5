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
    case T_NVARCHAR:
      if (v.kind != Value::Text || v.s.size() > stored_char_max(coltype, len)) return false;
      out = &v;
      return true;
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
    case T_SERIAL:
      if (v.kind != Value::Int || !stored_integer_fits(coltype, v.i)) return false;
      out = &v;
      return true;
    case T_DATE:
      if (v.kind != Value::Int || !stored_date_fits(v.i)) return false;
      out = &v;
      return true;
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
      std::string text;
      if (v.kind != Value::Text || !stored_decimal_text(v.s.data(), v.s.size(), len, text))
        return false;
      scratch = Value::text(std::move(text));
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
