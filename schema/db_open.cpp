// Database open and close of the schema module, and the runtime options
// every program sets at start-up.
#include <stdio.h>
#include <string.h>

#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/sql_error.h"
#include "schema/util_messages.h"
#include "sql/sqlca.h"

// Holds the state of the open database and keeps it in step with opening and closing.
// open_database checks the name, opens the database, takes the server kind and ANSI mode from
// sqlca, starts a transaction if it can and finds the user's type; close_database commits that
// transaction and closes. Both empty the cached constraints, table names and object states, so
// nothing read from one database is used for the next.
schema_db_state schema_db;

void schema_db_reset() {
  schema_db = schema_db_state();
  forget_table_constraints();
}

// Does nothing if no operations table is installed or the table has no set_options entry.
extern "C" void runtime_options(void) {
  const cat_ops* ops = cat_get_ops();
  if (ops != nullptr && ops->set_options != nullptr) ops->set_options();
}

namespace {

enum { NAME_MAX_BYTES = 128, CURRENT_USER_MAX = 128, MSG_SMI_REFUSED = 21292 };

// Plain ASCII ranges keep the answer independent of the locale. The '-' and '.' are accepted in a
// server name only.
bool word_char(char c, bool server) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (server && (c == '-' || c == '.'));
}

bool valid_part(const char* p, size_t n, bool server) {
  if (n == 0 || n > NAME_MAX_BYTES) return false;
  char c = p[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  for (size_t i = 0; i < n; i++)
    if (!word_char(p[i], server)) return false;
  return true;
}

// The password inside "...": every '"' doubled.
std::string password_text(const char* password) {
  std::string out;
  for (const char* p = password; *p; p++) {
    out += *p;
    if (*p == '"') out += '"';
  }
  return out;
}

int report() {
  print_sql_error();
  return -1;
}

}  // namespace

// Splits at the first '@', so a second one falls into the server part and is refused there.
// "stores@srv-1" is accepted; "stores@", "@srv" and "1stores" are not. open_database relies on
// this, as a valid name cannot hold the quote that ends its literal.
int database_name_valid(const char* name) {
  if (name == nullptr) return 0;
  const char* at = strchr(name, '@');
  if (at == nullptr) return valid_part(name, strlen(name), false) ? 1 : 0;
  return valid_part(name, static_cast<size_t>(at - name), false) &&
                 valid_part(at + 1, strlen(at + 1), true)
             ? 1
             : 0;
}

int open_database(const char* database, std::string& user, std::string& usertype,
                  const char* password, int exclusive) {
  if (!database_name_valid(database)) {
    printf("\nThe database name %s is not a valid name.\n", database ? database : "");
    fflush(stdout);
    return -1;
  }
  std::string text = "database '";
  text += database;
  text += "'";
  if (exclusive) text += " exclusive";
  if (password != nullptr && password[0] != '\0') {
    text += " using dbpassword \"" + password_text(password) + "\"";
  }
  text += ";";
  if (cat_prepare("dbstate", text) != 0) return report();
  if (cat_execute("dbstate", {}, nullptr) != 0) return report();
  // sqlca describes the last statement run, so both warning flags have to be read before the next
  // one.
  schema_db.ansi_mode = sqlca.sqlwarn[2] == 'W';
  schema_db.full_server = sqlca.sqlwarn[3] == 'W';
  schema_db.transaction_begun = 0;
  schema_db.states_read = 0;
  schema_db.without_state.clear();
  forget_table_constraints();
  schema_db.table_names.clear();
  if (cat_free("dbstate") != 0) return report();
  // A refused begin is not an error, since a database without logging has no transactions. The
  // flag tells close_database whether there is one to commit.
  if (cat_begin_work() == 0) schema_db.transaction_begun = 1;
  if (schema_db.full_server && schema_db.ansi_mode &&
      cat_exec_immediate(" set isolation to committed read") != 0)
    return report();

  cat_vars one{cat_out_int()};
  // Finding this row refuses the database; any other result, such as 100 for no row, lets the open
  // go on.
  if (cat_select_into(" select tabid from quelmara . systables where tabname = ' SMIVERSION'", {},
                      &one) == 0) {
    printf("%s\n", util_text_or_empty(MSG_SMI_REFUSED));
    fflush(stdout);
    return -1;
  }
  if (user.empty()) {
    cat_vars out{cat_out_name(CURRENT_USER_MAX)};
    if (cat_select_into(" select user from quelmara . systables where tabid = 1", {}, &out) != 0)
      return report();
    if (out[0].cut) {
      printf("\nThe current user's name is longer than %d bytes.\n", CURRENT_USER_MAX);
      fflush(stdout);
      return -1;
    }
    user = out[0].text;
  }
  // For this user usertype keeps whatever the caller passed in.
  if (user == "quelmara") return 0;
  cat_vars type{cat_out_name(8)};
  int rc =
      cat_select_into(" select usertype from quelmara . sysusers where username = user", {}, &type);
  // 100 means the user has no entry of their own, so the one of public counts instead. If that is
  // missing too, the open fails.
  if (rc == 100)
    rc = cat_select_into(" select usertype from quelmara . sysusers where username = \"public\"",
                         {}, &type);
  if (rc != 0) return report();
  usertype = type[0].text;
  return 0;
}

int close_database() {
  if (schema_db.transaction_begun) {
    cat_commit_work();
    schema_db.transaction_begun = 0;
  }
  // Cleared before the close, so a close that fails leaves no cached entries behind.
  schema_db.states_read = 0;
  schema_db.without_state.clear();
  forget_table_constraints();
  schema_db.table_names.clear();
  if (cat_close_database() != 0) return report();
  return 0;
}
