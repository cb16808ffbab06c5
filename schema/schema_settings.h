// What a program that links the schema module tells it: where the schema
// text goes (tape hook, output stream, standard output, copy stream), the
// server-specific syntax switch, the abort flag and the count of failed
// writes.  One record per process; each program fills it at start-up.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct schema_settings {
  int tape_mode;        // nonzero: the text goes to the tape hook
  int schema_to_file;   // with tape_mode: to the output stream instead
  int no_echo;          // 0: every piece is also printed on standard output
  int server_syntax;    // -ss: storage, fragmentation and lock clauses
  int abort_requested;  // nonzero: the layouts report failure
  int write_errors;     // failed writes to the output or copy stream
  FILE* output;         // where the schema text goes, or null
  FILE* copy;           // a second stream for every piece, or null
  int timing;           // SQDEBUG timing on
};

// All zero at start but no_echo, which is 1.
extern struct schema_settings schema_settings;

#ifdef __cplusplus
}
#endif
