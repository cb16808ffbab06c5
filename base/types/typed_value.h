// Typed values: one value of a known SQL type, its conversions to each SQL
// type, the stored column forms that rows carry between client and server,
// the NULL patterns of host variables, the 56-byte BYTE/TEXT descriptor and
// byte-order-safe float and double helpers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/types/date.h"
#include "base/types/datetime.h"
#include "base/types/decimal.h"

#ifdef __cplusplus
extern "C" {
#endif

// SQL type codes (low byte of a type word; 0x700 are flags).
enum {
  SQL_CHAR = 0,
  SQL_SMALLINT = 1,
  SQL_INTEGER = 2,
  SQL_FLOAT = 3,
  SQL_SMALLFLOAT = 4,
  SQL_DECIMAL = 5,
  SQL_SERIAL = 6,
  SQL_DATE = 7,
  SQL_MONEY = 8,
  SQL_DATETIME = 10,
  SQL_BYTE = 11,
  SQL_TEXT = 12,
  SQL_VARCHAR = 13,
  SQL_INTERVAL = 14,
  SQL_NCHAR = 15,
  SQL_NVARCHAR = 16,
  SQL_TYPE_FLAGS = 0x700,
  SQL_NOTNULL = 0x100
};

// Statuses: VAL_E_* (and BASE_E_NOMEM) in base/base_errors.h.

// The BYTE/TEXT descriptor: two shorts, seven ints, four shorts, four ints.
// The runtime reads the fourth short (bit 0: NULL) and the third int (the
// size); the rest belongs to the server and travels back unchanged.
typedef struct blob_desc {
  int16_t head[2];
  int32_t body[7];
  int16_t flags[4];  // flags[1] is the fourth short of the descriptor
  int32_t tail[4];
} blob_desc;

enum { BLOB_DESC_WIRE_SIZE = 56, BLOB_NULL_BIT = 1 };

typedef struct typed_value {
  int16_t type;
  int16_t indicator;
  uint16_t length;  // precision << 8 | scale, a qualifier, or 0 for texts
  int16_t spare;
  union {
    struct {
      const char* ptr;  // not owned, not terminated
      uint16_t len;
    } text;
    int32_t integer;
    double dbl;
    float flt;
    decimal_value dec;
    blob_desc blob;
  } v;
} typed_value;

void value_init(typed_value* v, int type);
int value_is_null(const typed_value* v);
int value_set_null(int type, void* area);

int value_to_smallint(const typed_value* v);
int32_t value_to_int(const typed_value* v);
date_value value_to_date(const typed_value* v);
double value_to_double(const typed_value* v);
double value_to_double_nullable(const typed_value* v, int* is_null);
int value_to_decimal(const typed_value* v, decimal_value* out);
int value_to_decimal2(const typed_value* v, decimal_value* out);
int value_to_datetime(const typed_value* v, datetime_value* out, dt_qualifier q);
int value_to_interval(const typed_value* v, interval_value* out, dt_qualifier q);

// Stored form of a column: destination holds at least the column's stored
// size (type_stored_size).
int value_to_stored(const typed_value* v, uint8_t* destination, int column_type, int length_word);
// Reads a stored column of size bytes (bounded; VAL_E_NOTNUM when short).
int value_from_stored(const uint8_t* stored, size_t size, int type, int length_word,
                      typed_value* v);
// Bytes a column occupies in a row.
int type_stored_size(int type, int length_word);

void blob_desc_to_wire(const blob_desc* d, uint8_t out[56]);
void blob_desc_from_wire(const uint8_t in[56], blob_desc* d);

// Floats and doubles travel little-endian, byte by byte.
void float_store(double value, uint8_t* dst);
void double_store(double value, uint8_t* dst);
double float_load(const uint8_t* src);
double double_load(const uint8_t* src);
double float_load_nullable(const uint8_t* src, int* is_null);
double double_load_nullable(const uint8_t* src, int* is_null);
void float_store_nullable(double value, uint8_t* dst, int is_null);
void double_store_nullable(double value, uint8_t* dst, int is_null);

void text_copy_rtrim(const char* text, int length, char* buffer, size_t size);
int text_is_blank(const char* text);

#ifdef __cplusplus
}
#endif
