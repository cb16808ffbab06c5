// The schema module's statement buffer: one growing text per process in
// which a pass builds one SQL statement at a time before stmt_flush lays
// it out and writes it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { STMT_STEP = 1024 };

struct stmt_buffer {
  char* text;    // NUL-terminated; owned by the module, never freed
  int capacity;  // bytes allocated; grows in STMT_STEP steps
  int estimate;  // sum of (length + 1) of the pieces since the last reset
};
extern struct stmt_buffer stmt_buffer;

// At least 1024 bytes, estimate 0, text empty: 0, or -1 after message
// 19003 on standard error.
int stmt_reset(void);
int stmt_clear(void);
// Appends text (the buffer grows to the estimate): 0, or -1 after message
// 19003 on standard error with the text unchanged.
int stmt_append(const char* text);
// Removes trailing blanks.
void stmt_trim(void);
// The current text ("" before the first reset).
const char* stmt_text(void);

// Layout styles of stmt_flush.
enum {
  STMT_PLAIN = 0,
  STMT_TABLE = 1,
  STMT_VIEW = 2,
  STMT_WRAPPED = 3,
  STMT_TEXT_LINES = 4,
  STMT_INDEX = 5
};
// Writes the text in a style through put_text: 0, or -1 when the abort
// flag of schema_settings is set (the text-lines style always gives 0).
// The buffer is left as it is.
int stmt_flush(int style);
// One whole statement: resets the buffer, appends text, writes it in the
// plain style and clears the buffer: 0 or -1.
int stmt_write_plain(const char* text);

#ifdef __cplusplus
}

#include <string>

inline int stmt_write_plain(const std::string& text) { return stmt_write_plain(text.c_str()); }
#endif
