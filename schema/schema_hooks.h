// The per-program hooks of the schema module: each program that links the
// module (tqddl, tqdump, tqrestore) fills this table at start-up with its
// own functions.  An empty slot takes the module's default: unload and the
// tape hook do nothing and succeed, the SQL error printer reports the
// current sqlca on standard output.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct schema_hooks {
  // Called once per table after its CREATE TABLE text: 0 go on, -1 the
  // table pass fails, any other value ends the pass quietly.
  int (*unload)(int tabid, int mode);
  // Receives every piece of schema text in tape mode (unless the schema
  // goes to a file): 0, or nonzero when the piece could not be written.
  int (*tape_put_string)(const char* text);
  // Reports the current SQL error (the module's passes and database open
  // and close call it through print_sql_error).
  int (*print_sql_error)(void);
};

extern struct schema_hooks schema_hooks;

// The hooks through the table (defaults for empty slots).
int schema_unload(int tabid, int mode);
int schema_tape_put_string(const char* text);

#ifdef __cplusplus
}
#endif
