// The SQLSTATE map file "sqstmsg.pam": sqlcodes sorted by descending value,
// each with its SQLSTATE and a diagnostic number.  Parsed from bytes (so
// that the parser can be fuzzed), loaded once per thread, searched by
// sqlcode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SQLSTATE_MAP_HEADER_SIZE = 10,
  SQLSTATE_MAP_RECORD_SIZE = 13,
  SQLSTATE_MAP_FILE_MAX = 4 << 20,
  SQLSTATE_E_NOFILE = -461,
  SQLSTATE_E_HEADER = -498,
  SQLSTATE_E_NOMEM = -406
};

#define SQLSTATE_MAP_FILE "sqstmsg.pam"

struct sqlstate_entry {
  int sqlcode;
  char sqlstate[6];
  int diag_number;
};

// Builds the table from the file's bytes: 0, -498 (header) or -406.  The
// records are read until the count is reached or the bytes end; the table
// is put in descending sqlcode order.  *table is malloc'ed.
int sqlstate_map_parse(const uint8_t* bytes, size_t size, struct sqlstate_entry** table,
                       int* count);
// Index of code in a table of descending sqlcodes, or -1.
int sqlstate_map_search(const struct sqlstate_entry* table, int count, int code);

// Loads this thread's table from the message path when not yet loaded:
// 0, or -461, -498, -406 (the load is tried again at the next call).
int sqlstate_map_load(void);
// The thread's entry for code, or null (not loaded or not mapped).
const struct sqlstate_entry* sqlstate_map_find(int code);
// Forgets the thread's table (tests).
void sqlstate_map_reset(void);

#ifdef __cplusplus
}
#endif
