// The loader's numbered messages and the host hooks through which the
// command-file reader and parser print, close the database, end the
// program and run a load unit.
//
// Every message is kept as a record (its number and its arguments as text)
// before it is printed, so that callers and tests see exactly what was
// reported.  The default printer formats the message's catalog text with
// the arguments when the text takes exactly those arguments, and otherwise
// writes the number and the arguments.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LD_MSG_MAX_ARGS 3
#define LD_MSG_ARG_SIZE 300

typedef struct ld_msg_record {
  int number;
  int argc;
  char kinds[LD_MSG_MAX_ARGS];                  // 's' text or 'd' integer, per argument
  char args[LD_MSG_MAX_ARGS][LD_MSG_ARG_SIZE];  // every argument as text
  long ints[LD_MSG_MAX_ARGS];                   // the integers of 'd' arguments
} ld_msg_record;

typedef struct ld_host_hooks {
  // Writes text to standard output (the statement echo of a syntax error).
  void (*print_text)(const char* text);
  // Prints a numbered message between newlines and flushes.
  void (*print_message)(const ld_msg_record* msg);
  // CLOSE DATABASE before an exit that asks for it.
  void (*close_database)(void);
  // Ends the program; does not return.
  void (*exit_program)(int code);
  // Runs the current load unit (the FILE statement and its INSERTs).
  void (*run_load)(void);
} ld_host_hooks;

// The hooks in use; a null member of `hooks` keeps the default.
const ld_host_hooks* ld_hooks(void);
void ld_set_hooks(const ld_host_hooks* hooks);

// Records and prints message `number` with argc text arguments.
void ld_message(int number, int argc, const char* a0, const char* a1, const char* a2);
// The same with one or two integer arguments.
void ld_message_int(int number, int argc, long a0, long a1);
// The same with argc arguments of the given kinds ('s' texts[i], 'd'
// ints[i]).
void ld_message_args(int number, int argc, const char* kinds, const char* const* texts,
                     const long* ints);
// The default printer's text of a message (no newlines around it).
void ld_format_message(const ld_msg_record* msg, char* out, int size);
// Records and prints the message, then ends the program with code 1
// (without closing the database).
[[noreturn]] void ld_fatal(int number, int argc, const char* a0, const char* a1);
[[noreturn]] void ld_fatal_int(int number, int argc, long a0, long a1);
// Ends the program through the hook.
[[noreturn]] void ld_exit(int code);

// Messages recorded since the last ld_messages_clear, oldest first; the
// last 64 are kept.
int ld_messages_count(void);
const ld_msg_record* ld_messages_get(int i);
void ld_messages_clear(void);

#ifdef __cplusplus
}
#endif
