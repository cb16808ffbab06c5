// The import's narrow seams to what other modules of the program provide:
// its message printers and screen/log echo, the console interrupt flag and
// its confirmation prompt, and the character tests of the client locale.
// Each has a default that works alone, so the readers run and test before
// the front end, the interrupt layer and the runtime are linked in.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imp_hooks {
  // Prints message number's text as an import error (default: its catalog
  // text on standard output).
  void (*print_error)(int msgno);
  // Prints message number's text with the current SQL error after it.
  void (*print_sql_error)(int msgno);
  // Echoes text into the log and, unless quiet, on standard output.
  void (*echo)(const char* text);
  // The console interrupt flag (0: none).
  int (*interrupt_get)(void);
  // Asks the user about a set interrupt; non-zero means stop.
  int (*confirm_interrupt)(int mode);
  // Prints a formatted message line ("%s\n") into the log and on the screen.
  void (*print_text)(const char* text);
  // Shows a prompt on the screen (no newline added) and reads the user's
  // answer of at most size - 1 characters: 0, or -1 at the end of input or
  // when the user chose to stop.
  int (*read_answer)(const char* prompt, char* answer, int size);
} imp_hooks;

// Installs hooks; a null table or null member restores the default.
void imp_set_hooks(const imp_hooks* hooks);
// A check run before anything is reported, asked or taken as an interrupt
// (the row loop reads the reply of a buffer sent without waiting, and
// reports its failure, first): non-zero, and the report is left out, the
// question answered "stop" and the interrupt taken, the load having failed.
// None: no check.
void imp_set_before_report(int (*check)(void));

void imp_report_error(int msgno);
void imp_report_text(const char* text);
// Message msgno formatted with one int argument, then reported.
void imp_report_message_int(int msgno, int value);
// Message msgno formatted with two int arguments, then reported.
void imp_report_message_int2(int msgno, int a, int b);
int imp_ask(const char* prompt, char* answer, int size);
// Asks whether to go on after a failure (mode 0) or an interrupt (mode 1):
// 0 to go on, -1 to stop.
int imp_confirm(int mode);
void imp_report_sql_error(int msgno);
void imp_echo(const char* text);
// 0 to go on, -1 when an interrupt was pending and the user chose to stop.
int imp_poll_interrupt(void);

// Character tests of the client code set.
typedef struct imp_char_ops {
  // Bytes of the character at s (n available), -1 when none forms.
  int (*char_len)(const unsigned char* s, size_t n);
  // Longest character of the code set in bytes (1 for a single-byte set).
  int (*max_len)(void);
  int (*is_space)(const unsigned char* s, int len);
  // Letters and digits (the identifier classes).
  int (*is_alnum)(const unsigned char* s, int len);
  // Lower-case form of one character into out; its length.
  int (*to_lower)(const unsigned char* s, int len, unsigned char* out);
} imp_char_ops;

// Installs character tests (tests; null restores the client locale's).
void imp_set_char_ops(const imp_char_ops* ops);
const imp_char_ops* imp_chars(void);
// max_len of the installed tests, kept within 1..4.
int imp_char_max(void);
// Length of the character at s within n bytes; an invalid byte counts as 1
// so that scanners always move on.
int imp_char_step(const char* s, size_t n);

#ifdef __cplusplus
}
#endif
