// Numbered messages: the map from message numbers to catalog files, the
// catalog search under the installation tree, the lookup of one text, and
// the loading of a program's message table.
#pragma once

#include <stddef.h>

#include "base/base_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of the message module: MSG_* and BASE_E_NOMEM in base_errors.h.

struct msg_file_range {
  short group;  // nonzero; 0 ends the table
  int low;
  int high;
  const char* file;
};
extern const struct msg_file_range msg_file_ranges[];

// Catalog of |number|: 0, or -3 with "os.iem".
int msg_file_for_number(int number, const char** file);

// The text as stored (newline included) into buffer, cut to size-1 bytes;
// *length gets the stored length.  locale names the locale whose message
// directory to search, or null for the current one.
int msg_lookup(int number, char* buffer, int size, int* length, const char* locale);
int msg_get_len(int number, char* buffer, int size, int* length);
int msg_get(int number, char* buffer, int size);
// The text in this thread's 160-byte buffer; null without a status record.
const char* msg_text(int number);
// The text without its newline in memory of the thread's message pool.
char* msg_alloc(int number, const char* locale);

struct msg_table_entry {
  char** slot;  // null ends the table
  int number;
};
// 0 when every slot was filled, else the first number that failed.
int msg_table_load(const struct msg_table_entry* table);
// The library's own table: slots for 32766, 1202, 1203 and 1204.
extern char* msg_builtin_texts[4];
int msg_table_load_builtin(void);

// Path of a catalog file in the thread's path buffer; "" when no candidate
// is readable; null without a status record or when the name and
// QUELMARADIR together are too long.
const char* msg_find_path(const char* file, const char* locale);
const char* msg_find_path_default(const char* file);

// The built-in English text of a locale set-up status, or null.
const char* msg_builtin_text(int status);

// 1 when fmt is a printf format with exactly one conversion, of kind conv
// ('s' or 'd'), and nothing else but literal text and "%%".
int msg_format_has_one(const char* fmt, char conv);

// Closes the thread's catalog and forgets the cached search settings.
void msg_reset(void);

#ifdef __cplusplus
}
#endif
