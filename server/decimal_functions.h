// Exact arithmetic of DECIMAL and MONEY values as SQL functions: the
// operators (tqadd, tqsub, tqmul, tqdiv, tqneg) and the aggregates sum()
// and avg() (tqsum, tqavg) that the rewrite of a query calls.
#pragma once

#include <sqlite3.h>

#include "base/types/decimal.h"

namespace tqs {

// a / b to DECIMAL's 32 significant digits, rounded; false when b is zero
// or the quotient is beyond DECIMAL's range.
bool decimal_divide(const decimal_value& a, const decimal_value& b, decimal_value& q);

// Installs the functions on a connection.
void register_decimal_functions(sqlite3* db);

}  // namespace tqs
