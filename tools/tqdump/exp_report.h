// The export's two reporting routines, through which every part of tqdump
// prints its failures (into the log, then on the console) and counts them,
// and the small helpers that fetch and format its message texts.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// "%s\n" with text into the log, then on the console; the error count grows
// by one.  Always -1.
int report_message(const char* text);
// report_message with the text of a message of the table.
int report_msg(int number);

// "*** %s\n" with text, then "%d - " and the catalog text of sqlcode (its
// "%s" filled with sqlerrm), then the same for a nonzero ISAM code, into
// the log and on the console; the error count grows by one.  Always -1.
int report_sql_error(const char* text);
int report_sql_msg(int number);

// The schema module's SQL error printer in tqdump: the sqlca's codes and
// texts as report_sql_error gives them, into the log and on the console
// (not counted: the pass that met the error fails the run).  0.
int exp_print_sql_error(void);

// The text of a message of the table ("" when it is missing).
const char* exp_text(int number);
// Prints text on the console (flushed).
void exp_say(const char* text);
// Prints text into the log (when one is open).
void exp_log(const char* text);

#ifdef __cplusplus
}
#endif
