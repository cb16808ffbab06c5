// The cell through which the record reader hands a field to the insert
// cursor: the runtime's descriptor entry itself, so that a described
// statement's entries are filled in place.  The reader touches only type,
// length, data, indicator and the format word.
#pragma once

#include "sql/sqlda.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UNL_TYPE_MASK = SQLVAR_TYPE_MASK,  // flag bits 0x0700 are not part of the type
  UNL_SQL_BYTE = 11,
  UNL_SQL_TEXT = 12,
  UNL_HOST_FIXCHAR = SQL_HOST_FIXCHAR,
  UNL_FORMAT_VARCHAR = 105  // format word of a VARCHAR-like cell
};

typedef struct sqlvar unl_cell;

#ifdef __cplusplus
}
#endif
