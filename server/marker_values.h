// The values of an INSERT's markers that are whole column values, put in
// their column's stored form in C++ before they are bound: the statement
// then stores them as they are, with no tqv() call per value.
#pragma once

#include "server/sqlite_db.h"

namespace tqs {

// v in the stored form of a column of (coltype, collength), the same value
// tqv(coltype, collength, ansi, v) gives: &v when it is in that form
// already, &scratch when converted into it, nullptr when the value fails
// the column's checks (the statement with tqv() then reports the error).
const Value* marker_stored_value(const Value& v, int coltype, int collength, bool ansi,
                                 Value& scratch);

}  // namespace tqs
