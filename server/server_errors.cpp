// The one list of the stand-in server's error numbers and their texts.
// A new refusal takes its number here; the message catalog carries the
// same texts under the same numbers.
#include "server/server_errors.h"

namespace tqs {

namespace {

struct ErrorEntry {
  int code;
  const char* text;
};

const ErrorEntry kErrors[] = {
    {E_SYNTAX, "A syntax error has occurred."},
    {E_NO_TABLE, "The specified table (%s) is not in the database."},
    {E_PARAM_COUNT, "Too many or too few values given for the statement's parameters."},
    {E_NO_COLUMN, "Column (%s) not found in any table in the query."},
    {E_INSERT_COUNT, "Number of columns in INSERT does not match number of VALUES."},
    {E_DUP_INDEX_VALUE, "Could not insert new row - duplicate value in a UNIQUE INDEX column."},
    {E_NOT_IN_TXN, "Not in transaction."},
    {E_NO_TXN, "Transaction not available."},
    {E_UNIQUE_VIOLATED, "Unique constraint (%s) violated."},
    {E_NO_SELECT, "No SELECT permission."},
    {E_NO_UPDATE, "No UPDATE permission."},
    {E_NO_DELETE, "No DELETE permission."},
    {E_NO_INSERT, "No INSERT permission."},
    {E_NO_ALTER, "No ALTER permission."},
    {E_NO_INDEX_PRIV, "No INDEX permission."},
    {E_NO_REFERENCES, "No REFERENCES permission."},
    {E_AMBIGUOUS, "Ambiguous column (%s)."},
    {E_TABLE_EXISTS, "Table (%s) already exists in database."},
    {E_INDEX_EXISTS, "Index (%s) already exists in database."},
    {E_NO_INDEX, "Index (%s) does not exist in database."},
    {E_DB_NOT_FOUND, "Database not found or no system permission."},
    {E_DB_CREATE, "Cannot create or rename the database."},
    {E_NOT_OWNER, "Only the owner or a DBA may do this (%s)."},
    {E_NO_DB, "Database not selected yet."},
    {E_DB_OPEN, "Database already open; close it first."},
    {E_DB_LOCKED, "Database (%s) is in exclusive use, or open where an exclusive open was asked."},
    {E_BAD_NAME, "Incorrect database or object name format (%s)."},
    {E_NO_CONNECT, "No connect permission."},
    {E_NO_RESOURCE, "No resource permission."},
    {E_NO_DBA, "No DBA permission."},
    {E_SYNONYM_EXISTS, "Synonym name (%s) is already in use."},
    {E_NULL_INTO_NOT_NULL, "Cannot insert a null into column (%s)."},
    {E_GRANT_OPTION, "The grantor does not hold the privilege with the grant option (%s)."},
    {E_NO_USER, "User or role (%s) not found."},
    {E_CHECK_VIOLATED, "Check constraint (%s) failed."},
    {E_IN_TXN, "Already in transaction."},
    {E_DUP_COLUMN, "Column (%s) is named twice."},
    {E_CONSTRAINT_EXISTS, "Constraint (%s) already exists in database."},
    {E_NO_REFERENCED_KEY, "Cannot find unique constraint or primary key on referenced table (%s)."},
    {E_ROLE_EXISTS, "Role or user name (%s) already exists."},
    {E_NO_ROLE, "Role (%s) does not exist."},
    {E_PROC_EXISTS, "Procedure (%s) already exists in database."},
    {E_NO_ROUTINE, "Routine (%s) can not be resolved."},
    {E_NOT_SUPPORTED, "This statement is not supported by this server (%s)."},
    {E_TRIGGER_EXISTS, "Trigger (%s) already exists in database."},
    {E_MISSING_KEY, "Missing key in referenced table for referential constraint (%s)."},
    {E_KEY_REFERENCED, "Key value for constraint (%s) is still being referenced."},
    {E_VIOLATIONS_EXIST, "A violations table is already started for (%s)."},
    {E_CONV_NUMBER, "A character to numeric conversion process failed."},
    {E_RANGE_SMALLINT, "Value exceeds limit of SMALLINT precision."},
    {E_RANGE_INTEGER, "Value exceeds limit of INTEGER precision."},
    {E_BAD_DATE, "String to date conversion error."},
    {E_RANGE_SMALLFLOAT, "Value exceeds limit of SMALLFLOAT precision."},
    {E_DECIMAL_FIT, "Decimal or money value exceeds maximum precision."},
    {E_DATETIME_FIELD, "A field in a datetime or interval value is incorrect."},
    {E_BAD_QUALIFIER, "Invalid datetime or interval qualifier."},
    {E_VALUE_TOO_LONG, "Value exceeds string column length."},
    {E_INTERNAL, "The server failed internally (%s)."},
    {ISAM_DUPLICATE, "ISAM error: duplicate value for a record with unique key."},
    {ISAM_NO_RECORD, "ISAM error: no record found."},
    {ISAM_FILE_EXISTS, "ISAM error: file or directory already exists."},
    {ISAM_FILE_LOCKED, "ISAM error: record or file locked."},
    {ISAM_NO_FILE, "ISAM error: no such file or directory."},
};

}  // namespace

std::string error_text(int code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return e.text;
  return "Error " + std::to_string(code) + " (%s).";
}

std::string error_message(int code, const std::string& arg) {
  std::string t = error_text(code);
  size_t p = t.find("%s");
  if (p != std::string::npos) t.replace(p, 2, arg);
  return t;
}

}  // namespace tqs
