// The base services layer's code table: every status its modules return,
// by name, with the number the message catalogs hold its text under
// (values.msg for the data types, cals.msg for the locale set-up, sql.msg
// for -406 and -608).  Headers of the
// modules include it; no module writes a status as a bare number.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  // Out of memory, in every module that has no number of its own for it.
  BASE_E_NOMEM = -406,

  // Message catalogs.
  MSG_NO_ROW = -3,
  MSG_CANNOT_OPEN = -1227,
  MSG_NOT_FOUND = -1228,
  MSG_BAD_HEADER = -1229,
  MSG_NO_PATH = -1230,
  MSG_SHORT_READ = -1231,
  MSG_TRUNCATED = -1232,

  // Client locale set-up.
  LOC_ERR_LOAD = -23101,
  LOC_ERR_MEMORY = -23102,  // the set-up's own number for no memory
  LOC_ERR_INVALID_CHAR = -23103,
  LOC_ERR_CVO_OPEN = -23104,
  LOC_ERR_STRUCTURE = -23108,  // the locale the data types need is not there
  LOC_ERR_ENVIRONMENT = -23110,
  LOC_ERR_BAD_MODE = -23111,
  LOC_ERR_BAD_ARGS = -23112,
  LOC_ERR_CONVERSION = -23113,
  LOC_ERR_CODESETS = -23115,
  LOC_ERR_UNKNOWN_CODESET = -23116,

  // DECIMAL.
  DEC_E_NOMEM = BASE_E_NOMEM,
  DEC_E_OVERFLOW = -1200,
  DEC_E_UNDERFLOW = -1201,
  DEC_E_NOTNUM = -1213,
  DEC_E_BADEXP = -1216,
  DEC_E_DBLRANGE = -1223,

  // DATE.
  DATE_E_YEAR = -1204,
  DATE_E_MONTH = -1205,
  DATE_E_DAY = -1206,
  DATE_E_RANGE = -1210,
  DATE_E_NOMEM = -1211,  // the date routines' own number for no memory
  DATE_E_FORMAT = -1212,
  DATE_E_TEXT = -1218,
  DATE_E_MISMATCH = -1236,  // a character of the text does not match the format
  DATE_E_SHORT = -1237,     // the text ends before the format does

  // DATETIME and INTERVAL.
  DT_E_LEADING = -1261,
  DT_E_SEPARATOR = -1262,
  DT_E_FIELD = -1263,
  DT_E_TRAILING = -1264,
  DT_E_OVERFLOW = -1265,
  DT_E_QUALIFIERS = -1266,
  DT_E_BADDATE = -1267,
  DT_E_QUALIFIER = -1268,
  DT_E_NOPOINT = -1271,

  // Format strings of DATE and DATETIME text.
  FMT_E_MISSING = -1272,  // no format given
  FMT_E_NOBUF = -1273,    // the output buffer is too small
  FMT_E_WIDTH = -1275,    // a width or fraction digit that is not valid
  FMT_E_FORMAT = -1276,   // the format is not valid
  FMT_E_FIT = -1277,      // a value does not fit the format

  // Typed values.
  VAL_E_BLOB = -608,
  VAL_E_DATE_RANGE = DATE_E_RANGE,
  VAL_E_NOTNUM = DEC_E_NOTNUM,
  VAL_E_SMALLINT = -1214,
  VAL_E_INTEGER = -1215,
  VAL_E_SMALLFLOAT = -1222,
  VAL_E_DOUBLE = DEC_E_DBLRANGE,
  VAL_E_NOTNULL = -1225,
  VAL_E_FIT = -1226,
  VAL_E_CONVERT = -1260,
  VAL_E_QUALIFIER = DT_E_QUALIFIER,

  // Display text.
  DISPLAY_E_OVERFLOW = -1207,  // the text does not fit its field
  // DBMONEY cannot work (a symbol longer than 28 bytes): MONEY text is
  // neither written nor read under it.
  DISPLAY_E_DBMONEY = LOC_ERR_ENVIRONMENT
};

#ifdef __cplusplus
}
#endif
