// The SQL communication area: the one process-wide record in which every
// runtime call leaves its outcome, and the routines that start a statement
// and set its error, warning flags and SQLSTATE.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sql_runtime;

enum { SQLERRM_SIZE = 72, SQLSTATE_SIZE = 6 };

struct sqlca {
  int sqlcode;                 // 0, 100 no more rows, or a negative error number
  char sqlerrm[SQLERRM_SIZE];  // parameter text of the error, at most 71 characters
  char sqlerrp[8];             // not written by the runtime
  int sqlerrd[6];              // [1] secondary code, [2] rows processed, ...
  char sqlwarn[8];             // sqlwarn0..7, each ' ' or 'W'
};

extern struct sqlca sqlca;

// Statement start: sqlcode 0, sqlerrd[1] 0, blank sqlwarn, empty sqlerrm,
// SQLSTATE "00000", diagnostics emptied; -439 while a reply is pending.
int sql_clear_sqlca(struct sql_runtime* rt);

// Reports an outcome: sqlcode, its condition, the SQLSTATE from the map and
// a second condition for a non-zero sqlerrd[1].  Returns the per-thread
// sqlcode.
int sql_set_error(int code);
int sql_set_error_400(int n);
// An error of the connection layers: sqlerrm from text (when given), the
// code, and the secondary code in sqlerrd[1] as a signed 16-bit value.
int sql_set_error_text(int code, int secondary, const char* text);
// sqlcode and SQLSTATE "QM000" without recording a condition.
int sql_set_error_state(int code, struct sql_runtime* rt);

// Applies a reply's warning word: bit i sets sqlwarn[i+1] and raises the
// SQLSTATE of the warning class that the running statement takes.
void sql_warn_bits(int word, struct sql_runtime* rt);
// The runtime's own warnings and the SQLSTATE each raises.
enum sql_warning_kind {
  SQL_WARN_TRUNCATED = 1,      // "01004": a value was cut to fit its host variable
  SQL_WARN_COUNT_DIFFERS = 3,  // "01I09": host variables and columns differ in number
  SQL_WARN_NOT_ANSI = 4,       // "01I07": a statement outside the standard (DBANSIWARN)
  SQL_WARN_CURSOR_NAME = 5     // "01I08": a cursor named by a reserved word (DBANSIWARN)
};
// Raises one of them; any other kind raises nothing.
void sql_raise_warning(int kind);
// Mark the running statement as a database-opening or a CONNECT-class
// statement until the next statement start.
void sql_mark_db_statement(struct sql_runtime* rt);
void sql_mark_connect_statement(struct sql_runtime* rt);

// The calling thread's SQLSTATE text (five characters) and sqlcode copy.
const char* sql_sqlstate(void);
int sql_thread_sqlcode(void);

#ifdef __cplusplus
}
#endif
