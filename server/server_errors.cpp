// The one list of the stand-in server's error numbers and their texts.
// A new refusal takes its number here; the message catalog carries the
// same texts under the same numbers.
#include "server/server_errors.h"

namespace tqs {

namespace {

// Maps each error number to its message text and builds the finished sentence that a refused
// statement reports. error_text scans the table for a number and returns the raw text,
// error_message puts the argument into that text, and the SqlError constructor in the header calls
// error_message to form its what() string. all_error_codes hands out the table's numbers alone.
// The table is constant, so several threads may call these functions at once without a lock.
struct ErrorEntry {
  // SqlCode and IsamCode values both convert to this plain int, so the two enums share one number
  // space and must not overlap. The ISAM numbers run from -100 to -154, the sqlcodes start at
  // -201.
  int code;
  // Points at a string literal, which lives as long as the program. A second "%s" in a text would
  // stay in the message, since error_message fills only the first.
  const char* text;
};

// Nothing ties the rows to the enums at compile time: an enumerator without a row still builds,
// and its error then gets the generic text. The rows are not sorted by number (-259 stands before
// -256), so a lookup has to scan them all. Being made of constants and literals, the table is
// ready before any constructor of a static object runs.
const ErrorEntry kErrors[] = {
    {E_SYNTAX, "A syntax error has occurred."},
    {E_NO_TABLE, "The table %s is not in the database."},
    {E_NO_COLUMN, "The column %s is not in any table of the query."},
    {E_INSERT_COUNT, "The number of columns in the INSERT does not match the number of values."},
    {E_DUP_INDEX_VALUE, "A duplicate value cannot be inserted into a unique index."},
    {E_PARAM_COUNT, "The number of values given does not match the statement's parameters."},
    {E_NOT_IN_TXN, "No transaction is open."},
    {E_CURSOR_NOT_OPEN, "The cursor is not open."},
    {E_NO_TXN, "Transactions are not available in this database."},
    {E_UNIQUE_VIOLATED, "The unique constraint %s is violated."},
    {E_NO_SELECT, "No SELECT permission."},
    {E_NO_UPDATE, "No UPDATE permission."},
    {E_NO_DELETE, "No DELETE permission."},
    {E_NO_INSERT, "No INSERT permission."},
    {E_NO_INDEX_PRIV, "No INDEX permission."},
    {E_NO_REFERENCES, "No REFERENCES permission."},
    {E_NO_ALTER, "No ALTER permission."},
    {E_DELETE_LOCKED, "A row could not be deleted."},
    {E_READ_LOCKED, "Cannot read the next row of the table %s."},
    {E_IN_USE, "The table is in use by another user."},
    {E_UPDATE_LOCKED, "Cannot lock a row of the table %s for update."},
    {E_INSERT_LOCKED, "Cannot insert a new row into the table %s."},
    {E_LOCK_IN_USE, "Cannot lock the table %s; it is in use."},
    {E_NO_SERVER, "Cannot connect to the database server %s."},
    {E_BAD_SERVER_NAME, "The database or server name is too long or not valid."},
    {E_STATEMENT_TOO_LONG, "The statement text is longer than 65535 bytes."},
    {E_INDEX_ON_COLUMNS, "An index on these columns already exists."},
    {E_CANNOT_CREATE_TABLE, "Cannot create a file for the table %s."},
    {E_NOT_LOCKED, "The table %s is not locked by the current user."},
    {E_TABLE_EXISTS, "The table %s already exists in the database."},
    {E_CATALOG_UPDATE, "Cannot update the system catalog %s."},
    {E_INDEX_EXISTS, "The index %s already exists in the database."},
    {E_NO_INDEX, "The index %s does not exist."},
    {E_AMBIGUOUS, "The column %s is ambiguous."},
    {E_UNLOCK_IN_TXN, "A table cannot be unlocked inside a transaction."},
    {E_DB_LOCKED, "The database %s is in exclusive use, or open elsewhere for an exclusive open."},
    {E_DB_NOT_FOUND, "The database was not found, or you have no permission to open it."},
    {E_DB_CREATE, "Cannot create or rename the database %s."},
    {E_NOT_OWNER, "Only the owner or a DBA may change %s."},
    {E_NO_DB, "No database has been selected."},
    {E_BAD_NAME, "The database or cursor name %s is not valid."},
    {E_DROP_CURRENT_DB, "The current database cannot be dropped."},
    {E_TWO_SERIALS, "A table can have only one SERIAL column."},
    {E_NESTING_DEPTH, "The statement nests parentheses more than %s levels deep."},
    {E_TXN_OPEN, "The transaction must be ended before the database is closed."},
    {E_VIEW_COLUMNS, "The view and its SELECT do not have the same number of columns."},
    {E_NO_CONNECT, "You have no CONNECT permission on this database."},
    {E_NO_RESOURCE, "You have no RESOURCE permission."},
    {E_NO_DBA, "You have no DBA permission."},
    {E_SYNONYM_EXISTS, "The synonym %s already exists."},
    {E_NULL_INTO_NOT_NULL, "A NULL value cannot be inserted into the column %s."},
    {E_GRANT_OPTION, "The grantor does not hold the privilege on %s with the grant option."},
    {E_NO_USER, "The user or role %s has no rights in this database."},
    {E_CONSTRAINT_EXISTS, "The constraint %s already exists."},
    {E_NO_CONSTRAINT, "The constraint %s was not found."},
    {E_CHECK_VIOLATED, "The check constraint %s failed."},
    {E_IN_TXN, "A transaction is already open."},
    {E_DUP_COLUMN, "The column %s is named twice."},
    {E_NO_REFERENCED_KEY,
     "The referenced table %s has no primary key or unique constraint on these columns."},
    {E_ROLE_EXISTS, "The role or user name %s already exists."},
    {E_NO_ROLE, "The role %s does not exist or was not granted to you."},
    {E_NO_ROUTINE, "The procedure %s was not found."},
    {E_PROC_EXISTS, "The procedure %s already exists."},
    {E_MISSING_KEY, "A key of the referential constraint %s is missing in the referenced table."},
    {E_KEY_REFERENCED, "A key of the referential constraint %s is still referenced."},
    {E_VIOLATIONS_EXIST, "The table %s has a violations table, or is one."},
    {E_PRIMARY_EXISTS, "The table already has a primary key."},
    {E_TRIGGER_EXISTS, "The trigger %s already exists."},
    {E_NO_TRIGGER, "The trigger %s was not found."},
    {E_INTERNAL, "The server failed internally: %s."},
    {E_NOT_SUPPORTED, "This feature is not supported."},
    {E_CONV_NUMBER, "A character value cannot be converted to a number."},
    {E_RANGE_SMALLINT, "The value is out of the SMALLINT range."},
    {E_RANGE_INTEGER, "The value is out of the INTEGER range."},
    {E_BAD_DATE, "A character value cannot be converted to a date."},
    {E_RANGE_SMALLFLOAT, "The value is out of the SMALLFLOAT range."},
    {E_DECIMAL_FIT, "The DECIMAL value does not fit the column."},
    {E_DATETIME_FIELD, "A field of a DATETIME or INTERVAL value is out of range or not valid."},
    {E_BAD_QUALIFIER, "The DATETIME or INTERVAL qualifier is not valid."},
    {E_VALUE_TOO_LONG, "The value is longer than its column."},
    {ISAM_DUPLICATE, "A duplicate value was found for a unique key."},
    {ISAM_NO_RECORD, "No record was found."},
    {ISAM_FILE_LOCKED, "The file is locked."},
    {ISAM_NO_LOG, "The database has no transaction log."},
    {ISAM_ROW_TOO_LONG, "The row is too long."},
    {ISAM_DEADLOCK, "A deadlock was detected."},
    {ISAM_LOCK_TIMEOUT, "The lock wait time was exceeded."},
};

}  // namespace

// Copies the numbers in table order, sqlcodes first and ISAM codes after them, so a caller that
// needs them sorted must sort its own copy.
std::vector<int> all_error_codes() {
  std::vector<int> codes;
  for (const ErrorEntry& e : kErrors) codes.push_back(e.code);
  return codes;
}

// Takes the first row with the number, so a second row for the same number would never be reached.
// The result is a fresh string that the caller may change.
std::string error_text(int code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return e.text;
  // The generic text keeps a "%s" of its own, so the argument survives for an unknown code too:
  // error_message(-5, "abc") gives "Error -5 (abc).".
  return "Error " + std::to_string(code) + " (%s).";
}

// Works for texts with and without a place for the argument. For E_NO_TABLE and "orders" it gives
// "The table orders is not in the database."; for E_SYNTAX the argument does not appear in the
// text.
std::string error_message(int code, const std::string& arg) {
  std::string t = error_text(code);
  size_t p = t.find("%s");
  // Replaces one time only and does not search again, so a "%s" inside the argument itself is kept
  // as it is. An empty argument just removes the two characters.
  if (p != std::string::npos) t.replace(p, 2, arg);
  return t;
}

}  // namespace tqs
