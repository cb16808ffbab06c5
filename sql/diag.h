// The diagnostics area: the conditions one statement produced (its outcome,
// a secondary error, the warnings it raised), each with the connection and
// server names current at the time.  It lives in the runtime state and is
// emptied at every statement start.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sql_runtime;

enum { DIAG_NAME_SIZE = 256, DIAG_GROWTH = 8 };

struct diag_condition {
  char sqlstate[6];  // five characters, or empty
  int sqlcode;
  char connection_name[DIAG_NAME_SIZE];
  char server_name[DIAG_NAME_SIZE];
  char message[DIAG_NAME_SIZE];  // the sqlerrm of the condition
};

// Head of the area; the records follow it in the same block.
struct diag_area {
  int count;
  struct diag_condition* records;
};

// SQLSTATE "00000", the statement marks cleared, the area made when
// missing and emptied.
void sqlstate_reset(struct sql_runtime* rt);
// Records the outcome (the per-thread sqlcode) as a condition.
void diag_record_condition(struct sql_runtime* rt);
// Raises a warning SQLSTATE unless it is already present.
void diag_raise_warning(const char* sqlstate, struct sql_runtime* rt);
// The names new conditions take; none gives empty names.
void diag_set_names(const char* connection, const char* server, struct sql_runtime* rt);

// Room for one more condition: 0, or -1 after reporting -406.
int diag_make_room(struct sql_runtime* rt);

#ifdef __cplusplus
}
#endif
