// The message table of the schema printer, export and import programs:
// 306 slots for the numbers 19000-19199, 21200-21299, 42300-42304 and
// 42306, filled from the catalogs at start-up, and the start-up loader.
#pragma once

#include "base/msg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { UTIL_MESSAGE_COUNT = 306 };

// In ascending number order, ended by {null, 0}.
extern const struct msg_table_entry* const util_message_table;

// The loaded text of a message of the table (without its newline), or null
// when the number is not in the table or its slot is still empty.
const char* util_text(int number);
// As util_text, but never null: "" for an empty slot.
const char* util_text_or_empty(int number);

// Loads the library's built-in table and then, when that worked, the
// utilities' table: 0, or the first message number that failed.
int util_load_tables(void);
// Prints the library's text for message 32766 (a built-in text when the
// catalog text is missing) with the number on standard output.
void util_report_missing(int number);

// Sets the SQL runtime's options of the tools (supplied with the database
// open and close).
void runtime_options(void);

// Start-up: util_load_tables, then the runtime options (runtime_options);
// when a number failed, util_report_missing and nt_exit(1).
void load_messages(void);

#ifdef __cplusplus
}
#endif
