// Conversion of values into a column's stored form (with the range,
// length and field checks of its type) and from the stored form to text.
// DATE is stored as its day number (1 = 1900-01-01); DATETIME and INTERVAL
// as their fixed text; DECIMAL and MONEY as their exact decimal text (the
// type's scale, never an exponent), through the base types library's
// DECIMAL, compared by value with the collation "tqdec".
#pragma once

#include <string>

#include "base/types/decimal.h"
#include "server/sqlite_db.h"

namespace tqs {

// Converts v for a column of (coltype, collength).  ansi: a too long
// character value fails (-1279) instead of being cut.  Throws SqlError.
Value to_stored(const Value& v, int coltype, int collength, bool ansi);

// The quick checks of a value already in a column's stored kind, shared
// by the tqv() function and the binding of INSERT markers: a value that
// passes is stored as it is (a DECIMAL as the text given back); one that
// does not takes to_stored.
// The longest character value the column holds without the general path.
size_t stored_char_max(int coltype, int collength);
// An integer within SMALLINT (coltype T_SMALLINT) or INTEGER/SERIAL range.
bool stored_integer_fits(int coltype, long long v);
// A day number within 0001-01-01 .. 9999-12-31.
bool stored_date_fits(long long daynum);
// DECIMAL/MONEY text that parses and fits the column, as its stored text.
bool stored_decimal_text(const char* p, size_t n, int collength, std::string& out);

// Text of a stored value for display ("12/31/1999" for a DATE, DECIMAL
// with its scale).
std::string stored_to_text(const Value& v, int coltype, int collength);

// Exact DECIMAL text, independent of any locale: "[+-]digits[.digits]
// [e[+-]digits]" with blanks around it into v (more than 32 digits are
// rounded); false when the text is not a number or out of range.
bool decimal_parse(const char* p, size_t n, decimal_value& v);
// The value as plain digits, never in exponent form: scale >= 0 gives
// exactly that many fraction digits, -1 the value's own.
std::string decimal_text(const decimal_value& v, int scale);
// Order of two DECIMAL texts (the collation "tqdec" of DECIMAL and MONEY
// columns); texts that are no numbers sort after numbers, bytewise.
int decimal_text_compare(const char* a, size_t an, const char* b, size_t bn);

// Day number of a date (1 = 1900-01-01) and back.
long long day_number(int year, int month, int day);
void date_of(long long daynum, int& year, int& month, int& day);

// Today's day number and the current time as DATETIME text of a qualifier.
long long today_day_number();
std::string current_datetime(int qualifier);

}  // namespace tqs
