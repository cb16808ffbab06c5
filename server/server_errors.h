// The sqlcodes and ISAM codes with which the stand-in server refuses a
// statement, each with its text, and the error record the engine throws.
// The texts take at most one "%s" (the object the error names); they are
// the message catalog's texts of the same numbers.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tqs {

enum SqlCode : int {
  E_SYNTAX = -201,
  E_NO_TABLE = -206,
  E_NO_COLUMN = -217,
  E_INSERT_COUNT = -236,
  E_DUP_INDEX_VALUE = -239,
  E_PARAM_COUNT = -254,
  E_NOT_IN_TXN = -255,
  E_CURSOR_NOT_OPEN = -259,
  E_NO_TXN = -256,
  E_UNIQUE_VIOLATED = -268,
  E_NO_SELECT = -272,
  E_NO_UPDATE = -273,
  E_NO_DELETE = -274,
  E_NO_INSERT = -275,
  E_NO_INDEX_PRIV = -277,
  E_NO_REFERENCES = -278,
  E_NO_ALTER = -281,
  E_DELETE_LOCKED = -240,
  E_READ_LOCKED = -244,
  E_IN_USE = -262,
  E_UPDATE_LOCKED = -263,
  E_INSERT_LOCKED = -271,
  E_NOT_LOCKED = -288,
  E_LOCK_IN_USE = -289,
  E_TABLE_EXISTS = -310,
  E_CATALOG_UPDATE = -312,
  E_INDEX_EXISTS = -316,
  E_NO_INDEX = -319,
  E_AMBIGUOUS = -324,
  E_UNLOCK_IN_TXN = -327,
  E_DB_LOCKED = -328,
  E_DB_NOT_FOUND = -329,
  E_DB_CREATE = -330,
  E_NOT_OWNER = -335,
  E_NO_DB = -349,
  E_BAD_NAME = -354,
  E_DROP_CURRENT_DB = -359,
  E_TWO_SERIALS = -362,
  E_NESTING_DEPTH = -363,
  E_TXN_OPEN = -377,
  E_VIEW_COLUMNS = -382,
  E_NO_CONNECT = -387,
  E_NO_RESOURCE = -388,
  E_NO_DBA = -389,
  E_SYNONYM_EXISTS = -390,
  E_NULL_INTO_NOT_NULL = -391,
  E_GRANT_OPTION = -392,
  E_NO_USER = -394,
  E_CONSTRAINT_EXISTS = -515,
  E_NO_CONSTRAINT = -516,
  E_CHECK_VIOLATED = -530,
  E_IN_TXN = -535,
  E_DUP_COLUMN = -536,
  E_NO_REFERENCED_KEY = -557,
  E_ROLE_EXISTS = -558,
  E_NO_ROLE = -559,
  E_NO_ROUTINE = -674,
  E_PROC_EXISTS = -676,
  E_MISSING_KEY = -691,
  E_KEY_REFERENCED = -692,
  E_VIOLATIONS_EXIST = -697,
  E_PRIMARY_EXISTS = -704,
  E_TRIGGER_EXISTS = -771,
  E_NO_TRIGGER = -772,
  E_INTERNAL = -998,
  E_NOT_SUPPORTED = -999,
  E_NO_SERVER = -908,
  E_BAD_SERVER_NAME = -909,
  E_STATEMENT_TOO_LONG = -460,
  E_INDEX_ON_COLUMNS = -350,
  E_CANNOT_CREATE_TABLE = -261,
  E_CONV_NUMBER = -1213,
  E_RANGE_SMALLINT = -1214,
  E_RANGE_INTEGER = -1215,
  E_BAD_DATE = -1218,
  E_RANGE_SMALLFLOAT = -1222,
  E_DECIMAL_FIT = -1226,
  E_DATETIME_FIELD = -1263,
  E_BAD_QUALIFIER = -1268,
  E_VALUE_TOO_LONG = -1279,
};

enum IsamCode : int {
  ISAM_DUPLICATE = -100,
  ISAM_NO_RECORD = -111,
  ISAM_FILE_LOCKED = -113,
  ISAM_NO_LOG = -128,
  ISAM_ROW_TOO_LONG = -132,
  // A lock wait refused because the sessions would wait for each other.
  ISAM_DEADLOCK = -143,
  ISAM_LOCK_TIMEOUT = -154,
};

// The text of an sqlcode or ISAM code ("%s" left in place); an unknown code
// gives a generic text with the number.
std::string error_text(int code);

// Every number of the list, in its order.
std::vector<int> all_error_codes();

// error_text with its "%s" replaced by the argument.
std::string error_message(int code, const std::string& arg);

// A refused statement: sqlcode, ISAM code (0 when none) and the argument
// of the text.
struct SqlError : std::runtime_error {
  int sqlcode;
  int isam;
  std::string arg;
  SqlError(int code, std::string a = {}, int isam_code = 0)
      : std::runtime_error(error_message(code, a)),
        sqlcode(code),
        isam(isam_code),
        arg(std::move(a)) {}
};

}  // namespace tqs
