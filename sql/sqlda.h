// Descriptor areas and host variables: the sqlvar entry that describes one
// column or host variable, the sqlda that holds a row of them, the host
// lists callers pass, and the host type codes.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Host variable type codes; SQL type codes 0-16 are accepted beside them.
enum sql_host_type {
  SQL_HOST_CHAR = 100,  // character array, NUL-terminated
  SQL_HOST_SHORT = 101,
  SQL_HOST_INT = 102,   // treated as SQL_HOST_LONG
  SQL_HOST_LONG = 103,  // 32-bit
  SQL_HOST_FLOAT = 104,
  SQL_HOST_DOUBLE = 105,
  SQL_HOST_NONE = 106,     // no value
  SQL_HOST_DECIMAL = 107,  // decimal_value
  SQL_HOST_FIXCHAR = 108,  // fixed-length characters, no terminator
  SQL_HOST_STRING = 109,   // trailing blanks cut on fetch
  SQL_HOST_DATE = 110,
  SQL_HOST_MONEY = 111,     // decimal_value
  SQL_HOST_DATETIME = 112,  // datetime_value
  SQL_HOST_LOCATOR = 113,   // blob_locator
  SQL_HOST_VARCHAR = 114,   // NUL-terminated
  SQL_HOST_INTERVAL = 115,  // interval_value
  SQL_HOST_FILENAME = 116,  // file that holds or receives a BYTE or TEXT value
  SQL_HOST_LAST = 116,
  SQL_HOST_NOT_VALUE = 200  // codes from here up are not host values
};

// Flag bits of an sqlvar type word, masked off before the type is tested.
enum { SQLVAR_TYPE_MASK = 0xF8FF, SQLVAR_NOTNULL = 0x0100 };

struct sqlvar {
  short type;  // host type or SQL type code, flag bits 0x0700
  short length;
  char* data;
  short* indicator;  // short indicator variable, or none
  char* name;
  int word;          // zeroed by DESCRIBE
  short ind_type;    // indicator held in a host variable of any type,
  short ind_length;  // used when there is no short indicator
  char* ind_data;
};

enum { SQLDA_NAME_SIZE = 20 };

struct sqlda {
  short count;
  struct sqlvar* entries;
  char name[SQLDA_NAME_SIZE];
  short capacity;  // entries a named descriptor has room for
  int spare;
};

// A list of host variables as callers pass it: the first two fields of an
// sqlda.
struct sql_host_list {
  short count;
  struct sqlvar* entries;
};

#ifdef __cplusplus
}
#endif
