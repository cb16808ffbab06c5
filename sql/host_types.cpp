// Host type codes: the maps between host types and SQL types, the NULL
// patterns of host variables and the width of one host element.
#include <stdint.h>
#include <string.h>

#include "base/types/display.h"
#include "base/types/typed_value.h"
#include "sql/blob_locator.h"
#include "sql/host_values.h"
#include "sql/sqlda.h"

namespace {

// Indexed by the host type minus SQL_HOST_CHAR, with -1 for a host type that has no SQL type.
// Several entries share a result, so this table cannot be inverted to get the one below.
const signed char sql_of_host[17] = {0, 1, 2, 2, 4, 3, -1, 5, 0, 0, 7, 8, 10, 11, 13, 14, 11};
// Indexed by the SQL type, 0 to 16. Types 2 and 6 both give 103, so a trip to the host type and
// back does not keep the exact SQL type.
const signed char host_of_sql[17] = {100, 101, 103, 105, 104, 107, 103, 110, 111,
                                     -1,  112, 113, 113, 114, 115, 100, 114};

bool all_ff(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) {
    if (p[i] != 0xFF) return false;
  }
  return true;
}

}  // namespace

// Codes 0 to 16 are taken as SQL types already and come back unchanged; only the host range goes
// through the table. -1 means no SQL type, either from the table or because the code lies outside
// both ranges.
extern "C" int sql_ctype_to_sqltype(int host_type) {
  int t = host_type & SQLVAR_TYPE_MASK;
  if (t >= 0 && t <= 16) return t;
  if (t >= SQL_HOST_CHAR && t <= SQL_HOST_LAST) return sql_of_host[t - SQL_HOST_CHAR];
  return -1;
}

// A code above 16 comes back as it is, without its flag bits, so callers may pass a host type or a
// SQL type. SQL type 9 has no host type and gives -1.
extern "C" int sql_sqltype_to_ctype(int sql_type) {
  int t = sql_type & SQLVAR_TYPE_MASK;
  if (t >= 0 && t <= 16) return host_of_sql[t];
  return t;
}

// A missing address counts as not NULL, so callers that need data must check the pointer
// themselves.
extern "C" int sql_hostvar_is_null(int host_type, const void* data) {
  if (data == nullptr) return 0;
  int t = sql_sqltype_to_ctype(host_type);
  const auto* p = static_cast<const unsigned char*>(data);
  switch (t) {
    case SQL_HOST_CHAR:
    case SQL_HOST_FIXCHAR:
    case SQL_HOST_STRING:
    case SQL_HOST_VARCHAR:
    // Only the first byte counts: an empty string is NULL, whatever the host length.
    case SQL_HOST_FILENAME: return p[0] == 0;
    case SQL_HOST_SHORT: {
      int16_t n;
      memcpy(&n, p, sizeof n);
      return n == -32768;
    }
    case SQL_HOST_INT:
    case SQL_HOST_LONG:
    case SQL_HOST_DATE: {
      int32_t n;
      memcpy(&n, p, sizeof n);
      return n == INT32_MIN;
    }
    // With all bits set a float is a NaN, which compares unequal even to itself, so the bytes are
    // compared instead.
    case SQL_HOST_FLOAT: return all_ff(p, 4);
    case SQL_HOST_DOUBLE: return all_ff(p, 8);
    case SQL_HOST_DECIMAL:
    case SQL_HOST_MONEY: {
      decimal_value d;
      memcpy(&d, p, sizeof d);
      return d.sign == DECIMAL_SIGN_NULL;
    }
    case SQL_HOST_DATETIME:
    case SQL_HOST_INTERVAL: {
      // Intervals are read through datetime_value too, so both structs must keep the same layout.
      datetime_value d;
      memcpy(&d, p, sizeof d);
      return d.dec.sign == DECIMAL_SIGN_NULL || d.dec.count == -1;
    }
    case SQL_HOST_LOCATOR: {
      blob_locator loc;
      memcpy(&loc, p, sizeof loc);
      return loc.null_word == -1;
    }
    default: return 0;
  }
}

extern "C" int sql_host_length(int type, int length) {
  int t = type & SQLVAR_TYPE_MASK;
  switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NCHAR:
    case SQL_NVARCHAR:
    case SQL_HOST_CHAR:
    case SQL_HOST_STRING:
    case SQL_HOST_VARCHAR:
    case SQL_HOST_FILENAME: return length;
    case SQL_HOST_FIXCHAR: return length;
    default: break;
  }
  // Maps SQL types so that one switch serves both kinds of code. Type 9 turns into -1 and ends
  // with width 0, as do all codes without a fixed width.
  if (t <= 16) t = sql_sqltype_to_ctype(t);
  switch (t) {
    case SQL_HOST_SHORT: return static_cast<int>(sizeof(int16_t));
    case SQL_HOST_INT:
    case SQL_HOST_LONG:
    case SQL_HOST_DATE: return static_cast<int>(sizeof(int32_t));
    case SQL_HOST_FLOAT: return static_cast<int>(sizeof(float));
    case SQL_HOST_DOUBLE: return static_cast<int>(sizeof(double));
    case SQL_HOST_DECIMAL:
    case SQL_HOST_MONEY: return static_cast<int>(sizeof(decimal_value));
    case SQL_HOST_DATETIME: return static_cast<int>(sizeof(datetime_value));
    case SQL_HOST_INTERVAL: return static_cast<int>(sizeof(interval_value));
    case SQL_HOST_LOCATOR: return static_cast<int>(sizeof(blob_locator));
    default: return 0;
  }
}
