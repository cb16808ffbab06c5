// SQL type codes, collength encodings and DATETIME/INTERVAL qualifiers as
// the stand-in server keeps them in syscolumns, and the parser of the type
// texts of CREATE TABLE.
#pragma once

#include <cstdint>
#include <string>

#include "server/token_cursor.h"

namespace tqs {

enum TypeCode : int {
  T_CHAR = 0,
  T_SMALLINT = 1,
  T_INTEGER = 2,
  T_FLOAT = 3,
  T_SMALLFLOAT = 4,
  T_DECIMAL = 5,
  T_SERIAL = 6,
  T_DATE = 7,
  T_MONEY = 8,
  T_DATETIME = 10,
  T_BYTE = 11,
  T_TEXT = 12,
  T_VARCHAR = 13,
  T_INTERVAL = 14,
  T_NCHAR = 15,
  T_NVARCHAR = 16,
};

constexpr int kNotNullBit = 0x100;
constexpr int kTypeMask = 0x1f;

// Qualifier units.
enum Unit : int {
  U_YEAR = 0,
  U_MONTH = 2,
  U_DAY = 4,
  U_HOUR = 6,
  U_MINUTE = 8,
  U_SECOND = 10,
  U_FRACTION = 12
};

// digit count << 8 | start << 4 | end; end of FRACTION(n) is 10 + n.
int make_qualifier(int start, int end, int leading_digits);
int qualifier_start(int q);
int qualifier_end(int q);
int qualifier_digits(int q);
// "year to second", "day(5) to fraction(3)"; empty for a bad qualifier.
std::string qualifier_text(int kind, int q);

struct ColumnType {
  int coltype = 0;  // without the NOT NULL bit
  int collength = 0;
  int colmin = 0;  // BYTE/TEXT: 1 when stored in a blobspace
  std::string blobspace;
  long long serial_start = 1;  // SERIAL(n)
};

// Parses a type at the cursor ("char(10)", "decimal(8,2)", "datetime year
// to second", "byte in table", ...).
ColumnType parse_column_type(TokenCursor& c);
// Parses a qualifier ("year to fraction(3)", "day(3) to hour") for kind 10 or 14.
int parse_qualifier(TokenCursor& c, int kind);

// A length word as a SMALLINT column of the catalog holds it: the low 16
// bits, as a signed number (readers take it apart with masks).
inline long long catalog_smallint(int word) {
  return static_cast<int16_t>(static_cast<uint16_t>(word));
}

// Stored width of a column, as in systables.rowsize.
int stored_width(int coltype, int collength);

// Type text as the schema printer would write it (used in tests and views).
std::string type_text(int coltype, int collength);

}  // namespace tqs
