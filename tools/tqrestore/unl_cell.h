// The cell through which the record reader hands a field to the insert
// cursor: the fields of a descriptor entry in the runtime's order.  Until
// the runtime's descriptor is linked in, the import keeps this copy of its
// layout; the reader touches only type, length, data, indicator and the
// format word.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UNL_TYPE_MASK = 0xf8ff,  // flag bits 0x0700 are not part of the type
  UNL_SQL_BYTE = 11,
  UNL_SQL_TEXT = 12,
  UNL_HOST_FIXCHAR = 108,
  UNL_FORMAT_VARCHAR = 105  // format word of a VARCHAR-like cell
};

typedef struct unl_cell {
  short sqltype;
  short sqllen;
  char* sqldata;
  short* sqlind;
  char* sqlname;
  int sqlformat;
  short sqlitype;
  short sqlilen;
  char* sqlidata;
} unl_cell;

#ifdef __cplusplus
}
#endif
