// Reports of the export: failures into the log and on the console, with the
// run's error count, and SQL errors with their catalog texts.
#include "tools/tqdump/exp_report.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/msg.h"
#include "schema/sql_error.h"
#include "schema/util_messages.h"
#include "sql/sqlca.h"
#include "tools/tqdump/exp_settings.h"

namespace {

enum { CATALOG_TEXT_SIZE = 132 };

// "%d - " and the code's catalog text.
std::string code_text(int code, const char* arg) {
  // Starts empty and is appended only when msg_get succeeds. A code of -201 gives "201 - " and its
  // text, or just "201 - " when the lookup fails: the sign is dropped for display, but the lookup
  // uses the signed code.
  char text[CATALOG_TEXT_SIZE];
  text[0] = '\0';
  std::string out = std::to_string(abs(code)) + " - ";
  if (msg_get(code, text, sizeof text) == 0) out += sql_error_expand(text, arg);
  return out;
}

}  // namespace

extern "C" {

const char* exp_text(int number) { return util_text_or_empty(number); }

void exp_say(const char* text) {
  FILE* out = exp_console_out();
  fputs(text, out);
  fflush(out);
}

void exp_log(const char* text) {
  // Having no log open is a normal state; the text then goes to the console alone.
  if (export_settings.log == nullptr) return;
  fputs(text, export_settings.log);
  fflush(export_settings.log);
}

// The constant -1 lets a caller report and fail in one statement, as report_msg does here. A null
// text still prints an empty line and is counted.
int report_message(const char* text) {
  std::string line = std::string(text != nullptr ? text : "") + "\n";
  exp_log(line.c_str());
  exp_say(line.c_str());
  export_settings.error_count++;
  return -1;
}

int report_msg(int number) { return report_message(exp_text(number)); }

// Reads the global sqlca, so call it before another SQL statement replaces the codes of the
// failure.
int report_sql_error(const char* text) {
  std::string head = "*** " + std::string(text != nullptr ? text : "") + "\n";
  std::string sql = code_text(sqlca.sqlcode, sqlca.sqlerrm);
  std::string isam;
  if (sqlca.sqlerrd[1] != 0) isam = code_text(sqlca.sqlerrd[1], "");
  // The line end is added only when there is a second code, so a zero one leaves no blank line.
  if (!isam.empty()) isam += "\n";
  exp_log((head + sql + "\n" + isam).c_str());
  exp_say((head + sql + "\n" + isam).c_str());
  export_settings.error_count++;
  return -1;
}

int report_sql_msg(int number) { return report_sql_error(exp_text(number)); }

int exp_print_sql_error(void) {
  std::string sql = code_text(sqlca.sqlcode, sqlca.sqlerrm) + "\n";
  if (sqlca.sqlerrd[1] != 0) sql += code_text(sqlca.sqlerrd[1], "") + "\n";
  exp_log(sql.c_str());
  exp_say(sql.c_str());
  return 0;
}

}  // extern "C"
