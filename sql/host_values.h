// Host variables as values: the maps between host types and SQL types,
// the NULL patterns, the conversion of a host variable into a typed value
// and back, indicators kept in host variables of any type, the wire form of
// one bind value, and the value areas and text buffer of the runtime.
#pragma once

#include <stddef.h>

#include "base/types/typed_value.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlvar;
struct sql_runtime;

enum {
  HOST_E_NOMEM = -406,
  HOST_E_INDICATOR = -456,
  HOST_E_NO_WIDTH = -486,
  HOST_E_FLOAT_RANGE = -1222,
  HOST_E_TOO_SHORT = -1235,
  HOST_E_BLOB_TYPE = -1269,
  HOST_E_NOT_CONVERTIBLE = -1260
};

int sql_ctype_to_sqltype(int host_type);
int sql_sqltype_to_ctype(int sql_type);
// 1 when data holds the host type's NULL pattern.
int sql_hostvar_is_null(int host_type, const void* data);

// The typed value of a host variable; indicator none, or a negative one
// for NULL.  -1 for host types outside the table and for DECIMAL, DATETIME
// or INTERVAL values whose digit count lies outside 0..16.
int sql_hostvar_to_value(const void* data, int host_type, typed_value* out, int host_length,
                         const short* indicator);
int sql_sqlvar_to_value(const struct sqlvar* var, typed_value* out);
// Stores the value in a host variable; returns the conversion status (0,
// -1222, -1235, -1269, or a status of the value conversions).
int sql_value_to_hostvar(const typed_value* v, void* destination, int host_type, int host_length,
                         short* indicator);
int sql_value_to_sqlvar(const typed_value* v, struct sqlvar* var, short* indicator);

int sql_read_indicator(int ind_type, const void* ind_data, int ind_length, short* out);
int sql_write_indicator(short value, int ind_type, void* destination, int ind_length);

// A bind item (type, indicator, length word, value) written into out;
// the byte count, or -1 when room is short.  as_decimal: FLOAT and
// SMALLFLOAT go as DECIMAL.  Character values are translated (DBAPICODE)
// or converted to the server code set.
int sql_bind_item_encode(const typed_value* v, int as_decimal, unsigned char* out, int room);
// Writes one bind item into the current connection's stream: 0 or -1.
int sql_bind_value(const typed_value* v, int float_flag, struct sql_runtime* rt);
// The same for a host variable (indicator none allowed); counts the blob
// inputs that follow the bind values.  A host type that is not a value,
// or a DECIMAL with a digit count out of range, fails with -1260 and
// writes nothing.
int sql_bind_hostvar(const void* data, int host_type, int host_length, const short* indicator,
                     struct sql_runtime* rt);
// Bytes the item takes (for sizing out), or -460 (a text over 65535
// bytes) or -23113 (a text that does not convert).
int sql_bind_item_size(const typed_value* v, int as_decimal);

int sql_alloc_value_area(void** area, int type, int length, struct sql_runtime* rt);
int sql_text_room(int n, struct sql_runtime* rt);

// The length of one element of a host variable.
int sql_host_length(int type, int length);

#ifdef __cplusplus
}
#endif
