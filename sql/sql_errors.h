// The error numbers the statement, cursor and connection code sets by
// name.  The message stream's and the reply loop's own codes are in
// sql/sqli_messages.h, those of host values in sql/host_values.h.
#pragma once

enum sql_error_codes {
  SQL_E_NOT_FOUND = 100,       // no (more) rows
  SQL_E_PROC_TOO_MANY = -684,  // a procedure returned more values than outputs
  SQL_E_PROC_TOO_FEW = -685,
  SQL_E_SYNTAX = -201,
  SQL_E_NO_TABLE = -206,
  SQL_E_CLOSE_NOT_OPEN = -259,     // ANSI mode: CLOSE of a cursor that is not open
  SQL_E_AUTOFREE_PREPARED = -276,  // SET AUTOFREE on a prepared statement; autofreed cursor
  SQL_E_FETCH_NOT_OPEN = -400,
  SQL_E_HOST_NO_DATA = -402,  // a host variable has no data
  SQL_E_ROW_SIZE = -403,      // a row does not have the described size
  SQL_E_NO_RECORD = -404,
  SQL_E_NOMEM = -406,
  SQL_E_REPLY_PENDING = -439,  // a statement started while a reply was pending
  SQL_E_PROTOCOL = -408,
  SQL_E_NOT_PREPARED = -410,
  SQL_E_PUT_NOT_OPEN = -413,
  SQL_E_PUT_NO_CURSOR = -414,
  SQL_E_NOT_CONVERTIBLE = -415,
  SQL_E_OPEN_INSERT = -416,
  SQL_E_FLUSH_NOT_INSERT = -417,
  SQL_E_PUT_NO_VALUES = -418,
  SQL_E_PUT_NULL_DATA = -419,
  SQL_E_FLUSH_NOT_OPEN = -422,
  SQL_E_FETCH_CURRENT = -423,
  SQL_E_NULL_NO_INDICATOR = -467,
  SQL_E_NO_DESCRIPTOR = -469,
  SQL_E_DESCRIPTOR_SMALL = -479,
  SQL_E_BAD_NAME = -481,
  SQL_E_NOT_SCROLL = -482,
  SQL_E_HOST_COUNT = -485,  // host variables and columns differ in number
  SQL_E_NO_WIDTH = -486,
  SQL_E_NO_ROWS_STATEMENT = -488,
  SQL_E_OPTOFC_REOPEN = -586,
  SQL_E_BLOB_MIXED = -608,  // BYTE and TEXT values mixed with other types
  SQL_E_CURSOR_DECLARED = -765,
  SQL_E_ANSI_NO_NUL = -766,
  SQL_E_VALUE_OVERFLOW = -1207,  // a value does not fit its host variable
  SQL_E_TOO_LONG_ANSI = -1279,
  SQL_E_DECIMAL_FIT = -1226,
  SQL_E_TXN_OPEN = -1800,
  SQL_E_CONN_EXISTS = -1801,   // CONNECT with a name already in use
  SQL_E_CONN_UNKNOWN = -1805,  // SET CONNECTION / DISCONNECT of an unknown name
  SQL_E_CONN_BUSY = -1802,
  SQL_E_NO_CONNECTION = -1803,
  SQL_E_BAD_DB_SPEC = -1804,
  SQL_E_BAD_ADDRESS = -1812,
  SQL_E_NOT_DESCRIBED = -1826,
  SQL_E_CONVERSION = -23103,
  SQL_E_CONVERSION_FAILED = -23113,
  SQL_E_CONN_LOST = -25587,   // the server ended the association
  SQL_E_CONN_FAILED = -25582  // the network connection failed
};
