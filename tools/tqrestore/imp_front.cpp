// The import's printers, console dialogue, database creation, lock wait,
// the hooks it installs, and the run from the options to the close.
#include "tools/tqrestore/imp_front.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/msg.h"
#include "oslib/devices/nt_sig.h"
#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_hooks.h"
#include "schema/sql_error.h"
#include "sql/sql_api.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/imp_load.h"
#include "tools/tqrestore/imp_settings.h"
#include "tools/tqrestore/imp_statement.h"
#include "tools/tqrestore/imp_tape.h"
#include "tools/tqrestore/unl_reader.h"

namespace {

// The import is driven from its options to its exit code here, and the hooks installed first let
// the other modules print, ask and read answers through the same functions. Messages go to
// standard output and, when a log stream is open, to the log. The error printers return -1, so a
// caller can return their result directly. Interrupts are settled at one question,
// imp_confirm_interrupt, where -1 means stop.
enum {
  MSG_USAGE_FIRST = 19105,
  MSG_USAGE_LAST = 19110,
  MSG_IMPORT_DONE = 19117,
  MSG_INTERRUPTED = 19128,
  MSG_STOPPED = 19129,
  MSG_SQL_ERROR = 19163,
  MSG_YES_LETTERS = 21203,
  MSG_STOP_QUESTION = 21204,
  MSG_CREATE_FAILED = 21205,
  MSG_LOCK_WAIT = 42306,
};

enum { TEXT_SIZE = 132, ANSWER_MAX = 9 };

// A message that cannot be read still gives printable text, for example "message 19117".
std::string text_of(int msgno) {
  char text[TEXT_SIZE];
  if (msg_get(msgno, text, sizeof text) != 0) return "message " + std::to_string(msgno);
  return text;
}

void to_log(const std::string& text) {
  if (imp_opts.log_stream != nullptr) {
    fputs(text.c_str(), imp_opts.log_stream);
    // Flushed at each write, so the log is current even if the run ends abruptly.
    fflush(imp_opts.log_stream);
  }
}

void both(const std::string& text) {
  to_log(text);
  fputs(text.c_str(), stdout);
}

// ---- hooks of the import's seams ----------------------------------------

void hook_print_error(int msgno) { imp_print_error(text_of(msgno).c_str()); }
void hook_print_sql_error(int msgno) { imp_print_sql_error(text_of(msgno).c_str()); }
// The quiet option silences only the screen; the log still receives the text.
void hook_echo(const char* text) {
  to_log(text);
  if (!imp_opts.quiet) fputs(text, stdout);
}
// The hook answers 1 for stop, where imp_confirm_interrupt answers -1.
int hook_confirm(int mode) { return imp_confirm_interrupt(mode) != 0 ? 1 : 0; }
void hook_print_text(const char* text) { imp_print_error(text); }
int hook_answer(const char* prompt, char* answer, int size) {
  // The prompt may still sit in the buffer here; imp_read_answer flushes it before it waits for
  // input.
  fputs(prompt, stdout);
  return imp_read_answer(answer, size);
}
int schema_sql_error(void) { return imp_report_sql_error_now(); }

// Reads one line from standard input: 0, or -1 at the end of input.
int read_line(char* buffer, int size) {
  int n = 0, c = 0;
  bool any = false;
  while ((c = fgetc(stdin)) != EOF && c != '\n') {
    any = true;
    // Characters beyond the buffer are read and dropped, so the next read starts on a new line. A
    // size of 10 keeps the first 9.
    if (n < size - 1) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  // An empty line is a valid answer, and so is a last line without a newline; only an end of input
  // with nothing before it fails.
  return (!any && c == EOF) ? -1 : 0;
}

}  // namespace

extern "C" int imp_print_error(const char* text) {
  both(std::string(text) + "\n");
  return -1;
}

extern "C" int imp_print_sql_error(const char* message) {
  both("*** " + std::string(message) + "\n");
  // The sign is dropped for display only: -206 prints as "206 - " and its text, while the look-up
  // below uses the signed code. A code without a text leaves the number and the dash.
  int code = sqlca.sqlcode < 0 ? -sqlca.sqlcode : sqlca.sqlcode;
  std::string line = std::to_string(code) + " - ";
  char text[TEXT_SIZE];
  if (msg_get(sqlca.sqlcode, text, sizeof text) == 0) line += sql_error_expand(text, sqlca.sqlerrm);
  to_log(line);
  printf("%s\n", line.c_str());
  int isam = sqlca.sqlerrd[1];
  // The second error number gets a line of its own and is left out when it is zero.
  if (isam != 0) {
    std::string second = std::to_string(isam < 0 ? -isam : isam) + " - ";
    if (msg_get(isam, text, sizeof text) == 0) second += sql_error_expand(text, "");
    to_log(second);
    printf("%s\n", second.c_str());
  }
  fflush(stdout);
  return -1;
}

extern "C" int imp_report_sql_error_now(void) {
  return imp_print_sql_error(text_of(MSG_SQL_ERROR).c_str());
}

extern "C" void imp_usage(void) {
  for (int m = MSG_USAGE_FIRST; m <= MSG_USAGE_LAST; m++) printf("%s", text_of(m).c_str());
  fflush(stdout);
}

extern "C" int imp_confirm_interrupt(int after_interrupt) {
  // Cleared before the question, so the interrupt being answered is not asked about again, while
  // one that arrives during the question is still seen by the next check.
  interrupt_flag_set(0);
  if (after_interrupt) both("\n" + text_of(MSG_INTERRUPTED) + "\n");
  fputs(text_of(MSG_STOP_QUESTION).c_str(), stdout);
  fflush(stdout);
  char answer[ANSWER_MAX + 1];
  bool stop = read_line(answer, sizeof answer) != 0;  // nobody left to answer
  if (!stop) {
    std::string yes = text_of(MSG_YES_LETTERS);
    // The first two characters of the message are the accepted letters: with "yY", an answer
    // starting with y or Y stops the run. An empty line goes on.
    stop = answer[0] != '\0' && yes.size() >= 1 &&
           (answer[0] == yes[0] || (yes.size() > 1 && answer[0] == yes[1]));
  }
  if (!stop) return 0;
  both(sql_error_expand(text_of(MSG_STOPPED).c_str(), "import") + "\n");
  return -1;
}

extern "C" int imp_read_answer(char* buffer, int size) {
  if (size <= 0) return -1;
  buffer[0] = '\0';
  // Checked before and after the read, because an interrupt may also arrive while the user is
  // typing. If the user then chooses to go on, the answer already read is kept.
  if (interrupt_flag_get() != 0 && imp_confirm_interrupt(1) != 0) return -1;
  fflush(stdout);
  if (read_line(buffer, size) != 0) return -1;
  if (interrupt_flag_get() != 0 && imp_confirm_interrupt(1) != 0) return -1;
  return 0;
}

// The result points into a static string that the next call overwrites, so a caller that needs it
// longer must copy it. Database o'hara in dbspace d1 with a plain log gives: create database
// 'o''hara' in d1 with log;
extern "C" const char* imp_create_database_text(void) {
  static std::string text;
  // The name is written as a quoted literal: a quote inside it cannot end
  // the literal.
  std::string name;
  for (const char* p = imp_opts.database; *p != '\0'; p++) {
    name += *p;
    if (*p == '\'') name += '\'';
  }
  text = "create database '" + name + "'";
  if (imp_opts.dbspace[0] != '\0') text += std::string(" in ") + imp_opts.dbspace;
  if (imp_opts.log) {
    // An empty value asks for a plain log and the exact word "buffered" for a buffered one;
    // anything else is taken as a path, with its quotes doubled like those of the name.
    if (imp_opts.log_value[0] == '\0') {
      text += " with log";
    } else if (strcmp(imp_opts.log_value, "buffered") == 0) {
      text += " with buffered log";
    } else {
      std::string path;
      for (const char* p = imp_opts.log_value; *p != '\0'; p++) {
        path += *p;
        if (*p == '\'') path += '\'';
      }
      text += " with log in '" + path + "'";
    }
  }
  if (imp_opts.ansi) text += " mode ansi";
  text += ";";
  return text.c_str();
}

extern "C" int imp_create_database(void) {
  // Run from its text: a database statement releases every statement
  // record of the connection, so no record may be held across it.
  std::string text = imp_create_database_text();
  char* pieces[] = {text.data(), nullptr};
  sql_static_stmt record = {0, -1};
  // The close runs only if the create succeeded. It leaves no database open, and tqrestore_run
  // then opens the new one with the given user and password.
  if (sql_exec_static(&record, pieces, 0, nullptr, nullptr) != 0 || sql_close_database() != 0) {
    imp_print_sql_error(text_of(MSG_CREATE_FAILED).c_str());
    return -1;
  }
  return 0;
}

extern "C" int imp_set_lock_wait(void) {
  sql_static_stmt record = {0, -1};
  char* pieces[] = {const_cast<char*>(" set lock mode to wait"), nullptr};
  if (sql_exec_static(&record, pieces, 0, nullptr, nullptr) != 0) {
    printf("%s\n", text_of(MSG_LOCK_WAIT).c_str());
    return -1;
  }
  return 0;
}

// Must run before anything that prints or asks through the hooks, which is why tqrestore_run calls
// it ahead of the option parsing.
extern "C" void imp_program_install(void) {
  imp_hooks h = {hook_print_error, hook_print_sql_error, hook_echo,  interrupt_flag_get,
                 hook_confirm,     hook_print_text,      hook_answer};
  imp_set_hooks(&h);
  schema_hooks.print_sql_error = schema_sql_error;
  cat_set_ops(cat_runtime_ops());
  unl_rd.getc_fn = unl_getc;
}

extern "C" int tqrestore_run(int argc, char** argv) {
  imp_program_install();
  if (imp_parse_options(argc, argv) != 0) return -1;
  // putenv keeps the pointer itself, not a copy, so the text must live as long as the process.
  static char from_import[] = "SQL_FROM_TQRESTORE=TRUE";
  // A failure here is reported but does not end the run.
  if (putenv(from_import) != 0) imp_print_error(text_of(19003).c_str());
  // Only the presence of the variable counts; an empty value turns it on as well.
  imp_settings.delimident = getenv("DELIMIDENT") != nullptr;
  if (imp_create_database() != 0) return -1;
  std::string user, usertype;
  if (open_database(imp_opts.database, user, usertype, imp_opts.password, 1) != 0) return 1;
  imp_settings.full_server = schema_db.full_server;
  if (imp_set_lock_wait() != 0) return 1;
  // The result is held rather than returned, so that a failed load still closes the database,
  // finishes the tape and releases the statement.
  int loaded = imp_process_schema();
  if (loaded == 0) both(text_of(MSG_IMPORT_DONE) + "\n");
  int closed = close_database();
  imp_tape_finish();
  imp_statement_reset();
  if (imp_opts.schema != nullptr) fclose(imp_opts.schema);
  imp_opts.schema = nullptr;
  // A run that did not load everything, or loaded tables whose data did
  // not match their headers, ends with a failure code even when the close
  // succeeded.
  if (closed != 0) return -1;
  // Mismatched data does not hold back the completion message: a full load with two mismatches
  // prints it and still returns 1.
  if (loaded != 0 || imp_settings.data_mismatches != 0) return 1;
  return 0;
}
